/*
 * Turns the JSON body of a task request into checked fields. parseTaskBody binds member names to
 * the fields, decodes, fills in the default interval, and then applies firstFailure and the
 * database's own test of the free texts, stopping at the first refusal.
 */
#include "handlers/task_body.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "db/storable_text.h"
#include "domain/year_month.h"
#include "http/json_body.h"
#include "http/json_response.h"

namespace kelvra::handlers {

namespace {

// The limits are inclusive: a title of exactly 200 bytes passes and one of 201 is refused.
constexpr std::size_t kMaxTitleBytes = 200;
constexpr std::size_t kMaxDescriptionBytes = 5000;
constexpr std::size_t kMaxMetadataBytes = 4096;
// The empty entry makes the type optional: a task without one passes the check.
constexpr std::array<std::string_view, 5> kAllowedTaskTypes{"", "payment", "subscription", "bill",
                                                            "reminder"};
constexpr std::array<std::int64_t, 5> kAllowedIntervals{1, 2, 3, 6, 12};

// The value's type is left open so that a std::string can be looked up among string_views without
// a conversion.
template <class T, std::size_t N>
bool oneOf(const std::array<T, N>& allowed, const auto& value) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// An empty text stands for a month that was not given, which both dates allow.
bool emptyOrYearMonth(const std::string& text) {
    return text.empty() || domain::isValidYearMonth(text);
}

// The first failed check's message, in the order clients rely on; empty when all pass.
std::string_view firstFailure(const db::TaskFields& body, std::size_t metadataSentBytes) {
    if (body.Title.empty())
        return "title is required";
    if (body.Title.size() > kMaxTitleBytes)
        return "title must be 200 characters or fewer";
    if (body.Description.size() > kMaxDescriptionBytes)
        return "description must be 5000 characters or fewer";
    if (!oneOf(kAllowedTaskTypes, body.Type))
        return "type must be one of: payment, subscription, bill, reminder, or empty";
    if (metadataSentBytes > kMaxMetadataBytes)
        return "metadata too large";
    if (!emptyOrYearMonth(body.StartDate))
        return "start_date must be YYYY-MM format";
    if (!emptyOrYearMonth(body.EndDate))
        return "end_date must be YYYY-MM format";
    if (!oneOf(kAllowedIntervals, body.Interval))
        return "interval must be one of: 1, 2, 3, 6, 12";
    return {};
}

}  // namespace

std::optional<db::TaskFields> parseTaskBody(http::Response& res, http::Request& req,
                                            const db::DB& db) {
    db::TaskFields body;
    // Starting from 0 makes a missing interval look the same as an interval sent as 0; both become
    // 1 after decoding.
    body.Interval = 0;
    std::size_t metadataSentBytes = 0;
    // Registering a field only notes where its value goes; decodeBody fills them in. body and
    // metadataSentBytes must therefore stay in place until it has run.
    json::Fields fields;
    fields.string("title", body.Title);
    fields.string("description", body.Description);
    fields.string("type", body.Type);
    fields.raw("metadata", body.Metadata, &metadataSentBytes);
    fields.string("start_date", body.StartDate);
    fields.string("end_date", body.EndDate);
    fields.int64("interval", body.Interval);
    if (!http::decodeBody(req, fields)) {
        http::writeError(res, "invalid body", 400);
        return std::nullopt;
    }
    // Has to come before firstFailure, since 0 is not an allowed interval. Other values are left
    // alone, so 4 or -1 is still refused.
    if (body.Interval == 0)
        body.Interval = 1;
    if (auto failure = firstFailure(body, metadataSentBytes); !failure.empty()) {
        http::writeError(res, failure, 400);
        return std::nullopt;
    }
    // The type and the dates need no such test, having already matched a fixed list or the YYYY-MM
    // form.
    if (auto refused =
            db::unstorableText(db, {{"title", body.Title}, {"description", body.Description}})) {
        http::writeError(res, *refused, 400);
        return std::nullopt;
    }
    return body;
}

}  // namespace kelvra::handlers
