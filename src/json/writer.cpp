#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "json/compact.h"
#include "json/escape.h"

namespace kelvra::json {

namespace {

// The escape of a control byte: its short form where JSON has one, else \u00XX.
std::string_view controlEscape(unsigned char c, char (&buffer)[6]) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            buffer[0] = '\\';
            buffer[1] = 'u';
            buffer[2] = '0';
            buffer[3] = '0';
            buffer[4] = kHex[c >> 4];
            buffer[5] = kHex[c & 0xF];
            return {buffer, sizeof buffer};
    }
}

}  // namespace

void Writer::putEscaped(std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (isPlainAscii(c)) {
            // Most text needs no escaping; copying it in runs keeps long answers cheap.
            std::size_t end = i + 1;
            while (end < value.size() && isPlainAscii(static_cast<unsigned char>(value[end])))
                ++end;
            put(value.substr(i, end - i));
            i = end;
        } else if (c == '"' || c == '\\') {
            put('\\');
            put(static_cast<char>(c));
            ++i;
        } else if (c < 0x20) {
            char buffer[6];
            put(controlEscape(c, buffer));
            ++i;
        } else {
            putThrough([&](std::string& out) { i += appendSafeChar(out, value, i); });
        }
    }
}

bool Writer::needsSeparator() const {
    // Every value written so far is complete and ends in '}', ']', '"' or a letter or digit; a
    // new one needs a comma unless it opens its container, follows its key or starts the text.
    if (length_ == 0)
        return false;
    const char last = out_[length_ - 1];
    return last != '[' && last != '{' && last != ':' && last != ',';
}

void Writer::separate() {
    if (needsSeparator())
        put(',');
}

void Writer::beginObject() {
    separate();
    put('{');
}

void Writer::endObject() {
    put('}');
}

void Writer::beginArray() {
    separate();
    put('[');
}

void Writer::endArray() {
    put(']');
}

template <bool AsKey>
void Writer::putQuoted(std::string_view text) {
    char* at = room(text.size() + 4);
    const char* const start = at;
    if (needsSeparator())
        *at++ = ',';
    *at++ = '"';
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    at += text.size();
    *at++ = '"';
    if constexpr (AsKey)
        *at++ = ':';
    length_ += static_cast<std::size_t>(at - start);
}

void Writer::key(Name name) {
    // A list answer writes thousands of keys.
    putQuoted<true>(name.text());
}

void Writer::escapedKey(std::string_view name) {
    separate();
    put('"');
    putEscaped(name);
    put("\":");
}

void Writer::string(std::string_view value) {
    if (std::ranges::all_of(value,
                            [](char c) { return isPlainAscii(static_cast<unsigned char>(c)); }))
        return putQuoted<false>(value);  // most values
    separate();
    put('"');
    putEscaped(value);
    put('"');
}

void Writer::integer(std::int64_t value) {
    separate();
    constexpr std::size_t kDigits = 20;  // a sign and 19 digits
    char* at = room(kDigits);
    length_ += static_cast<std::size_t>(std::to_chars(at, at + kDigits, value).ptr - at);
}

void Writer::boolean(bool value) {
    separate();
    put(value ? std::string_view("true") : std::string_view("false"));
}

void Writer::null() {
    separate();
    put("null");
}

void Writer::repeat(Span span) {
    separate();
    // The room first: making it may move the text the copy comes from.
    char* at = room(span.length);
    std::memcpy(at, out_.data() + span.offset, span.length);
    length_ += span.length;
}

void Writer::append(const Writer& whole) {
    separate();
    put(whole.text());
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
    putThrough([json](std::string& out) { appendCompacted(out, json); });
}

}  // namespace kelvra::json
