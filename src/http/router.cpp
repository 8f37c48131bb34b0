/*
 * Turns route patterns into a tree of path segments and walks it to find the endpoint for a
 * request. The tree sits in a State that inline routers, mount handlers and handed-out handlers
 * share, so it outlives the Router objects. The first route, inline router, mount or handler taken
 * freezes the State, wrapping its middleware around route() once. A request then passes that
 * chain, route() calls find(), copies the parameters into the request and calls the endpoint. A
 * mounted router is such an endpoint, routing on what the outer "*" left over.
 */
#include "http/router.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "http/plain_error.h"

namespace kelvra::http {

namespace {

constexpr std::string_view kCatchAll = "*";

struct Endpoint {
    std::string method;  // empty: every method
    Handler handler;
    std::size_t bodyLimit;
    Work work;
    MountPlacement below;  // set for a mount: its own routes say where they run
};

// One position in the tree. The route "/" is a literal child with an empty key, and "/tasks/" lies
// one such child below "/tasks". Children are held by pointer, so a Node stays put while the
// vectors grow.
struct Node {
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> literals;
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> params;
    std::unique_ptr<Node> catchAll;
    std::vector<Endpoint> endpoints;  // in registration order
};

// What a lookup found besides the endpoint: the parameters of the current candidate, and the
// methods of routes whose path matched but whose method did not.
struct Match {
    std::vector<std::pair<std::string_view, std::string_view>> params;
    std::vector<std::string_view> allowed;
    bool pathMatched = false;
};

Node& childFor(std::vector<std::pair<std::string, std::unique_ptr<Node>>>& children,
               std::string_view key) {
    for (auto& [k, child] : children) {
        if (k == key)
            return *child;
    }
    return *children.emplace_back(std::string(key), std::make_unique<Node>()).second;
}

const Endpoint* pickEndpoint(const Node& node, std::string_view method, Match& match) {
    const Endpoint* any = nullptr;
    for (const Endpoint& e : node.endpoints) {
        if (e.method == method)
            return &e;
        if (e.method.empty())
            any = &e;
    }
    // A node without endpoints is only a step towards deeper routes and must not turn a 404 into a
    // 405. Past this point each endpoint names a method, so the Allow list never gets an empty
    // one.
    if (any != nullptr || node.endpoints.empty())
        return any;
    match.pathMatched = true;
    for (const Endpoint& e : node.endpoints) {
        if (std::find(match.allowed.begin(), match.allowed.end(), e.method) ==
            match.allowed.end()) {
            match.allowed.push_back(e.method);
        }
    }
    return nullptr;
}

// `rest` is the path after the segments already matched; `done` says no segment is left.
const Endpoint* find(const Node& node, std::string_view rest, bool done, std::string_view method,
                     Match& match) {
    // An empty `rest` is not the same as `done`: "/tasks/" still has an empty segment to match
    // after "tasks", while "/tasks" has none.
    if (done)
        return pickEndpoint(node, method, match);
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    bool nextDone = slash == std::string_view::npos;
    std::string_view next = nextDone ? std::string_view() : rest.substr(slash + 1);
    // With GET "/tasks/new" and DELETE "/tasks/{id}", a DELETE of "/tasks/new" tries the literal
    // first, notes GET as allowed and gets null, then reaches the parameter with id "new".
    for (const auto& [literal, child] : node.literals) {
        if (literal != segment)
            continue;
        if (const Endpoint* e = find(*child, next, nextDone, method, match))
            return e;
    }
    for (const auto& [name, child] : node.params) {
        // Pushed before the descent so that parameters end up in path order, and popped when the
        // branch fails, or the next candidate would report a parameter that is not its own.
        match.params.emplace_back(name, segment);
        if (const Endpoint* e = find(*child, next, nextDone, method, match))
            return e;
        match.params.pop_back();
    }
    if (node.catchAll) {
        match.params.emplace_back(kCatchAll, rest);
        if (const Endpoint* e = pickEndpoint(*node.catchAll, method, match))
            return e;
        match.params.pop_back();
    }
    return nullptr;
}

Node& insertPattern(Node& root, std::string_view pattern) {
    if (!pattern.starts_with('/')) {
        throw std::logic_error("route pattern must begin with '/': " + std::string(pattern));
    }
    Node* node = &root;
    std::string_view rest = pattern.substr(1);
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        bool last = slash == std::string_view::npos;
        if (segment == kCatchAll) {
            if (!last)
                throw std::logic_error("'*' must end a route pattern: " + std::string(pattern));
            if (!node->catchAll)
                node->catchAll = std::make_unique<Node>();
            return *node->catchAll;
        }
        // "{id}" is stored under the name "id"; "{}", "v{n}" and "a*" fall through to the error
        // below.
        if (segment.starts_with('{') && segment.ends_with('}') && segment.size() > 2) {
            node = &childFor(node->params, segment.substr(1, segment.size() - 2));
        } else if (segment.find_first_of("{}*") != std::string_view::npos) {
            throw std::logic_error("unsupported route segment: " + std::string(pattern));
        } else {
            node = &childFor(node->literals, segment);
        }
        if (last)
            return *node;
        rest = rest.substr(slash + 1);
    }
}

void notFound(Response& res) {
    writePlainError(res, "404 page not found", 404);
}

void methodNotAllowed(Response& res, const std::vector<std::string_view>& allowed) {
    for (std::string_view method : allowed)
        res.headers.add("Allow", std::string(method));
    res.writeHeader(405);
}

// The path a mounted router routes on: what the mount's catch-all left over.
std::string mountedPath(const Request& req) {
    // Read from the back because nested mounts each append their own "*". For "/api/v1/x" with
    // mounts at "/api" and "/v1" the list holds "v1/x", then "x", and the inner router needs "x".
    for (auto it = req.params.rbegin(); it != req.params.rend(); ++it) {
        if (it->first == kCatchAll)
            return it->second;
    }
    return {};
}

}  // namespace

