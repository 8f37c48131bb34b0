/*
 * Checks sniffContentType against a table of leading bytes: known file signatures, near misses of
 * them, plain text, binary data and byte order marks.
 */
#include "util/mime_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvra {
namespace {

using namespace std::string_literals;

TEST(SniffContentType, AnswersAsBrowsersDo) {
    // The s suffix keeps the embedded NULs; a std::string made from the bare literal would end at
    // the first one.
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
    const std::string plain = "text/plain; charset=utf-8";
    struct Case {
        std::string data;
        std::string_view type;
    };
    // A byte order mark outweighs NULs that would otherwise mean binary. In the last two rows the
    // NUL sits at offset 512, just outside the examined part, and at offset 511, its last byte.
    const Case cases[] = {
        {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "application/pdf"},
        {png, "image/png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        {"GIF87a\x01\0\x01\0"s, "image/gif"},
        {"GIF89a\x01\0\x01\0"s, "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        // Near misses of the receipt formats.
        {" %PDF-1.7", plain},
        {"%PDF1.7", plain},
        {"GIF88a", plain},
        {"RIFF\x24\0\0\0WEBPXX"s, "application/octet-stream"},
        {png.substr(0, 7), "application/octet-stream"},
        {"\xFF\xD8", plain},
        // Text and binary.
        {"", plain},
        {"Total: 12.50 EUR\r\n\tpaid\x0C\x1B[0m", plain},
        {"hello\0"s, "application/octet-stream"},
        {"\x7F"
         "ELF\x02\x01"s,
         "application/octet-stream"},
        {"\xEF\xBB\xBF\0\x01"s, plain},
        {"\xFE\xFF\0A"s, "text/plain; charset=utf-16be"},
        {"\xFF\xFE"
         "A\0"s,
         "text/plain; charset=utf-16le"},
        // Only the first 512 bytes count.
        {std::string(512, 'a') + "\0"s, plain},
        {std::string(511, 'a') + "\0"s, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // Printed in escaped form, since many inputs hold NULs or bytes that are not text.
        EXPECT_EQ(sniffContentType(c.data), c.type) << testing::PrintToString(c.data);
    }
}

}  // namespace
}  // namespace kelvra
