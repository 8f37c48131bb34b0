// Routes of this area answer 501 until the area is built; remove a method here when it lands.
#include "handlers/handler.h"
#include "json/respond.h"

namespace kelvra::handlers {

// Answers without looking at the request or the store, so no list, not even an empty one, is
// returned.
void Handler::ListTasks(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
// Nothing is stored, and this method leaves the request body unread.
void Handler::CreateTask(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::ListArchivedTasks(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::GetTask(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::UpdateTask(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
// Like the archiving pair below, it changes no task; a 501 must not be taken for a completed
// deletion.
void Handler::DeleteTask(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::ArchiveTask(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::UnarchiveTask(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}

}  // namespace kelvra::handlers
