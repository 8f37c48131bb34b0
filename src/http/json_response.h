#pragma once
// The only ways handlers answer with JSON: one content type, the writer's encoding followed by a
// line feed, and the {"error": message} envelope. Failures are logged through kelvra::log, never
// shown to the caller. Stateless; safe from any thread.
#include <string>
#include <string_view>

#include "http/types.h"
#include "json/writer.h"
#include "util/error.h"

namespace kelvra::http {

namespace detail {
void setJsonContentType(Response& res);
// Writes the encoded value, or logs the encoding failure and writes nothing.
void writeEncoded(Response& res, Result<std::string> encoded);
}  // namespace detail

// 200 with the value as JSON.
template <class T>
void writeJSON(Response& res, const T& value) {
    detail::setJsonContentType(res);
    detail::writeEncoded(res, json::tryEncode(value));
}

// 200 with what `written` holds: for an answer written while its rows are read.
void writeJSONFrom(Response& res, json::Writer& written);

// 201 with the value as JSON.
template <class T>
void writeJSONCreated(Response& res, const T& value) {
    detail::setJsonContentType(res);
    res.writeHeader(201);
    detail::writeEncoded(res, json::tryEncode(value));
}

// The status with the error envelope carrying `message`.
void writeError(Response& res, std::string_view message, int status);

// Logs "error: <message>: <cause>", then answers 500 with only `message`. A cause of the
// missing-reference kind is no server fault: the acting user was deleted while the request ran
// (see ErrorKind), so it answers 401 "unauthorized" as the user's next request will.
void writeServerError(Response& res, std::string_view message, const Error& err);

}  // namespace kelvra::http
