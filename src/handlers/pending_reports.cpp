// Routes of this area answer 501 until the area is built; remove a method here when it lands.
#include "handlers/handler.h"
#include "json/respond.h"

namespace kelvra::handlers {

void Handler::GetReport(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::ExportCSV(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::ImportCSV(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::GetSettings(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}
void Handler::UpdateSettings(http::Request&, http::Response& res) {
    json::writeError(res, "not implemented", 501);
}

}  // namespace kelvra::handlers
