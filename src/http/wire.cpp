/*
 * Takes request targets apart and renders response heads as text. parseTarget cuts off the query
 * before decoding the path, so an escaped question mark stays part of the path.
 * serializeResponseHead needs the finished Response, because it measures the body, and it writes
 * the framing headers itself instead of copying the handler's.
 */
#include "http/wire.h"

#include <algorithm>

#include "http/plain_error.h"
#include "http/url.h"

namespace kelvra::http {

std::optional<TargetParts> parseTarget(std::string_view target) {
    if (target == "*")
        return TargetParts{"*", ""};
    std::string_view path = target;
    if (!target.starts_with('/')) {
        std::size_t scheme = target.find("://");
        if (scheme == std::string_view::npos || scheme == 0)
            return std::nullopt;
        std::string_view rest = target.substr(scheme + 3);
        std::size_t end = rest.find_first_of("/?");
        path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // Splitting comes before decoding: "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1".
    std::size_t q = path.find('?');
    std::string_view rawPath = path.substr(0, q);
    auto decoded = percentDecode(rawPath.empty() ? "/" : rawPath, false);
    if (!decoded)
        return std::nullopt;
    return TargetParts{std::move(*decoded),
                       q == std::string_view::npos ? "" : std::string(path.substr(q + 1))};
}

bool statusHasNoBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

namespace {

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(": ");
    // A line break would end the header inside its value: each becomes a space. The text between
    // them goes in one append, since some values (the content security policy) are long.
    const auto lineBreak = [](char c) { return c == '\r' || c == '\n'; };
    // Each turn copies up to the next line break. CR and LF count separately, so one CRLF turns
    // into two spaces; a break at the very end leaves an empty last run.
    for (auto run = value.begin();;) {
        const auto end = std::find_if(run, value.end(), lineBreak);
        out.append(run, end);
        if (end == value.end())
            break;
        out.push_back(' ');
        run = end + 1;
    }
    out.append("\r\n");
}

}  // namespace

std::string serializeResponseHead(const Response& res, bool headRequest,
                                  ConnectionHeader connection, std::string_view date) {
    int status = res.effectiveStatus();
    std::string out;
    out.reserve(512);
    out.append("HTTP/1.1 ");
    out.append(std::to_string(status));
    out.push_back(' ');
    std::string_view reason = statusText(status);
    if (reason.empty()) {
        out.append("status code ").append(std::to_string(status));
    } else {
        out.append(reason);
    }
    out.append("\r\n");
    for (const auto& [name, value] : res.headers.entries()) {
        // Exact comparison is enough, since Headers stores these names in canonical case.
        if (name == "Content-Length" || name == "Connection" || name == "Transfer-Encoding")
            continue;
        appendHeader(out, name, value);
    }
    if (!res.headers.has("Date"))
        appendHeader(out, "Date", date);
    if (!statusHasNoBody(status)) {
        auto declared = res.headers.get("Content-Length");
        // An answer to HEAD may have no body to measure, so a length set by the handler is used;
        // for other methods it is ignored in favour of the real size.
        std::string length =
            headRequest && declared ? std::string(*declared) : std::to_string(res.body.size());
        appendHeader(out, "Content-Length", length);
    }
    if (connection == ConnectionHeader::Close)
        appendHeader(out, "Connection", "close");
    if (connection == ConnectionHeader::KeepAlive)
        appendHeader(out, "Connection", "keep-alive");
    out.append("\r\n");
    return out;
}

// The result is a view into `s`, empty when `s` is all blanks. Line breaks are not trimmed.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace kelvra::http
