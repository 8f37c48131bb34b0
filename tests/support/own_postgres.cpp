/*
 * Drives a shell script to start, restart and stop a database server, and overrides environment
 * variables for a scope. The script's start output supplies both the URL handed to tests and the
 * directory that identifies the same server in later commands.
 */
#include "support/own_postgres.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace kelvra::testing {
namespace {

const std::string kScript = std::string(KELVRA_SOURCE_DIR) + "/scripts/pg-temp.sh";

// Runs the command and returns its standard output; throws when it fails.
std::string run(const std::string& command) {
    // Only standard output is captured; the script's error output goes to the test's own and is
    // absent from the exception text.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char chunk[256];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error(command + " failed: " + out);
    return out;
}

}  // namespace

OwnPostgres::OwnPostgres() {
    const std::string out = run("bash '" + kScript + "' start");
    std::smatch match;
    // Other output may surround the pair, and each value ends at white space. The match points
    // into out, which therefore has to stay alive until both values are copied.
    if (!std::regex_search(out, match,
                           std::regex(R"(KELVRA_TEST_PG_URL=(\S+) KELVRA_TEST_PG_DIR=(\S+))")))
        throw std::runtime_error("unexpected output of pg-temp.sh start: " + out);
    url_ = match[1];
    dir_ = match[2];
}

OwnPostgres::~OwnPostgres() {
    // Nothing to report from a destructor; a failed stop leaves a directory in /tmp behind.
    [[maybe_unused]] const int status =
        std::system(("bash '" + kScript + "' stop '" + dir_ + "'").c_str());
}

void OwnPostgres::restart() {
    run("bash '" + kScript + "' restart '" + dir_ + "'");
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // The earlier value is copied before setenv, which may invalidate the pointer. hadValue_ tells
    // a variable set to an empty string from an unset one.
    if (const char* earlier = std::getenv(name_.c_str())) {
        hadValue_ = true;
        earlier_ = earlier;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_)
        ::setenv(name_.c_str(), earlier_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace kelvra::testing
