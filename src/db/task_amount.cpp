#include <boost/json/parse.hpp>

#include "db/tasks.h"
#include "json/scan.h"
#include "util/utf8.h"

namespace kelvra::db {

std::string extractAmount(std::string_view metadata) {
    boost::system::error_code ec;
    const boost::json::value value = boost::json::parse(metadata, ec, {}, json::parseOptions());
    if (ec || !value.is_object())
        return {};
    const boost::json::value* amount = value.get_object().if_contains("amount");
    if (amount == nullptr || !amount->is_string())
        return {};
    const boost::json::string& text = amount->get_string();
    return replaceInvalidUtf8(std::string_view(text.data(), text.size()));
}

}  // namespace kelvra::db
