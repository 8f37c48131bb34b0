/*
 * Reads and updates the display settings of the signed-in user. An update decodes the body into a
 * map of key to text, passes it through the kSettingChecks table, which picks the known keys and
 * yields the values to store, and then asks the database layer whether it can store them.
 * SaveSettings runs only after all of that has passed, so a refused request changes nothing. Both
 * endpoints end in answerSettings, so an update is answered with the settings as read back,
 * including those the request left out.
 */
#include "handlers/settings.h"

#include <array>
#include <optional>
#include <string_view>

#include "auth/middleware.h"
#include "db/settings.h"
#include "db/storable_text.h"
#include "handlers/body_limits.h"
#include "http/json_body.h"
#include "http/json_response.h"
#include "json/scan.h"
#include "json/validate.h"
#include "util/parse_int.h"
#include "util/trim_space.h"

namespace kelvra::handlers {

namespace {

// Bytes, not characters: a euro sign takes 3 bytes in UTF-8, so three of them (9) fit and four
// (12) are refused.
constexpr std::size_t kMaxCurrencyBytes = 10;

// These lists are matched exactly, so "ISO" is refused. None holds an empty text, so a null sent
// for one of these keys is refused too.
constexpr std::array<std::string_view, 4> kAllowedDateFormats = {"long", "short", "numeric", "iso"};
constexpr std::array<std::string_view, 3> kAllowedColorModes = {"system", "light", "dark"};
constexpr std::array<std::string_view, 3> kAllowedTaskSorts = {"type", "name", "default"};
constexpr std::array<std::string_view, 2> kAllowedNumberFormats = {"en", "eu"};

template <std::size_t N>
bool isAllowed(const std::array<std::string_view, N>& allowed, std::string_view value) {
    for (std::string_view candidate : allowed) {
        if (candidate == value)
            return true;
    }
    return false;
}

// The first JSON value of the body as a map of key to text: an object whose members are all
// strings or null (null reads as the empty text), or null for no members. Member names are
// matched exactly; a later duplicate wins.
std::optional<db::SettingsMap> decodeSettingsBody(std::string_view body) {
    // Whatever follows the first value is ignored.
    const auto end = json::firstValueEnd(body);
    if (!end)
        return std::nullopt;
    // Both offsets count from the start of the body, so the tail must be cut before the leading
    // whitespace. For two spaces followed by {} the end is 4 and the skip is 2, which leaves {}.
    const std::string_view value = body.substr(0, *end).substr(json::skipWhitespace(body, 0));
    db::SettingsMap map;
    if (value.starts_with("null"))
        return map;
    if (!value.starts_with('{'))
        return std::nullopt;
    for (const json::Member& member : json::membersOf(value)) {
        std::string key = json::decodeString(member.key);
        // A number, boolean, array or nested object refuses the whole body, even under a key that
        // would later be dropped: {"fiscal_year_start": 4} is invalid, {"fiscal_year_start": "4"}
        // is not.
        if (member.value.front() == '"')
            map[std::move(key)] = json::decodeString(member.value);
        else if (member.value == "null")
            map[std::move(key)] = "";
        else
            return std::nullopt;
    }
    return map;
}

// One key's check: the value to store, or the message of the refusal.
using Checked = std::expected<std::string, std::string_view>;

// The trimmed text is what gets measured and stored. An empty text passes, so null or blanks clear
// the symbol.
Checked checkCurrency(std::string_view value) {
    const std::string_view trimmed = trimSpace(value);
    if (trimmed.size() > kMaxCurrencyBytes)
        return std::unexpected("currency symbol too long");
    return std::string(trimmed);
}

// The refusal keeps only a view of the message, so callers must pass text that outlives the call,
// such as a string literal.
template <std::size_t N>
Checked checkAllowed(const std::array<std::string_view, N>& allowed, std::string_view value,
                     std::string_view message) {
    if (!isAllowed(allowed, value))
        return std::unexpected(message);
    return std::string(value);
}

Checked checkCompletedLast(std::string_view value) {
    if (value != "true" && value != "false")
        return std::unexpected("completed_last must be true or false");
    return std::string(value);
}

// Stores the parsed number written out again rather than the text as sent, so each month has one
// stored form. The message literal is split because a \x escape takes in every hex digit after it,
// and the 12 would be read as part of the escape.
Checked checkFiscalYearStart(std::string_view value) {
    const auto month = parseDecimal<std::int64_t>(value);
    if (!month || *month < 1 || *month > 12)
        return std::unexpected(
            "fiscal_year_start must be 1\xE2\x80\x93"
            "12");
    return std::to_string(*month);
}

// The check is a plain function pointer, so the lambdas in the table must stay without captures;
// each one supplies the list and message that checkAllowed needs.
struct SettingCheck {
    std::string_view key;
    Checked (*check)(std::string_view value);
};

// The checks in the order in which a request is refused; keys outside this table are dropped.
constexpr std::array<SettingCheck, 7> kSettingChecks = {{
    {"currency", checkCurrency},
    {"date_format",
     [](std::string_view v) {
         return checkAllowed(kAllowedDateFormats, v,
                             "date_format must be one of: long, short, numeric, iso");
     }},
    {"color_mode",
     [](std::string_view v) {
         return checkAllowed(kAllowedColorModes, v,
                             "color_mode must be one of: system, light, dark");
     }},
    {"task_sort",
     [](std::string_view v) {
         return checkAllowed(kAllowedTaskSorts, v, "task_sort must be one of: type, name, default");
     }},
    {"completed_last", checkCompletedLast},
    {"fiscal_year_start", checkFiscalYearStart},
    {"number_format",
     [](std::string_view v) {
         return checkAllowed(kAllowedNumberFormats, v, "number_format must be one of: en, eu");
     }},
}};

// The changes to store, or the message of the first failed check.
std::expected<db::SettingsMap, std::string_view> settingChanges(const db::SettingsMap& request) {
    db::SettingsMap changes;
    // Walks the table, not the request, so the refusal does not depend on the order of the map:
    // with both currency and color_mode wrong, the answer is about currency.
    for (const SettingCheck& rule : kSettingChecks) {
        const auto given = request.find(std::string(rule.key));
        // An absent key is left out of the changes rather than reset. A request with no known keys
        // gives an empty map, which is still a success.
        if (given == request.end())
            continue;
        Checked value = rule.check(given->second);
        if (!value)
            return std::unexpected(value.error());
        changes.emplace(rule.key, std::move(*value));
    }
    return changes;
}

void answerSettings(db::DB& db, std::int64_t userId, http::Response& res) {
    auto settings = db::GetSettings(db, userId);
    if (!settings)
        return http::writeServerError(res, "failed to get settings", settings.error());
    http::writeJSON(res, *settings);
}

}  // namespace

void SettingsHandler::GetSettings(http::Request& req, http::Response& res) {
    answerSettings(db, auth::currentUser(req).UserID, res);
}

void SettingsHandler::UpdateSettings(http::Request& req, http::Response& res) {
    const auto body = http::readBodyPrefix(req, kDecodedPrefixBytes);
    // A body that could not be read and one that could not be decoded get the same answer.
    const auto request = body ? decodeSettingsBody(*body) : std::nullopt;
    if (!request)
        return http::writeError(res, "invalid body", 400);
    const auto changes = settingChanges(*request);
    if (!changes)
        return http::writeError(res, changes.error(), 400);
    // Tests the checked values, which are the ones to be stored. Only currency can carry free text
    // here; the others are limited to fixed words or a month number.
    for (const auto& [key, value] : *changes) {
        if (auto refused = db::unstorableText(db, {{key, value}}))
            return http::writeError(res, *refused, 400);
    }
    const std::int64_t userId = auth::currentUser(req).UserID;
    if (auto saved = db::SaveSettings(db, userId, *changes); !saved)
        return http::writeServerError(res, "failed to save settings", saved.error());
    answerSettings(db, userId, res);
}

}  // namespace kelvra::handlers
