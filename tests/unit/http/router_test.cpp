/*
 * Drives the router with whole fake requests: a route tree is built, turned into one handler or
 * one placement function, and the outcome is compared with tables. The test handlers answer with
 * their own name and the captured parameters, and the test middleware leaves marks in the X-Trace
 * response header, so body and trace together show which route ran and what wrapped it. Most tests
 * share one tree with nested groups and two mounts of the same API. The last two build small
 * routers of their own, for the registration rules and for middleware that wraps a single route.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake_request.h"

namespace kelvra::http {
namespace {

using testing::fakeRequest;

// Answers with its name and the route's parameters, so a test sees which route ran.
Handler named(std::string name) {
    // Captures the name by copy, because the handler runs long after this call has returned.
    return [name](Request& req, Response& res) {
        std::string out = name;
        for (const auto& [k, v] : req.params) {
            // A wildcard's match arrives under the key "*" and is printed only by the handler
            // named client, so "/apix" reads "client *=apix".
            if (k != "*" || name == "client")
                out += " " + k + "=" + v;
        }
        res.write(out);
    };
}

// Appends `tag` to the X-Trace header on the way in, to show middleware order.
Middleware trace(std::string tag) {
    // Both closures copy the tag, since they outlive this call. The mark is added before next
    // runs, so the outermost middleware writes first: a route inside the auth group reads
    // "outer>api>auth>".
    return [tag](Handler next) {
        return [tag, next](Request& req, Response& res) {
            // Adding keeps the marks already there; setting the header would leave only the
            // innermost one.
            res.headers.add("X-Trace", tag);
            next(req, res);
        };
    };
}

// Each call gets a fresh request and response, so no trace leaks from one case to the next. The
// request is gone on return; a test that inspects it has to call the handler itself.
Response serve(Handler& handler, std::string_view method, std::string_view target) {
    Request req = fakeRequest(method, target);
    Response res;
    handler(req, res);
    return res;
}

// Joins the marks in the order they were added, each closed by ">". With no middleware the result
// is an empty string.
std::string traceOf(const Response& res) {
    std::string out;
    for (auto v : res.headers.values("X-Trace"))
        out += std::string(v) + ">";
    return out;
}

// A route tree shaped like the service's: outer middleware, an API mounted twice with its own
// middleware, groups with guards, and a catch-all for everything else.
Router serviceLikeRoutes() {
    Router root;
    root.use(trace("outer"));
    // Both mounts below receive this one lambda, so the two prefixes cannot drift apart. In each
    // router or group, use() comes before the first route, because it throws once a route exists.
    auto api = [](Router& r) {
        r.use(trace("api"));
        r.handle("GET", "/auth/setup", named("setup"));
        // The body limit is spelled out only because the Work argument comes after it.
        r.handle("POST", "/auth/setup", named("doSetup"), kDefaultBodyLimit, Work::Hashing);
        r.group([](Router& authed) {
            authed.use(trace("auth"));
            authed.handle("GET", "/tasks", named("listTasks"));
            authed.handle("GET", "/tasks/archived", named("archived"));
            authed.handle("GET", "/tasks/{id}", named("getTask"));
            authed.handle("PUT", "/tasks/{id}", named("updateTask"));
            authed.handle("DELETE", "/tasks/{id}", named("deleteTask"));
            authed.handle("GET", "/settings", named("getSettings"));
            authed.handle("PUT", "/settings", named("putSettings"));
            authed.handle("PATCH", "/completions/{task_id}/{month}", named("patchCompletion"));
            authed.handle("POST", "/completions/{task_id}/{month}/receipt", named("upload"),
                          10 << 20);
            // A nested group adds to what surrounds it: its routes pass outer, api and auth before
            // admin.
            authed.group([](Router& admin) {
                admin.use(trace("admin"));
                admin.handle("GET", "/users", named("listUsers"));
            });
        });
    };
    root.mount("/api", api);
    root.mount("/api/v1", api);
    // Takes any method and any path that no mount claims. An unknown path under /api does not get
    // here; the mounted router answers it with its own 404.
    root.handleAll("/*", named("client"), kDefaultBodyLimit, Work::Inline);
    return root;
}

// The Router is a temporary that dies at the end of this statement, so the handler has to keep
// everything it needs from the routes alive by itself.
Handler serviceLikeRouter() {
    return serviceLikeRoutes().handler();
}

TEST(Router, RoutesByPathAndMethod) {
    struct Case {
        std::string method, target, body, trace;
    };
    const std::vector<Case> cases = {
        {"GET", "/api/auth/setup", "setup", "outer>api>"},
        {"POST", "/api/v1/auth/setup", "doSetup", "outer>api>"},
        {"GET", "/api/tasks", "listTasks", "outer>api>auth>"},
        // A literal segment wins over a parameter, under both mount points.
        {"GET", "/api/tasks/archived", "archived", "outer>api>auth>"},
        {"GET", "/api/v1/tasks/archived", "archived", "outer>api>auth>"},
        {"GET", "/api/tasks/5", "getTask id=5", "outer>api>auth>"},
        // An empty segment still fills a parameter; the handler judges the value.
        {"GET", "/api/tasks/", "getTask id=", "outer>api>auth>"},
        // No PUT on the literal: the parameter route is the next candidate.
        {"PUT", "/api/tasks/archived", "updateTask id=archived", "outer>api>auth>"},
        {"PATCH", "/api/completions/7/2025-03", "patchCompletion task_id=7 month=2025-03",
         "outer>api>auth>"},
        {"GET", "/api/users", "listUsers", "outer>api>auth>admin>"},
        {"GET", "/", "client *=", "outer>"},
        {"POST", "/report/deep/link", "client *=report/deep/link", "outer>"},
        // A mount point's prefix is matched by whole segments only.
        {"GET", "/apix", "client *=apix", "outer>"},
    };
    // One handler serves all the cases, so a request must not leave anything behind that changes
    // the next answer.
    Handler handler = serviceLikeRouter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        Response res = serve(handler, c.method, c.target);
        // The named handlers write a body but set no status, hence effectiveStatus() here and the
        // plain status field where the router itself answers.
        EXPECT_EQ(res.effectiveStatus(), 200);
        EXPECT_EQ(res.body, c.body);
        EXPECT_EQ(traceOf(res), c.trace);
    }
}

TEST(Router, PlacementIsTheWorkOfTheRouteARequestReaches) {
    struct Case {
        std::string method, target;
        Work work;
    };
    // A route registered without a Work value comes out as Blocking. PUT on /tasks/archived shows
    // that the method counts too: the literal route has no PUT, so the answer belongs to the {id}
    // route.
    const std::vector<Case> cases = {
        {"GET", "/api/auth/setup", Work::Blocking},
        {"POST", "/api/v1/auth/setup", Work::Hashing},
        {"PUT", "/api/tasks/archived", Work::Blocking},
        {"GET", "/api/users", Work::Blocking},
        {"GET", "/", Work::Inline},
        {"POST", "/report/deep/link", Work::Inline},
        // 404 and 405 answers never block.
        {"GET", "/api/nope", Work::Inline},
        {"GET", "/api", Work::Inline},
        {"POST", "/api/settings", Work::Inline},
    };
    // As with the handler, the placement function outlives the temporary Router it came from.
    Placement placement = serviceLikeRoutes().placement();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        // The decision needs only the request: there is no response to pass and no handler has to
        // run first.
        EXPECT_EQ(placement(fakeRequest(c.method, c.target)), c.work);
    }
}

TEST(Router, UnmatchedPathsUnderAMountGetPlainNotFoundAfterItsMiddleware) {
    Handler handler = serviceLikeRouter();
    // The last target has one segment more than "/tasks/{id}" takes: a parameter stands for a
    // single segment and does not swallow "1/extra".
    for (std::string target : {"/api/nope", "/api", "/api/", "/api/v1/tasks/1/extra"}) {
        SCOPED_TRACE(target);
        Response res = serve(handler, "GET", target);
        EXPECT_EQ(res.status, 404);
        EXPECT_EQ(res.body, "404 page not found\n");
        EXPECT_EQ(res.headers.get("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(res.headers.get("X-Content-Type-Options"), "nosniff");
        // The auth mark is missing because a group's middleware wraps the group's routes, while
        // middleware set on the mounted router also runs for its 404 answers.
        EXPECT_EQ(traceOf(res), "outer>api>");
    }
}

TEST(Router, WrongMethodGets405WithOneAllowHeaderPerMethodInRegistrationOrder) {
    Handler handler = serviceLikeRouter();
    struct Case {
        std::string method, target;
        std::vector<std::string_view> allow;
    };
    // For POST on /tasks/archived the literal route offers GET and the {id} route GET, PUT and
    // DELETE, which merge to GET, PUT, DELETE. The order is compared as well, so reordering
    // registrations in the shared tree changes these rows.
    const std::vector<Case> cases = {
        {"POST", "/api/settings", {"GET", "PUT"}},
        {"POST", "/api/v1/tasks/3", {"GET", "PUT", "DELETE"}},
        // Both candidates matched the path; their methods are merged without repeats.
        {"POST", "/api/tasks/archived", {"GET", "PUT", "DELETE"}},
        {"GET", "/api/completions/1/2025-01/receipt", {"POST"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        Response res = serve(handler, c.method, c.target);
        EXPECT_EQ(res.status, 405);
        EXPECT_EQ(res.body, "");
        EXPECT_EQ(res.headers.values("Allow"), c.allow);
        // A 405 passes the mount's middleware but not that of the group holding the path's routes.
        EXPECT_EQ(traceOf(res), "outer>api>");
    }
}

TEST(Router, CopiesTheRouteBodyLimitAndParametersIntoTheRequest) {
    Handler handler = serviceLikeRouter();
    // Calls the handler directly instead of through serve(), because the values under test are
    // written into the request.
    Request upload = fakeRequest("POST", "/api/completions/4/2025-02/receipt");
    Response res;
    handler(upload, res);
    // The upload route was registered with 10 << 20, which is 10,485,760 bytes.
    EXPECT_EQ(upload.bodyLimit, std::size_t{10} << 20);
    EXPECT_EQ(upload.param("task_id"), "4");
    EXPECT_EQ(upload.param("month"), "2025-02");

    Request plain = fakeRequest("GET", "/api/tasks/9");
    // Reuses the earlier response, whose contents no longer matter; only the limit set on this
    // second request is checked.
    handler(plain, res);
    EXPECT_EQ(plain.bodyLimit, kDefaultBodyLimit);
}

TEST(Router, RefusesMiddlewareAfterARouteAndMalformedPatterns) {
    Router root;
    root.handle("GET", "/a", named("a"));
    // Middleware must be in place before the first route of the same router, and the group below
    // keeps the same rule for itself.
    EXPECT_THROW(root.use(trace("late")), std::logic_error);

    Router other;
    other.group([](Router& g) {
        g.handle("GET", "/b", named("b"));
        // The exception is caught inside the callback, so group() returns normally and the router
        // can be used for the pattern checks that follow.
        EXPECT_THROW(g.use(trace("late")), std::logic_error);
    });
    // Three pattern rules: a leading slash is required, "*" may stand only at the end, and a
    // parameter has to fill its whole segment, which "x{id}" does not.
    EXPECT_THROW(other.handle("GET", "no-slash", named("x")), std::logic_error);
    EXPECT_THROW(other.handle("GET", "/*/more", named("x")), std::logic_error);
    EXPECT_THROW(other.handle("GET", "/x{id}", named("x")), std::logic_error);
}

TEST(Router, WithWrapsOnlyTheRoutesRegisteredThroughIt) {
    Router root;
    // The guard belongs to what with() returns, not to root, so the next route stays unwrapped,
    // and root still accepts routes afterwards.
    root.with(trace("guard")).handle("GET", "/guarded", named("g"));
    root.handle("GET", "/open", named("o"));
    Handler handler = root.handler();
    EXPECT_EQ(traceOf(serve(handler, "GET", "/guarded")), "guard>");
    EXPECT_EQ(traceOf(serve(handler, "GET", "/open")), "");
}

}  // namespace
}  // namespace kelvra::http
