#include "http/framing.h"

#include <boost/beast/core/string.hpp>
#include <string_view>
#include <vector>

#include "http/wire.h"

namespace kelvra::http {

namespace {

// The codings of every Transfer-Encoding field, in order.
std::vector<std::string_view> transferCodings(const Headers& headers) {
    std::vector<std::string_view> codings;
    for (std::string_view value : headers.values("Transfer-Encoding")) {
        while (!value.empty()) {
            std::size_t comma = value.find(',');
            std::string_view coding = trimBlanks(value.substr(0, comma));
            if (!coding.empty())
                codings.push_back(coding);
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
    }
    return codings;
}

bool isChunked(std::string_view coding) {
    return boost::beast::iequals(coding, "chunked");
}

bool transferEncodingAcceptable(const Headers& headers) {
    if (!headers.has("Transfer-Encoding"))
        return true;
    const auto codings = transferCodings(headers);
    if (codings.empty() || !isChunked(codings.back()) || headers.has("Content-Length"))
        return false;
    for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
        if (isChunked(codings[i]))
            return false;  // chunked applied twice
    }
    return true;
}

// One field of decimal digits: a list, even of equal values ("5, 5"), or a second field is read
// differently by other parsers on the way.
bool contentLengthAcceptable(const Headers& headers) {
    const auto values = headers.values("Content-Length");
    if (values.empty())
        return true;
    return values.size() == 1 && !values[0].empty() &&
           values[0].find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool framingAcceptable(const Headers& headers, int httpVersion) {
    if (!transferEncodingAcceptable(headers) || !contentLengthAcceptable(headers))
        return false;
    return httpVersion < 11 || headers.values("Host").size() == 1;
}

}  // namespace kelvra::http
