#pragma once
// Configuration read once from the environment. An empty variable counts as unset; a flag is
// true only when its value is exactly "true".
#include <string>

namespace kelvra::app {

struct Config {
    std::string dbType;   // "sqlite" when unset
    std::string dataDir;  // "./data" when unset; used unchanged
    std::string databaseURL;
    std::string adminUsername;
    std::string adminPassword;
    std::string sessionSecret;  // empty: a random one is drawn at start
    bool secureCookies = false;
    bool trustProxyHeaders = false;
    std::string port;  // "8080" when unset; not validated

    std::string receiptsDir() const { return dataDir + "/receipts"; }
};

Config readConfig();

}  // namespace kelvra::app
