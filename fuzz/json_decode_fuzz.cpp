// libFuzzer target: arbitrary request bodies through the decoder with every field kind, then the
// decoded values back through the writer. Aborts when a decoded value breaks the contracts the
// handlers rely on: strings are valid UTF-8, raw values are compact JSON, and whatever the writer
// produces from them is strict JSON.
#include <boost/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_seeds.h"
#include "json/compact.h"
#include "json/decode.h"
#include "json/writer.h"
#include "util/utf8.h"

namespace {

struct Body {
    std::string title;
    std::int64_t id = 0;
    bool flag = false;
    std::vector<std::string> names;
    std::optional<std::int64_t> limit;
    std::string metadata;
    std::size_t metadataSize = 0;

    void toJson(kelvra::json::Writer& w) const {
        w.beginObject();
        w.member("title", title);
        w.member("id", id);
        w.member("flag", flag);
        w.key("names");
        write(w, names);
        w.key("metadata");
        w.raw(metadata);
        w.endObject();
    }
};

using kelvra::fuzz::require;

bool isValidUtf8(std::string_view text) {
    return kelvra::replaceInvalidUtf8(text) == text;
}

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    return {{R"({"title":"Rent","id":7,"flag":true,"names":["a","\u00e9"],"limit":null})",
             R"({"metadata":{"a":[1,2.5e3,"x\ud83d\ude00"],"b":{}},"limit":-9007199254740993})",
             R"( {"title":"\u0000\"\\","id":-9223372036854775808,"names":[]} )",
             R"({"id":1.0,"title":"dup","title":"again","unknown":{"deep":[[[]]]}})"},
            {"{", "}", "[", "]", "\"", "\\u", "\\ud800", "true", "1e999",
             "\"metadata\":", "\"names\":", "\"title\":", "\xC3", "\xF0\x9F\x98\x80"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    Body decoded;
    kelvra::json::Fields fields;
    fields.string("title", decoded.title);
    fields.int64("id", decoded.id);
    fields.boolean("flag", decoded.flag);
    fields.strings("names", decoded.names);
    fields.optionalInt64("limit", decoded.limit);
    fields.raw("metadata", decoded.metadata, &decoded.metadataSize);
    if (!kelvra::json::decodeObject(body, fields))
        return 0;

    require(isValidUtf8(decoded.title));
    for (const auto& name : decoded.names)
        require(isValidUtf8(name));
    require(decoded.metadataSize <= size);
    if (decoded.metadata.empty())
        decoded.metadata = "{}";
    const auto again = kelvra::json::compact(decoded.metadata);
    require(again && *again == decoded.metadata);

    const auto encoded = kelvra::json::tryEncode(decoded);
    require(encoded.has_value());
    // Strict: rejects invalid UTF-8. Inputs are small, so the library's recursion stays shallow.
    boost::json::parse_options strict;
    strict.max_depth = encoded->size();
    boost::system::error_code ec;
    boost::json::parse(*encoded, ec, {}, strict);
    require(!ec);
    return 0;
}
