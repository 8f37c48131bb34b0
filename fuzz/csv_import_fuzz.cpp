// Fuzz target for CSV import: the strict reader and the import parser on top of it. Checks that
// reading ends, error texts keep their documented shapes with positive line and column numbers,
// records never hold more bytes than the text, records survive writing and reading in both
// orders, and whatever the import accepts is exactly what the reader sees after the export
// header.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_seeds.h"
#include "handlers/import_csv.h"
#include "util/csv_reader.h"
#include "util/csv_writer.h"

namespace {

using kelvra::fuzz::require;

constexpr std::array<std::string_view, 6> kHeader = {"Title",  "Type",   "Month",
                                                     "Status", "Amount", "Has Receipt"};

bool consume(std::string_view& text, std::string_view literal) {
    if (!text.starts_with(literal))
        return false;
    text.remove_prefix(literal.size());
    return true;
}

// A positive decimal number at the start of `text`.
std::optional<long> consumePositive(std::string_view& text) {
    long value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && digits < 12 && text[digits] >= '0' && text[digits] <= '9')
        value = value * 10 + (text[digits++] - '0');
    if (digits == 0 || text.starts_with('0') || value <= 0)
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

struct ReadFault {
    long recordLine = 0;
};

// The record line of a reader error, or nothing when the text has another shape.
std::optional<ReadFault> parseReaderError(std::string_view text, long lastLine) {
    std::optional<long> recordLine;
    if (consume(text, "record on line ")) {
        recordLine = consumePositive(text);
        if (!recordLine)
            return std::nullopt;
        if (text == ": wrong number of fields")
            return ReadFault{*recordLine};
        if (!consume(text, "; "))
            return std::nullopt;
    }
    if (!consume(text, "parse error on line "))
        return std::nullopt;
    const auto line = consumePositive(text);
    if (!line || !consume(text, ", column ") || !consumePositive(text) || !consume(text, ": "))
        return std::nullopt;
    if (text != "bare \" in non-quoted-field" && text != "extraneous or missing \" in quoted-field")
        return std::nullopt;
    if (*line > lastLine || (recordLine && *recordLine >= *line))
        return std::nullopt;
    return ReadFault{recordLine.value_or(*line)};
}

long physicalLines(std::string_view text) {
    return static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::vector<kelvra::Result<kelvra::csv::Record>> readAll(std::string_view text) {
    std::vector<kelvra::Result<kelvra::csv::Record>> results;
    kelvra::csv::Reader reader(text);
    while (auto result = reader.next()) {
        require(results.size() < static_cast<std::size_t>(physicalLines(text)));
        results.push_back(std::move(*result));
    }
    return results;
}

// The reader fixes the field count with its first record, broken or not; only the counts of
// whole records can be seen from outside.
void checkFieldCounts(const std::vector<kelvra::Result<kelvra::csv::Record>>& results) {
    std::optional<std::size_t> expected;
    for (const auto& result : results) {
        if (!result)
            continue;
        if (!expected)
            expected = result->fields.size();
        require(result->fields.size() == *expected);
    }
}

void checkReader(std::string_view text) {
    const auto results = readAll(text);
    const long lastLine = physicalLines(text);
    long previousLine = 0;
    std::size_t bytes = 0;
    for (const auto& result : results) {
        long line = 0;
        if (result) {
            line = result->line;
            for (const auto& field : result->fields)
                bytes += field.size();
        } else {
            const auto fault = parseReaderError(result.error().message, lastLine);
            require(fault.has_value());
            line = fault->recordLine;
        }
        require(line > previousLine && line <= lastLine);
        previousLine = line;
    }
    require(bytes <= text.size());
    if (!results.empty() && !results[0])
        checkFieldCounts({results.begin() + 1, results.end()});
    else
        checkFieldCounts(results);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Records a writer would turn into an empty line, which readers skip by design.
bool isBlankRecord(const kelvra::csv::Record& record) {
    return record.fields.size() == 1 && record.fields[0].empty();
}

// The reader turns every CR LF into LF, inside quoted fields too.
std::string asRead(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (!field.substr(i).starts_with("\r\n"))
            out.push_back(field[i]);
    }
    return out;
}

void requireReadsBack(const std::vector<std::vector<std::string>>& records) {
    std::string written;
    for (const auto& record : records) {
        const std::vector<std::string_view> fields(record.begin(), record.end());
        kelvra::csv::appendRecord(written, fields);
    }
    const auto again = readAll(written);
    require(again.size() == records.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        require(again[i] && again[i]->fields.size() == records[i].size());
        for (std::size_t f = 0; f < records[i].size(); ++f)
            require(again[i]->fields[f] == asRead(records[i][f]));
    }
}

// Whatever reads without a fault is written and read again unchanged.
void checkReadWriteRead(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    for (auto& result : readAll(text)) {
        if (!result || isBlankRecord(*result))
            return;
        records.push_back(std::move(result->fields));
    }
    requireReadsBack(records);
}

// The text as records of arbitrary bytes: '#' ends a record and '|' a field; every record is cut
// or padded to the field count of the first. Whatever the writer makes of them reads back.
void checkWriteRead(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    for (std::string_view line : split(text, '#')) {
        std::vector<std::string> fields;
        for (std::string_view field : split(line, '|'))
            fields.emplace_back(field);
        if (!records.empty())
            fields.resize(records.front().size());
        if (fields.size() == 1 && fields[0].empty())
            continue;
        records.push_back(std::move(fields));
    }
    requireReadsBack(records);
}

bool isImportRecordError(std::string_view text, long lastLine) {
    if (consume(text, ": parse error: "))
        return parseReaderError(text, lastLine).has_value();
    return text == ": title must not be empty" || text.starts_with(": unknown task type ") ||
           text.starts_with(": invalid month ") ||
           text == ": status must be 'completed' or 'skipped'";
}

bool isHeaderColumnError(std::string_view text) {
    if (!consume(text, "unexpected CSV header: column "))
        return false;
    const auto column = consumePositive(text);
    return column && *column <= 6 && consume(text, " must be ") &&
           text == kHeader[static_cast<std::size_t>(*column - 1)];
}

bool isImportError(std::string_view text, long lastLine) {
    if (text == "could not read CSV header" ||
        text == "unexpected CSV header: must match export format" ||
        text == "CSV contains no data rows" || isHeaderColumnError(text)) {
        return true;
    }
    if (!consume(text, "line "))
        return false;
    const auto line = consumePositive(text);
    return line && *line >= 2 && *line <= lastLine && isImportRecordError(text, lastLine);
}

void checkImport(std::string_view text) {
    const auto rows = kelvra::handlers::parseImportCSV(text);
    if (!rows) {
        require(isImportError(rows.error(), physicalLines(text)));
        return;
    }
    const auto records = readAll(text);
    require(!rows->empty() && records.size() == rows->size() + 1);
    require(records[0] && std::equal(kHeader.begin(), kHeader.end(), records[0]->fields.begin(),
                                     records[0]->fields.end()));
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& row = (*rows)[i];
        const auto& record = records[i + 1];
        require(record && record->fields.size() == kHeader.size());
        const std::vector<std::string> fields(record->fields.begin(), record->fields.begin() + 5);
        require(fields ==
                std::vector<std::string>{row.Title, row.Type, row.Month, row.Status, row.Amount});
        require(!row.Title.empty() && (row.Status == "completed" || row.Status == "skipped"));
    }
}

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    const std::string header = "Title,Type,Month,Status,Amount,Has Receipt\n";
    return {{header + "Rent,payment,2024-01,completed,1200.00,yes\n",
             header + "\"Power, gas\",bill,2024-02,skipped,,no\r\n\r\nGym,subscription,2024-03," +
                 "completed,\"30\",\"\"\n",
             header + "\"multi\nline \"\"quoted\"\"\",reminder,2023-12,completed,,no",
             "a,b\n\"c\"\"\",\"d\ne\"\n\n f , g \r\n", "\xEF\xBB\xBFTitle,Type\n1,2,3\n",
             "x\"y,z\n\"open,\n", " lead|a,b|\"q\"|\r|\n|\\.#||#\r\n|x\r"},
            {"Title", "payment", "subscription", "bill", "reminder", "completed", "skipped",
             "2024-01", "2024-13", "\"\"\"", ",\"", "\",", "\n\n", "|", "#"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkReader(text);
    checkReadWriteRead(text);
    checkWriteRead(text);
    checkImport(text);
    return 0;
}
