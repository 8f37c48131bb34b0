#pragma once
// Assembly of the whole service into one HTTP handler: the outer middleware, the API mounted at
// /api and /api/v1, and the built-in client for every other path. Built once at start; the API
// must outlive the returned handler.
#include "handlers/routes.h"
#include "http/types.h"

namespace kelvra::app {

// `secure`: the site is served over HTTPS, which the security headers then state.
http::Handler buildRouter(handlers::Api& api, bool secure);

}  // namespace kelvra::app
