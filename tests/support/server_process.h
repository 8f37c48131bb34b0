#pragma once
// The built server binary as a child process of a test, with the scratch directory, free port and
// storage settings it runs with. For tests that must see the real process (start-up, limits).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_db.h"

namespace kelvra::test {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// A scratch directory removed with everything in it.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("kelvra-start-" + std::to_string(::getpid()) + "-" + std::to_string(next()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    static int next() {
        static int n = 0;
        return ++n;
    }
};

// What the child sets up for itself before the binary starts. A tmpfs lives in a mount namespace of
// the child's own, so it ends with the process and nothing else on the machine sees it; the test
// reaches it through /proc/<pid>/root. Needs the right to mount (root); see canMountTmpfs().
struct ChildSetup {
    std::string tmpfsAt;       // an existing directory to cover with a tmpfs (relative: to the
                               // server's working directory); none when empty
    std::string tmpfsOptions;  // mount data, such as "size=256k,mode=0700"
};

// In a freshly forked child only: async-signal-safe calls, nothing allocated.
inline bool applyChildSetup(const ChildSetup& setup) {
    if (setup.tmpfsAt.empty())
        return true;
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", setup.tmpfsAt.c_str(), "tmpfs", 0, setup.tmpfsOptions.c_str()) == 0;
}

// Whether this process may give a child a tmpfs of its own; tried in a throwaway child.
inline bool canMountTmpfs() {
    const ChildSetup probe{fs::temp_directory_path().string(), "size=4k"};
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(applyChildSetup(probe) ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The server binary as a child process with exactly the given environment (plus the test run's
// sanitizer options), run in `dir` with its standard output and error going to files there.
// Killed and reaped on destruction; it also dies with the test process. A child whose setup
// fails exits with status 126 before the binary starts.
class ServerProcess {
  public:
    ServerProcess(const fs::path& dir, const Env& env, const ChildSetup& setup = {})
        : err_(dir / "stderr.log") {
        std::vector<std::string> entries;
        for (const auto& [name, value] : env)
            entries.push_back(name + "=" + value);
        // The sanitizer settings of the test run (a sanitizer build's binary reads them too).
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                entries.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string out = (dir / "stdout.log").string();
        const std::string err = err_.string();
        const std::string cwd = dir.string();
        char* argv[] = {const_cast<char*>(KELVRA_BINARY), nullptr};

        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (outFd < 0 || errFd < 0 || ::chdir(cwd.c_str()) != 0)
                ::_exit(127);
            if (!applyChildSetup(setup))
                ::_exit(126);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            ::execve(KELVRA_BINARY, argv, envp.data());
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0) << "fork failed";
    }
    ~ServerProcess() { kill(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }

    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    // The exit status once the process ended by itself within the time; nothing otherwise.
    std::optional<int> waitExit(std::chrono::milliseconds within = std::chrono::seconds(20)) {
        for (auto end = std::chrono::steady_clock::now() + within;
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return std::nullopt;
    }

    // Waits until the server accepts connections on the port.
    bool waitListening(unsigned short port,
                       std::chrono::milliseconds within = std::chrono::seconds(20)) {
        for (auto end = std::chrono::steady_clock::now() + within;
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket socket(io);
            boost::system::error_code ec;
            socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
            if (!ec)
                return true;
        }
        return false;
    }

    // The log lines with their date-and-time prefix checked and removed.
    std::vector<std::string> messages() const {
        static const std::regex prefixed(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*))");
        std::ifstream in(err_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, prefixed)) << line;
            lines.push_back(m.size() > 1 ? m[1].str() : line);
        }
        return lines;
    }

  private:
    fs::path err_;
    pid_t pid_ = 0;
};

inline unsigned short freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::tcp::v4(), 0});
    return acceptor.local_endpoint().port();
}

inline mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The storage settings of the engine under test: nothing for SQLite (the data directory holds
// the database), a fresh database for PostgreSQL.
struct Storage {
    std::optional<testing::TestDatabase> database;
    Storage() {
        if (testing::testingPostgres())
            database.emplace(testing::makeTestDatabase());
    }
    std::string name() const { return database ? "postgres" : "sqlite"; }
    Env env(Env more) const {
        if (database) {
            more["DB_TYPE"] = "postgres";
            more["DATABASE_URL"] = database->dataSource;
        }
        return more;
    }
};

}  // namespace kelvra::test
