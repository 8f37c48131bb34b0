// The built server binary started with a controlled environment: its start-up log, fatal
// refusals, directories, the first administrator from the environment, and restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "auth_helpers.h"
#include "support/server_process.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;
// The escaped bytes are a dash in UTF-8. The space after them ends the last hex escape, so the
// literal needs no split.
const std::string kNoUsers =
    "No users found \xe2\x80\x94 open the app to register the admin account.";
const std::string kSecretWarning =
    "WARNING: SESSION_SECRET not set \xe2\x80\x94 sessions will not survive restarts. Set "
    "SESSION_SECRET for persistent sessions.";
const std::string kSecureWarning =
    "WARNING: SECURE_COOKIES is false \xe2\x80\x94 session cookies will not be marked Secure. Set "
    "SECURE_COOKIES=true when serving over HTTPS.";

// Each case is refused while the configuration is read. The whole log is compared, so no warning
// or listening line may stand beside the refusal.
TEST(Startup, FatalConfigurationEndsWithOneLineAndStatusOne) {
    struct Case {
        std::string name;
        Env env;
        std::string line;
    };
    // DB_TYPE is matched with its letter case. The quoted value contains a quote and a newline,
    // which are logged as escapes so that the message stays on one line.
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
        // A copy, because the cases are const and each run adds its own directory and port.
        Env env = c.env;
        env["DATA_DIR"] = (dir.path / "data").string();
        // A free port keeps a busy one from being the reason for the exit.
        env["PORT"] = std::to_string(freePort());
        ServerProcess server(dir.path, env);
        EXPECT_EQ(server.waitExit(), 1);
        EXPECT_EQ(server.messages(), std::vector<std::string>{c.line});
        EXPECT_FALSE(fs::exists(dir.path / "data"));  // refused before any directory is made
    }
}

