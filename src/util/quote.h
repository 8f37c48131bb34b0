#pragma once
// A text in double quotes with backslash escapes, the way log lines and messages quote names:
// printable characters stay, quotes and backslashes are escaped, control characters become
// \n, \t, ... or \xHH, and bytes that are not valid UTF-8 become \xHH. Pure.
#include <string>
#include <string_view>

namespace kelvra {

std::string quotedText(std::string_view text);

}  // namespace kelvra
