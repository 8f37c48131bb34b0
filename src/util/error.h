#pragma once
// The one error type of store operations and helpers. Its kind is set where the failure is known
// (the database engines set it from their error codes) and survives wrapping, so callers tell
// failures apart by kind however many prefixes were added, never by message text.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra {

enum class ErrorKind {
    Failure,   // anything else: the database or the system failed
    NotFound,  // a read of one row found none
    Conflict,  // a row with the same unique or primary key exists
    // The engines' foreign-key refusal: a write named a row that no longer exists, or a delete
    // left rows naming it. Every reference chain of the schema ends at a user, so this is how a
    // request of a just-deleted user fails.
    MissingReference,
    Refused,  // the input breaks another rule of the schema (check, NOT NULL) or of the engine
              // (a value it cannot store)
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failure;

    bool isNotFound() const { return kind == ErrorKind::NotFound; }
    bool isConflict() const { return kind == ErrorKind::Conflict; }
    bool isMissingReference() const { return kind == ErrorKind::MissingReference; }
    bool isRefused() const { return kind == ErrorKind::Refused; }
};

template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that yields no value.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Failure) {
    return std::unexpected(Error{std::move(message), kind});
}

inline std::unexpected<Error> notFound() {
    return fail("not found", ErrorKind::NotFound);
}

// "prefix: cause", keeping the cause's kind.
inline Error wrap(std::string_view prefix, Error cause) {
    cause.message = std::string(prefix) + ": " + cause.message;
    return cause;
}

}  // namespace kelvra
