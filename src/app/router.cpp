/*
 * Builds the root router at start-up: it registers the outer middleware, mounts the same API under
 * two prefixes, and hands the remaining paths to the built-in client.
 */
#include "app/router.h"

#include "http/client_files.h"
#include "http/client_script_hash.h"
#include "http/middleware.h"
#include "http/request_log.h"
#include "http/static_files.h"

namespace kelvra::app {

http::Router buildRouter(handlers::Api& api, bool secure) {
    http::Router root;
    root.use(http::requestLogger());
    root.use(http::securityHeaders(secure, http::clientScriptHash()));
    root.use(http::recoverer());
    for (const char* prefix : {"/api", "/api/v1"}) {
        root.mount(prefix, [&](http::Router& r) { api.mount(r); });
    }
    // Shared ownership keeps the client alive inside the handler after this function returns.
    auto client = std::make_shared<http::StaticFiles>(http::clientFiles());
    root.handleAll(
        "/*", [client](http::Request& req, http::Response& res) { client->serve(req, res); },
        http::kDefaultBodyLimit, http::Work::Inline);
    return root;
}

}  // namespace kelvra::app
