/*
 * Turns a form body held in memory into a list of named parts. readMultipartForm checks the
 * Content-Type and reads the body, and parseMultipartForm gives the body its final place before
 * parseParts walks it, because the parts are views into it. For each delimiter line the walk reads
 * the part's headers, measures its data and takes its names from Content-Disposition, which goes
 * through the same parser as Content-Type. One read position and one header budget run through the
 * whole walk, so the steps for a part must keep their order.
 */
#include "http/multipart.h"

#include <algorithm>
#include <utility>

#include "http/url.h"

namespace kelvra::http {

namespace {

// These characters end a token, and they are also the ones a backslash can escape inside a quoted
// string.
constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";

bool isTokenChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    // Space, control characters and DEL fall outside the range, and so does every byte from 0x80
    // up, thanks to the unsigned cast.
    return b > 0x20 && b < 0x7F && kSpecials.find(c) == std::string_view::npos;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimLeft(std::string_view v) {
    while (!v.empty() && isSpace(v.front()))
        v.remove_prefix(1);
    return v;
}

std::string_view trim(std::string_view v) {
    v = trimLeft(v);
    while (!v.empty() && isSpace(v.back()))
        v.remove_suffix(1);
    return v;
}

std::string toLower(std::string_view v) {
    std::string out(v);
    // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 text pass through
    // untouched.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && toLower(a) == toLower(b);
}

// Cuts the longest run of token characters off the front of `v`. When there is none the result is
// empty and `v` stays where it was, which callers test for.
std::string_view consumeToken(std::string_view& v) {
    const auto n =
        static_cast<std::size_t>(std::find_if_not(v.begin(), v.end(), isTokenChar) - v.begin());
    const auto token = v.substr(0, n);
    v.remove_prefix(n);
    return token;
}

// A token or a quoted string. A backslash escapes only a special character, because browsers
// send Windows paths ("C:\dir\a.pdf") with their backslashes unescaped.
std::optional<std::string> consumeValue(std::string_view& v) {
    if (!v.starts_with('"')) {
        const auto token = consumeToken(v);
        if (token.empty())
            return std::nullopt;
        return std::string(token);
    }
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const char c = v[i];
        // The closing quote is consumed too, leaving `v` at whatever follows the value.
        if (c == '"') {
            v.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < v.size() && kSpecials.find(v[i + 1]) != std::string_view::npos) {
            out.push_back(v[++i]);
            continue;
        }
        if (c == '\r' || c == '\n')
            return std::nullopt;
        out.push_back(c);
    }
    // The closing quote never came. `v` has not moved, so the caller sees the text as it was.
    return std::nullopt;
}

using Param = std::pair<std::string, std::string>;

// "; key=value", advancing `v` only on success.
std::optional<Param> consumeParam(std::string_view& v) {
    auto rest = trimLeft(v);
    if (!rest.starts_with(';'))
        return std::nullopt;
    rest = trimLeft(rest.substr(1));
    // Lower-casing here lets later lookups and the duplicate check compare keys exactly.
    auto key = toLower(consumeToken(rest));
    if (key.empty())
        return std::nullopt;
    rest = trimLeft(rest);
    if (!rest.starts_with('='))
        return std::nullopt;
    rest = trimLeft(rest.substr(1));
    auto value = consumeValue(rest);
    if (!value)
        return std::nullopt;
    v = rest;
    return Param{std::move(key), std::move(*value)};
}

// charset'language'percent-encoded text, for the charsets that are plain bytes to us.
std::optional<std::string> decodeExtendedValue(std::string_view v) {
    const auto first = v.find('\'');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = v.find('\'', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto charset = toLower(v.substr(0, first));
    if (charset != "utf-8" && charset != "us-ascii")
        return std::nullopt;
    // For utf-8'en'a%20b the charset is utf-8, the language en is skipped and a%20b is what gets
    // decoded.
    return percentDecode(v.substr(second + 1), false);
}

// A bare token such as form-data passes, since Content-Disposition values come through here too.
// Otherwise exactly two tokens around one slash are needed: "a/b" passes, "a/" and "a/b/c" do not.
bool isMediaTypeName(std::string_view v) {
    if (consumeToken(v).empty())
        return false;
    if (v.empty())
        return true;
    if (!v.starts_with('/'))
        return false;
    v.remove_prefix(1);
    return !consumeToken(v).empty() && v.empty();
}

struct MediaType {
    std::string name;  // lower-cased
    std::vector<Param> params;

    // `key` must be lower-case, as the stored keys are. The pointer leads into `params` and holds
    // only while that list is unchanged.
    const std::string* param(std::string_view key) const {
        for (const auto& [k, v] : params) {
            if (k == key)
                return &v;
        }
        return nullptr;
    }
};

// Repeating a parameter with the same value is harmless and adds nothing, while a=1 followed by
// a=2 is an error, because neither value could be preferred.
Status addParam(std::vector<Param>& params, Param param) {
    const auto same = std::find_if(params.begin(), params.end(),
                                   [&](const Param& p) { return p.first == param.first; });
    if (same == params.end()) {
        params.push_back(std::move(param));
        return {};
    }
    if (same->second != param.second)
        return fail("mime: duplicate parameter name");
    return {};
}

// A single "key*" parameter (RFC 2231) replaces the plain "key"; continued ones are ignored.
void applyExtendedParams(MediaType& type, const std::vector<Param>& extended) {
    for (const auto& [key, value] : extended) {
        // The first star must be the last character. In "filename*" it is at index 8 of 9
        // characters, so the key qualifies; "filename*0" and "filename*0*" have it at 8 as well
        // but are longer, and are skipped.
        if (key.find('*') != key.size() - 1)
            continue;
        auto decoded = decodeExtendedValue(value);
        if (!decoded)
            continue;
        Param plain{key.substr(0, key.size() - 1), std::move(*decoded)};
        // Erasing the plain parameter first makes the decoded one win whichever of them was sent
        // first. When decoding fails, the plain value has already been left in place above.
        std::erase_if(type.params, [&](const Param& p) { return p.first == plain.first; });
        type.params.push_back(std::move(plain));
    }
}

Result<MediaType> parseMediaType(std::string_view text) {
    // Without a semicolon find() returns npos, so `base` is the whole text and the parameter loop
    // below has nothing to read.
    const auto base = text.substr(0, text.find(';'));
    MediaType type{toLower(trim(base)), {}};
    if (!isMediaTypeName(type.name))
        return fail("mime: invalid media type");
    std::vector<Param> extended;
    for (auto rest = trimLeft(text.substr(base.size())); !rest.empty(); rest = trimLeft(rest)) {
        auto param = consumeParam(rest);
        if (!param) {
            // A failed consumeParam leaves `rest` unmoved, so a lone trailing semicolon, as in
            // "form-data; name=x;", can be recognised here and accepted.
            if (trim(rest) == ";")
                break;
            return fail("mime: invalid media parameter");
        }
        // The target list is chosen before the move below empties `param`. Starred keys wait in a
        // list of their own until all parameters are known.
        auto& target = param->first.find('*') != std::string::npos ? extended : type.params;
        if (auto added = addParam(target, std::move(*param)); !added) {
            return std::unexpected(added.error());
        }
    }
    applyExtendedParams(type, extended);
    return type;
}

Result<std::string> formBoundary(std::string_view contentType) {
    // An unreadable Content-Type and one naming another type give the same error.
    auto type = parseMediaType(contentType);
    if (!type || type->name != "multipart/form-data") {
        return fail("request Content-Type isn't multipart/form-data");
    }
    const auto* boundary = type->param("boundary");
    if (boundary == nullptr)
        return fail("no multipart boundary param in Content-Type");
    if (boundary->empty())
        return fail("multipart: boundary is empty");
    return *boundary;
}

// The last element of a slash-separated path, as a receiver must reduce a sent file name.
std::string baseName(std::string_view path) {
    // Trailing slashes go first, so "a/b/" gives "b" rather than an empty name; a path made only
    // of slashes gives "/".
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty())
        return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view skipBlanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    return v;
}

// Delimiters as they appear in a body. The line ending is CR LF unless the first delimiter line
// ends in a bare LF, which some clients send.
class Delimiters {
  public:
    explicit Delimiters(std::string_view boundary)
        : dash_("--" + std::string(boundary)), dashDash_(dash_ + "--"), nlDash_("\r\n" + dash_) {}

