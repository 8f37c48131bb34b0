#pragma once
// A signed-in user's tasks: list, create, read, update, delete, archive and unarchive. Deleting
// a task removes its receipt files. Safe to call concurrently.
#include <string>

#include "db/db.h"
#include "http/types.h"
#include "util/background_work.h"

namespace kelvra::handlers {

struct TaskHandler {
    db::DB& db;
    BackgroundWork& background;  // audit records and other work no request waits for
    std::string receiptsDir;

    void ListTasks(http::Request& req, http::Response& res);
    void CreateTask(http::Request& req, http::Response& res);
    void ListArchivedTasks(http::Request& req, http::Response& res);
    void GetTask(http::Request& req, http::Response& res);
    void UpdateTask(http::Request& req, http::Response& res);
    void DeleteTask(http::Request& req, http::Response& res);
    void ArchiveTask(http::Request& req, http::Response& res);
    void UnarchiveTask(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
