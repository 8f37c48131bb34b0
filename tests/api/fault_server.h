#pragma once
// The server binary with a signed-in administrator, for fault tests that kill it, starve its disk
// or stall its webhooks: shortcuts for the API calls they make and a direct handle on the
// database to check what survived. One per test; not thread-safe except call(), which opens a
// connection of its own each time.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "api/auth_helpers.h"
#include "db/db.h"
#include "support/multipart_form.h"
#include "support/running_server.h"

namespace kelvra::test {

inline const std::string kPdfHead = "%PDF-1.4\n";

class FaultServer : public RunningServer {
  public:
    explicit FaultServer(Env extra = {}, ChildSetup setup = {})
        : RunningServer(withAdmin(std::move(extra)), std::move(setup)) {
        if (!listening)
            return;
        auto signedIn = httpRequest(port, "POST", "/api/auth/login", {},
                                    R"({"username":"admin","password":"password1"})");
        EXPECT_EQ(signedIn.status, 200) << signedIn.body;
        session = sessionOf(signedIn);
    }

    HttpResponse call(std::string_view method, std::string_view target, std::string_view body = {},
                      const HeaderList& as = {}) {
        HeaderList headers = as.empty() ? session : as;
        if (!body.empty())
            headers.emplace_back("Content-Type", "application/json");
        return httpRequest(port, method, target, headers, body);
    }

    // A monthly task from January 2025 with the given metadata; its id.
    std::int64_t createTask(const std::string& title, const std::string& metadata = "{}",
                            const HeaderList& as = {}) {
        auto res = call("POST", "/api/tasks",
                        R"({"title":")" + title +
                            R"(","type":"bill","interval":1,)"
                            R"("start_date":"2025-01","metadata":)" +
                            metadata + "}",
                        as);
        EXPECT_EQ(res.status, 201) << res.body;
        return integerOf(parseJson(res.body).at("id"));
    }

    HttpResponse toggle(std::int64_t taskId, const std::string& month, const HeaderList& as = {}) {
        return call("POST", "/api/completions/toggle",
                    R"({"task_id":)" + std::to_string(taskId) + R"(,"month":")" + month + "\"}",
                    as);
    }

    HttpResponse uploadReceipt(std::int64_t taskId, const std::string& month,
                               const std::string& pdfBytes) {
        HeaderList headers = session;
        headers.emplace_back("Content-Type", "multipart/form-data; boundary=XB");
        return httpRequest(
            port, "POST", "/api/completions/" + std::to_string(taskId) + "/" + month + "/receipt",
            headers, multipartFile("XB", "file", "r.pdf", "application/pdf", pdfBytes));
    }

    HttpResponse importCsv(const std::string& csv) {
        HeaderList headers = session;
        headers.emplace_back("Content-Type", "multipart/form-data; boundary=XB");
        return httpRequest(port, "POST", "/api/import/completions.csv", headers,
                           multipartFile("XB", "file", "history.csv", "text/csv", csv));
    }

    // A handle on the server's database, beside the running server.
    std::unique_ptr<db::DB> store() const {
        auto opened = storage.database ? db::initDB(storage.database->dataSource, "postgres")
                                       : db::initDB((dataDir() / "kelvra.db").string(), "sqlite");
        if (!opened)
            throw std::runtime_error("open the server's database: " + opened.error().message);
        return std::move(*opened);
    }

    // The names of the files in the receipts directory (as the server sees it).
    std::set<std::string> receiptFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(seen(receiptsDir())))
            names.insert(entry.path().filename().string());
        return names;
    }

    HeaderList session;

  private:
    static Env withAdmin(Env extra) {
        extra["ADMIN_USERNAME"] = "admin";
        extra["ADMIN_PASSWORD"] = "password1";
        return extra;
    }
};

// Every receipt name a completion holds is a file in the receipts directory.
inline void expectEveryNamedReceiptExists(db::DB& store, const std::filesystem::path& receipts) {
    auto rows = store.query("SELECT receipt_file FROM completions WHERE receipt_file != ''");
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    for (const db::Row& row : *rows)
        EXPECT_TRUE(std::filesystem::exists(receipts / row.text(0))) << row.text(0);
}

}  // namespace kelvra::test
