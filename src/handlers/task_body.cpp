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

constexpr std::size_t kMaxTitleBytes = 200;
constexpr std::size_t kMaxDescriptionBytes = 5000;
constexpr std::size_t kMaxMetadataBytes = 4096;
constexpr std::array<std::string_view, 5> allowedTaskTypes{"", "payment", "subscription", "bill",
                                                           "reminder"};
constexpr std::array<std::int64_t, 5> allowedIntervals{1, 2, 3, 6, 12};

template <class T, std::size_t N>
bool oneOf(const std::array<T, N>& allowed, const auto& value) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

bool emptyOrYearMonth(const std::string& text) {
    return text.empty() || domain::isValidYearMonth(text);
}

// The first failed check's message, in the order clients rely on; empty when all pass.
std::string_view firstFailure(const db::TaskFields& body, std::size_t metadataSentBytes) {
    if (body.title.empty())
        return "title is required";
    if (body.title.size() > kMaxTitleBytes)
        return "title must be 200 characters or fewer";
    if (body.description.size() > kMaxDescriptionBytes)
        return "description must be 5000 characters or fewer";
    if (!oneOf(allowedTaskTypes, body.type))
        return "type must be one of: payment, subscription, bill, reminder, or empty";
    if (metadataSentBytes > kMaxMetadataBytes)
        return "metadata too large";
    if (!emptyOrYearMonth(body.startDate))
        return "start_date must be YYYY-MM format";
    if (!emptyOrYearMonth(body.endDate))
        return "end_date must be YYYY-MM format";
    if (!oneOf(allowedIntervals, body.interval))
        return "interval must be one of: 1, 2, 3, 6, 12";
    return {};
}

}  // namespace

std::optional<db::TaskFields> parseTaskBody(http::Response& res, http::Request& req,
                                            const db::DB& db) {
    db::TaskFields body;
    body.interval = 0;
    std::size_t metadataSentBytes = 0;
    json::Fields fields;
    fields.string("title", body.title);
    fields.string("description", body.description);
    fields.string("type", body.type);
    fields.raw("metadata", body.metadata, &metadataSentBytes);
    fields.string("start_date", body.startDate);
    fields.string("end_date", body.endDate);
    fields.int64("interval", body.interval);
    if (!http::decodeBody(req, fields)) {
        http::writeError(res, "invalid body", 400);
        return std::nullopt;
    }
    if (body.interval == 0)
        body.interval = 1;
    if (auto failure = firstFailure(body, metadataSentBytes); !failure.empty()) {
        http::writeError(res, failure, 400);
        return std::nullopt;
    }
    if (auto refused =
            db::unstorableText(db, {{"title", body.title}, {"description", body.description}})) {
        http::writeError(res, *refused, 400);
        return std::nullopt;
    }
    return body;
}

}  // namespace kelvra::handlers
