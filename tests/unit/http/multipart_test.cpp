/*
 * Checks the parsing of multipart form bodies, from the content type and its boundary to the
 * fields and files handed out. Bodies are put together from text pieces around one fixed boundary,
 * and the tests compare the parsed parts or expect a refusal. The last test goes through a request
 * whose body source records whether it was read, to show that the content type is checked before
 * the body is fetched.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::http {
namespace {

using namespace std::string_literals;

// Its boundary must agree with the delimiters written out in the helpers and cases below.
constexpr std::string_view kType = "multipart/form-data; boundary=XyZ";

// Builds one part without the closing delimiter, so callers can chain parts and must add "--XyZ--"
// themselves. The line break after the data belongs to the next delimiter and is not part of the
// data.
std::string part(std::string_view disposition, std::string_view data) {
    return "--XyZ\r\nContent-Disposition: " + std::string(disposition) + "\r\n\r\n" +
           std::string(data) + "\r\n";
}

TEST(Multipart, ExtractsFieldsAndTheFirstFilePart) {
    // Holds two lines that begin like a delimiter but go on with other characters, and must stay
    // data. The s suffix keeps the bytes after the NUL, where a conversion from a plain literal
    // would stop.
    const std::string pdf = "%PDF-1.4\r\n--XyZ-not-the-end\r\n--XyZX\0binary"s;
    // The file part's disposition is folded over two lines, and the text before the first
    // delimiter and after the last must be ignored.
    const std::string body =
        "preamble to skip\r\n" + part("form-data; name=\"note\"", "hello") +
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\";\r\n"
        "  filename=\"C:/Users/ann/scan.PDF\"\r\nContent-Type: application/pdf\r\n\r\n" +
        pdf + "\r\n" + part("form-data; name=\"file\"; filename=\"second.png\"", "PNG") +
        "--XyZ--\r\nepilogue";
    // Mixed case, a quoted boundary and a trailing semicolon are all accepted.
    auto form = parseMultipartForm("Multipart/Form-Data; boundary=\"XyZ\";", body);
    ASSERT_TRUE(form) << form.error().message;
    ASSERT_EQ(form->parts().size(), 3u);
    EXPECT_EQ(form->value("note"), "hello");
    const auto* file = form->file("file");
    ASSERT_NE(file, nullptr);
    // The directories are cut off but the letter case is kept.
    EXPECT_EQ(file->fileName, "scan.PDF");
    // The second part named "file" is kept in parts(), but the lookup returns the first.
    EXPECT_EQ(file->data, pdf);
    // A part with a file name is not offered as a plain value.
    EXPECT_EQ(form->value("file"), std::nullopt);

    auto moved = std::move(*form);  // parts point into the body the form owns
    EXPECT_EQ(moved.file("file")->data, pdf);
}

TEST(Multipart, FileNamesAndPartKinds) {
    struct Case {
        std::string_view disposition;
        std::string_view name;
        std::string_view fileName;  // empty: a plain field
    };
    // Only "/" separates directories, so "dir/sub/" gives "sub" while backslashes stay. An escaped
    // quote loses its backslash. The filename* form wins over filename and is percent-decoded:
    // %C3%A9 becomes the two bytes C3 A9. An empty file name makes the part a plain field.
    const Case cases[] = {
        {"form-data; name=file; filename=a.pdf", "file", "a.pdf"},
        {"form-data; name=\"file\"; filename=\"dir/sub/\"", "file", "sub"},
        {"form-data; name=\"file\"; filename=\"C:\\dir\\x\\\"y.pdf\"", "file", "C:\\dir\\x\"y.pdf"},
        {"form-data; name=\"file\"; filename=\"x.txt\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf",
         "file", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"form-data; name=\"file\"; filename=\"\"", "file", ""},
        {"FORM-DATA; NAME=\"file\"", "file", ""},
    };
    for (const auto& c : cases) {
        auto form = parseMultipartForm(kType, part(c.disposition, "data") + "--XyZ--");
        ASSERT_TRUE(form) << c.disposition << ": " << form.error().message;
        ASSERT_EQ(form->parts().size(), 1u) << c.disposition;
        EXPECT_EQ(form->parts()[0].name, c.name) << c.disposition;
        EXPECT_EQ(form->parts()[0].fileName, c.fileName) << c.disposition;
        EXPECT_EQ(form->parts()[0].data, "data") << c.disposition;
    }
}

TEST(Multipart, ToleratedShapes) {
    struct Case {
        std::string_view label;
        std::string body;
        std::vector<std::string_view> data;  // of the named parts, in order
    };
    // Dropped parts do not fail the form. In the fifth case the attachment, the nameless part, the
    // one with two names and the one without a disposition all vanish, leaving only "4".
    const Case cases[] = {
        {"bare LF line ends",
         "--XyZ\nContent-Disposition: form-data; name=\"a\"\n\nx\n--XyZ--\n",
         {"x"}},
        {"empty part and final delimiter without line end",
         part("form-data; name=\"a\"", "") + "--XyZ--",
         {""}},
        {"empty part with its delimiter right after the headers",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--XyZ--\r\n",
         {""}},
        {"blanks after delimiters",
         "--XyZ \t\r\nContent-Disposition: form-data; name=a\r\n\r\nx\r\n--XyZ-- \r\n",
         {"x"}},
        {"parts without a form-data name dropped",
         part("attachment; name=\"a\"", "1") + part("form-data", "2") +
             part("form-data; name=\"b\"; name=\"c\"", "3") + part("form-data; name=\"d\"", "4") +
             "--XyZ\r\nX-Other: 1\r\n\r\n5\r\n--XyZ--",
         {"4"}},
        {"first disposition counts",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\ncontent-disposition: attachment\r\n"
         "\r\nx\r\n--XyZ--",
         {"x"}},
        {"no parts at all", "--XyZ--\r\n", {}},
    };
    for (const auto& c : cases) {
        auto form = parseMultipartForm(kType, c.body);
        ASSERT_TRUE(form) << c.label << ": " << form.error().message;
        std::vector<std::string_view> data;
        for (const auto& p : form->parts())
            data.push_back(p.data);
        EXPECT_EQ(data, c.data) << c.label;
    }
}

std::string manyParts(std::size_t count) {
    std::string body;
    for (std::size_t i = 0; i < count; ++i)
        body += part("form-data; name=\"n\"", "v");
    return body + "--XyZ--";
}

// The single part has no disposition, so it would be dropped; the test needs only to know whether
// parsing succeeds.
std::string manyHeaders(std::size_t count) {
    std::string body = "--XyZ\r\n";
    for (std::size_t i = 0; i < count; ++i)
        body += "X-Filler: 1\r\n";
    return body + "\r\nv\r\n--XyZ--";
}

// Both limits are inclusive: exactly the maximum passes and one more fails. The closing delimiter
// does not count as a part.
TEST(Multipart, LimitsOnPartsAndHeaderLines) {
    EXPECT_TRUE(parseMultipartForm(kType, manyParts(kMaxMultipartParts)));
    EXPECT_FALSE(parseMultipartForm(kType, manyParts(kMaxMultipartParts + 1)));
    EXPECT_TRUE(parseMultipartForm(kType, manyHeaders(kMaxMultipartHeaders)));
    EXPECT_FALSE(parseMultipartForm(kType, manyHeaders(kMaxMultipartHeaders + 1)));
}

TEST(Multipart, RefusesHostileOrBrokenInput) {
    // Valid but unterminated: each case adds its own ending, so the fault under test is the only
    // one.
    const std::string good = part("form-data; name=\"file\"; filename=\"a.pdf\"", "%PDF-");
    struct Case {
        std::string_view label;
        std::string_view contentType;
        std::string body;
    };
    // The first six cases spoil the content type over a sound body; the others keep kType and
    // spoil the body.
    const Case cases[] = {
        {"not a form", "application/json", good + "--XyZ--"},
        {"mixed is not form-data", "multipart/mixed; boundary=XyZ", good + "--XyZ--"},
        {"no boundary", "multipart/form-data", good + "--XyZ--"},
        {"empty boundary", "multipart/form-data; boundary=\"\"", good + "--XyZ--"},
        {"conflicting boundaries", "multipart/form-data; boundary=XyZ; boundary=Abc",
         good + "--XyZ--"},
        {"broken parameter", "multipart/form-data; boundary", good + "--XyZ--"},
        {"empty body", kType, ""},
        {"only a preamble", kType, "hello\r\n"},
        {"no closing delimiter", kType, good},
        {"data never closed", kType, "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nabc"},
        {"delimiter not followed by a new part", kType, good + "--XyZ"},
        {"headers never end", kType, "--XyZ\r\nContent-Disposition: form-data; name=a\r\n"},
        {"header line without colon", kType, "--XyZ\r\nbroken\r\n\r\nx\r\n--XyZ--"},
        {"header name with a blank", kType, "--XyZ\r\nBad Name: x\r\n\r\nx\r\n--XyZ--"},
        {"headers start folded", kType, "--XyZ\r\n  folded: x\r\n\r\nx\r\n--XyZ--"},
        {"garbage delimiter line", kType, good + "--XyZ junk\r\n"},
        {"junk right after an empty part", kType,
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n--XyZ\rjunk\r\n--XyZ--"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseMultipartForm(c.contentType, c.body)) << c.label;
    }
}

// Serves a fixed body and notes whether it was asked for.
class FixedBody : public BodySource {
  public:
    explicit FixedBody(std::string body) : body_(std::move(body)) {}
    std::expected<std::string, BodyError> readAll(std::size_t limit) override {
        // Set before the size check, so a body refused as too large still counts as asked for.
        read = true;
        // A body of exactly the limit is allowed.
        if (body_.size() > limit)
            return std::unexpected(BodyError::TooLarge);
        return body_;
    }
    bool read = false;

  private:
    std::string body_;
};

TEST(Multipart, ReadsTheRequestBodyOnlyForAFormAndWithinTheLimit) {
    const std::string body =
        part("form-data; name=\"file\"; filename=\"a.gif\"", "GIF89a") + "--XyZ--\r\n";
    struct Case {
        std::string_view contentType;
        std::size_t limit;
        bool parsed;
        bool bodyRead;
    };
    // One byte below the body size fails only after reading. A wrong type or a missing boundary
    // fails without touching the source.
    const Case cases[] = {
        {kType, body.size(), true, true},
        {kType, body.size() - 1, false, true},
        {"text/plain", body.size(), false, false},
        {"multipart/form-data", body.size(), false, false},
    };
    for (const auto& c : cases) {
        FixedBody source(body);
        Request request;
        request.headers.set("Content-Type", std::string(c.contentType));
        // Set to the maximum so that the limit passed to readMultipartForm is the one that
        // decides.
        request.bodyLimit = SIZE_MAX;
        // The request holds a plain pointer, so the source is declared first and outlives the
        // call.
        request.bodySource = &source;
        auto form = readMultipartForm(request, c.limit);
        EXPECT_EQ(form.has_value(), c.parsed) << c.contentType << " " << c.limit;
        EXPECT_EQ(source.read, c.bodyRead) << c.contentType << " " << c.limit;
        if (form) {
            EXPECT_EQ(form->file("file")->data, "GIF89a");
        }
    }
}

}  // namespace
}  // namespace kelvra::http
