/*
 * Checks the two layers of CSV output: appendRecord, which formats one record and picks the fields
 * to quote, and Writer, which collects records and passes them to a sink. Small buffer limits make
 * the moment of each hand-over visible, and a failing sink shows that the first error is kept.
 */
#include "util/csv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::csv {
namespace {

// Starts from an empty string, so the result is exactly what appendRecord adds for one record.
std::string record(std::vector<std::string_view> fields) {
    std::string out;
    appendRecord(out, fields);
    return out;
}

TEST(CsvWriter, QuotesOnlyFieldsThatCouldBeMisread) {
    struct Case {
        std::vector<std::string_view> fields;
        std::string_view bytes;
    };
    // Leading white space forces quotes but trailing does not, and \. is quoted only when it is
    // the whole field. A quote inside a field is doubled.
    const Case cases[] = {
        {{"Rent", "bill", "2025-03"}, "Rent,bill,2025-03\n"},
        {{"", "x", ""}, ",x,\n"},
        {{"a,b"}, "\"a,b\"\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
        {{"two\nlines", "cr\rhere"}, "\"two\nlines\",\"cr\rhere\"\n"},
        {{" lead", "\tlead", "trail "}, "\" lead\",\"\tlead\",trail \n"},
        {{"\\.", "\\.x", "x\\."}, "\"\\.\",\\.x,x\\.\n"},
        // White space beyond ASCII: U+00A0, U+0085, U+3000, U+2028, U+205F.
        {{"\xC2\xA0x", "\xC2\x85x", "\xE3\x80\x80x", "\xE2\x80\xA8x", "\xE2\x81\x9Fx"},
         "\"\xC2\xA0x\",\"\xC2\x85x\",\"\xE3\x80\x80x\",\"\xE2\x80\xA8x\",\"\xE2\x81\x9Fx\"\n"},
        // Not white space: U+00A9, U+200B (zero width), a stray continuation byte.
        {{"\xC2\xA9x", "\xE2\x80\x8Bx", "\x80x"}, "\xC2\xA9x,\xE2\x80\x8Bx,\x80x\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record(c.fields), c.bytes);
    }
}

TEST(CsvWriter, BuffersUntilFullThenHandsEverythingToTheSink) {
    std::vector<std::string> chunks;
    Writer writer(
        [&](std::string_view bytes) -> Status {
            // Copied, so the later checks do not depend on the writer's buffer staying unchanged.
            chunks.emplace_back(bytes);
            return {};
        },
        16);
    const std::vector<std::string_view> row = {"Title", "a b"};  // 10 bytes with its line feed
    ASSERT_TRUE(writer.write(row));
    EXPECT_TRUE(chunks.empty());
    // The first row leaves 10 bytes, under the limit of 16. This one makes 20, and all of them go
    // out as one chunk, not cut at 16.
    ASSERT_TRUE(writer.write(row));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], "Title,a b\nTitle,a b\n");
    ASSERT_TRUE(writer.write(row));
    ASSERT_TRUE(writer.flush());
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1], "Title,a b\n");
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(chunks.size(), 2u);  // nothing left to hand over
}

TEST(CsvWriter, FirstSinkFailureSticks) {
    int calls = 0;
    Writer writer(
        [&](std::string_view) -> Status {
            ++calls;
            return fail("broken pipe");
        },
        4);
    // With its line feed this is 7 bytes, over the limit of 4, so the first write already reaches
    // the sink.
    const std::vector<std::string_view> row = {"abcdef"};
    auto first = writer.write(row);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "broken pipe");
    EXPECT_FALSE(writer.write(row));
    EXPECT_FALSE(writer.flush());
    // The later write and flush failed without calling the sink again.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kelvra::csv
