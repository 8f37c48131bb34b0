/*
 * Stores uploaded receipts on disk, detaches them and serves them back, keeping the directory in
 * step with the file name held in each completion. Upload and delete first resolve the completion
 * through markedCompletion, whose helpers write the refusal themselves, so on an empty result the
 * handler just returns. File and database cannot change together, so order matters: a new file is
 * written before its name is stored, and an old one is removed after its name is gone. Serving
 * checks the form of the name, then the owner, and only then reads the disk.
 */
#include "handlers/receipts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "auth/middleware.h"
#include "db/completions.h"
#include "handlers/completion_target.h"
#include "handlers/json_shapes.h"
#include "handlers/receipt_files.h"
#include "http/json_response.h"
#include "http/multipart.h"
#include "http/plain_error.h"
#include "http/serve_content.h"
#include "util/log.h"
#include "util/mime_sniff.h"
#include "util/uuid.h"

namespace kelvra::handlers {

namespace {

// Entries are lower case and keep the dot, to match what lowerExtension returns. The pattern in
// receipt_files.cpp must accept the same extensions, or a stored file could be neither served nor
// removed.
constexpr std::array<std::string_view, 6> kAllowedExtensions = {".pdf", ".jpg",  ".jpeg",
                                                                ".png", ".webp", ".gif"};
constexpr std::array<std::string_view, 5> kAllowedMIMEPrefixes = {
    "image/jpeg", "image/png", "image/gif", "image/webp", "application/pdf"};

bool isAllowedMIME(std::string_view sniffed) {
    return std::ranges::any_of(kAllowedMIMEPrefixes,
                               [&](std::string_view p) { return sniffed.starts_with(p); });
}

// The lower-cased text from the last dot of the name on, or empty when a slash follows it or
// there is no dot.
std::string lowerExtension(std::string_view fileName) {
    // "Scan.PDF" gives ".pdf" and "a.b/c" gives nothing; an empty result matches no allowed
    // extension, so such an upload is refused.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || fileName.find('/', dot) != std::string_view::npos)
        return {};
    std::string ext(fileName.substr(dot));
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return ext;
}

std::string systemError(std::string_view step, int err) {
    return std::string(step) + ": " + std::generic_category().message(err);
}

enum class SaveStep { Write, Close };

struct SaveFailure {
    SaveStep step;
    Error error;
};

// Creates (or truncates) the file with rw bits for everybody before the umask and writes all
// bytes; a file that was created is removed again on any later failure.
std::optional<SaveFailure> saveReceipt(const std::string& dir, const std::string& name,
                                       std::string_view bytes) {
    const std::string path = (std::filesystem::path(dir) / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return SaveFailure{SaveStep::Write, Error{systemError("open " + path, errno)}};
    // write() may take fewer bytes than offered: if it takes 60 of 100, those 60 are dropped from
    // the view and the next pass offers the other 40.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved before close(), which may overwrite it; a result of 0 sets no errno,
            // so EIO stands in.
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            safeRemoveReceipt(dir, name);
            return SaveFailure{SaveStep::Write, Error{systemError("write " + path, err)}};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some file systems report a failed write only at close(), so the file does not count as saved
    // before this succeeds.
    if (::close(fd) != 0) {
        const int err = errno;
        safeRemoveReceipt(dir, name);
        return SaveFailure{SaveStep::Close, Error{systemError("close " + path, err)}};
    }
    return std::nullopt;
}

// The completion the receipt endpoints act on: it must exist. Nothing when the answer has been
// written.
std::optional<db::Completion> existingCompletion(db::DB& db, http::Response& res,
                                                 const CompletionTarget& target) {
    auto current = db::GetCompletion(db, target.task.ID, target.month);
    if (!current) {
        http::writeServerError(res, "failed to check completion", current.error());
        return std::nullopt;
    }
    // A missing completion is the client's mistake and gets a 400, unlike the failed query above,
    // which is a server error.
    if (!current->found) {
        http::writeError(res, "task not marked as done for this month", 400);
        return std::nullopt;
    }
    return std::move(current->completion);
}

struct MarkedCompletion {
    CompletionTarget target;
    db::Completion completion;
};

// The completion the path names, of the caller's task and marked for the month; nothing when the
// answer has been written.
std::optional<MarkedCompletion> markedCompletion(db::DB& db, http::Request& req,
                                                 http::Response& res) {
    auto target = completionTarget(db, req, res, auth::currentUser(req).UserID);
    if (!target)
        return std::nullopt;
    auto current = existingCompletion(db, res, *target);
    if (!current)
        return std::nullopt;
    return MarkedCompletion{std::move(*target), std::move(*current)};
}

struct StoredFile {
    std::string bytes;
    std::time_t modTime = 0;
};

// The whole file and its modification time, or the errno of the failure (ENOENT also for
// something that is not a regular file).
std::expected<StoredFile, int> readStoredFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno);
    // Type, time and content all come from the one open descriptor, so a file replaced under the
    // same path meanwhile cannot mix two files.
    struct stat st {};
    int statErr = ::fstat(fd, &st) != 0 ? errno : 0;
    if (statErr == 0 && !S_ISREG(st.st_mode))
        statErr = ENOENT;
    if (statErr != 0) {
        ::close(fd);
        return std::unexpected(statErr);
    }
    StoredFile file{{}, st.st_mtime};
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0)
            break;
        file.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return file;
}

}  // namespace

