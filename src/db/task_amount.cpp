#include "db/tasks.h"
#include "json/scan.h"
#include "json/validate.h"

namespace kelvra::db {

std::string extractAmount(std::string_view metadata) {
    const std::size_t start = json::skipWhitespace(metadata, 0);
    if (!metadata.substr(start).starts_with('{') || !json::isOneValue(metadata))
        return {};
    // The last member of that name counts, as when the object is read into a map.
    std::string amount;
    for (const json::Member& member : json::membersOf(metadata.substr(start))) {
        if (json::decodeString(member.key) == "amount")
            amount = member.value.front() == '"' ? json::decodeString(member.value) : "";
    }
    return amount;
}

}  // namespace kelvra::db
