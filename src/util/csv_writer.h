#pragma once
// CSV records as the export writes them: comma-separated, "\n" after every record, and a field
// quoted only when it could not be read back bare. A Writer is used by one thread at a time.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"

namespace kelvra::csv {

// True when the field must be written inside double quotes: it holds a comma, a double quote,
// CR or LF, begins with a Unicode white-space character, or is exactly "\.".
bool fieldNeedsQuotes(std::string_view field);

// Appends one record, terminated by "\n", to `out`.
void appendRecord(std::string& out, std::span<const std::string_view> fields);

// Buffers records and hands them to the sink in chunks of about `bufferSize` bytes. The first
// sink failure sticks: that write and every later write or flush return it.
class Writer {
  public:
    using Sink = std::function<Status(std::string_view)>;

    explicit Writer(Sink sink, std::size_t bufferSize = 4096);

    Status write(std::span<const std::string_view> fields);
    // Hands every buffered byte to the sink.
    Status flush();

  private:
    Sink sink_;
    std::size_t bufferSize_;
    std::string buffer_;
    Status state_;
};

}  // namespace kelvra::csv