// Checks run in the order completion, skip mark, form, extension, sniffed content, and a refusal
// by one of them leaves the disk untouched. With no earlier receipt the final removal does
// nothing, because safeRemoveReceipt ignores an empty name.
void ReceiptHandler::UploadCompletionReceipt(http::Request& req, http::Response& res) {
    auto found = markedCompletion(db, req, res);
    if (!found)
        return;
    const CompletionTarget& target = found->target;
    const db::Completion& current = found->completion;
    if (current.Skipped)
        return http::writeError(res, "task is marked as skipped for this month", 400);

    // Only now is the body read, so refused uploads never travel.
    auto form = http::readMultipartForm(req, req.bodyLimit);
    if (!form)
        return http::writeError(res, "file too large (max 10 MB)", 400);
    const http::MultipartPart* file = form->file("file");
    if (file == nullptr)
        return http::writeError(res, "file field required", 400);
    const std::string ext = lowerExtension(file->fileName);
    if (std::ranges::find(kAllowedExtensions, ext) == kAllowedExtensions.end())
        return http::writeError(res, "unsupported file type (pdf, jpg, png, webp, gif)", 400);
    if (!isAllowedMIME(sniffContentType(file->data.substr(0, kSniffLength))))
        return http::writeError(res, "file content does not match an allowed type", 400);

    auto uuid = newUuidV4();
    if (!uuid)
        return http::writeServerError(res, "failed to save file", uuid.error());
    // A fresh UUID for each upload keeps the new file apart from the one the completion still
    // names. The client's file name contributes only its checked extension.
    const std::string name = *uuid + ext;
    if (auto failure = saveReceipt(receiptsDir, name, file->data)) {
        return http::writeServerError(
            res, failure->step == SaveStep::Close ? "failed to flush file" : "failed to save file",
            failure->error);
    }
    auto updated = db::SetCompletionReceipt(db, target.task.ID, target.month, name);
    if (!updated) {
        // Without a stored name nothing would lead to the new file, so it is taken back; the
        // earlier receipt file is left alone.
        safeRemoveReceipt(receiptsDir, name);
        return http::writeServerError(res, "failed to update completion", updated.error());
    }
    // The old file goes only once the new name is stored, so a completion never names a
    // missing file.
    safeRemoveReceipt(receiptsDir, current.ReceiptFile);
    http::writeJSON(res, *updated);
}

// The completion in found was read before the update and still holds the file name that the update
// clears from the store; the removal afterwards depends on that copy.
void ReceiptHandler::DeleteCompletionReceipt(http::Request& req, http::Response& res) {
    auto found = markedCompletion(db, req, res);
    if (!found)
        return;
    const CompletionTarget& target = found->target;
    const db::Completion& current = found->completion;
    if (current.ReceiptFile.empty())
        return http::writeError(res, "no receipt attached", 400);
    auto updated = db::ClearCompletionReceipt(db, target.task.ID, target.month);
    if (!updated)
        return http::writeServerError(res, "failed to update completion", updated.error());
    // Removal comes last and reports nothing back: a failure is logged, the client still gets the
    // updated completion, and removeOrphanedReceipts can pick the file up later.
    safeRemoveReceipt(receiptsDir, current.ReceiptFile);
    http::writeJSON(res, *updated);
}

void ReceiptHandler::ServeReceipt(http::Request& req, http::Response& res) {
    const std::string name(req.param("filename"));
    // Only names of the receipt form are ever joined to the directory.
    if (!isValidReceiptFilename(name))
        return http::writeError(res, "invalid filename", 400);
    auto owned = db::ReceiptBelongsToUser(db, name, auth::currentUser(req).UserID);
    if (!owned)
        return http::writeServerError(res, "failed to verify access", owned.error());
    // The answer does not tell a receipt of another user from a name that no completion holds.
    if (!*owned)
        return http::writeError(res, "not found", 404);

    const std::string path = (std::filesystem::path(receiptsDir) / name).string();
    auto file = readStoredFile(path);
    if (!file) {
        // The store knew the name a moment ago, yet the file is gone, for instance because an
        // upload replaced it between the two steps; other read errors are logged and answered with
        // 500.
        if (file.error() == ENOENT)
            return http::writePlainError(res, "404 page not found", 404);
        log::line("ServeReceipt: " + systemError("read " + path, file.error()));
        return http::writePlainError(res, "500 Internal Server Error", 500);
    }
    // The download is offered under a neutral name, such as receipt.pdf, instead of the stored
    // UUID name.
    res.headers.set("Content-Disposition",
                    "attachment; filename=\"receipt" + lowerExtension(name) + "\"");
    http::serveContent(req, res, name, file->modTime, file->bytes);
}

}  // namespace kelvra::handlers
