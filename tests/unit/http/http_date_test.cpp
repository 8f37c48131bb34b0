/*
 * Checks HTTP date text against one known instant: one form is written, three are read, and the
 * current date is held against the clock.
 */
#include "http/http_date.h"

#include <gtest/gtest.h>

namespace kelvra::http {
namespace {

constexpr std::time_t kExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDate, FormatsAndParsesTheFormsHttpAllows) {
    EXPECT_EQ(formatHttpDate(kExample), "Sun, 06 Nov 1994 08:49:37 GMT");
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994"})
        EXPECT_EQ(parseHttpDate(text), kExample) << text;
    // A missing zone or trailing text refuses the whole date.
    for (const char* text : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT x"})
        EXPECT_EQ(parseHttpDate(text), std::nullopt) << text;
}

TEST(HttpDate, NowIsTheCurrentSecondFormatted) {
    // The second may turn between the calls, so either reading may match.
    const std::time_t before = std::time(nullptr);
    const std::string now(httpDateNow());
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(now == formatHttpDate(before) || now == formatHttpDate(after)) << now;
}

}  // namespace
}  // namespace kelvra::http
