/*
 * Turns the text of an uploaded CSV into import rows, or into one message that says why the file
 * is refused. parseImportCSV runs a single csv::Reader over the text: headerError takes the first
 * record, and the loop hands each later one to checkRecord. The header must be read first, or it
 * would be checked as data. The first bad record ends the parse, and the rows gathered before it
 * are dropped.
 */
#include "handlers/import_csv.h"

#include <array>
#include <optional>

#include "db/storable_text.h"
#include "domain/year_month.h"
#include "util/csv_reader.h"

namespace kelvra::handlers {

namespace {

constexpr std::array<std::string_view, 4> kAllowedImportTypes = {"payment", "subscription", "bill",
                                                                 "reminder"};

std::optional<std::string> headerError(csv::Reader& reader) {
    auto header = reader.next();
    // No record at all and a record that failed to parse are separate results, and both must be
    // ruled out before the fields are reached.
    if (!header || !*header)
        return "could not read CSV header";
    const auto& fields = (*header)->fields;
    if (fields.size() != kCompletionsCsvHeader.size())
        return "unexpected CSV header: must match export format";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Names must match exactly, case included; "month" in the third place has i = 2 and is
        // reported as column 3.
        if (fields[i] != kCompletionsCsvHeader[i])
            return "unexpected CSV header: column " + std::to_string(i + 1) + " must be " +
                   std::string(kCompletionsCsvHeader[i]);
    }
    return std::nullopt;
}

bool isImportType(std::string_view type) {
    for (std::string_view allowed : kAllowedImportTypes) {
        if (type == allowed)
            return true;
    }
    return false;
}

// The row of a record, or the text that follows "line N" in the refusal.
std::expected<db::ImportRow, std::string> checkRecord(const Result<csv::Record>& record,
                                                      const db::DB* target) {
    if (!record)
        return std::unexpected(": parse error: " + record.error().message);
    const auto& f = record->fields;
    if (f[0].empty())
        return std::unexpected(": title must not be empty");
    if (!isImportType(f[1]))
        return std::unexpected(": unknown task type " + f[1]);
    if (!domain::isValidYearMonth(f[2]))
        return std::unexpected(": invalid month " + f[2]);
    if (f[3] != "completed" && f[3] != "skipped")
        return std::unexpected(": status must be 'completed' or 'skipped'");
    // Only title and amount are free text at this point; type, month and status have already
    // passed their checks.
    if (target != nullptr) {
        if (auto refused = db::unstorableText(*target, {{"title", f[0]}, {"amount", f[4]}}))
            return std::unexpected(": " + *refused);
    }
    // The sixth column, Has Receipt, is required in the header but is not carried into the row.
    return db::ImportRow{f[0], f[1], f[2], f[3], f[4]};
}

}  // namespace

std::expected<std::vector<db::ImportRow>, std::string> parseImportCSV(std::string_view text,
                                                                      const db::DB* target) {
    csv::Reader reader(text);
    if (auto refused = headerError(reader))
        return std::unexpected(std::move(*refused));
    std::vector<db::ImportRow> rows;
    int lineNumber = 1;  // the header is 1; skipped empty lines do not count
    while (auto record = reader.next()) {
        ++lineNumber;
        auto row = checkRecord(*record, target);
        if (!row)
            return std::unexpected("line " + std::to_string(lineNumber) + row.error());
        rows.push_back(std::move(*row));
    }
    if (rows.empty())
        return std::unexpected("CSV contains no data rows");
    return rows;
}

}  // namespace kelvra::handlers
