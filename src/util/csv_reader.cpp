/*
 * Splits an in-memory text into records, one per call of next(). Reader cuts physical lines off
 * rest_ and counts them in lineNumber_; next() gives the first non-empty one to a RecordParser,
 * which calls readLine() again while a quoted field is open. The parser consumes a view of its own
 * line buffer, and column_ moves with that view so that faults can name a position. next()
 * compares field counts once the record is parsed.
 */
#include "util/csv_reader.h"

#include <string>
#include <utility>

namespace kelvra::csv {

namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

Error parseError(int startLine, int line, std::size_t column, std::string_view what) {
    std::string text;
    if (startLine != line)
        text = "record on line " + std::to_string(startLine) + "; ";
    text +=
        "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    text += what;
    return Error{std::move(text)};
}

bool isLineEnd(std::string_view rest) {
    return rest.empty() || rest == "\n";
}

std::size_t newlineLength(std::string_view line) {
    return !line.empty() && line.back() == '\n' ? 1 : 0;
}

}  // namespace

bool Reader::readLine(std::string& line) {
    // Counted even when no text is left, so lineNumber_ then runs past the last line; a missing
    // closing quote is therefore reported with faultLine_.
    ++lineNumber_;
    line.clear();
    if (rest_.empty())
        return false;
    const auto end = rest_.find('\n');
    const bool terminated = end != std::string_view::npos;
    line.assign(rest_.substr(0, terminated ? end + 1 : rest_.size()));
    // The raw length has to come off before the CR edits below shorten `line`, or rest_ would fall
    // out of step.
    rest_.remove_prefix(line.size());
    if (!terminated && line.back() == '\r')
        line.pop_back();
    const auto n = line.size();
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n')
        line.erase(n - 2, 1);
    return true;
}

bool Reader::readNonEmptyLine(std::string& line) {
    while (readLine(line)) {
        if (!isLineEnd(line))
            return true;
    }
    return false;
}

// Parses the fields of one record, pulling further lines while a quoted field runs on.
// `column` is the 1-based byte position in the current physical line; `faultLine` is the line a
// quoted field has reached (it differs from the line count only at the end of the text).
class Reader::RecordParser {
  public:
    RecordParser(Reader& reader, std::string firstLine)
        : reader_(reader), line_(std::move(firstLine)), faultLine_(reader.lineNumber_) {}

    // Appends the fields to `fields`; on a quote fault returns the error.
    std::optional<Error> parse(std::vector<std::string>& fields) {
        std::string_view rest = line_;
        for (Step step = Step::More; step == Step::More;) {
            step = rest.starts_with('"') ? quoted(rest, fields) : unquoted(rest, fields);
        }
        return std::move(error_);
    }

  private:
    enum class Step { More, Done };

    Step unquoted(std::string_view& rest, std::vector<std::string>& fields) {
        // After a trailing comma `rest` is empty or just the newline, which still gives a field:
        // a, has two, the second empty.
        const auto comma = rest.find(',');
        const auto field = comma != std::string_view::npos
                               ? rest.substr(0, comma)
                               : rest.substr(0, rest.size() - newlineLength(rest));
        // column_ is 1-based and `quote` counts from 0, so a"b at the start of a line faults at
        // column 2.
        if (const auto quote = field.find('"'); quote != std::string_view::npos)
            return fault(reader_.lineNumber_, column_ + quote, kBareQuote);
        fields.emplace_back(field);
        if (comma == std::string_view::npos)
            return Step::Done;
        rest.remove_prefix(comma + 1);
        column_ += comma + 1;
        return Step::More;
    }

    Step quoted(std::string_view& rest, std::vector<std::string>& fields) {
        advance(rest, 1);
        std::string field;
        for (;;) {
            const auto quote = rest.find('"');
            if (quote == std::string_view::npos) {
                // The text ended inside the quotes: "ab with nothing after it faults at column 4,
                // just past its last byte.
                if (rest.empty())
                    return fault(faultLine_, column_, kQuote);
                field.append(rest);
                column_ += rest.size();
                nextLine(rest);
                continue;
            }
            field.append(rest.substr(0, quote));
            advance(rest, quote + 1);
            // A doubled quote stands for one literal quote: "a""b" yields a"b.
            if (rest.starts_with('"')) {
                field.push_back('"');
                advance(rest, 1);
                continue;
            }
            // column_ is already past the closing quote, so one less names that quote: "a"b faults
            // at column 3.
            if (!rest.starts_with(',') && !isLineEnd(rest))
                return fault(reader_.lineNumber_, column_ - 1, kQuote);
            fields.push_back(std::move(field));
            if (isLineEnd(rest))
                return Step::Done;
            advance(rest, 1);
            return Step::More;
        }
    }

    void advance(std::string_view& rest, std::size_t n) {
        rest.remove_prefix(n);
        column_ += n;
    }

    void nextLine(std::string_view& rest) {
        reader_.readLine(line_);
        // readLine() has rewritten line_, so the old view is invalid and must be taken anew.
        rest = line_;
        if (!line_.empty()) {
            ++faultLine_;
            column_ = 1;
        }
    }

    Step fault(int line, std::size_t column, std::string_view what) {
        error_ = parseError(recordLine_, line, column, what);
        return Step::Done;
    }

    Reader& reader_;
    std::string line_;
    const int recordLine_ = reader_.lineNumber_;
    int faultLine_;
    std::size_t column_ = 1;
    std::optional<Error> error_;
};

std::optional<Result<Record>> Reader::next() {
    std::string line;
    if (!readNonEmptyLine(line))
        return std::nullopt;
    Record record{{}, lineNumber_};
    auto error = RecordParser(*this, std::move(line)).parse(record.fields);

    // A quote fault keeps its own message; the count is compared only for records that parsed.
    if (fieldsPerRecord_ == 0) {
        fieldsPerRecord_ = record.fields.size();
    } else if (!error && record.fields.size() != fieldsPerRecord_) {
        error = Error{"record on line " + std::to_string(record.line) + ": wrong number of fields"};
    }
    if (error)
        return std::unexpected(std::move(*error));
    return record;
}

}  // namespace kelvra::csv