TEST(Startup, ShortAdminPasswordIsFatalOnlyOnAnEmptyDatabase) {
    // The same storage and data directory serve all three starts, so what one start leaves in the
    // database decides how the next one behaves.
    Storage storage;
    TempDir dir;
    const unsigned short port = freePort();
    Env env = storage.env({{"DATA_DIR", (dir.path / "data").string()},
                           {"PORT", std::to_string(port)},
                           {"ADMIN_USERNAME", "boss"},
                           {"ADMIN_PASSWORD", "1234567"}});
    {
        // The inner scope ends the process object before the next start uses the same port and
        // data.
        ServerProcess server(dir.path, env);
        EXPECT_EQ(server.waitExit(), 1);
        EXPECT_EQ(server.messages(),
                  std::vector<std::string>{"ADMIN_PASSWORD must be at least 8 characters"});
    }
    // Only one of the two variables: no administrator, the no-users line.
    env.erase("ADMIN_PASSWORD");
    {
        ServerProcess server(dir.path, env);
        ASSERT_TRUE(server.waitListening(port));
        auto messages = server.messages();
        ASSERT_FALSE(messages.empty());
        // The refused start must not have left a user behind, or this line would be missing.
        EXPECT_EQ(messages.front(), kNoUsers);
        // Registers the first user through the API, so the database is no longer empty for the
        // last start.
        auto setup = httpRequest(port, "POST", "/api/auth/setup", {},
                                 R"({"username":"first","password":"password1"})");
        EXPECT_EQ(setup.status, 201) << setup.body;
    }
    env["ADMIN_PASSWORD"] = "1234567";  // ignored now that a user exists
    ServerProcess server(dir.path, env);
    ASSERT_TRUE(server.waitListening(port));
    // With a user present the short password brings neither a refusal nor a new administrator. The
    // full list also shows that the no-users line is gone.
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
    ServerProcess server(dir.path, storage.env({{"DATA_DIR", "nested/data"},
                                                {"PORT", std::to_string(port)},
                                                {"SECURE_COOKIES", "TRUE"}}));
    ASSERT_TRUE(server.waitListening(port));
    EXPECT_EQ(server.messages(),
              (std::vector<std::string>{kNoUsers, kSecretWarning, kSecureWarning,
                                        "kelvra listening on :" + std::to_string(port) +
                                            " (db=" + storage.name() + ", secure=false)"}));
    // Every level made by the server, the missing parent included, is open to its owner alone.
    EXPECT_EQ(modeOf(dir.path / "nested"), 0700u);
    EXPECT_EQ(modeOf(dir.path / "nested/data"), 0700u);
    EXPECT_EQ(modeOf(dir.path / "nested/data/receipts"), 0700u);
    // The database file is expected with sqlite and must be absent with other storage.
    EXPECT_EQ(fs::exists(dir.path / "nested/data/kelvra.db"), storage.name() == "sqlite");

    // No administrator was configured, so the server still asks for the first account.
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
    // In the raw string the backslashes are part of the JSON, so the name sent is the "boss",
    // equal to the environment value above.
    const std::string login = R"({"username":"the \"boss\"","password":"password1"})";
    // Declared outside the block so that the session outlives the first server and can be shown to
    // the second.
    HeaderList session;
    {
        ServerProcess server(dir.path, env);
        ASSERT_TRUE(server.waitListening(port));
        auto messages = server.messages();
        ASSERT_FALSE(messages.empty());
        // The name is logged in quotes with its own quotes escaped. The id is 1 because this is
        // the first user of a fresh database.
        EXPECT_EQ(messages.front(), "created admin user \"the \\\"boss\\\"\" (id=1)");
        auto signedIn = httpRequest(port, "POST", "/api/auth/login", {}, login);
        ASSERT_EQ(signedIn.status, 200) << signedIn.body;
        EXPECT_EQ(signedIn.body,
                  "{\"id\":1,\"is_admin\":true,\"username\":\"the \\\"boss\\\"\"}\n");
        session = sessionOf(signedIn);
        // The session has to work before the restart, or the refusal afterwards would prove
        // nothing.
        EXPECT_EQ(httpRequest(port, "GET", "/api/auth/me", session).status, 200);
    }
    // Same environment and database. Without SESSION_SECRET each start draws a new random secret,
    // so sessions made under the first one no longer hold.
    ServerProcess server(dir.path, env);
    ASSERT_TRUE(server.waitListening(port));
    EXPECT_EQ(server.messages().front(), kSecretWarning);  // no second administrator
    auto refused = httpRequest(port, "GET", "/api/auth/me", session);
    EXPECT_EQ(refused.status, 401);
    // The refusal also tells the client to drop the useless cookie.
    EXPECT_EQ(refused.headerValues("Set-Cookie"), std::vector<std::string>{kClearingCookie});
    // The account itself survived; only the session was lost.
    EXPECT_EQ(httpRequest(port, "POST", "/api/auth/login", {}, login).status, 200);
}

TEST(Startup, PortInUseEndsAfterTheListeningLine) {
    Storage storage;
    TempDir dir;
    boost::asio::io_context io;
    // Port 0 lets the system choose. The acceptor stays open until the test ends, so the server
    // cannot take the port.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::tcp::v4(), 0});
    const std::string port = std::to_string(taken.local_endpoint().port());
    // A secret and secure cookies are set to keep both warnings out of the log, which leaves
    // exactly three lines.
    ServerProcess server(dir.path, storage.env({{"DATA_DIR", (dir.path / "data").string()},
                                                {"PORT", port},
                                                {"SESSION_SECRET", "s"},
                                                {"SECURE_COOKIES", "true"}}));
    EXPECT_EQ(server.waitExit(), 1);
    auto messages = server.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], kNoUsers);
    // This line is logged before the port is taken, so it appears although the start fails.
    EXPECT_EQ(messages[1],
              "kelvra listening on :" + port + " (db=" + storage.name() + ", secure=true)");
    std::string error = messages[2];
    // Lower case makes the search independent of how the system message is capitalised; the
    // failure output keeps the original.
    std::transform(error.begin(), error.end(), error.begin(), ::tolower);
    EXPECT_NE(error.find("address already in use"), std::string::npos) << messages[2];
}

}  // namespace
}  // namespace kelvra::test
