// Build-time generator: turns the built client folder into a C++ source that defines
// kelvra::http::clientFiles() and kelvra::http::clientScriptHash(), so the server serves the
// client from memory. Usage: embed_files <client-dir> <output.cpp>
//
// File contents become string literals with octal escapes, which the compiler reads far faster
// than byte-array initialisers. The output is written to a temporary file and renamed, so an
// interrupted run never leaves a half-written source that the build would take as up to date.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/error.h"

namespace {

namespace fs = std::filesystem;
using kelvra::Result;
using kelvra::Status;

struct File {
    std::string path;  // relative, with "/" separators
    std::string data;
};

Result<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return kelvra::fail("cannot open " + path.string());
    }
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return kelvra::fail("cannot read " + path.string());
    }
    return data;
}

Result<std::vector<File>> collectFiles(const fs::path& root) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, error);
    if (error) {
        return kelvra::fail("cannot list " + root.string() + ": " + error.message());
    }
    std::vector<File> files;
    for (const auto& entry : it) {
        if (!entry.is_regular_file()) {
            continue;
        }
        auto data = readFile(entry.path());
        if (!data) {
            return std::unexpected(data.error());
        }
        files.push_back({entry.path().lexically_relative(root).generic_string(), *data});
    }
    std::ranges::sort(files, {}, &File::path);
    return files;
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return out;
}

// The body of the page's one inline script ("" when it has none). A script element with a src
// attribute is external and does not count. Several inline scripts are refused because the
// policy carries a single hash.
Result<std::string> inlineScript(std::string_view page) {
    static const std::regex srcAttribute(R"(\ssrc\s*=)", std::regex::icase);
    const std::string lower = lowercase(page);
    std::vector<std::string> scripts;
    for (size_t at = lower.find("<script"); at != std::string::npos;
         at = lower.find("<script", at + 1)) {
        const size_t tagEnd = lower.find('>', at);
        const size_t close = lower.find("</script", tagEnd);
        if (tagEnd == std::string::npos || close == std::string::npos) {
            return kelvra::fail("index.html has an unterminated script element");
        }
        const std::string tag = lower.substr(at, tagEnd - at);
        if (!std::regex_search(tag, srcAttribute)) {
            scripts.emplace_back(page.substr(tagEnd + 1, close - tagEnd - 1));
        }
    }
    if (scripts.size() > 1) {
        return kelvra::fail("index.html has more than one inline script; only one can be hashed");
    }
    return scripts.empty() ? std::string() : scripts.front();
}

// Standard base64 (with padding) of the SHA-256 digest of `text`.
Result<std::string> sha256Base64(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &digestSize, EVP_sha256(), nullptr) !=
        1) {
        return kelvra::fail("SHA-256 failed");
    }
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digestSize));
    return std::string(reinterpret_cast<const char*>(encoded.data()), length);
}

// `bytes` as one or more adjacent string literals, continued on new lines indented by four
// blanks. Octal escapes always have three digits, so a following digit can never extend them;
// "?" is escaped to rule out trigraphs.
std::string literal(std::string_view bytes) {
    constexpr size_t kLineWidth = 100;
    std::string out = "\"";
    size_t lineLength = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7e || byte == '?') {
            std::array<char, 5> escape{};
            std::snprintf(escape.data(), escape.size(), "\\%03o", byte);
            out += escape.data();
        } else {
            out += c;
        }
        if (++lineLength >= kLineWidth || byte == '\n') {
            out += "\"\n    \"";
            lineLength = 0;
        }
    }
    out += '"';
    return out;
}

std::string generateSource(const std::vector<File>& files, std::string_view scriptHash) {
    std::string out =
        "// Generated at build time from the built client by tools/embed_files. Do not edit.\n"
        "#include \"http/client_files.h\"\n"
        "#include \"http/client_script_hash.h\"\n\n"
        "namespace kelvra::http {\nnamespace {\n\n";
    for (size_t i = 0; i < files.size(); ++i) {
        out += "constexpr char kFile" + std::to_string(i) + "[] =\n    " + literal(files[i].data) +
               ";\n\n";
    }
    out += "constexpr ClientFile kFiles[] = {\n";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = "kFile" + std::to_string(i);
        out += "    {" + literal(files[i].path) + ", {" + name + ", sizeof(" + name + ") - 1}},\n";
    }
    out += "};\n\n}  // namespace\n\n";
    out += "std::span<const ClientFile> clientFiles() { return kFiles; }\n\n";
    out +=
        "std::string_view clientScriptHash() { return \"" + std::string(scriptHash) + "\"; }\n\n";
    out += "}  // namespace kelvra::http\n";
    return out;
}

Status writeAtomically(const fs::path& target, std::string_view content) {
    const fs::path temporary = target.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush()) {
            return kelvra::fail("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        return kelvra::fail("cannot rename to " + target.string() + ": " + error.message());
    }
    return {};
}

Status run(const fs::path& clientDir, const fs::path& output) {
    auto files = collectFiles(clientDir);
    if (!files) {
        return std::unexpected(files.error());
    }
    const auto index = std::ranges::find(*files, "index.html", &File::path);
    if (index == files->end()) {
        return kelvra::fail("no index.html in " + clientDir.string());
    }
    auto script = inlineScript(index->data);
    if (!script) {
        return std::unexpected(script.error());
    }
    auto hash = sha256Base64(*script);
    if (!hash) {
        return std::unexpected(hash.error());
    }
    return writeAtomically(output, generateSource(*files, *hash));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <client-dir> <output.cpp>\n", argv[0]);
        return 2;
    }
    if (auto status = run(argv[1], argv[2]); !status) {
        std::fprintf(stderr, "embed_files: %s\n", status.error().message.c_str());
        return 1;
    }
    return 0;
}
