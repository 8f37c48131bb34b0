#pragma once
// The binary on a free port of 127.0.0.1 with the engine under test, its data directory in a
// scratch directory, and a fixed session secret so that sessions survive a restart. Not
// thread-safe; the process is killed with the object.
#include <optional>
#include <string>

#include "support/server_process.h"

namespace kelvra::test {

struct RunningServer {
    explicit RunningServer(Env extra = {}, ChildSetup setup = {}) : childSetup(std::move(setup)) {
        extra["DATA_DIR"] = dataDir().string();
        extra["PORT"] = std::to_string(port);
        extra.try_emplace("SESSION_SECRET", "runtime-test-secret");
        env = storage.env(extra);
        start();
    }

    fs::path dataDir() const { return dir.path / "data"; }
    fs::path receiptsDir() const { return dataDir() / "receipts"; }

    // SIGKILL, then a fresh process on the same data, port and settings. The previous process's
    // log is kept beside the new one as stderr.<n>.log.
    bool restart() {
        process->kill();
        process.reset();
        std::error_code ec;
        fs::rename(dir.path / "stderr.log",
                   dir.path / ("stderr." + std::to_string(++restarts) + ".log"), ec);
        return start();
    }

    Storage storage;
    TempDir dir;
    unsigned short port = freePort();
    Env env;
    ChildSetup childSetup;
    std::optional<ServerProcess> process;
    bool listening = false;
    int restarts = 0;

  private:
    bool start() {
        process.emplace(dir.path, env, childSetup);
        listening = process->waitListening(port);
        return listening;
    }
};

}  // namespace kelvra::test
