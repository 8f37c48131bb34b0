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
        if (!childSetup.tmpfsAt.empty())
            fs::create_directories(dir.path / childSetup.tmpfsAt);  // the mount point
        start();
    }

    fs::path dataDir() const { return dir.path / "data"; }
    fs::path receiptsDir() const { return dataDir() / "receipts"; }

    // Where this process finds a path as the server sees it: through the server's own root when
    // the server has a tmpfs of its own.
    fs::path seen(const fs::path& path) const {
        if (childSetup.tmpfsAt.empty() || !process)
            return path;
        return fs::path("/proc/" + std::to_string(process->pid()) + "/root") / path.relative_path();
    }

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
