/*
 * Writes JSON answers and error envelopes into a response. Values arrive already encoded or as an
 * encoding error, which is logged; server errors are logged with their cause and then answered
 * through writeError.
 */
#include "http/json_response.h"

#include "util/log.h"

namespace kelvra::http {

namespace {

// Holds only a view, so the message must outlive the encoding; writeError encodes it within the
// same call.
struct ErrorEnvelope {
    std::string_view message;

    void toJson(json::Writer& w) const {
        w.beginObject();
        w.member("error", message);
        w.endObject();
    }
};

}  // namespace

namespace detail {

void setJsonContentType(Response& res) {
    res.headers.set("Content-Type", "application/json");
}

void writeEncoded(Response& res, Result<std::string> encoded) {
    if (!encoded) {
        log::line("writeJSON: encode error: " + encoded.error().message);
        return;
    }
    // The encoding becomes the body as it is; a long list is not copied once more.
    if (res.body.empty()) {
        res.writeHeader(200);
        // Moving is possible only because the body is still empty; otherwise it would replace what
        // was written before.
        res.body = std::move(*encoded);
        return;
    }
    res.write(*encoded);
}

}  // namespace detail

void writeError(Response& res, std::string_view message, int status) {
    detail::setJsonContentType(res);
    res.writeHeader(status);
    res.write(json::encode(ErrorEnvelope{message}));
}

void writeJSONFrom(Response& res, json::Writer& written) {
    detail::setJsonContentType(res);
    detail::writeEncoded(res, json::finish(written));
}

void writeServerError(Response& res, std::string_view message, const Error& err) {
    // Returns before the log line, so this case is not recorded as a server error.
    if (err.isMissingReference())
        return writeError(res, "unauthorized", 401);
    log::line("error: " + std::string(message) + ": " + err.message);
    writeError(res, message, 500);
}

}  // namespace kelvra::http
