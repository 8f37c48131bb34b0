#include "handlers/receipt_files.h"

#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

#include "util/log.h"

namespace kelvra::handlers {

namespace {

// Compiled during static initialisation, before anything is served. The whole-name match leaves
// no room for separators, dots of a parent reference, upper case or a trailing line break.
const std::regex kReceiptFilenameRe(
    R"(^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.(pdf|jpg|jpeg|png|webp|gif)$)");

}  // namespace

bool isValidReceiptFilename(std::string_view name) {
    return std::regex_match(name.begin(), name.end(), kReceiptFilenameRe);
}

void safeRemoveReceipt(std::string_view receiptsDir, std::string_view name) {
    if (name.empty() || !isValidReceiptFilename(name))
        return;
    const std::filesystem::path path = std::filesystem::path(receiptsDir) / name;
    std::error_code ec;
    // remove() reports a file that is already gone as false without an error.
    std::filesystem::remove(path, ec);
    if (ec)
        log::line("safeRemoveReceipt: remove " + path.string() + ": " + ec.message());
}

}  // namespace kelvra::handlers