    const std::string& dash() const { return dash_; }
    const std::string& nlDash() const { return nlDash_; }
    // The line ending is whatever precedes the dashes in nlDash_: two characters for CR LF, one
    // after the switch to LF. The view points into nlDash_, so it must not be kept across a call
    // to isPartStart.
    std::string_view nl() const {
        return std::string_view(nlDash_).substr(0, nlDash_.size() - dash_.size());
    }

    // "--boundary" LWSP nl. On the first one a bare LF switches the line ending.
    bool isPartStart(std::string_view line, bool first) {
        if (!line.starts_with(dash_))
            return false;
        const auto rest = skipBlanks(line.substr(dash_.size()));
        // The switch comes before the comparison so that this very line already matches. The new
        // ending then applies to the rest of the body.
        if (first && rest == "\n")
            nlDash_ = "\n" + dash_;
        return rest == nl();
    }

    // "--boundary--" LWSP, then nl or the end of the body.
    bool isFinal(std::string_view line) const {
        if (!line.starts_with(dashDash_))
            return false;
        const auto rest = skipBlanks(line.substr(dashDash_.size()));
        return rest.empty() || rest == nl();
    }

  private:
    // dash_ must stay declared first: members are initialised in declaration order, and the other
    // two are built from it.
    std::string dash_;
    std::string dashDash_;
    std::string nlDash_;
};

// Whether a delimiter prefix found at the start of `text` really ends a part: it must be
// followed by the end of the body, white space or "--".
bool endsPart(std::string_view text, std::size_t prefixLength) {
    if (text.size() == prefixLength)
        return true;
    // With the boundary "ab", data containing a line "--abc" goes on, because c follows the
    // prefix, whereas "--ab--" ends the part.
    const char c = text[prefixLength];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        return true;
    return c == '-' && text.size() > prefixLength + 1 && text[prefixLength + 1] == '-';
}

// Length of the part data at the start of `text`; nullopt when no delimiter closes it.
std::optional<std::size_t> partDataLength(std::string_view text, const Delimiters& delimiters) {
    // An empty part can have its delimiter right after the blank line of its headers. That line's
    // ending is already consumed, so the search below would miss the delimiter.
    if (text.starts_with(delimiters.dash()) && endsPart(text, delimiters.dash().size()))
        return 0;
    const std::string_view nlDash = delimiters.nlDash();
    for (std::size_t from = 0;;) {
        const auto at = text.find(nlDash, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        // The length stops before the line ending, which belongs to the delimiter and not to the
        // data.
        if (endsPart(text.substr(at), nlDash.size()))
            return at;
        from = at + nlDash.size();
    }
}

// `key` is a view into the parsed line and must be used before that line's buffer changes; `value`
// is a copy.
struct HeaderLine {
    std::string_view key;
    std::string value;
};

Result<HeaderLine> parseHeaderLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return fail("multipart: malformed MIME header line");
    const auto key = line.substr(0, colon);
    // A space is not a token character, so "Name : x" is refused for the blank before its colon.
    if (key.empty() || !std::all_of(key.begin(), key.end(), isTokenChar)) {
        return fail("multipart: malformed MIME header line");
    }
    return HeaderLine{key, std::string(trim(line.substr(colon + 1)))};
}

// Reads a part's header block from `body` at `pos` up to and past its blank line, and returns
// the first Content-Disposition value (empty when there is none). Folded lines are joined.
class HeaderBlockReader {
  public:
    // `pos` and `budget` are the caller's own variables: reading a block moves the caller past it
    // and uses up the allowance shared by all parts.
    HeaderBlockReader(std::string_view body, std::size_t& pos, std::size_t& budget)
        : body_(body), pos_(pos), budget_(budget) {}

