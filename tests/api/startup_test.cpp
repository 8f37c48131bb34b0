// The built server binary started with a controlled environment: its start-up log, fatal
// refusals, directories, the first administrator from the environment, and restarts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "auth_helpers.h"
#include "support/test_db.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

const std::string kNoUsers =
    "No users found \xe2\x80\x94 open the app to register the admin account.";
const std::string kSecretWarning =
    "WARNING: SESSION_SECRET not set \xe2\x80\x94 sessions will not survive restarts. Set "
    "SESSION_SECRET for persistent sessions.";
const std::string kSecureWarning =
    "WARNING: SECURE_COOKIES is false \xe2\x80\x94 session cookies will not be marked Secure. Set "
    "SECURE_COOKIES=true when serving over HTTPS.";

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

// The server binary as a child process with exactly the given environment (plus the test run's
// sanitizer options), run in `dir` with its standard output and error going to files there.
// Killed and reaped on destruction; it also dies with the test process.
class Server {
  public:
    Server(const fs::path& dir, const Env& env) : err_(dir / "stderr.log") {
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
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            ::execve(KELVRA_BINARY, argv, envp.data());
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0) << "fork failed";
    }
    ~Server() { kill(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    // The exit status once the process ended by itself within the time; nothing otherwise.
    std::optional<int> waitExit(std::chrono::milliseconds within = 20s) {
        for (auto end = std::chrono::steady_clock::now() + within;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return std::nullopt;
    }

    // Waits until the server accepts connections on the port.
    bool waitListening(unsigned short port, std::chrono::milliseconds within = 20s) {
        for (auto end = std::chrono::steady_clock::now() + within;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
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

unsigned short freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::tcp::v4(), 0});
    return acceptor.local_endpoint().port();
}

mode_t modeOf(const fs::path& path) {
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

TEST(Startup, FatalConfigurationEndsWithOneLineAndStatusOne) {
    struct Case {
        std::string name;
        Env env;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"other letter case",
         {{"DB_TYPE", "SQLite"}},
         "unsupported DB_TYPE \"SQLite\" (must be sqlite or postgres)"},
        {"quoted value",
         {{"DB_TYPE", "my\"db\n"}},
         "unsupported DB_TYPE \"my\\\"db\\n\" (must be sqlite or postgres)"},
        {"postgres without URL",
         {{"DB_TYPE", "postgres"}, {"DATABASE_URL", ""}},
         "DATABASE_URL is required when DB_TYPE=postgres"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Env env = c.env;
        env["DATA_DIR"] = (dir.path / "data").string();
        env["PORT"] = std::to_string(freePort());
        Server server(dir.path, env);
        EXPECT_EQ(server.waitExit(), 1);
        EXPECT_EQ(server.messages(), std::vector<std::string>{c.line});
        EXPECT_FALSE(fs::exists(dir.path / "data"));  // refused before any directory is made
    }
}

TEST(Startup, ShortAdminPasswordIsFatalOnlyOnAnEmptyDatabase) {
    Storage storage;
    TempDir dir;
    const unsigned short port = freePort();
    Env env = storage.env({{"DATA_DIR", (dir.path / "data").string()},
                           {"PORT", std::to_string(port)},
                           {"ADMIN_USERNAME", "boss"},
                           {"ADMIN_PASSWORD", "1234567"}});
    {
        Server server(dir.path, env);
        EXPECT_EQ(server.waitExit(), 1);
        EXPECT_EQ(server.messages(),
                  std::vector<std::string>{"ADMIN_PASSWORD must be at least 8 characters"});
    }
    // Only one of the two variables: no administrator, the no-users line.
    env.erase("ADMIN_PASSWORD");
    {
        Server server(dir.path, env);
        ASSERT_TRUE(server.waitListening(port));
        auto messages = server.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), kNoUsers);
        auto setup = httpRequest(port, "POST", "/api/auth/setup", {},
                                 R"({"username":"first","password":"password1"})");
        EXPECT_EQ(setup.status, 201) << setup.body;
    }
    env["ADMIN_PASSWORD"] = "1234567";  // ignored now that a user exists
    Server server(dir.path, env);
    ASSERT_TRUE(server.waitListening(port));
    EXPECT_EQ(server.messages(),
              (std::vector<std::string>{kSecretWarning, kSecureWarning,
                                        "kelvra listening on :" + std::to_string(port) +
                                            " (db=" + storage.name() + ", secure=false)"}));
}

TEST(Startup, NormalStartLogsAndMakesPrivateDirectories) {
    Storage storage;
    TempDir dir;
    const unsigned short port = freePort();
    // Relative to the working directory, with missing parents; "TRUE" is not "true".
    Server server(dir.path, storage.env({{"DATA_DIR", "nested/data"},
                                         {"PORT", std::to_string(port)},
                                         {"SECURE_COOKIES", "TRUE"}}));
    ASSERT_TRUE(server.waitListening(port));
    EXPECT_EQ(server.messages(),
              (std::vector<std::string>{kNoUsers, kSecretWarning, kSecureWarning,
                                        "kelvra listening on :" + std::to_string(port) +
                                            " (db=" + storage.name() + ", secure=false)"}));
    EXPECT_EQ(modeOf(dir.path / "nested"), 0700u);
    EXPECT_EQ(modeOf(dir.path / "nested/data"), 0700u);
    EXPECT_EQ(modeOf(dir.path / "nested/data/receipts"), 0700u);
    EXPECT_EQ(fs::exists(dir.path / "nested/data/kelvra.db"), storage.name() == "sqlite");

    auto status = httpRequest(port, "GET", "/api/auth/setup");
    EXPECT_EQ(status.body, "{\"needs_setup\":true}\n");
}

TEST(Startup, AdminFromTheEnvironmentAndSessionsEndingWithTheRandomSecret) {
    Storage storage;
    TempDir dir;
    const unsigned short port = freePort();
    Env env = storage.env({{"DATA_DIR", (dir.path / "data").string()},
                           {"PORT", std::to_string(port)},
                           {"ADMIN_USERNAME", "the \"boss\""},
                           {"ADMIN_PASSWORD", "password1"}});
    const std::string login = R"({"username":"the \"boss\"","password":"password1"})";
    HeaderList session;
    {
        Server server(dir.path, env);
        ASSERT_TRUE(server.waitListening(port));
        auto messages = server.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), "created admin user \"the \\\"boss\\\"\" (id=1)");
        auto signedIn = httpRequest(port, "POST", "/api/auth/login", {}, login);
        ASSERT_EQ(signedIn.status, 200) << signedIn.body;
        EXPECT_EQ(signedIn.body,
                  "{\"id\":1,\"is_admin\":true,\"username\":\"the \\\"boss\\\"\"}\n");
        session = sessionOf(signedIn);
        EXPECT_EQ(httpRequest(port, "GET", "/api/auth/me", session).status, 200);
    }
    Server server(dir.path, env);
    ASSERT_TRUE(server.waitListening(port));
    EXPECT_EQ(server.messages().front(), kSecretWarning);  // no second administrator
    auto refused = httpRequest(port, "GET", "/api/auth/me", session);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.headerValues("Set-Cookie"), std::vector<std::string>{kClearingCookie});
    EXPECT_EQ(httpRequest(port, "POST", "/api/auth/login", {}, login).status, 200);
}

TEST(Startup, PortInUseEndsAfterTheListeningLine) {
    Storage storage;
    TempDir dir;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::tcp::v4(), 0});
    const std::string port = std::to_string(taken.local_endpoint().port());
    Server server(dir.path, storage.env({{"DATA_DIR", (dir.path / "data").string()},
                                         {"PORT", port},
                                         {"SESSION_SECRET", "s"},
                                         {"SECURE_COOKIES", "true"}}));
    EXPECT_EQ(server.waitExit(), 1);
    auto messages = server.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], kNoUsers);
    EXPECT_EQ(messages[1],
              "kelvra listening on :" + port + " (db=" + storage.name() + ", secure=true)");
    std::string error = messages[2];
    std::transform(error.begin(), error.end(), error.begin(), ::tolower);
    EXPECT_NE(error.find("address already in use"), std::string::npos) << messages[2];
}

}  // namespace
}  // namespace kelvra::test
