#pragma once
// Request router with path parameters, route groups, mounted sub-routers and middleware chains.
//
// Patterns are "/"-separated: literal segments, "{name}" parameters (one whole segment, never a
// "/"), and a final "*" that takes the rest of the path (also when empty). A literal segment
// wins over a parameter; when a deeper match fails the next candidate is tried. A path with no
// route gets 404 "404 page not found" (plain text); a path whose route lacks the method gets
// 405 with one Allow header per method registered there. Both answers pass the middleware of
// the router that owns the path, so a mounted router's middleware runs for them too.
//
// Building is single-threaded and happens before serving; afterwards the router is read-only
// and serve() may run on any number of threads. Misuse while building (middleware added after a
// route, a malformed pattern) throws std::logic_error: it is a programming error.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "http/types.h"

namespace kelvra::http {

// Where the routes of a mounted router run, given the path it routes on and the method.
using MountPlacement = std::function<Work(std::string_view rest, std::string_view method)>;

class Router {
  public:
    Router();
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;
    ~Router();

    // Adds middleware (outermost first) to every route of this router, matched or not.
    void use(Middleware middleware);
    // `method` is an exact token such as "GET"; `bodyLimit` is copied into Request::bodyLimit.
    // The route's own middleware and handler run on `work`'s threads.
    void handle(std::string_view method, std::string_view pattern, Handler handler,
                std::size_t bodyLimit = kDefaultBodyLimit, Work work = Work::Blocking);
    // The handler answers every method at `pattern`.
    void handleAll(std::string_view pattern, Handler handler,
                   std::size_t bodyLimit = kDefaultBodyLimit, Work work = Work::Blocking);
    // An inline router sharing this router's routes whose own middleware (`middleware` plus any
    // it adds with use()) wraps only the routes registered through it.
    Router with(Middleware middleware);
    void group(const std::function<void(Router&)>& build);
    // Routes `prefix`, `prefix`/ and everything below it to `sub`, which sees the path without
    // the prefix ("/api/tasks" arrives as "/tasks"). `sub` takes no middleware afterwards.
    void mount(std::string_view prefix, std::shared_ptr<Router> sub);
    void mount(std::string_view prefix, const std::function<void(Router&)>& build);

    // The whole router as one handler (the router's state is kept alive by it).
    Handler handler();
    // The `work` of the route a request reaches (Inline for 404 and 405), looked up without
    // running anything, so the server can start the chain where the route will run it.
    Placement placement();

  private:
    struct State;
    Router(std::shared_ptr<State> state, std::vector<Middleware> inlineMiddleware);
    void insert(std::string_view method, std::string_view pattern, Handler handler,
                std::size_t bodyLimit, Work work, MountPlacement below = {});

    std::shared_ptr<State> state_;
    bool inline_ = false;
    bool hasRoutes_ = false;
    std::vector<Middleware> inlineMiddleware_;
};

// `handler` wrapped by `middleware`, the first element outermost.
Handler chainMiddleware(const std::vector<Middleware>& middleware, Handler handler);

}  // namespace kelvra::http
