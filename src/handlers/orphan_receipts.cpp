#include "handlers/orphan_receipts.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "db/completions.h"
#include "handlers/receipt_files.h"
#include "util/log.h"

namespace kelvra::handlers {

namespace {

namespace fs = std::filesystem;

// Receipt-form names of regular files last modified before `cutoff`.
std::vector<std::string> oldReceiptFiles(const std::string& receiptsDir, fs::file_time_type cutoff,
                                         std::error_code& ec) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(receiptsDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        const std::string name = it->path().filename().string();
        if (!isValidReceiptFilename(name) || !it->is_regular_file(entryError))
            continue;
        const auto modified = it->last_write_time(entryError);
        if (!entryError && modified < cutoff)
            names.push_back(name);
    }
    return names;
}

}  // namespace

void removeOrphanedReceipts(db::DB& db, const std::string& receiptsDir,
                            std::chrono::seconds minAge) {
    // The candidates are listed before the names are read: a file young enough to belong to an
    // upload still committing is never a candidate, and an old one cannot gain a name meanwhile.
    std::error_code ec;
    const auto candidates =
        oldReceiptFiles(receiptsDir, fs::file_time_type::clock::now() - minAge, ec);
    if (ec)
        return log::line("remove orphaned receipts: list " + receiptsDir + ": " + ec.message());
    if (candidates.empty())
        return;
    auto named = db::GetReceiptNames(db);
    if (!named)
        return log::line("remove orphaned receipts: " + named.error().message);
    const std::unordered_set<std::string> kept(named->begin(), named->end());
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        if (kept.contains(name))
            continue;
        safeRemoveReceipt(receiptsDir, name);
        removed += fs::exists(fs::path(receiptsDir) / name, ec) ? 0 : 1;
    }
    if (removed > 0)
        log::line("removed " + std::to_string(removed) + " orphaned receipt files");
}

}  // namespace kelvra::handlers
