// Fuzz target for multipart/form-data parsing. The input's first line is the Content-Type, the
// rest the body. Checks that every part's data is a slice of the body the form owns, in order and
// without overlap, bounded by its header block and the next delimiter, that the form stays usable
// after a move, that file names keep no directory, and that the lookups find what the part list
// holds. The input is also sent as the data of a well-formed form, which must come back intact.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_seeds.h"
#include "http/multipart.h"

namespace {

using kelvra::fuzz::require;

// The parts as offsets into the body: within it, in body order, and not overlapping.
void checkSlices(const kelvra::http::MultipartForm& form, const char* base,
                 std::string_view original) {
    std::size_t previousEnd = 0;
    for (const auto& part : form.parts()) {
        require(part.data.data() >= base);
        const auto offset = static_cast<std::size_t>(part.data.data() - base);
        require(offset >= previousEnd && offset <= original.size() &&
                part.data.size() <= original.size() - offset);
        require(part.data == original.substr(offset, part.data.size()));
        // Data starts after the blank line closing the part's headers and runs up to the line
        // end before the next delimiter, or is empty with the delimiter right at its start.
        require(offset > 0 && original[offset - 1] == '\n');
        const auto after = original.substr(offset + part.data.size());
        require(after.starts_with("\r\n--") || after.starts_with("\n--") ||
                (part.data.empty() && after.starts_with("--")));
        previousEnd = offset + part.data.size();
    }
}

void checkParts(const kelvra::http::MultipartForm& form) {
    require(form.parts().size() <= kelvra::http::kMaxMultipartParts);
    for (const auto& part : form.parts()) {
        require(!part.name.empty());
        require(part.fileName == "/" || part.fileName.find('/') == std::string::npos);
        if (part.isFile()) {
            const auto* file = form.file(part.name);
            require(file != nullptr && file->isFile() && file->name == part.name);
        } else {
            require(form.value(part.name).has_value());
        }
    }
}

// A boundary whose delimiter occurs nowhere in `text`.
std::string freshBoundary(std::string_view text) {
    for (std::size_t n = 0;; ++n) {
        std::string boundary = "kelvra" + std::to_string(n);
        if (text.find("--" + boundary) == std::string_view::npos)
            return boundary;
    }
}

struct SentPart {
    std::string fileName;
    std::string_view data;
};

// The text as the data of form parts ('#' separates them), every second one sent as a file and
// the line ending chosen by the first byte, so a known form meets the parser.
std::vector<SentPart> partsToSend(std::string_view text) {
    std::vector<SentPart> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find('#', start);
        const auto data = text.substr(start, end - start);
        parts.push_back(
            {parts.size() % 2 == 1 ? "dir/f" + std::to_string(parts.size()) : "", data});
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

void checkBuiltForm(std::string_view text) {
    const std::string boundary = freshBoundary(text);
    const bool bareLineFeeds = !text.empty() && static_cast<unsigned char>(text[0]) % 2 == 1;
    const std::string nl = bareLineFeeds ? "\n" : "\r\n";
    const auto sent = partsToSend(text);
    std::string body = "preamble" + nl;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        body += "--" + boundary + nl + "Content-Disposition: form-data; name=\"p" +
                std::to_string(i) + "\"";
        if (!sent[i].fileName.empty())
            body += "; filename=\"" + sent[i].fileName + "\"";
        body += nl + nl;
        body += sent[i].data;
        body += nl;
    }
    body += "--" + boundary + "--" + nl;

    const auto form = kelvra::http::parseMultipartForm("multipart/form-data; boundary=" + boundary,
                                                       std::move(body));
    require(form.has_value() == (sent.size() <= kelvra::http::kMaxMultipartParts));
    if (!form)
        return;
    require(form->parts().size() == sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& part = form->parts()[i];
        require(part.name == "p" + std::to_string(i) && part.data == sent[i].data);
        require(part.fileName == (sent[i].fileName.empty() ? "" : sent[i].fileName.substr(4)));
    }
}

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    const std::string type = "multipart/form-data; boundary=XyZ\n";
    return {
        {type +
             "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nRent\r\n"
             "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\a\\r.pdf\"\r\n"
             "Content-Type: application/pdf\r\n\r\n%PDF-1.4\r\n--XyZ-\r\n--XyZ--\r\n",
         "multipart/form-data; boundary=\"a b\"\n--a b\nContent-Disposition: form-data;\n"
         " name=file; filename*=utf-8''%2e%2e%2fr%C3%A9.csv\n\nx,y\n--a b--",
         "Multipart/Form-Data;boundary=q; charset=utf-8\n--q\r\nX:\r\n\r\n\r\n--q  \r\n"
         "content-disposition: attachment; name=a\r\n\r\n--q--"},
        {"--XyZ", "--XyZ--", "\r\n--XyZ\r\n", "Content-Disposition: form-data; name=", "filename=",
         "filename*=utf-8''", "boundary=", "\"a b\"", "; ", " \t", "#"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkBuiltForm(input);

    const auto newline = std::min(input.find('\n'), input.size());
    const std::string_view contentType = input.substr(0, newline);
    const std::string_view original = input.substr(std::min(newline + 1, input.size()));

    // A heap buffer moves with the string, so the form's body sits where `body` was.
    std::string body;
    body.reserve(std::max<std::size_t>(original.size(), 64));
    body.assign(original);
    const char* base = body.data();

    auto form = kelvra::http::parseMultipartForm(contentType, std::move(body));
    if (!form) {
        require(!form.error().message.empty());
        return 0;
    }
    checkSlices(*form, base, original);
    checkParts(*form);
    const kelvra::http::MultipartForm moved = std::move(*form);
    checkSlices(moved, base, original);
    return 0;
}
