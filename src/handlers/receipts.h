#pragma once
// Receipt files of completions: upload, delete and serve to their owner. Safe to call
// concurrently.
#include <string>

#include "db/db.h"
#include "http/types.h"

namespace kelvra::handlers {

struct ReceiptHandler {
    db::DB& db;
    std::string receiptsDir;

    void UploadCompletionReceipt(http::Request& req, http::Response& res);
    void DeleteCompletionReceipt(http::Request& req, http::Response& res);
    void ServeReceipt(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
