#pragma once
// Start-up clean-up of receipt files that no completion names: an upload killed between writing
// its file and recording the name leaves one behind. Not thread-safe with itself; safe beside
// running uploads of this or other processes, whose files are younger than the minimum age.
#include <chrono>
#include <string>

#include "db/db.h"

namespace kelvra::handlers {

inline constexpr std::chrono::seconds kOrphanMinAge = std::chrono::hours(1);

// Removes the files of the receipt form in `receiptsDir` that no completion names and that were
// last modified more than `minAge` ago; other files are never touched. Logs "removed N orphaned
// receipt files" when it removed any; a failure is logged and ends the clean-up, never the caller.
void removeOrphanedReceipts(db::DB& db, const std::string& receiptsDir,
                            std::chrono::seconds minAge = kOrphanMinAge);

}  // namespace kelvra::handlers
