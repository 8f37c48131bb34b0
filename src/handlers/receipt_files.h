#pragma once
// Receipt file names and their guarded removal: only names of the receipt form (a v4 UUID and an
// allowed extension) are ever joined to the receipts directory.
#include <string_view>

namespace kelvra::handlers {

bool isValidReceiptFilename(std::string_view name);

// Removes the receipt if the name is of the receipt form; a file already gone is fine, other
// failures are logged.
void safeRemoveReceipt(std::string_view receiptsDir, std::string_view name);

}  // namespace kelvra::handlers
