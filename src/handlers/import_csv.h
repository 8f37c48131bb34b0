#pragma once
// Reading an uploaded completion history (the export's CSV format) into validated rows before
// anything is stored. Pure; thread-safe.
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/import.h"

namespace kelvra::handlers {

// The header row of the completions CSV, as export writes it and import requires it.
inline constexpr std::array<std::string_view, 6> kCompletionsCsvHeader = {
    "Title", "Type", "Month", "Status", "Amount", "Has Receipt"};

// The data rows of the file in order, or the 400 message of its first fault: a missing or wrong
// header, a record that fails a check ("line N: ..."), or no data record at all. With a `target`,
// a stored cell that its engine cannot keep exactly fails its record too.
std::expected<std::vector<db::ImportRow>, std::string> parseImportCSV(
    std::string_view text, const db::DB* target = nullptr);

}  // namespace kelvra::handlers
