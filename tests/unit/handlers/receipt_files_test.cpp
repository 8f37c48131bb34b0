// Receipt names and the guarded removal: nothing outside the receipts directory is ever touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "handlers/receipt_files.h"

namespace kelvra::handlers {
namespace {

namespace fs = std::filesystem;

// Lower-case hex in groups of 8-4-4-4-12. The bad names below are made by changing one thing about
// this stem, so it must stay valid itself, or their rejection would prove nothing.
constexpr std::string_view kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(ReceiptFilename, OnlyTheCanonicalFormPasses) {
    const std::string uuid(kUuid);
    // The malformed stems each miss by one detail: substr(1) leaves seven digits in the first
    // group, and the "g" is no hex digit. The NUL goes in through std::string(1, '\0') because a
    // plain "\0" literal would insert nothing.
    const std::pair<std::string, bool> cases[] = {
        {uuid + ".pdf", true},
        {uuid + ".jpg", true},
        {uuid + ".jpeg", true},
        {uuid + ".png", true},
        {uuid + ".webp", true},
        {uuid + ".gif", true},
        {uuid + ".JPG", false},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E.pdf", false},
        {uuid + ".txt", false},
        {uuid + ".pdf\n", false},
        {uuid + ".pdf.pdf", false},
        {uuid, false},
        {"../" + uuid + ".pdf", false},
        {"/tmp/" + uuid + ".pdf", false},
        {"x/" + uuid + ".pdf", false},
        {uuid.substr(1) + ".pdf", false},
        {"0f8fad5bd9cb469fa16570867728950e.pdf", false},
        {"0f8fad5g-d9cb-469f-a165-70867728950e.pdf", false},
        {std::string(uuid + ".pdf").insert(8, std::string(1, '\0')), false},
        {"", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isValidReceiptFilename(name), valid) << name;
}

class SafeRemoveReceipt : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs in parallel from sharing a directory.
        root = fs::temp_directory_path() /
               ("kelvra-receipts-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // One level below root, so that a test can place files outside the receipts directory and
        // still have them cleaned up.
        receipts = root / "receipts";
        fs::create_directories(receipts);
    }
    void TearDown() override { fs::remove_all(root); }

    // The temporary stream closes at the end of its statement, so the file exists on return. The
    // parent directory must exist already, as ofstream creates none.
    static fs::path touch(const fs::path& path) {
        std::ofstream(path) << "x";
        return path;
    }

    // Runs the removal and returns what it logged.
    std::string remove(const std::string& name) {
        ::testing::internal::CaptureStderr();
        safeRemoveReceipt(receipts.string(), name);
        return ::testing::internal::GetCapturedStderr();
    }

    fs::path root;
    fs::path receipts;
};

TEST_F(SafeRemoveReceipt, RemovesAReceiptInTheDirectory) {
    const std::string name = std::string(kUuid) + ".pdf";
    const fs::path file = touch(receipts / name);
    // Same stem with another extension: the removal must go by the full name.
    const fs::path neighbour = touch(receipts / (std::string(kUuid) + ".png"));
    EXPECT_EQ(remove(name), "");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(neighbour));
    // Gone already: silent.
    EXPECT_EQ(remove(name), "");
}

TEST_F(SafeRemoveReceipt, NeverTouchesAnythingButReceiptNames) {
    const std::string uuid(kUuid);
    // Both the "../" name and the absolute name lead to this existing file. Appending an absolute
    // path with fs::path's operator/ drops the left side, so joining alone would not keep the
    // removal inside.
    const fs::path outside = touch(root / (uuid + ".pdf"));
    const fs::path upper = touch(receipts / (uuid + ".PDF"));
    const fs::path withNewline = touch(receipts / (uuid + ".pdf\n"));
    // The name tried is this one plus a line break, which is not on disk. Code that trimmed the
    // name or matched only up to the line break would delete this file.
    const fs::path besideReceipt = touch(receipts / (uuid + ".gif"));
    const fs::path other = touch(receipts / "notes.txt");
    const std::string names[] = {
        "../" + uuid + ".pdf",  // the parent directory
        outside.string(),       // an absolute path
        uuid + ".PDF",          // upper case
        uuid + ".pdf\n",        // a trailing line break
        uuid + ".gif\n",        // ... next to a real receipt
        "notes.txt",           "", "..",
    };
    for (const std::string& name : names)
        EXPECT_EQ(remove(name), "") << name;
    for (const fs::path& kept : {outside, upper, withNewline, besideReceipt, other})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    // The names "" and ".." would resolve to the receipts directory and its parent.
    EXPECT_TRUE(fs::exists(receipts));
}

TEST_F(SafeRemoveReceipt, LogsAFailureOtherThanAMissingFile) {
    // A non-empty directory under a receipt name cannot be removed.
    const std::string name = std::string(kUuid) + ".jpeg";
    fs::create_directory(receipts / name);
    // This file makes the directory non-empty, and its survival shows that the removal is not
    // recursive.
    touch(receipts / name / "inside");
    const std::string logged = remove(name);
    EXPECT_NE(logged.find("safeRemoveReceipt: "), std::string::npos) << logged;
    EXPECT_TRUE(fs::exists(receipts / name / "inside"));
}

}  // namespace
}  // namespace kelvra::handlers
