/*
 * Checks texts before they are stored: unstorableText() stops at the first one storableText()
 * rejects and returns nulRefusal()'s message for its field, or nothing when all pass.
 */
#include "db/storable_text.h"

namespace kelvra::db {

std::string nulRefusal(std::string_view field) {
    return std::string(field) + " must not contain NUL characters";
}

bool storableText(const DB& db, std::string_view text) {
    return !db.isPostgres() || text.find('\0') == std::string_view::npos;
}

std::optional<std::string> unstorableText(const DB& db, std::initializer_list<NamedText> texts) {
    for (const NamedText& named : texts) {
        if (!storableText(db, named.text))
            return nulRefusal(named.field);
    }
    return std::nullopt;
}

}  // namespace kelvra::db
