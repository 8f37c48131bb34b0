#pragma once
// Compact JSON text with HTML escaping ("<", ">", "&" as \u003c, \u003e, \u0026), U+2028 and
// U+2029 escaped, and invalid UTF-8 written as U+FFFD. Records write their members in field
// order; maps are written with sorted keys by the caller (std::map). Not thread-safe; one per
// encoding. The only failure is raw() given text that is not JSON; see failure().
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/escape.h"
#include "util/error.h"

namespace kelvra::json {

// A member name from the source: a literal that the compiler checks needs no escaping, so that
// writing it is one copy. Names from data go through Writer::escapedKey.
class Name {
  public:
    static constexpr std::size_t kMaxLength = 64;

    template <std::size_t N>
    consteval Name(const char (&text)[N]) : text_(text, N - 1) {
        static_assert(N - 1 <= kMaxLength, "a member name literal must be short");
        for (char c : text_) {
            if (!isPlainAscii(static_cast<unsigned char>(c)))
                throw "a member name literal must need no escaping";
        }
    }
    std::string_view text() const { return text_; }

  private:
    std::string_view text_;
};

class Writer {
  public:
    // Room for a small answer up front, so that short texts grow without reallocating.
    Writer() { out_.resize(kInitialCapacity); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(Name name);
    // A key that comes from data, escaped as a string is.
    void escapedKey(std::string_view name);
    void string(std::string_view value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void null();
    // Writes an already-encoded JSON value (stored raw JSON) in compact form: whitespace outside
    // strings dropped, string contents made safe as string() does, number texts and escapes kept.
    // Text that is not exactly one JSON value is written as null and recorded in failure().
    void raw(std::string_view json);

    // Shorthands for a member.
    void member(Name name, std::string_view value) { key(name), string(value); }
    void member(Name name, const char* value) { key(name), string(value); }
    void member(Name name, std::int64_t value) { key(name), integer(value); }
    void member(Name name, int value) { key(name), integer(value); }
    void member(Name name, bool value) { key(name), boolean(value); }

    // Where a value's text lies in the output, so that the same value can be written again.
    struct Span {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    // Writes one value through `writeValue(*this)` and returns its span.
    template <class WriteValue>
    Span recorded(WriteValue&& writeValue) {
        separate();  // the value's own first call then sees the separator and adds none
        const std::size_t offset = length_;
        writeValue(*this);
        return {offset, length_ - offset};
    }
    // Writes the recorded value again by copying its text, which is what writing it anew gives:
    // a value's text does not depend on where it stands.
    void repeat(Span span);
    // Writes the one value that `whole` holds, by copying its text: for a part of an answer that
    // is written apart, before its place in the answer comes.
    void append(const Writer& whole);

    // Room for `bytes` of text in all, for an answer whose length is known roughly in advance.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    std::string_view text() const { return {out_.data(), length_}; }
    std::string take() {
        out_.resize(length_);
        length_ = 0;
        return std::move(out_);
    }
    // The text followed by one line feed, as a response body carries it.
    std::string takeLine() {
        put('\n');
        return take();
    }
    // Why the text is not what was asked for, if raw() was given something that is not JSON.
    const std::optional<std::string>& failure() const { return failure_; }

  private:
    static constexpr std::size_t kInitialCapacity = 512;
    // How far the buffer is lengthened at least when it runs out of room: the new bytes are zeroed
    // first, so not to the whole capacity.
    static constexpr std::size_t kGrowth = 512;

    // The text is out_[0, length_). The bytes after it are room already there, so that writing a
    // piece is one check and one copy, without std::string's bookkeeping for each append.
    char* room(std::size_t bytes) {
        if (out_.size() - length_ < bytes)
            out_.resize(length_ + std::max(bytes, kGrowth));
        return out_.data() + length_;
    }
    void put(char c) {
        *room(1) = c;
        ++length_;
    }
    void put(std::string_view text) {
        if (text.empty())
            return;
        std::memcpy(room(text.size()), text.data(), text.size());
        length_ += text.size();
    }
    // Runs `append(std::string&)` at the end of the text: for the helpers that write into a
    // string (the raw-JSON compactor, the safe form of a non-ASCII character).
    template <class Append>
    void putThrough(Append&& append) {
        out_.resize(length_);
        append(out_);
        length_ = out_.size();
    }
    // Separator, `text` (which needs no escaping) in quotes, and for a key the colon, in one copy.
    template <bool AsKey>
    void putQuoted(std::string_view text);
    void putEscaped(std::string_view value);
    bool needsSeparator() const;
    void separate();

    std::string out_;
    std::size_t length_ = 0;
    std::optional<std::string> failure_;
};

// Types that know their JSON form implement `void toJson(json::Writer&) const`.
template <class T>
concept JsonWritable = requires(const T& t, Writer& w) {
    t.toJson(w);
};

inline void write(Writer& w, std::string_view v) {
    w.string(v);
}
inline void write(Writer& w, const std::string& v) {
    w.string(v);
}
inline void write(Writer& w, const char* v) {
    w.string(v);
}
inline void write(Writer& w, std::int64_t v) {
    w.integer(v);
}
inline void write(Writer& w, int v) {
    w.integer(v);
}
inline void write(Writer& w, bool v) {
    w.boolean(v);
}
template <JsonWritable T>
void write(Writer& w, const T& v) {
    v.toJson(w);
}
template <class T>
void write(Writer& w, const std::vector<T>& items) {
    w.beginArray();
    for (const auto& item : items)
        write(w, item);
    w.endArray();
}
template <class T>
void write(Writer& w, const std::map<std::string, T>& items) {
    w.beginObject();
    for (const auto& [k, v] : items) {
        w.escapedKey(k);
        write(w, v);
    }
    w.endObject();
}

// What the writer holds followed by one line feed, or the failure of a raw value written to it.
inline Result<std::string> finish(Writer& w) {
    if (w.failure())
        return fail(*w.failure());
    return w.takeLine();
}

// The value's JSON text followed by one line feed, or the failure of a raw value inside it.
template <class T>
Result<std::string> tryEncode(const T& value) {
    Writer w;
    write(w, value);
    return finish(w);
}

// As tryEncode, for values known to hold no raw JSON from outside; a bad raw value shows as null.
template <class T>
std::string encode(const T& value) {
    Writer w;
    write(w, value);
    return w.takeLine();
}

}  // namespace kelvra::json
