/*
 * Fills a Config from environment variables through one helper that maps a missing or empty
 * variable to its fallback. No value is checked here.
 */
#include "app/config.h"

#include <cstdlib>

namespace kelvra::app {

namespace {

std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

Config readConfig() {
    Config c;
    c.dbType = env("DB_TYPE", "sqlite");
    c.dataDir = env("DATA_DIR", "./data");
    c.databaseURL = env("DATABASE_URL");
    c.adminUsername = env("ADMIN_USERNAME");
    c.adminPassword = env("ADMIN_PASSWORD");
    c.sessionSecret = env("SESSION_SECRET");
    // The match is case-sensitive: "TRUE" and "1" both leave the flag false.
    c.secureCookies = env("SECURE_COOKIES") == "true";
    c.trustProxyHeaders = env("TRUST_PROXY_HEADERS") == "true";
    c.port = env("PORT", "8080");
    return c;
}

}  // namespace kelvra::app