struct Router::State {
    Node root;
    std::vector<Middleware> middleware;
    Handler chain;  // fixed by the first route: middleware around route()
    bool mounted = false;

    // Captures a bare `this` because the chain lives inside the State: a shared_ptr here would be
    // a cycle that never frees it. Whoever calls the chain must therefore hold the State.
    void freeze() {
        if (!chain)
            chain = chainMiddleware(middleware, [this](Request& q, Response& s) { route(q, s); });
    }

    // Does the lookup of route() without touching the request, and asks a mounted router in turn:
    // for "/api/tasks/7" under a mount at "/api" the outer match leaves "tasks/7", which `below`
    // looks up in the inner tree.
    Work placementOf(std::string_view rest, std::string_view method) const {
        Match match;
        const Endpoint* endpoint = find(root, rest, false, method, match);
        if (endpoint == nullptr)
            return Work::Inline;
        if (!endpoint->below)
            return endpoint->work;
        auto catchAll = std::find_if(match.params.rbegin(), match.params.rend(),
                                     [](const auto& param) { return param.first == kCatchAll; });
        return endpoint->below(catchAll == match.params.rend() ? "" : catchAll->second, method);
    }

    void route(Request& req, Response& res) const {
        // Owns the text that `rest` and the matched values point into; views into req.params could
        // dangle once the loop below appends to it.
        std::string mountRest;
        std::string_view rest;
        if (mounted) {
            mountRest = mountedPath(req);
            rest = mountRest;
        } else {
            if (!req.path.starts_with('/'))
                return notFound(res);
            rest = std::string_view(req.path).substr(1);
        }
        Match match;
        const Endpoint* endpoint = find(root, rest, false, req.method, match);
        if (endpoint == nullptr) {
            return match.pathMatched ? methodNotAllowed(res, match.allowed) : notFound(res);
        }
        for (const auto& [name, value] : match.params)
            req.params.emplace_back(name, value);
        req.bodyLimit = endpoint->bodyLimit;
        req.runOn(endpoint->work);
        endpoint->handler(req, res);
    }
};

Router::Router() : state_(std::make_shared<State>()) {}
Router::Router(std::shared_ptr<State> state, std::vector<Middleware> inlineMiddleware)
    : state_(std::move(state)), inline_(true), inlineMiddleware_(std::move(inlineMiddleware)) {}
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;
Router::~Router() = default;

// An inline router applies its middleware as each route is inserted, so a late addition would miss
// the earlier routes; a plain router's list is already built into the chain once freeze() has run.
void Router::use(Middleware middleware) {
    if (inline_) {
        if (hasRoutes_)
            throw std::logic_error("middleware must be added before any route");
        inlineMiddleware_.push_back(std::move(middleware));
        return;
    }
    if (state_->chain)
        throw std::logic_error("middleware must be added before any route");
    state_->middleware.push_back(std::move(middleware));
}

