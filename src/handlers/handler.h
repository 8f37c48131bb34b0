#pragma once
// The endpoints of a signed-in user's own data: tasks, completions, receipts, report, CSV,
// settings, and the administrator's audit log. One instance per process; safe to call
// concurrently.
#include <string>

#include "db/db.h"
#include "http/types.h"
#include "util/background_work.h"

namespace kelvra::handlers {

struct Handler {
    db::DB& db;
    BackgroundWork& background;  // audit records and other work no request waits for
    std::string receiptsDir;

    // Settings
    void GetSettings(http::Request& req, http::Response& res);
    void UpdateSettings(http::Request& req, http::Response& res);
    // Tasks
    void ListTasks(http::Request& req, http::Response& res);
    void CreateTask(http::Request& req, http::Response& res);
    void ListArchivedTasks(http::Request& req, http::Response& res);
    void GetTask(http::Request& req, http::Response& res);
    void UpdateTask(http::Request& req, http::Response& res);
    void DeleteTask(http::Request& req, http::Response& res);
    void ArchiveTask(http::Request& req, http::Response& res);
    void UnarchiveTask(http::Request& req, http::Response& res);
    // Completions and receipts
    void ListCompletions(http::Request& req, http::Response& res);
    void ToggleCompletion(http::Request& req, http::Response& res);
    void SkipCompletion(http::Request& req, http::Response& res);
    void PatchCompletion(http::Request& req, http::Response& res);
    void UploadCompletionReceipt(http::Request& req, http::Response& res);
    void DeleteCompletionReceipt(http::Request& req, http::Response& res);
    void ServeReceipt(http::Request& req, http::Response& res);
    // Report and CSV
    void GetReport(http::Request& req, http::Response& res);
    void ExportCSV(http::Request& req, http::Response& res);
    void ImportCSV(http::Request& req, http::Response& res);
    // Audit log (administrators)
    void ListAuditLogs(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
