#include "json/body.h"

namespace kelvra::json {

bool decodeBody(http::Request& req, const Fields& fields, std::size_t limit) {
    auto body = req.readBody(limit);
    return body && decodeObject(*body, fields);
}

}  // namespace kelvra::json
