// The client compiled into the server must be the client build, byte for byte: every file of
// dist/ (binary icons included) and nothing else, sorted by path, with a script hash that fits
// the index page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "http/client_files.h"
#include "http/client_script_hash.h"

namespace {

namespace fs = std::filesystem;
using PathAndData = std::pair<std::string, std::string>;

std::vector<PathAndData> builtFiles() {
    const fs::path root = KELVRA_DIST_DIR;
    std::vector<PathAndData> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(entry.path().lexically_relative(root).generic_string(),
                               std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    std::ranges::sort(files);
    return files;
}

TEST(ClientFiles, EmbedEveryBuiltFileByteForByteInPathOrder) {
    std::vector<PathAndData> embedded;
    for (const auto& file : kelvra::http::clientFiles()) {
        embedded.emplace_back(std::string(file.path), std::string(file.data));
    }
    const auto built = builtFiles();
    ASSERT_EQ(embedded.size(), built.size());
    for (size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(embedded[i].first, built[i].first);
        EXPECT_TRUE(embedded[i].second == built[i].second) << built[i].first << " differs";
    }
    EXPECT_TRUE(std::ranges::is_sorted(embedded));
    EXPECT_NE(std::ranges::find(embedded, "index.html", &PathAndData::first), embedded.end());
}

// The page loads its code from assets/ only, so the policy's hash is that of the empty script;
// an inline script added to the page must come with its own hash.
TEST(ClientFiles, ScriptHashIsThatOfTheEmptyInlineScript) {
    const auto files = kelvra::http::clientFiles();
    const auto index = std::ranges::find(files, "index.html", &kelvra::http::ClientFile::path);
    ASSERT_NE(index, files.end());
    const std::string page(index->data);
    static const std::regex scriptTag(R"(<script\b[^>]*>)", std::regex::icase);
    static const std::regex srcAttribute(R"(\ssrc\s*=)", std::regex::icase);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), scriptTag);
         it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(std::regex_search(it->str(), srcAttribute)) << "inline script: " << it->str();
    }
    // Standard base64 of the SHA-256 digest of "".
    EXPECT_EQ(kelvra::http::clientScriptHash(), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

}  // namespace
