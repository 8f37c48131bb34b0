#pragma once
// The rule a completion's amount text must meet before it is stored exactly as sent. Pure and
// thread-safe.
#include <string_view>

namespace kelvra::handlers {

// True when the whole text is a finite 64-bit floating-point number that is not below zero:
// decimal ("12.50", ".5", "1e3", "+7") or hexadecimal with a binary exponent ("0x1.8p3"), with an
// optional sign and no blanks. Words such as "nan" and "inf" are no amount, and neither is a
// magnitude beyond the 64-bit range. "-0" is zero and passes.
bool isNonNegativeAmount(std::string_view text);

}  // namespace kelvra::handlers
