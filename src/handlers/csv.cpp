/*
 * Exports a user's completions for a range of months as CSV and imports a file of them. The export
 * settles the range and loads all rows before the first byte goes out, then passes them through
 * the CSV writer into the response. The import goes the other way: the upload is taken apart, the
 * whole file parsed, and only then are the rows handed to the database in one call.
 */
#include "handlers/csv.h"

#include <array>
#include <string>
#include <string_view>

#include "auth/middleware.h"
#include "db/export.h"
#include "db/import.h"
#include "domain/year_month.h"
#include "handlers/import_csv.h"
#include "handlers/json_shapes.h"
#include "http/json_response.h"
#include "http/multipart.h"
#include "util/csv_writer.h"
#include "util/log.h"
#include "util/time.h"

namespace kelvra::handlers {

namespace {

// A parameter sent without a value counts as left out.
std::string queryOr(const http::Request& req, std::string_view name, std::string fallback) {
    std::string value = req.query(name);
    return value.empty() ? fallback : value;
}

// The message of the first failed range check, if any.
std::optional<std::string_view> rangeError(const std::string& from, const std::string& to) {
    if (!domain::isValidYearMonth(from))
        return "from must be YYYY-MM format";
    if (!domain::isValidYearMonth(to))
        return "to must be YYYY-MM format";
    // Comparing the texts is enough because year and month have fixed places: "2024-12" sorts
    // before "2025-01". Equal ends are allowed and export a single month.
    if (from > to)
        return "from must not be after to";
    return std::nullopt;
}

Status writeRecords(http::Response& res, const std::vector<db::ExportRow>& rows) {
    csv::Writer out([&res](std::string_view chunk) -> Status {
        res.write(chunk);
        return {};
    });
    Status written = out.write(kCompletionsCsvHeader);
    for (const db::ExportRow& row : rows) {
        // Stops at the first failed record; the flush below still runs.
        if (!written)
            break;
        const std::array<std::string_view, 6> record = {
            row.Title, row.Type, row.Month, row.Status, row.Amount, row.HasReceipt ? "yes" : "no"};
        written = out.write(record);
    }
    Status flushed = out.flush();
    // An earlier write error takes precedence over whatever the flush reports.
    return written ? flushed : written;
}

}  // namespace

void CsvHandler::ExportCSV(http::Request& req, http::Response& res) {
    const std::string thisMonth(domain::yearMonthOf(utcNowText()));
    // In March 2025 the default range is 2025-01 to 2025-03. The defaults apply separately, so a
    // lone "from" later than the current month is refused as being after "to".
    const std::string from = queryOr(req, "from", thisMonth.substr(0, 4) + "-01");
    const std::string to = queryOr(req, "to", thisMonth);
    if (auto refused = rangeError(from, to))
        return http::writeError(res, *refused, 400);

    auto rows = db::GetCompletionsForExport(db, auth::currentUser(req).UserID, from, to);
    if (!rows)
        return http::writeServerError(res, "failed to export", rows.error());

    res.headers.set("Content-Type", "text/csv; charset=utf-8");
    res.headers.set("Content-Disposition",
                    "attachment; filename=\"kelvra-export-" + from + "-" + to + ".csv\"");
    // From here on the status is fixed, so a failure while writing the rows can only be logged.
    // The query runs earlier for that reason, while an error answer is still possible.
    res.writeHeader(200);
    if (auto written = writeRecords(res, *rows); !written)
        log::line("ExportCSV flush: " + written.error().message);
}

void CsvHandler::ImportCSV(http::Request& req, http::Response& res) {
    auto form = http::readMultipartForm(req, req.bodyLimit);
    if (!form)
        return http::writeError(res, "file too large (max 1 MB)", 400);
    const http::MultipartPart* file = form->file("file");
    if (file == nullptr)
        return http::writeError(res, "file field required", 400);
    auto rows = parseImportCSV(file->data, &db);
    // A file that fails to parse is refused as a whole, before any row is imported.
    if (!rows)
        return http::writeError(res, rows.error(), 400);
    auto result = db::ImportCompletionsCSV(db, auth::currentUser(req).UserID, *rows);
    if (!result)
        return http::writeServerError(res, "import failed", result.error());
    http::writeJSON(res, *result);
}

}  // namespace kelvra::handlers
