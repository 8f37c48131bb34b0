#pragma once
// Lenient request-body decoding: only the first JSON value of the body is read; it must be an
// object (or null, which sets nothing). Members are matched to fields by exact name or, failing
// that, case-insensitively, applied in document order (a later duplicate wins); unknown members
// are ignored. A member of the wrong JSON type fails the whole body. Strings have each invalid
// UTF-8 byte replaced by U+FFFD. Any nesting depth is accepted; no recursion follows the input.
// Thread-safe for distinct Fields.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra::json {

// The members one body may set, each bound to a target that outlives the decoding. Field names
// must be ASCII and outlive the Fields (literals). A null member leaves string, integer and boolean
// targets unchanged, clears an array or optional target, and sets a raw target to the text null.
class Fields {
  public:
    void string(std::string_view name, std::string& target);
    // JSON integers only: 1.0, 1e2 or a value outside the 64-bit range fail the body.
    void int64(std::string_view name, std::int64_t& target);
    void boolean(std::string_view name, bool& target);
    void strings(std::string_view name, std::vector<std::string>& target);
    void optionalInt64(std::string_view name, std::optional<std::int64_t>& target);
    // Any JSON value, in compact form (as Writer::raw writes it) with number texts and escapes as
    // sent. `sentSize`, when given, receives the byte length of the value as the client sent it.
    void raw(std::string_view name, std::string& target, std::size_t* sentSize = nullptr);

    struct RawTarget {
        std::string* text;
        std::size_t* sentSize;
    };
    using Target = std::variant<std::string*, std::int64_t*, bool*, std::vector<std::string>*,
                                std::optional<std::int64_t>*, RawTarget>;
    struct Field {
        std::string_view name;
        Target target;
    };
    const std::vector<Field>& fields() const { return fields_; }

  private:
    std::vector<Field> fields_;
};

// Decodes `body` into `fields`; false when the body is empty, not well-formed up to the end of its
// first value, not an object or null, or has a member of the wrong type. On false the targets may
// be partly written.
bool decodeObject(std::string_view body, const Fields& fields);

}  // namespace kelvra::json
