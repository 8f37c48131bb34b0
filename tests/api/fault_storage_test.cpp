// Receipt storage under faults, against the server binary: files left behind by a killed upload
// are cleared at the next start, and a receipts directory that refuses writes (no permission, no
// space) fails uploads cleanly without recording a name, until it takes writes again.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "api/fault_server.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

const std::string kRemovedOne = "removed 1 orphaned receipt files";

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string receiptOf(FaultServer& server, std::int64_t task, const std::string& month) {
    auto store = server.store();
    auto row = store->queryRow(
        store->q("SELECT receipt_file FROM completions WHERE task_id = ? AND month = ?"),
        {task, month});
    EXPECT_TRUE(row.has_value()) << month;
    return row ? row->text(0) : "<no completion>";
}

TEST(OrphanedReceipts, OnlyOldFilesThatNoCompletionNamesGoAtStart) {
    FaultServer server;
    ASSERT_TRUE(server.listening);
    const std::int64_t task = server.createTask("Rent");
    ASSERT_EQ(server.toggle(task, "2025-01").status, 200);
    ASSERT_EQ(server.uploadReceipt(task, "2025-01", kPdfHead).status, 200);
    const std::string named = receiptOf(server, task, "2025-01");
    ASSERT_FALSE(named.empty());

    struct Case {
        std::string name;
        bool old;
        bool kept;
    };
    const std::vector<Case> cases = {
        {named, true, true},                                        // a completion names it
        {"0b1c6a4e-5a43-4f0e-9d59-0a6c1f1e2b3c.pdf", true, false},  // the orphan of a kill
        {"7f3e2d1c-0b9a-4876-8543-210fedcba987.png", false, true},  // may be committing now
        {"notes.txt", true, true},                                  // not a receipt: not ours
    };
    for (const Case& c : cases) {
        const fs::path path = server.receiptsDir() / c.name;
        if (!fs::exists(path))
            writeFile(path, kPdfHead);
        if (c.old)
            fs::last_write_time(path, fs::file_time_type::clock::now() - 2h);
    }
    ASSERT_TRUE(server.restart());
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(server.receiptsDir() / c.name), c.kept) << c.name;
    const auto messages = server.process->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kRemovedOne), 1);

    // Nothing more to remove: the next start says nothing about it.
    ASSERT_TRUE(server.restart());
    const auto later = server.process->messages();
    EXPECT_EQ(
        std::count_if(later.begin(), later.end(),
                      [](const std::string& line) { return line.find("orphaned") != line.npos; }),
        0);
}

// Uploads into a directory broken by `breakWrites` answer 500 `message`, leave the recorded
// receipts as they were and add no file; once `repairWrites` ran, uploads work again.
void expectCleanRefusalThenRecovery(FaultServer& server, const std::function<void()>& breakWrites,
                                    const std::function<void()>& repairWrites,
                                    const std::string& message) {
    const std::int64_t task = server.createTask("Rent");
    ASSERT_EQ(server.toggle(task, "2025-01").status, 200);
    ASSERT_EQ(server.toggle(task, "2025-02").status, 200);
    ASSERT_EQ(server.uploadReceipt(task, "2025-01", kPdfHead + "first").status, 200);
    const std::string first = receiptOf(server, task, "2025-01");
    const std::string big = kPdfHead + std::string(300 * 1024, 'x');

    breakWrites();
    const auto filesBefore = server.receiptFiles();
    for (const std::string month : {"2025-01", "2025-02"}) {
        SCOPED_TRACE(month);
        auto refused = server.uploadReceipt(task, month, big);
        EXPECT_EQ(refused.status, 500);
        EXPECT_EQ(refused.body, errorBody(message));
    }
    EXPECT_EQ(server.receiptFiles(), filesBefore);
    EXPECT_EQ(receiptOf(server, task, "2025-01"), first);
    EXPECT_EQ(receiptOf(server, task, "2025-02"), "");
    EXPECT_EQ(readFile(server.seen(server.receiptsDir()) / first), kPdfHead + "first");

    repairWrites();
    auto accepted = server.uploadReceipt(task, "2025-02", big);
    ASSERT_EQ(accepted.status, 200) << accepted.body;
    const std::string second = receiptOf(server, task, "2025-02");
    EXPECT_EQ(readFile(server.seen(server.receiptsDir()) / second), big);
}

// FS_IMMUTABLE_FL on a directory refuses new entries even to root; false when the file system
// or the process's rights do not allow setting it.
bool setImmutable(const fs::path& dir, bool on) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST(ReceiptStorageFaults, UnwritableDirectoryRefusesUploadsUntilWritable) {
    FaultServer server;
    ASSERT_TRUE(server.listening);
    const fs::path receipts = server.receiptsDir();
    // Root writes through missing permission bits; an immutable directory stops root as well.
    const bool root = ::geteuid() == 0;
    if (root && !setImmutable(receipts, false))
        GTEST_SKIP() << "running as root on a file system without the immutable flag: no way to "
                        "make the receipts directory unwritable";
    struct Restore {
        fs::path dir;
        ~Restore() {
            setImmutable(dir, false);
            fs::permissions(dir, fs::perms::owner_all);
        }
    } restore{receipts};
    expectCleanRefusalThenRecovery(
        server,
        [&] {
            fs::permissions(receipts, fs::perms::owner_read | fs::perms::owner_exec);
            if (root) {
                ASSERT_TRUE(setImmutable(receipts, true));
            }
        },
        [&] {
            setImmutable(receipts, false);
            fs::permissions(receipts, fs::perms::owner_all);
        },
        "failed to save file");
}

// Writes zeros to `path` until the file system is full; the errno of the write that failed.
int fillUp(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const std::string chunk(64 * 1024, '\0');
    int err = 0;
    // Bounded far above the 1 MiB the file system holds.
    for (int i = 0; i < 64 && err == 0; ++i) {
        if (::write(fd, chunk.data(), chunk.size()) < 0)
            err = errno;
    }
    ::close(fd);
    return err;
}

TEST(ReceiptStorageFaults, FullDiskRefusesUploadsUntilSpaceIsBack) {
    if (!canMountTmpfs())
        GTEST_SKIP() << "this process may not mount a tmpfs (needs root), and filling the "
                        "machine's own disk is no option";
    // The receipts directory is a 1 MiB tmpfs that only the server's process sees.
    FaultServer server({}, ChildSetup{"data/receipts", "size=1m,mode=0700"});
    ASSERT_TRUE(server.listening);
    const fs::path filler = server.seen(server.receiptsDir()) / "filler";
    expectCleanRefusalThenRecovery(
        server, [&] { ASSERT_EQ(fillUp(filler), ENOSPC); },
        [&] { ASSERT_TRUE(fs::remove(filler)); }, "failed to save file");
}

}  // namespace
}  // namespace kelvra::test
