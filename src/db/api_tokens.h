#pragma once
// Store operations on api_tokens. Only the SHA-256 hex digest of a token text is stored.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

struct APIToken {
    std::int64_t ID = 0;
    std::int64_t UserID = 0;
    std::string Name;
    std::string CreatedAt;
    std::string LastUsedAt;  // empty until first use
};

Result<APIToken> CreateToken(DB& db, std::int64_t userId, const std::string& name,
                             const std::string& digest);
Result<APIToken> getTokenByID(DB& db, std::int64_t id);
// Who a token speaks for, as one read of the token and its owner.
struct TokenOwner {
    std::int64_t TokenID = 0;
    std::int64_t UserID = 0;
    bool IsAdmin = false;
};
// Not-found when no token has the digest (an owner goes with its tokens).
Result<TokenOwner> GetTokenOwnerByHash(DB& db, const std::string& digest);
Result<std::vector<APIToken>> ListTokens(DB& db, std::int64_t userId);
// Not-found when no row of that owner had the id.
Status RevokeToken(DB& db, std::int64_t id, std::int64_t userId);
// Writes the current UTC time; logs its own failure.
void UpdateTokenLastUsed(DB& db, std::int64_t id);

}  // namespace kelvra::db
