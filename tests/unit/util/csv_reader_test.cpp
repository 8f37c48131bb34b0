/*
 * Checks the CSV reader by turning each outcome into a line of text and comparing the whole list
 * with the expected one. readAll drives a Reader to its end, and each Case becomes a test of its
 * own. Errors stay in the list beside the records, so a case also shows where reading resumes
 * after a fault.
 */
#include "util/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::csv {
namespace {

// Every outcome of reading `text`: "line:field|field" for a record, the message for an error.
std::vector<std::string> readAll(std::string_view text) {
    std::vector<std::string> out;
    Reader reader(text);
    // next() has two layers: an empty outer value ends the input, while a filled one holds either
    // a record or an error.
    while (auto next = reader.next()) {
        if (!*next) {
            out.push_back(next->error().message);
            // An error does not end the loop; the reader goes on with later records.
            continue;
        }
        std::string shown = std::to_string((*next)->line) + ":";
        for (std::size_t i = 0; i < (*next)->fields.size(); ++i) {
            if (i > 0)
                shown += "|";
            shown += (*next)->fields[i];
        }
        out.push_back(shown);
    }
    return out;
}

struct Case {
    // Used as the test's name, so it must be unique and hold only letters, digits or underscores.
    std::string_view name;
    std::string_view text;
    std::vector<std::string> outcomes;
};

class CsvReaderTest : public testing::TestWithParam<Case> {};

TEST_P(CsvReaderTest, ReadsRecordsAndErrors) {
    EXPECT_EQ(readAll(GetParam().text), GetParam().outcomes);
}

// Shared message endings, kept as std::string so that a literal can be joined to them with +.
const std::string kBare = ": bare \" in non-quoted-field";
const std::string kQuote = ": extraneous or missing \" in quoted-field";

// Columns count bytes from 1: in the line x,y"z the quote is at column 4, and a two-byte character
// before it counts as two. An unclosed quote is reported one past the last byte, so "abc with its
// opening quote gives 5, and 6 with a newline after it. A CR LF inside quotes is read as a plain
// line feed. A record with the wrong field count is reported, but the first record's count still
// applies to those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderTest,
    testing::Values(
        Case{"Plain", "a,b\nc,d\n", {"1:a|b", "2:c|d"}}, Case{"NothingAtAll", "", {}},
        Case{"OnlyEmptyLines", "\n\r\n\n", {}},
        Case{"CrLfAndNoFinalNewline", "a,b\r\nc,d", {"1:a|b", "2:c|d"}},
        Case{"EmptyLinesSkippedButCounted", "a,b\n\n\r\nc,d\n", {"1:a|b", "4:c|d"}},
        Case{"CrBeforeEndDroppedLoneCrKept", "a\rb,c\nd,e\r", {"1:a\rb|c", "2:d|e"}},
        Case{"LeadingSpacesAndByteOrderMarkKept",
             "\xEF\xBB\xBFTitle, x\n",
             {"1:\xEF\xBB\xBFTitle| x"}},
        Case{"EmptyFields", "a,\n,b\n\"\",c\n", {"1:a|", "2:|b", "3:|c"}},
        Case{"QuotedFieldsSpanLines",
             "\"x,y\",\"say \"\"hi\"\"\"\n\"l1\r\nl2\",z\nq,r\n",
             {"1:x,y|say \"hi\"", "2:l1\nl2|z", "4:q|r"}},
        Case{"FieldCountFixedByFirstRecord",
             "a,b\nc\nd,e\nf,g,h\n",
             {"1:a|b", "record on line 2: wrong number of fields", "3:d|e",
              "record on line 4: wrong number of fields"}},
        Case{"BareQuoteColumnOfTheQuote",
             "a,b\nx,y\"z\n",
             {"1:a|b", "parse error on line 2, column 4" + kBare}},
        Case{"ColumnsCountBytesNotCharacters",
             "\xC3\xA9,a\"b\n",
             {"parse error on line 1, column 5" + kBare}},
        Case{"TextAfterClosingQuote", "\"a\"b,c\n", {"parse error on line 1, column 3" + kQuote}},
        Case{"UnclosedQuoteAtEnd", "\"abc", {"parse error on line 1, column 5" + kQuote}},
        Case{"UnclosedQuoteAfterNewline", "\"abc\n", {"parse error on line 1, column 6" + kQuote}},
        Case{"UnclosedQuoteOverLines",
             "h1,h2\n\"ab\ncd",
             {"1:h1|h2", "record on line 2; parse error on line 3, column 3" + kQuote}},
        Case{"QuoteFaultOnLaterLineThenReadingGoesOn",
             "\"a\nb\"x,y\nc,d\n",
             {"record on line 1; parse error on line 2, column 2" + kQuote, "3:c|d"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvra::csv
