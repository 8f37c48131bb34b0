/*
 * Decodes a JSON object from a request body straight into the caller's variables. Fields pairs
 * each name with a pointer, and the pointer's type selects the Apply overload that stores the
 * value. decodeObject isolates the first value, tests its kind by its leading byte, then walks the
 * members and looks up a field for each decoded key. Values are stored during the walk, so a
 * failure leaves earlier members written.
 */
#include "json/decode.h"

#include <charconv>

#include "json/compact.h"
#include "json/scan.h"
#include "json/validate.h"

namespace kelvra::json {

void Fields::string(std::string_view name, std::string& target) {
    fields_.push_back({name, &target});
}

void Fields::int64(std::string_view name, std::int64_t& target) {
    fields_.push_back({name, &target});
}

void Fields::boolean(std::string_view name, bool& target) {
    fields_.push_back({name, &target});
}

void Fields::strings(std::string_view name, std::vector<std::string>& target) {
    fields_.push_back({name, &target});
}

void Fields::optionalInt64(std::string_view name, std::optional<std::int64_t>& target) {
    fields_.push_back({name, &target});
}

void Fields::raw(std::string_view name, std::string& target, std::size_t* sentSize) {
    fields_.push_back({name, RawTarget{&target, sentSize}});
}

namespace {

constexpr std::string_view kNull = "null";

// The first JSON value of the body, if it is complete and well-formed; bytes after it are not
// looked at.
std::optional<std::string_view> firstValue(std::string_view body) {
    const auto end = firstValueEnd(body);
    if (!end)
        return std::nullopt;
    std::string_view text = body.substr(0, *end);
    // With the whitespace gone, the first byte tells the kind of value and the comparison with
    // "null" can be exact.
    text.remove_prefix(skipWhitespace(text, 0));
    while (!text.empty() && isJsonWhitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Compares one character of a key with one ASCII letter of a field name under simple case
// folding; returns the key bytes consumed, or 0 when they differ.
std::size_t foldMatch(std::string_view key, std::size_t at, char nameChar) {
    // Setting bit 0x20 lowers an ASCII letter: "K" (0x4B) becomes "k" (0x6B). The letter check is
    // needed because the same bit would make "_" (0x5F) equal to byte 0x7F.
    const char lower = static_cast<char>(nameChar | 0x20);
    const bool isLetter = lower >= 'a' && lower <= 'z';
    const char c = key[at];
    if (c == nameChar || (isLetter && static_cast<char>(c | 0x20) == lower))
        return 1;
    // The two non-ASCII characters whose case folding reaches an ASCII letter.
    if (lower == 'k' && key.substr(at, 3) == "\xE2\x84\xAA")
        return 3;  // KELVIN SIGN
    if (lower == 's' && key.substr(at, 2) == "\xC5\xBF")
        return 2;  // LATIN SMALL LONG S
    return 0;
}

bool equalFold(std::string_view key, std::string_view asciiName) {
    std::size_t at = 0;
    for (const char nameChar : asciiName) {
        if (at >= key.size())
            return false;
        const std::size_t used = foldMatch(key, at, nameChar);
        if (used == 0)
            return false;
        // Key and name may differ in length: "token" matches a seven-byte key whose "k" is the
        // three-byte KELVIN SIGN.
        at += used;
    }
    return at == key.size();
}

const Fields::Field* findField(const Fields& fields, std::string_view key) {
    // Exact names get a full pass first, so with fields "ID" and "id" the key "id" reaches the
    // second one even though the first also matches case-insensitively.
    for (const auto& field : fields.fields()) {
        if (field.name == key)
            return &field;
    }
    for (const auto& field : fields.fields()) {
        if (equalFold(key, field.name))
            return &field;
    }
    return nullptr;
}

std::optional<std::int64_t> parseInteger(std::string_view span) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(span.data(), span.data() + span.size(), value);
    // The whole span must be used up: "1.5" parses as 1 but stops at the point and is refused.
    // Out-of-range numbers and other JSON types are reported through `ec`.
    if (ec != std::errc{} || end != span.data() + span.size())
        return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> parseStrings(std::string_view span) {
    if (span.front() != '[')
        return std::nullopt;
    std::vector<std::string> items;
    for (std::string_view item : elementsOf(span)) {
        if (item.front() == '"') {
            items.push_back(decodeString(item));
        } else if (item == kNull) {
            // A null item becomes an empty string, so ["a",null] gives two items; an item of
            // another type fails the whole array.
            items.emplace_back();
        } else {
            return std::nullopt;
        }
    }
    return items;
}

// Stores one member value into its target; false when the JSON type does not fit.
struct Apply {
    // Must not be empty, since the overloads look at its first byte.
    std::string_view span;
    bool isNull() const { return span == kNull; }

    bool operator()(std::string* target) const {
        if (isNull())
            return true;
        if (span.front() != '"')
            return false;
        *target = decodeString(span);
        return true;
    }
    bool operator()(std::int64_t* target) const {
        if (isNull())
            return true;
        const auto value = parseInteger(span);
        if (value)
            *target = *value;
        return value.has_value();
    }
    bool operator()(bool* target) const {
        if (isNull())
            return true;
        if (span != "true" && span != "false")
            return false;
        *target = span == "true";
        return true;
    }
    bool operator()(std::vector<std::string>* target) const {
        if (isNull()) {
            target->clear();
            return true;
        }
        // Parsed into a separate list, so a bad item leaves the target as it was.
        auto items = parseStrings(span);
        if (items)
            *target = std::move(*items);
        return items.has_value();
    }
    bool operator()(std::optional<std::int64_t>* target) const {
        if (isNull()) {
            target->reset();
            return true;
        }
        const auto value = parseInteger(span);
        if (value)
            *target = *value;
        return value.has_value();
    }
    bool operator()(const Fields::RawTarget& target) const {
        // Cleared because appendCompacted only appends; a repeated member would otherwise be added
        // to the earlier text.
        target.text->clear();
        appendCompacted(*target.text, span);
        // The size before compaction: { "a": 1 } counts 10 bytes, although the stored text has 7.
        if (target.sentSize != nullptr)
            *target.sentSize = span.size();
        return true;
    }
};

}  // namespace

bool decodeObject(std::string_view body, const Fields& fields) {
    const auto value = firstValue(body);
    if (!value)
        return false;
    if (*value == kNull)
        return true;
    if (value->front() != '{')
        return false;
    for (const Member& member : membersOf(*value)) {
        const Fields::Field* field = findField(fields, decodeString(member.key));
        // A member without a field is skipped whatever its type; a value that does not fit ends
        // the walk at once.
        if (field != nullptr && !std::visit(Apply{member.value}, field->target))
            return false;
    }
    return true;
}

}  // namespace kelvra::json
