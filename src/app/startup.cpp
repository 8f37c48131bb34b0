/*
 * Takes the process from environment settings to a serving Service. run() starts the dummy hash in
 * the background and calls serve(), which opens the database, sets up the first administrator,
 * prepares the directories, settles the session secret and then builds, binds and starts the
 * service. A step that cannot go on throws Fatal; run() catches it, logs its line and returns 1.
 * The order matters: the database comes before everything that reads it, and the receipts clean-up
 * comes before any request is served.
 */
#include "app/startup.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/config.h"
#include "app/service.h"
#include "db/migrate.h"
#include "db/users.h"
#include "handlers/orphan_receipts.h"
#include "util/bcrypt.h"
#include "util/crypto.h"
#include "util/log.h"
#include "util/memory.h"
#include "util/parse_int.h"
#include "util/quote.h"

namespace kelvra::app {

namespace {

// Applies only to the administrator password taken from the environment.
constexpr std::size_t kMinAdminPasswordBytes = 8;
constexpr std::size_t kRandomSecretBytes = 32;

// Thrown to end start-up; run() logs the line as it stands, so it must already say which step
// failed.
struct Fatal {
    std::string line;
};

// Like `mkdir -p` with mode 0700 for every directory it creates; existing ones stay unchanged.
Status makeDirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    std::filesystem::path built;
    // Walks the path from the front: "./data/receipts" tries ".", then "./data", then
    // "./data/receipts". A trailing slash yields an empty last part, which is skipped.
    for (const auto& part : p) {
        built /= part;
        if (part.empty() || std::filesystem::is_directory(built, ec))
            continue;
        // EEXIST passes because the directory may appear between the check and this call. If a
        // plain file has the name instead, the next mkdir or the check after the loop reports it.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail("mkdir " + built.string() + ": " + std::strerror(errno));
        }
    }
    if (!std::filesystem::is_directory(p, ec))
        return fail("mkdir " + path + ": not a directory");
    return {};
}

// Turns a failed makeDirs into a Fatal, with `what` as the prefix that tells which directory was
// being made.
void mustMakeDirs(const std::string& path, const char* what) {
    if (auto made = makeDirs(path); !made)
        throw Fatal{std::string(what) + made.error().message};
}

std::string dataSource(const Config& cfg) {
    if (cfg.dbType == "sqlite") {
        // The database file lives in this directory, so it must exist before the database is
        // opened.
        mustMakeDirs(cfg.dataDir, "create data dir: ");
        return cfg.dataDir + "/kelvra.db";
    }
    if (cfg.dbType == "postgres") {
        if (cfg.databaseURL.empty())
            throw Fatal{"DATABASE_URL is required when DB_TYPE=postgres"};
        return cfg.databaseURL;
    }
    throw Fatal{"unsupported DB_TYPE " + quotedText(cfg.dbType) + " (must be sqlite or postgres)"};
}

// The first administrator from the environment on an empty database; the id whose settings
// migration runs, or 0 for none.
std::int64_t bootstrapAdmin(db::DB& db, const Config& cfg) {
    auto users = db::CountUsers(db);
    if (!users)
        throw Fatal{"count users: " + users.error().message};
    // With users present, the administrator variables are ignored: changing ADMIN_PASSWORD later
    // does not change a stored password.
    if (*users > 0) {
        auto admin = db::GetFirstAdmin(db);
        return admin ? admin->ID : 0;
    }
    // Both variables are needed; with just one set, no account is created and start-up goes on.
    if (cfg.adminUsername.empty() || cfg.adminPassword.empty()) {
        log::line("No users found \xe2\x80\x94 open the app to register the admin account.");
        return 0;
    }
    if (cfg.adminPassword.size() < kMinAdminPasswordBytes) {
        throw Fatal{"ADMIN_PASSWORD must be at least 8 characters"};
    }
    auto hash = bcrypt::hash(cfg.adminPassword);
    if (!hash)
        throw Fatal{"hash admin password: " + hash.error().message};
    auto admin = db::CreateUser(db, cfg.adminUsername, *hash, true);
    if (!admin)
        throw Fatal{"create admin user: " + admin.error().message};
    // Needs the new id, so it can run only after the user has been created.
    if (auto assigned = db::AssignOrphanedTasks(db, admin->ID); !assigned) {
        throw Fatal{"assign orphaned tasks: " + assigned.error().message};
    }
    log::line("created admin user " + quotedText(cfg.adminUsername) +
              " (id=" + std::to_string(admin->ID) + ")");
    return admin->ID;
}

