/*
 * Turns records into CSV text and passes it on in chunks. appendRecord() joins the fields with
 * commas, and appendField() quotes those that fieldNeedsQuotes() picks. Writer gathers whole
 * records in buffer_ and gives them to the sink once bufferSize_ is reached or flush() is called.
 * Destroying a Writer does not flush it, so its owner must call flush() after the last record.
 */
#include "util/csv_writer.h"

#include <array>
#include <utility>

namespace kelvra::csv {

namespace {

// UTF-8 forms of the white-space characters outside ASCII (the Unicode White_Space property).
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE3\x80\x80",
};
constexpr std::string_view kMediumMathSpace = "\xE2\x81\x9F";

bool startsWithSpace(std::string_view field) {
    if (field.empty())
        return false;
    switch (field.front()) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return true;
        default:
            break;
    }
    if (field.starts_with(kMediumMathSpace))
        return true;
    for (std::string_view space : kWideSpaces) {
        if (field.starts_with(space))
            return true;
    }
    return false;
}

void appendField(std::string& out, std::string_view field) {
    if (!fieldNeedsQuotes(field)) {
        out.append(field);
        return;
    }
    out.push_back('"');
    // Quotes inside the field are doubled: a"b is written as "a""b".
    for (char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

bool fieldNeedsQuotes(std::string_view field) {
    if (field.empty())
        return false;
    // The whole field must match: \.x stays bare.
    if (field == "\\.")
        return true;
    if (field.find_first_of(",\"\r\n") != std::string_view::npos)
        return true;
    return startsWithSpace(field);
}

void appendRecord(std::string& out, std::span<const std::string_view> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        appendField(out, fields[i]);
    }
    out.push_back('\n');
}

Writer::Writer(Sink sink, std::size_t bufferSize)
    : sink_(std::move(sink)), bufferSize_(bufferSize) {}

Status Writer::write(std::span<const std::string_view> fields) {
    if (!state_)
        return state_;
    appendRecord(buffer_, fields);
    // Records are not split, so a chunk can exceed the limit: with a limit of 10, two 6-byte
    // records leave as one chunk of 12.
    if (buffer_.size() >= bufferSize_)
        return flush();
    return state_;
}

Status Writer::flush() {
    if (!state_ || buffer_.empty())
        return state_;
    state_ = sink_(buffer_);
    // Cleared even when the sink returned an error, so that chunk is not offered again. The sink's
    // view ends here; it must copy what it keeps.
    buffer_.clear();
    return state_;
}

}  // namespace kelvra::csv
