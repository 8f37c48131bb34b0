#pragma once
// A user's completion history as CSV: export a range of months and import a file of the same
// form. Safe to call concurrently.
#include "db/db.h"
#include "http/types.h"

namespace kelvra::handlers {

struct CsvHandler {
    db::DB& db;

    void ExportCSV(http::Request& req, http::Response& res);
    void ImportCSV(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
