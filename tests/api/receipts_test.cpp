/*
 * Drives the upload, download and removal of receipts over HTTP and checks three things against
 * each other: the answer, the completion row and the files on disk. The fixture turns a task id
 * and a month into requests, and reads the stored file name back from the database to find the
 * file. A month has to be seeded as done before an upload can succeed, because the receipt belongs
 * to an existing completion. Failure cases compare the table or the directory listing with the
 * earlier state, so a leftover file counts as an error just as a wrong answer does.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "api/completions_fixture.h"
#include "db/tasks.h"
#include "handlers/json_shapes.h"
#include "support/multipart_form.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// The length is given because the bytes contain NULs, which would otherwise end the string. kWebp
// needs it for the same reason.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kJpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
const std::string kGif = "GIF89a\x01\x00\x01\x00";
const std::string kWebp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);
const std::string kPdf = "%PDF-1.4\n%receipt\n";

// Works out to 10,486,784 bytes for the whole request body, the multipart framing included, so the
// largest file is somewhat smaller.
constexpr std::size_t kBodyLimit = (10u << 20) + 1024;
// The boundary has to be the one that form() writes, or the server finds no parts in the body.
const char* kFormType = "multipart/form-data; boundary=XB";

// Every part is declared as application/octet-stream, so an accepted upload owes nothing to the
// declared type: only the extension and the content can decide.
std::string form(const std::string& field, const std::string& fileName, const std::string& data) {
    return multipartFile("XB", field, fileName, "application/octet-stream", data);
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty data also
// proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the bytes
// can be read by the next one.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Adds receipt requests to the completion fixture. The helpers that take no id work on the
// fixture's own task; tests that touch another user's task pass the id themselves.
class Receipts : public CompletionApi {
  protected:
    // Leaves out the "/api" prefix. A test that writes its request by hand has to add it.
    std::string receiptPath(std::int64_t id, const std::string& month) {
        return "/completions/" + std::to_string(id) + "/" + month + "/receipt";
    }

    // Takes the body ready made and the content type separately, so that a test can send a form
    // that does not match its header.
    HttpResponse upload(std::int64_t id, const std::string& month, const std::string& body,
                        const db::User* as = nullptr, const char* contentType = kFormType) {
        return call("POST", receiptPath(id, month), body, as, {{"Content-Type", contentType}});
    }

    HttpResponse uploadFile(const std::string& month, const std::string& fileName,
                            const std::string& data) {
        return upload(taskId, month, form("file", fileName, data));
    }

    HttpResponse removeReceipt(std::int64_t id, const std::string& month) {
        return call("DELETE", receiptPath(id, month));
    }

    // Reads the database and not an answer, so it shows what was really recorded. The result is
    // empty when the completion has no receipt.
    std::string receiptOf(const std::string& month) {
        return stored(taskId, month).completion.ReceiptFile;
    }

    // Makes the database refuse to record a receipt name, on either engine.
    void refuseReceiptNames() {
        // The trigger fires only for a non-empty name, so clearing a receipt still works.
        // PostgreSQL needs the function before the trigger that calls it, hence the order of the
        // statements. The trigger stays for the rest of the test, so uploads that should succeed
        // have to come first.
        std::vector<std::string> statements;
        if (app.db().isPostgres()) {
            statements = {
                "CREATE FUNCTION refuse_receipt() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'receipt refused by test'; END $$",
                "CREATE TRIGGER refuse_receipt BEFORE UPDATE OF receipt_file ON completions "
                "FOR EACH ROW WHEN (NEW.receipt_file <> '') EXECUTE FUNCTION refuse_receipt()"};
        } else {
            statements = {
                "CREATE TRIGGER refuse_receipt BEFORE UPDATE OF receipt_file ON completions "
                "WHEN NEW.receipt_file <> '' BEGIN SELECT RAISE(ABORT, 'receipt refused'); END"};
        }
        for (const std::string& sql : statements)
            ASSERT_TRUE(app.db().exec(sql).has_value()) << sql;
    }
};

TEST_F(Receipts, EachAllowedTypeIsStoredUnderAFreshNameAndServedBack) {
    struct Case {
        std::string fileName;
        std::string data;
        std::string ext;
        std::string contentType;
    };
    const std::vector<Case> cases = {
        {"receipt.png", kPng, ".png", "image/png"},
        {"photo.JPG", kJpeg, ".jpg", "image/jpeg"},
        {"scan.jpeg", kJpeg, ".jpeg", "image/jpeg"},
        {"anim.gif", kGif, ".gif", "image/gif"},
        {"pic.webp", kWebp, ".webp", "image/webp"},
        {"bill.PDF", kPdf, ".pdf", "application/pdf"},
        // Extension and content are each allowed; they need not agree.
        {"scan.pdf", kPng, ".pdf", "application/pdf"},
        // The sent name counts only for its extension.
        {"../../kelvra.db.gif", kGif, ".gif", "image/gif"},
    };
    // Each case gets its own month, "2025-01" to "2025-08". In a shared month every upload would
    // replace the one before, and the listing at the end would hold a single file.
    int month = 1;
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string m = "2025-" + std::string(month < 10 ? "0" : "") + std::to_string(month);
        ++month;
        // The amount and note are set so that the answer below can show that an upload leaves the
        // other fields of the completion alone.
        seed(taskId, m, false, "8", "n");
        auto res = uploadFile(m, c.fileName, c.data);
        ASSERT_EQ(res.status, 200) << res.body;
        const std::string name = receiptOf(m);
        // The stored name must be a lower-case version 4 UUID followed by the extension in lower
        // case. The inner replacement escapes the dot, turning ".jpg" into "\.jpg", so that it
        // matches only a dot.
        EXPECT_TRUE(std::regex_match(
            name, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}" +
                             std::regex_replace(c.ext, std::regex("\\."), "\\."))))
            << name;
        EXPECT_EQ(res.body, "{\"task_id\":" + std::to_string(taskId) + ",\"month\":\"" + m +
                                "\",\"completed_at\":\"2025-01-05T10:00:00Z\",\"receipt_file\":\"" +
                                name + "\",\"amount\":\"8\",\"note\":\"n\",\"skipped\":false}\n");
        EXPECT_EQ(readFile(fs::path(app.receiptsDir()) / name), c.data);
        names.push_back(name);

        auto got = call("GET", "/receipts/" + name);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, c.data);
        // The type follows the extension of the stored name, not the bytes: "scan.pdf" holds PNG
        // data and is still served as application/pdf.
        EXPECT_EQ(got.header("Content-Type"), c.contentType);
        // The download is offered under a fixed name plus the extension, so neither the sent name
        // nor the stored UUID appears in this header.
        EXPECT_EQ(got.header("Content-Disposition"),
                  "attachment; filename=\"receipt" + c.ext + "\"");
    }
    // The stored names are random, so they are sorted before the comparison. Equality also shows
    // that no upload left an extra file behind.
    std::ranges::sort(names);
    EXPECT_EQ(receiptFiles(), names);
}

// Each case differs from a valid upload in one respect, and the state is compared once after all
// of them.
TEST_F(Receipts, RefusedUploadsLeaveNoFileAndNoChange) {
    seed(taskId, "2025-03", false);
    seed(taskId, "2025-04", true);
    const std::int64_t bobs = createTask("Bob's rent", bob);
    seed(bobs, "2025-03", false);
    const std::string id = std::to_string(taskId);
    struct Case {
        std::string path;
        std::string contentType;
        std::string body;
        int status;
        std::string error;
    };
    const std::string done = receiptPath(taskId, "2025-03");
    // The first cases fail on the path or the state of the completion, the later ones on the form,
    // the extension and the content, in that order. A body that cannot be read as a complete form
    // gets the same "file too large" text as one over the limit. Only the last extension counts,
    // so "scan.png.exe" is refused, and the content must match from its first byte, so a space
    // before "%PDF" is enough to fail.
    const std::vector<Case> cases = {
        {"/completions/x1/2025-03/receipt", kFormType, form("file", "a.png", kPng), 400,
         "invalid task_id"},
        {"/completions/" + id + "/2025-13/receipt", kFormType, form("file", "a.png", kPng), 400,
         "month must be YYYY-MM format"},
        {receiptPath(bobs, "2025-03"), kFormType, form("file", "a.png", kPng), 404,
         "task not found"},
        {receiptPath(taskId, "2025-05"), kFormType, form("file", "a.png", kPng), 400,
         "task not marked as done for this month"},
        {receiptPath(taskId, "2025-04"), kFormType, form("file", "a.png", kPng), 400,
         "task is marked as skipped for this month"},
        {done, "application/json", R"({"file":"a.png"})", 400, "file too large (max 10 MB)"},
        {done, kFormType,
         "--XB\r\nContent-Disposition: form-data; name=\"file\"; "
         "filename=\"a.png\"\r\n\r\n" +
             kPng,
         400, "file too large (max 10 MB)"},
        {done, kFormType, form("upload", "a.png", kPng), 400, "file field required"},
        {done, kFormType,
         "--XB\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" + kPng + "\r\n--XB--\r\n",
         400, "file field required"},
        {done, kFormType, form("file", "notes.txt", "just text"), 400,
         "unsupported file type (pdf, jpg, png, webp, gif)"},
        {done, kFormType, form("file", "receipt", kPdf), 400,
         "unsupported file type (pdf, jpg, png, webp, gif)"},
        {done, kFormType, form("file", "scan.png.exe", kPng), 400,
         "unsupported file type (pdf, jpg, png, webp, gif)"},
        {done, kFormType, form("file", "fake.pdf", "plain text, not a PDF"), 400,
         "file content does not match an allowed type"},
        {done, kFormType, form("file", "empty.pdf", ""), 400,
         "file content does not match an allowed type"},
        {done, kFormType, form("file", "page.pdf", "<html><script>x()</script></html>"), 400,
         "file content does not match an allowed type"},
        {done, kFormType, form("file", "late.pdf", " %PDF-1.4"), 400,
         "file content does not match an allowed type"},
    };
    // Taken after the seeding, so that only changes made by the refused uploads can show up.
    const std::string before = completionsTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body.substr(0, 70));
        // Requests are sent as the fixture's default user, also for Bob's task. That task exists,
        // yet the answer is the "task not found" of a missing one.
        auto res = call("POST", c.path, c.body, nullptr, {{"Content-Type", c.contentType}});
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, R"({"error":")" + c.error + "\"}\n");
    }
    EXPECT_EQ(completionsTable(), before);
    EXPECT_EQ(receiptFiles(), std::vector<std::string>{});
}

TEST_F(Receipts, RefusalsBeforeTheBodyNeverAskForIt) {
    seed(taskId, "2025-04", true);
    const std::int64_t bobs = createTask("Bob's rent", bob);
    seed(bobs, "2025-03", false);
    const std::string cookie = app.as(alice).front().second;
    struct Case {
        std::string path;
        int status;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {receiptPath(taskId, "2025-05"), 400,
         R"({"error":"task not marked as done for this month"})"},
        {receiptPath(taskId, "2025-04"), 400,
         R"({"error":"task is marked as skipped for this month"})"},
        {receiptPath(bobs, "2025-03"), 404, R"({"error":"task not found"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpClient client(app.port());
        // With "Expect: 100-continue" the client holds back the body until the server asks for it.
        // None of the announced 5,000,000 bytes are sent, so the final refusal can arrive only if
        // the server decides from the path and the database alone. The announced size is below the
        // limit, so it cannot be the reason for the refusal.
        client.sendRaw("POST /api" + c.path + " HTTP/1.1\r\nHost: t\r\nCookie: " + cookie +
                       "\r\nContent-Type: " + kFormType +
                       "\r\nContent-Length: 5000000\r\nExpect: 100-continue\r\n\r\n");
        auto res = client.readResponse();
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.answer + "\n");
    }
}

TEST_F(Receipts, BodyLimitIsTenMebibytesAndOneKibibyte) {
    seed(taskId, "2025-03", false);
    // An empty file gives the exact size of the framing. The file name is part of it, so the
    // uploads below must use the same "big.pdf".
    const std::string framing = form("file", "big.pdf", "");
    // Fills the body to exactly 10,486,784 bytes. It starts with kPdf because the content check
    // still applies to a large file.
    const std::string fits = kPdf + std::string(kBodyLimit - framing.size() - kPdf.size(), 'x');
    auto res = uploadFile("2025-03", "big.pdf", fits);
    ASSERT_EQ(res.status, 200) << res.body;
    const std::string name = receiptOf("2025-03");
    EXPECT_EQ(fs::file_size(fs::path(app.receiptsDir()) / name), fits.size());

    // One byte more is refused, and the checks below show that the receipt already stored survives
    // the failed replacement.
    auto over = uploadFile("2025-03", "big.pdf", fits + "x");
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.body, "{\"error\":\"file too large (max 10 MB)\"}\n");
    EXPECT_EQ(receiptOf("2025-03"), name);
    EXPECT_EQ(receiptFiles(), std::vector<std::string>{name});
}

TEST_F(Receipts, ReplacementRemovesTheOldFileOnlyOnceTheNewNameIsStored) {
    seed(taskId, "2025-03", false);
    ASSERT_EQ(uploadFile("2025-03", "first.png", kPng).status, 200);
    const std::string first = receiptOf("2025-03");
    ASSERT_EQ(uploadFile("2025-03", "second.pdf", kPdf).status, 200);
    const std::string second = receiptOf("2025-03");
    EXPECT_NE(first, second);
    EXPECT_EQ(receiptFiles(), std::vector<std::string>{second});

    // Installed only now, because the trigger would also have refused the two uploads above.
    refuseReceiptNames();
    auto res = uploadFile("2025-03", "third.gif", kGif);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "{\"error\":\"failed to update completion\"}\n");
    EXPECT_EQ(receiptOf("2025-03"), second);
    // Two things are shown at once: the old file was not removed before the new name was recorded,
    // and the new file was cleaned up when recording failed.
    EXPECT_EQ(receiptFiles(), std::vector<std::string>{second});
}

TEST_F(Receipts, FilesGoWithRemovalUntickAndTaskDeletion) {
    // One month for each way a file can go: 2025-03 by removing the receipt, 2025-04 by unticking
    // the month, 2025-05 by deleting the task.
    for (const char* m : {"2025-03", "2025-04", "2025-05"}) {
        seed(taskId, m, false);
        ASSERT_EQ(uploadFile(m, "r.png", kPng).status, 200);
    }
    const std::string kept = receiptOf("2025-05");

    auto removed = removeReceipt(taskId, "2025-03");
    EXPECT_EQ(removed.status, 200);
    // The row is read after the removal, so the answer has to describe the completion as it now
    // stands, without the receipt.
    EXPECT_EQ(removed.body, json::encode(stored(taskId, "2025-03").completion));
    EXPECT_EQ(receiptOf("2025-03"), "");
    auto again = removeReceipt(taskId, "2025-03");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body, "{\"error\":\"no receipt attached\"}\n");
    // A month without a completion gets a different error from a completion without a receipt,
    // which is the case just above.
    auto open = removeReceipt(taskId, "2025-06");
    EXPECT_EQ(open.status, 400);
    EXPECT_EQ(open.body, "{\"error\":\"task not marked as done for this month\"}\n");

    ASSERT_EQ(toggle(taskId, "2025-04").body, "{\"completed\":false}\n");
    // Only the receipt of 2025-05 is left, so the removal and the untick deleted their own file
    // and no other.
    EXPECT_EQ(receiptFiles(), std::vector<std::string>{kept});

    EXPECT_EQ(call("DELETE", "/tasks/" + std::to_string(taskId)).status, 204);
    EXPECT_EQ(receiptFiles(), std::vector<std::string>{});
}

TEST_F(Receipts, SkippedMonthCarryingAReceiptCanHaveItRemoved) {
    // Only an imported history can leave a receipt on a skipped month.
    const std::string name = "0f8fad5b-d9cb-469f-a165-70867728950e.pdf";
    // An upload to a skipped month is refused, so the file and the row are put in place directly.
    // The name has the form of a generated one, so that the removal also deletes the file.
    writeFile(fs::path(app.receiptsDir()) / name, kPdf);
    seed(taskId, "2025-03", true, "", "", name);
    auto res = removeReceipt(taskId, "2025-03");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(receiptFiles(), std::vector<std::string>{});
}

TEST_F(Receipts, DownloadSupportsConditionalAndRangeRequests) {
    seed(taskId, "2025-03", false);
    ASSERT_EQ(uploadFile("2025-03", "bill.pdf", kPdf).status, 200);
    const std::string path = "/receipts/" + receiptOf("2025-03");
    // Archived tasks keep their receipts reachable.
    ASSERT_TRUE(db::ArchiveTask(app.db(), taskId).has_value());

    auto full = call("GET", path);
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ(full.header("Content-Length"), std::to_string(kPdf.size()));
    // The server's own date is sent back below, so the test does not depend on the clock or on how
    // the date is rounded.
    const auto lastModified = full.header("Last-Modified");
    ASSERT_TRUE(lastModified.has_value());

    auto unchanged = call("GET", path, {}, nullptr, {{"If-Modified-Since", *lastModified}});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.body, "");

    // Both ends of a range are inclusive: bytes 1 to 3 of the 18 in kPdf are "PDF", and the answer
    // reports "bytes 1-3/18".
    auto part = call("GET", path, {}, nullptr, {{"Range", "bytes=1-3"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, kPdf.substr(1, 3));
    EXPECT_EQ(part.header("Content-Range"), "bytes 1-3/" + std::to_string(kPdf.size()));
    EXPECT_EQ(part.header("Content-Disposition"), "attachment; filename=\"receipt.pdf\"");

    // Another user gets a JSON 404 even though the file exists. The text differs from that of a
    // file missing on disk, checked last.
    auto bobs = call("GET", path, {}, &bob);
    EXPECT_EQ(bobs.status, 404);
    EXPECT_EQ(bobs.body, "{\"error\":\"not found\"}\n");

    // Recorded, but gone from the disk: the file server's own answer.
    fs::remove(fs::path(app.receiptsDir()) / receiptOf("2025-03"));
    auto missing = call("GET", path);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
}

TEST_F(Receipts, HostileNamesAreNeverOpenedNorRemoved) {
    const fs::path dataDir = app.dataDir();
    const fs::path receipts = app.receiptsDir();
    // Lies one level above the receipts directory, exactly where the recorded name "../victim.png"
    // leads.
    writeFile(dataDir / "victim.png", kPng);
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E.png";
    const std::string lowerUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Each name misses the accepted form in one way: upper-case digits, upper-case extension, an
    // extension that is not allowed, or none. The files really exist, so a refusal below must come
    // from the name and not from a missing file.
    for (const std::string& n : {upper, lowerUuid + ".PNG", lowerUuid + ".txt", lowerUuid})
        writeFile(receipts / n, kPng);
    // Names such rows might hold after an import of a doctored history.
    seed(taskId, "2025-01", false, "", "", upper);
    seed(taskId, "2025-02", false, "", "", "../victim.png");
    seed(taskId, "2025-03", false, "", "", "../victim.png");
    seed(taskId, "2025-04", false, "", "", "../victim.png");

    // The name ending in %0A decodes to a valid name plus a newline, which a pattern check that
    // tolerates a final line break would let through.
    for (const std::string& n :
         {upper, lowerUuid + ".PNG", lowerUuid + ".txt", lowerUuid, lowerUuid + ".png%0A"}) {
        SCOPED_TRACE(n);
        auto res = call("GET", "/receipts/" + n);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, "{\"error\":\"invalid filename\"}\n");
    }
    // Removal, untick and replacement each normally delete the old file. They must still succeed
    // on a row with a bad name, but leave the file it points to alone.
    EXPECT_EQ(removeReceipt(taskId, "2025-02").status, 200);
    EXPECT_EQ(toggle(taskId, "2025-03").status, 200);
    EXPECT_EQ(uploadFile("2025-04", "new.png", kPng).status, 200);
    EXPECT_EQ(toggle(taskId, "2025-01").status, 200);
    EXPECT_EQ(readFile(dataDir / "victim.png"), kPng);
    EXPECT_TRUE(fs::exists(receipts / upper));
    // The four files planted above plus the one uploaded as "new.png".
    EXPECT_EQ(receiptFiles().size(), 5u);
}

}  // namespace
}  // namespace kelvra::test
