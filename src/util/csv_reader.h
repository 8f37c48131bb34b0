#pragma once
// Strict CSV reading for imports: comma separator, no comment lines, strict quotes, leading
// spaces kept, empty lines skipped, CR LF read as LF, and every record required to have as many
// fields as the first one. A byte-order mark is data. Error texts name physical lines and
// 1-based byte columns, e.g. "record on line 3: wrong number of fields". Not thread-safe.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace kelvra::csv {

struct Record {
    std::vector<std::string> fields;
    int line = 0;  // physical line on which the record starts
};

// Reads records from an in-memory text, which must outlive the reader. Memory stays
// proportional to the text; callers bound the text (imports take at most about 1 MiB).
class Reader {
  public:
    explicit Reader(std::string_view text) : rest_(text) {}

    // The next record, std::nullopt at the end of the text. After an error, reading goes on
    // with the line after the one where the error was found.
    std::optional<Result<Record>> next();

  private:
    class RecordParser;

    // Fills `line` with the next physical line, CR LF turned into LF and a CR before the end of
    // the text dropped; false when the text is exhausted.
    bool readLine(std::string& line);
    bool readNonEmptyLine(std::string& line);

    std::string_view rest_;
    int lineNumber_ = 0;
    std::size_t fieldsPerRecord_ = 0;  // 0 until a record fixed it
};

}  // namespace kelvra::csv
