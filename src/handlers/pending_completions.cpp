// Routes of this area answer 501 until the area is built; remove a method here when it lands.
#include "handlers/handler.h"
#include "json/respond.h"

namespace kelvra::handlers {

// The request parameter is unnamed because nothing in it is read; the answer is the same for every
// caller.
void Handler::ListCompletions(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
// No completion is toggled, since only the error is written.
void Handler::ToggleCompletion(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::SkipCompletion(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::PatchCompletion(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
// ReceiptHandler in receipts.cpp has a method of the same name; this one belongs to Handler, and
// the two can exist side by side.
void Handler::UploadCompletionReceipt(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::DeleteCompletionReceipt(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::ServeReceipt(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}

}  // namespace kelvra::handlers