std::string sessionSecret(const Config& cfg) {
    if (!cfg.sessionSecret.empty())
        return cfg.sessionSecret;
    // This secret lives only in memory. The next start draws another, and cookies signed with the
    // old one then fail their signature check.
    auto bytes = crypto::randomBytes(kRandomSecretBytes);
    if (!bytes)
        throw Fatal{"rand.Read: " + bytes.error().message};
    log::line(
        "WARNING: SESSION_SECRET not set \xe2\x80\x94 sessions will not survive restarts. Set "
        "SESSION_SECRET for persistent sessions.");
    return crypto::base64Encode(*bytes);
}

// Idle keep-alive connections are cheap here, so the descriptor limit is what caps them: take the
// whole hard limit.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges: soft 1024 with
        // hard 4096 becomes 4096. If the call fails, the old limit stays and start-up continues.
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// KELVRA_TEST_DEADLINE_DIVISOR shortens every client deadline, so tests that start the binary
// can watch them expire without waiting minutes. Not for production use.
http::Deadlines clientDeadlines() {
    http::Deadlines deadlines;
    const char* divisor = std::getenv("KELVRA_TEST_DEADLINE_DIVISOR");
    if (divisor != nullptr && *divisor != '\0') {
        // Text that does not parse and zero, which cannot divide a deadline, leave the default
        // deadlines in place.
        if (auto value = parseDecimal<unsigned>(divisor); value && *value > 0)
            deadlines = deadlines.scaledDown(*value);
    }
    return deadlines;
}

// Has no normal return: it ends by throwing Fatal, even after a long run of serving.
int serve(const Config& cfg) {
    const std::string source = dataSource(cfg);
    // Declared before the service, so it is destroyed after it, as the service's reference to the
    // database requires.
    auto db = db::initDB(source, cfg.dbType);
    if (!db)
        throw Fatal{"init db: " + db.error().message};

    // An id of 0 means there is no administrator to own the settings, so the migration is left for
    // a later start.
    if (std::int64_t adminId = bootstrapAdmin(**db, cfg); adminId != 0) {
        if (auto moved = db::MigrateSettingsToUserScoped(**db, adminId); !moved) {
            throw Fatal{"migrate settings: " + moved.error().message};
        }
    }
    // Repeats work already done for sqlite, which is harmless; with postgres this is where the
    // data directory is first made.
    mustMakeDirs(cfg.dataDir, "create data dir: ");
    mustMakeDirs(cfg.receiptsDir(), "create receipts dir: ");
    // No request is being served yet, so none in this process can be storing a receipt while files
    // are compared with the database.
    handlers::removeOrphanedReceipts(**db, cfg.receiptsDir());

    std::string secret = sessionSecret(cfg);
    if (!cfg.secureCookies) {
        log::line(
            "WARNING: SECURE_COOKIES is false \xe2\x80\x94 session cookies will not be marked "
            "Secure. Set SECURE_COOKIES=true when serving over HTTPS.");
    }
    // Done before the service exists, so the higher limit is in force when connections arrive.
    raiseDescriptorLimit();
    ServiceOptions options;
    options.receiptsDir = cfg.receiptsDir();
    options.secret = std::move(secret);
    options.secureCookies = cfg.secureCookies;
    options.trustProxyHeaders = cfg.trustProxyHeaders;
    options.deadlines = clientDeadlines();
    Service service(**db, std::move(options));

    log::line("kelvra listening on :" + cfg.port + " (db=" + cfg.dbType +
              ", secure=" + (cfg.secureCookies ? "true" : "false") + ")");
    // Binding comes before start(), so an unusable port is reported before any network thread
    // runs.
    if (auto listening = service.listen("", cfg.port); !listening) {
        throw Fatal{listening.error().message};
    }
    service.start();
    service.wait();
    // wait() returns only once serving has ended, which counts as failure here. The throw destroys
    // the service, and so stops its threads, before run() logs the line.
    throw Fatal{"http: Server closed"};
}

}  // namespace

// Only Fatal is turned into an exit status; an exception of another type leaves this function.
int run() {
    try {
        memory::mapLargeAllocations();
        // Ready long before the first sign-in can need it; one that comes sooner waits for it.
        bcrypt::startDummyHash([](const Error& error) {
            log::line("bcrypt init: " + error.message);
            std::_Exit(1);  // nothing can be served safely without it; other threads hold locks
        });
        return serve(readConfig());
    } catch (const Fatal& fatal) {
        log::line(fatal.line);
        // The hash's thread must be done before the process tears down the libraries it uses.
        (void)bcrypt::initDummyHash();
        return 1;
    }
}

}  // namespace kelvra::app
