#pragma once
// Which texts an engine keeps exactly. PostgreSQL text cannot hold the NUL character (the value
// would end at it), so such input is refused before it is stored, with a message naming the
// field; SQLite keeps it byte for byte. Pure; thread-safe.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"

namespace kelvra::db {

struct NamedText {
    std::string_view field;  // as the client names it, e.g. "title"
    std::string_view text;
};

// "<field> must not contain NUL characters".
std::string nulRefusal(std::string_view field);

bool storableText(const DB& db, std::string_view text);

// The refusal for the first text, in the order given, that the engine of `db` cannot store
// exactly; none when all can be stored.
std::optional<std::string> unstorableText(const DB& db, std::initializer_list<NamedText> texts);

}  // namespace kelvra::db
