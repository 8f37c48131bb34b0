#pragma once
// Who is making a request: requireAuth admits a valid session cookie or API bearer token of a
// user who still exists and stores the caller's claims in the request, the administrator flag
// always as the user row holds it now (one primary-key read per request); requireAdmin admits
// only administrators; currentUser reads the stored claims. The only state kept is when each
// token's last-used time was last written (see token_use.h).
#include <string>

#include "auth/session_token.h"
#include "db/db.h"
#include "db/users.h"
#include "http/types.h"
#include "util/background_work.h"

namespace kelvra::auth {

// `db` and `background` must outlive the middleware; token last-used times are written on
// `background`.
http::Middleware requireAuth(db::DB& db, BackgroundWork& background, std::string secret,
                             bool secure);
http::Middleware requireAdmin();

// The claims requireAuth stored; zero claims (user 0, no administrator) when there are none.
SessionClaims currentUser(const http::Request& req);

// The user row requireAuth read to check a session cookie, as it stood then, for a handler
// that answers with it; nullptr for a bearer token (whose check reads no user row) or no
// caller. The row includes the password hash, which is the handler's to keep to itself.
const db::User* sessionUserRow(const http::Request& req);

// Sends 401 "unauthorized" together with the clearing cookie.
void refuseAndClearSession(http::Response& res, bool secure);

}  // namespace kelvra::auth