void Router::handle(std::string_view method, std::string_view pattern, Handler handler,
                    std::size_t bodyLimit, Work work) {
    if (method.empty())
        throw std::logic_error("route method must not be empty");
    insert(method, pattern, std::move(handler), bodyLimit, work);
}

void Router::handleAll(std::string_view pattern, Handler handler, std::size_t bodyLimit,
                       Work work) {
    insert("", pattern, std::move(handler), bodyLimit, work);
}

void Router::insert(std::string_view method, std::string_view pattern, Handler handler,
                    std::size_t bodyLimit, Work work, MountPlacement below) {
    state_->freeze();
    hasRoutes_ = true;
    if (inline_)
        handler = chainMiddleware(inlineMiddleware_, std::move(handler));
    Node& node = insertPattern(state_->root, pattern);
    for (Endpoint& e : node.endpoints) {
        // The same method on the same pattern replaces the earlier endpoint whole; a named method
        // and handleAll() stay side by side.
        if (e.method == method) {
            e = Endpoint{std::string(method), std::move(handler), bodyLimit, work,
                         std::move(below)};
            return;
        }
    }
    node.endpoints.push_back(
        Endpoint{std::string(method), std::move(handler), bodyLimit, work, std::move(below)});
}

// The stack is copied, so with(A).with(B) wraps a route as A(B(handler)) and this router's own
// list stays as it was.
Router Router::with(Middleware middleware) {
    state_->freeze();
    std::vector<Middleware> stack = inline_ ? inlineMiddleware_ : std::vector<Middleware>{};
    stack.push_back(std::move(middleware));
    return Router(state_, std::move(stack));
}

void Router::group(const std::function<void(Router&)>& build) {
    state_->freeze();
    Router inner(state_, inline_ ? inlineMiddleware_ : std::vector<Middleware>{});
    build(inner);
}

void Router::mount(std::string_view prefix, std::shared_ptr<Router> sub) {
    std::shared_ptr<State> target = sub->state_;
    // The mark is on the shared State and is never cleared: from here on route() reads the "*"
    // parameter instead of req.path.
    target->mounted = true;
    target->freeze();
    Handler below = [target](Request& req, Response& res) { target->chain(req, res); };
    // The mounted router's own routes say where they run.
    MountPlacement placeBelow = [target](std::string_view rest, std::string_view method) {
        return target->placementOf(rest, method);
    };
    std::string base(prefix);
    if (!base.ends_with('/')) {
        // The prefix itself and prefix + "/" both reach the sub-router's root.
        Handler atRoot = [target](Request& req, Response& res) {
            // Without an empty "*" of its own, a nested router would find the outer mount's: with
            // mounts at "/api" and "/v1", the path "/api/v1" would be looked up as "v1" again.
            req.params.emplace_back(std::string(kCatchAll), std::string());
            target->chain(req, res);
        };
        insert("", base, atRoot, kDefaultBodyLimit, Work::Inline, placeBelow);
        insert("", base + "/", atRoot, kDefaultBodyLimit, Work::Inline, placeBelow);
        base += "/";
    }
    insert("", base + std::string(kCatchAll), std::move(below), kDefaultBodyLimit, Work::Inline,
           std::move(placeBelow));
}

// `build` runs before the mount freezes the new router, so it may still call use(). The mount's
// handlers then keep the State alive without the Router.
void Router::mount(std::string_view prefix, const std::function<void(Router&)>& build) {
    auto sub = std::make_shared<Router>();
    build(*sub);
    mount(prefix, std::move(sub));
}

Handler Router::handler() {
    state_->freeze();
    return [state = state_](Request& req, Response& res) { state->chain(req, res); };
}

Placement Router::placement() {
    state_->freeze();
    return [state = state_](const Request& req) {
        if (!req.path.starts_with('/'))
            return Work::Inline;
        return state->placementOf(std::string_view(req.path).substr(1), req.method);
    };
}

Handler chainMiddleware(const std::vector<Middleware>& middleware, Handler handler) {
    // Wrapping from last to first leaves the first outermost: {A, B} gives A(B(handler)), and an
    // empty list returns the handler unchanged.
    for (auto it = middleware.rbegin(); it != middleware.rend(); ++it)
        handler = (*it)(std::move(handler));
    return handler;
}

}  // namespace kelvra::http
