#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "json/compact.h"
#include "json/escape.h"

namespace kelvra::json {

namespace {

void appendControlEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\n':
            out.append("\\n");
            return;
        case '\r':
            out.append("\\r");
            return;
        case '\t':
            out.append("\\t");
            return;
        default:
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
    }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (isPlainAscii(c)) {
            // Most text needs no escaping; copying it in runs keeps long answers cheap.
            std::size_t end = i + 1;
            while (end < value.size() && isPlainAscii(static_cast<unsigned char>(value[end])))
                ++end;
            out.append(value.substr(i, end - i));
            i = end;
        } else if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20) {
            appendControlEscape(out, c);
            ++i;
        } else {
            i += appendSafeChar(out, value, i);
        }
    }
}

bool Writer::needsSeparator() const {
    // Every value written so far is complete and ends in '}', ']', '"' or a letter or digit; a
    // new one needs a comma unless it opens its container, follows its key or starts the text.
    if (out_.empty())
        return false;
    const char last = out_.back();
    return last != '[' && last != '{' && last != ':' && last != ',';
}

void Writer::separate() {
    if (needsSeparator())
        out_.push_back(',');
}

void Writer::beginObject() {
    separate();
    out_.push_back('{');
}

void Writer::endObject() {
    out_.push_back('}');
}

void Writer::beginArray() {
    separate();
    out_.push_back('[');
}

void Writer::endArray() {
    out_.push_back(']');
}

void Writer::key(Name name) {
    // Separator, quotes, name and colon in one append: a list answer writes thousands of keys.
    const std::string_view text = name.text();
    char quoted[Name::kMaxLength + 4];
    std::size_t length = 0;
    if (needsSeparator())
        quoted[length++] = ',';
    quoted[length++] = '"';
    std::memcpy(quoted + length, text.data(), text.size());
    length += text.size();
    quoted[length++] = '"';
    quoted[length++] = ':';
    out_.append(quoted, length);
}

void Writer::escapedKey(std::string_view name) {
    separate();
    out_.push_back('"');
    appendEscaped(out_, name);
    out_.append("\":");
}

void Writer::string(std::string_view value) {
    separate();
    out_.push_back('"');
    appendEscaped(out_, value);
    out_.push_back('"');
}

void Writer::integer(std::int64_t value) {
    separate();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

void Writer::boolean(bool value) {
    separate();
    out_.append(value ? "true" : "false");
}

void Writer::null() {
    separate();
    out_.append("null");
}

void Writer::repeat(Span span) {
    separate();
    out_.append(out_, span.offset, span.length);
}

void Writer::append(const Writer& whole) {
    separate();
    out_.append(whole.out_);
    if (whole.failure_ && !failure_)
        failure_ = whole.failure_;
}

void Writer::raw(std::string_view json) {
    // Validated and compacted straight into the text: no copy of the value on the way.
    if (auto valid = checkOneValue(json); !valid) {
        if (!failure_)
            failure_ = "invalid raw JSON: " + valid.error().message;
        null();
        return;
    }
    separate();
    appendCompacted(out_, json);
}

}  // namespace kelvra::json
