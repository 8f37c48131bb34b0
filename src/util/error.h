#pragma once
// The one error type of store operations and helpers. The kinds are set from the engines' codes
// and survive wrapping, so callers recognise them however many prefixes were added.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra {

enum class ErrorKind {
    Other,
    NotFound,
    // A write named a row that no longer exists (the engines' foreign-key refusal of an insert or
    // update). Every reference chain of the schema ends at a user, so this is how a request of a
    // just-deleted user fails.
    MissingReference,
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Other;

    bool isNotFound() const { return kind == ErrorKind::NotFound; }
    bool isMissingReference() const { return kind == ErrorKind::MissingReference; }
};

template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that yields no value.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), ErrorKind::Other});
}

inline std::unexpected<Error> notFound() {
    return std::unexpected(Error{"not found", ErrorKind::NotFound});
}

// "prefix: cause", keeping the cause's kind.
inline Error wrap(std::string_view prefix, Error cause) {
    cause.message = std::string(prefix) + ": " + cause.message;
    return cause;
}

}  // namespace kelvra
