#pragma once
// Assembly of the whole service into one router: the outer middleware, the API mounted at /api
// and /api/v1, and the built-in client for every other path. Built once at start; the API must
// outlive the returned router and every handler taken from it.
#include "handlers/routes.h"
#include "http/router.h"

namespace kelvra::app {

// `secure`: the site is served over HTTPS, which the security headers then state.
http::Router buildRouter(handlers::Api& api, bool secure);

}  // namespace kelvra::app
