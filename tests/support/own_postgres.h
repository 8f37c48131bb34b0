#pragma once
// A PostgreSQL server of a test's own, started by scripts/pg-temp.sh, for tests that restart it
// or share it between service instances. Stopped and removed on destruction. Failures throw
// std::runtime_error. Not thread-safe.
#include <string>

namespace kelvra::testing {

class OwnPostgres {
  public:
    OwnPostgres();
    ~OwnPostgres();
    OwnPostgres(const OwnPostgres&) = delete;
    OwnPostgres& operator=(const OwnPostgres&) = delete;

    // A URL on which databases may be created, as KELVRA_TEST_PG_URL holds one.
    const std::string& url() const { return url_; }
    // Stops the server (ending every connection) and starts it again on the same port.
    void restart();

  private:
    std::string url_;
    std::string dir_;
};

// Sets an environment variable for the life of the object, then restores the earlier value.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool hadValue_ = false;
    std::string earlier_;
};

}  // namespace kelvra::testing