    // A header is held in `pending` until the following line shows that it is complete, so each
    // one is taken a line late.
    Result<std::string> contentDisposition() {
        std::string pending;
        for (bool first = true;; first = false) {
            const auto end = body_.find('\n', pos_);
            if (end == std::string_view::npos)
                return fail("multipart: unexpected EOF in headers");
            auto line = body_.substr(pos_, end - pos_);
            pos_ = end + 1;
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                // A continuation needs a header before it to continue.
                if (first)
                    return fail("multipart: malformed MIME header initial line");
                pending.append(" ").append(trim(line));
                continue;
            }
            // On the first line nothing is pending yet. A block that opens with its blank line
            // therefore returns an empty value without touching the budget.
            if (!first) {
                if (auto taken = take(pending); !taken)
                    return std::unexpected(taken.error());
            }
            if (line.empty())
                return std::move(disposition_);
            pending.assign(trim(line));
        }
    }

  private:
    Status take(std::string_view line) {
        // The budget counts joined headers, so a folded one costs 1 however many lines it spans.
        // With 10000 to spend, the 10001st header of the form fails.
        if (budget_ == 0)
            return fail("multipart: message too large");
        --budget_;
        auto header = parseHeaderLine(line);
        if (!header)
            return std::unexpected(header.error());
        // A flag marks the first Content-Disposition, because its value may be empty and would
        // then look as if none had been seen.
        if (!sawDisposition_ && equalsIgnoreCase(header->key, "Content-Disposition")) {
            sawDisposition_ = true;
            disposition_ = std::move(header->value);
        }
        return {};
    }

    std::string_view body_;
    std::size_t& pos_;
    std::size_t& budget_;
    bool sawDisposition_ = false;
    std::string disposition_;
};

