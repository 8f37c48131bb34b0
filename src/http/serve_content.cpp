/*
 * Decides between a full, partial, not-modified or error answer for content already in memory. The
 * request's validators are tested first, against the ETag the caller has put on the response and
 * the modification time, and can end the answer with 304 or 412. Only then are the content type
 * and the byte range worked out. An ETag must therefore be set before serveContent() is called, or
 * entity tags in the request have nothing to match.
 */
#include "http/serve_content.h"

#include <string>

#include "http/byte_range.h"
#include "http/content_type.h"
#include "http/http_date.h"
#include "http/plain_error.h"
#include "http/wire.h"
#include "util/mime_sniff.h"

namespace kelvra::http {

namespace {

enum class Precondition { Proceed, NotModified, Failed };

std::string_view withoutWeakPrefix(std::string_view tag) {
    return tag.starts_with("W/") ? tag.substr(2) : tag;
}

// True when the comma-separated entity-tag list names "*" or the response's own tag.
bool tagListMatches(std::string_view list, std::string_view etag, bool weakCompare) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = trimBlanks(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item == "*")
            return true;
        // Comes after the test for "*", which matches even when the response has no ETag.
        if (etag.empty() || item.empty())
            continue;
        // W/"a" and "a" match in the weak comparison only. The strong one needs identical tags and
        // refuses a weak item even when the response carries the same weak tag.
        if (weakCompare ? withoutWeakPrefix(item) == withoutWeakPrefix(etag)
                        : !item.starts_with("W/") && item == etag) {
            return true;
        }
    }
    return false;
}

bool isGetOrHead(const Request& req) {
    return req.method == "GET" || req.method == "HEAD";
}

// Whether the validators in the request let the full answer go out (RFC 9110 section 13.2.2).
Precondition checkPreconditions(const Request& req, const Response& res,
                                std::optional<std::time_t> modTime) {
    std::string_view etag = res.headers.get("ETag").value_or("");
    // If-Unmodified-Since is read only when If-Match is absent. A date that does not parse is
    // ignored, and an equal time passes: with both at 1000 the request goes on, with a
    // modification time of 1001 it gets 412.
    if (auto ifMatch = req.headers.get("If-Match")) {
        if (!tagListMatches(*ifMatch, etag, false))
            return Precondition::Failed;
    } else if (auto ifUnmodified = req.headers.get("If-Unmodified-Since");
               ifUnmodified && modTime) {
        auto since = parseHttpDate(*ifUnmodified);
        if (since && *modTime > *since)
            return Precondition::Failed;
    }
    // When present, this header decides alone and If-Modified-Since is not read. A match means the
    // client has this version: a read gets 304, another method 412.
    if (auto ifNoneMatch = req.headers.get("If-None-Match")) {
        if (!tagListMatches(*ifNoneMatch, etag, true))
            return Precondition::Proceed;
        return isGetOrHead(req) ? Precondition::NotModified : Precondition::Failed;
    }
    if (auto ifModified = req.headers.get("If-Modified-Since");
        ifModified && modTime && isGetOrHead(req)) {
        auto since = parseHttpDate(*ifModified);
        if (since && *modTime <= *since)
            return Precondition::NotModified;
    }
    return Precondition::Proceed;
}

// The Range header, unless an If-Range validator says the client's copy is stale.
std::string_view effectiveRange(const Request& req, const Response& res,
                                std::optional<std::time_t> modTime) {
    std::string_view range = req.headers.get("Range").value_or("");
    auto ifRange = req.headers.get("If-Range");
    if (range.empty() || !ifRange || !isGetOrHead(req))
        return range;
    // A quote or W/ marks an entity tag, anything else is taken as a date. Tags must match
    // strongly and dates exactly, since a part of a newer version must not be joined to an older
    // copy; otherwise the empty result leads to the whole content.
    if (ifRange->starts_with('"') || ifRange->starts_with("W/")) {
        auto etag = res.headers.get("ETag");
        return etag && !ifRange->starts_with("W/") && *ifRange == *etag ? range
                                                                        : std::string_view();
    }
    auto date = parseHttpDate(*ifRange);
    return date && modTime && *date == *modTime ? range : std::string_view();
}

void writeNotModified(Response& res) {
    res.headers.remove("Content-Type");
    res.headers.remove("Content-Length");
    res.headers.remove("Content-Encoding");
    // The ETag already identifies the version, so Last-Modified stays only when it is the sole
    // validator.
    if (res.headers.has("ETag"))
        res.headers.remove("Last-Modified");
    res.writeHeader(304);
}

}  // namespace

void serveContent(const Request& req, Response& res, std::string_view name,
                  std::optional<std::time_t> modTime, std::string_view content) {
    // Zero and negative times count as unknown, which also makes an If-Range date fail and the
    // whole content go out.
    if (modTime && *modTime > 0) {
        res.headers.set("Last-Modified", formatHttpDate(*modTime));
    } else {
        modTime.reset();  // an unknown time validates nothing
    }
    switch (checkPreconditions(req, res, modTime)) {
        case Precondition::Failed:
            res.writeHeader(412);
            return;
        case Precondition::NotModified:
            writeNotModified(res);
            return;
        case Precondition::Proceed:
            break;
    }
    if (!res.headers.has("Content-Type")) {
        std::string_view type = contentTypeByExtension(name);
        res.headers.set(
            "Content-Type",
            std::string(type.empty() ? sniffContentType(content.substr(0, kSniffLength)) : type));
    }

    RangeParse parsed = parseByteRanges(effectiveRange(req, res, modTime), content.size());
    if (parsed.invalid)
        return writePlainError(res, "invalid range", 416);
    // Empty content has no byte a range could overlap, so it goes on to the normal answer instead
    // of a 416.
    if (parsed.noOverlap && !content.empty()) {
        res.headers.set("Content-Range", "bytes */" + std::to_string(content.size()));
        return writePlainError(res, "invalid range: failed to overlap", 416);
    }

    std::string_view send = content;
    int status = 200;
    // Several ranges are answered with the whole content: it is always a valid answer, and the
    // files served here are small enough that a multipart body would save nothing.
    if (parsed.ranges.size() == 1) {
        // The header names the last byte, not the one after it: start 2 and length 3 of 10 bytes
        // give "bytes 2-4/10" and a Content-Length of 3.
        const ByteRange& r = parsed.ranges.front();
        send = content.substr(r.start, r.length);
        status = 206;
        res.headers.set("Content-Range", "bytes " + std::to_string(r.start) + "-" +
                                             std::to_string(r.start + r.length - 1) + "/" +
                                             std::to_string(content.size()));
    }
    res.headers.set("Accept-Ranges", "bytes");
    res.headers.set("Content-Length", std::to_string(send.size()));
    res.writeHeader(status);
    // HEAD keeps the status and the Content-Length a GET would get, which is why the length is
    // taken from `send` and not from the body.
    if (req.method != "HEAD")
        res.body.assign(send);
}

}  // namespace kelvra::http
