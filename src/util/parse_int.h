#pragma once
// Strict decimal integer parsing: one optional leading "+" or "-", then one or more digits and
// nothing else; values outside the type's range fail. Pure.
#include <charconv>
#include <optional>
#include <string_view>

namespace kelvra {

template <class Int>
std::optional<Int> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace kelvra