// Name and file name of a part; a part that is not form-data or has a broken disposition gets
// no name and is dropped by the caller.
MultipartPart describePart(std::string_view disposition) {
    // For form-data; name="a"; filename="x/y.txt" the result is the name a and the file name
    // y.txt.
    auto type = parseMediaType(disposition);
    if (!type || type->name != "form-data")
        return {};
    MultipartPart part;
    if (const auto* name = type->param("name"))
        part.name = *name;
    // An empty file name leaves the part a plain field, since isFile() goes by fileName alone.
    if (const auto* file = type->param("filename"); file != nullptr && !file->empty()) {
        part.fileName = baseName(*file);
    }
    return part;
}

Result<std::vector<MultipartPart>> parseParts(std::string_view body, std::string_view boundary) {
    Delimiters delimiters(boundary);
    std::vector<MultipartPart> parts;
    std::size_t pos = 0;
    std::size_t partsRead = 0;
    std::size_t headerBudget = kMaxMultipartHeaders;
    for (;;) {
        const auto end = body.find('\n', pos);
        // The line keeps its "\n", which the delimiter checks compare. `pos` never passes the end
        // of the body, so substr cannot throw.
        const auto line = body.substr(pos, end == std::string_view::npos ? end : end + 1 - pos);
        pos += line.size();
        // Text without a line end must be the last line, and only the closing delimiter may stand
        // there. An empty body fails here too.
        if (end == std::string_view::npos) {
            if (delimiters.isFinal(line))
                return parts;
            return fail("multipart: missing closing delimiter");
        }
        // Passing true only before the first part is counted stops later parts from changing the
        // line ending.
        if (delimiters.isPartStart(line, partsRead == 0)) {
            // Parts dropped for having no name count as well, so the limit bounds the work and not
            // just the result.
            if (++partsRead > kMaxMultipartParts)
                return fail("multipart: message too large");
            auto disposition = HeaderBlockReader(body, pos, headerBudget).contentDisposition();
            if (!disposition)
                return std::unexpected(disposition.error());
            const auto length = partDataLength(body.substr(pos), delimiters);
            if (!length)
                return fail("multipart: missing closing delimiter");
            auto part = describePart(*disposition);
            part.data = body.substr(pos, *length);
            // `pos` now stands at the line ending before the next delimiter. The next round reads
            // it as a line of its own, which the check at the end of the loop lets through.
            pos += *length;
            if (!part.name.empty())
                parts.push_back(std::move(part));
            continue;
        }
        // Whatever follows the closing delimiter is ignored.
        if (delimiters.isFinal(line))
            return parts;
        // Before the first part: preamble. After a part: the line end that opens its delimiter.
        if (partsRead > 0 && line != delimiters.nl())
            return fail("multipart: unexpected line after a part");
    }
}

}  // namespace

const MultipartPart* MultipartForm::file(std::string_view name) const {
    const auto found = std::find_if(parts_.begin(), parts_.end(), [&](const MultipartPart& p) {
        return p.isFile() && p.name == name;
    });
    return found == parts_.end() ? nullptr : &*found;
}

std::optional<std::string_view> MultipartForm::value(std::string_view name) const {
    // Parts with a file name are passed over, so a file and a plain field can share a name and
    // each be found by its own method.
    for (const auto& part : parts_) {
        if (!part.isFile() && part.name == name)
            return part.data;
    }
    return std::nullopt;
}

Result<MultipartForm> parseMultipartForm(std::string_view contentType, std::string body) {
    auto boundary = formBoundary(contentType);
    if (!boundary)
        return std::unexpected(boundary.error());
    MultipartForm form;
    // The body lives on the heap so that moving the form moves only a pointer. A std::string
    // member could carry short text inside itself, and a move would then leave the parts' views
    // dangling.
    form.body_ = std::make_unique<const std::string>(std::move(body));
    auto parts = parseParts(*form.body_, *boundary);
    if (!parts)
        return std::unexpected(parts.error());
    form.parts_ = std::move(*parts);
    return form;
}

Result<MultipartForm> readMultipartForm(Request& request, std::size_t limit) {
    const auto contentType = request.headers.get("Content-Type").value_or("");
    // The boundary found here serves only as a check; parseMultipartForm extracts it again from
    // the same header.
    if (auto boundary = formBoundary(contentType); !boundary) {
        return std::unexpected(boundary.error());
    }
    auto body = request.readBody(limit);
    if (!body) {
        return fail(body.error() == BodyError::TooLarge ? "http: request body too large"
                                                        : "multipart: reading the body failed");
    }
    return parseMultipartForm(contentType, std::move(*body));
}

}  // namespace kelvra::http
