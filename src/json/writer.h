#pragma once
// Compact JSON text with HTML escaping ("<", ">", "&" as \u003c, \u003e, \u0026), U+2028 and
// U+2029 escaped, and invalid UTF-8 written as U+FFFD. Records write their members in field
// order; maps are written with sorted keys by the caller (std::map). Not thread-safe; one per
// encoding.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::json {

class Writer {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(std::string_view value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void null();
    // Writes an already-encoded JSON value verbatim (for stored raw JSON).
    void raw(std::string_view json);

    // Shorthands for a member.
    void member(std::string_view name, std::string_view value) { key(name), string(value); }
    void member(std::string_view name, const char* value) { key(name), string(value); }
    void member(std::string_view name, std::int64_t value) { key(name), integer(value); }
    void member(std::string_view name, int value) { key(name), integer(value); }
    void member(std::string_view name, bool value) { key(name), boolean(value); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void separate();
    std::string out_;
    std::vector<bool> first_;  // per open container: no member written yet
    bool afterKey_ = false;
};

// Appends the escaped body of a JSON string (without quotes).
void appendEscaped(std::string& out, std::string_view value);

// Types that know their JSON form implement `void toJson(json::Writer&) const`.
template <class T>
concept JsonWritable = requires(const T& t, Writer& w) { t.toJson(w); };

inline void write(Writer& w, std::string_view v) { w.string(v); }
inline void write(Writer& w, const std::string& v) { w.string(v); }
inline void write(Writer& w, const char* v) { w.string(v); }
inline void write(Writer& w, std::int64_t v) { w.integer(v); }
inline void write(Writer& w, int v) { w.integer(v); }
inline void write(Writer& w, bool v) { w.boolean(v); }
template <JsonWritable T>
void write(Writer& w, const T& v) {
    v.toJson(w);
}
template <class T>
void write(Writer& w, const std::vector<T>& items) {
    w.beginArray();
    for (const auto& item : items) write(w, item);
    w.endArray();
}
template <class T>
void write(Writer& w, const std::map<std::string, T>& items) {
    w.beginObject();
    for (const auto& [k, v] : items) {
        w.key(k);
        write(w, v);
    }
    w.endObject();
}

// The value's JSON text followed by one line feed.
template <class T>
std::string encode(const T& value) {
    Writer w;
    write(w, value);
    std::string out = w.take();
    out.push_back('\n');
    return out;
}

}  // namespace kelvra::json
