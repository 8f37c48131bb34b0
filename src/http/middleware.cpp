/*
 * Builds wrappers that run around the next handler: two set headers before it runs, and one
 * catches what it throws. The values they send are worked out when the wrapper is made, not per
 * request. recoverer() sees only exceptions from the handlers it wraps, so its place in the chain
 * decides what it covers.
 */
#include "http/middleware.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/log.h"

namespace kelvra::http {

std::string contentSecurityPolicy(bool secure, std::string_view scriptHash) {
    std::string policy = "default-src 'self'; script-src 'self' 'sha256-";
    policy.append(scriptHash);
    policy +=
        "'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; object-src 'none'; "
        "base-uri 'self'; form-action 'self'";
    // The text so far ends without a semicolon, so the extra directive brings its own separator.
    if (secure)
        policy += "; upgrade-insecure-requests";
    return policy;
}

Middleware securityHeaders(bool secure, std::string_view scriptHash) {
    // The list is built once and shared by every handler this middleware wraps. It holds its own
    // copy of the hash text, so `scriptHash` need not outlive the call.
    auto headers = std::make_shared<std::vector<std::pair<std::string, std::string>>>(
        std::vector<std::pair<std::string, std::string>>{
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "strict-origin-when-cross-origin"},
            {"Content-Security-Policy", contentSecurityPolicy(secure, scriptHash)},
            {"Permissions-Policy", "camera=(), microphone=(), geolocation=()"},
        });
    if (secure)
        headers->emplace_back("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
    return [headers](Handler next) {
        return [headers, next = std::move(next)](Request& req, Response& res) {
            for (const auto& [name, value] : *headers)
                res.headers.set(name, value);
            next(req, res);
        };
    };
}

namespace {

void reportPanic(const Request& req, std::string_view what) {
    log::line("panic: " + std::string(what) + " (serving " + req.method + " " + req.target +
              " from " + req.remoteAddr + ")");
}

void answerPanic(const Request& req, Response& res) {
    if (req.headers.get("Connection") == std::optional<std::string_view>("Upgrade"))
        return;
    // Partial output is dropped only while no status is set; after that the body stays as the
    // handler left it.
    if (res.status == 0)
        res.body.clear();
    res.writeHeader(500);
}

}  // namespace

Middleware recoverer() {
    return [](Handler next) {
        return [next = std::move(next)](Request& req, Response& res) {
            try {
                next(req, res);
            } catch (const Suspend&) {
                // This clause must come before the general ones, which would otherwise turn the
                // wait into a 500 answer.
                throw;  // the server's own signal to wait and run the request again
            } catch (const std::exception& e) {
                reportPanic(req, e.what());
                answerPanic(req, res);
            } catch (...) {
                // A thrown value that is not a std::exception carries no text to report.
                reportPanic(req, "unknown exception");
                answerPanic(req, res);
            }
        };
    };
}

Middleware apiVersion() {
    return [](Handler next) {
        return [next = std::move(next)](Request& req, Response& res) {
            res.headers.set("X-API-Version", "1");
            next(req, res);
        };
    };
}

}  // namespace kelvra::http
