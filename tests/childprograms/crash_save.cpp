// Saves bytes over a file in place and, at one step of the rewrite, crashes
// its file system the way a power cut does: some of the file's pages pushed
// to the disk by hand (a file system writes them in any order), another
// program's fsync on the same file system (which commits whatever the journal
// holds by then), then a shutdown that drops the log not yet on the disk.
// Usage: crash_save PATH NEW-BYTES-FILE STEP PUSH OTHER-FILE
//   STEP   appended, append-synced, overwritten, overwrite-synced, cut, cut-synced
//   PUSH   none, first, old-end or last: the file's page pushed to the disk
//          before (its first, the one of the old file's last byte, its last)
// Prints how the save ended ("saved" or its reason); exits 5 when the step
// never came, 7 when this kernel cannot shut the file system down.

#include "SafeFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's FS_IOC_SHUTDOWN (xfs's GOINGDOWN, ext4's and btrfs's too),
// without a flush of the log.
constexpr unsigned long shutdownRequest = _IOR('X', 125, unsigned);
constexpr unsigned shutdownWithoutLog = 2;

const char *path = nullptr;
const char *other = nullptr;
const char *stepName = nullptr;
const char *push = nullptr;
bool crashed = false;
off_t oldSize = 0;

const char *nameOf(InPlaceStep step)
{
    switch (step) {
    case InPlaceStep::Appended: return "appended";
    case InPlaceStep::AppendSynced: return "append-synced";
    case InPlaceStep::Overwritten: return "overwritten";
    case InPlaceStep::OverwriteSynced: return "overwrite-synced";
    case InPlaceStep::Cut: return "cut";
    case InPlaceStep::CutSynced: return "cut-synced";
    }
    return "?";
}

void crash(InPlaceStep step)
{
    if (crashed || std::strcmp(nameOf(step), stepName) != 0)
        return;
    crashed = true;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        std::exit(6);
    const off_t page = 4096;
    if (std::strcmp(push, "first") == 0)
        ::sync_file_range(fd, 0, page, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    else if (std::strcmp(push, "old-end") == 0)
        ::sync_file_range(fd, (oldSize - 1) / page * page, page,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    else if (std::strcmp(push, "last") == 0)
        ::sync_file_range(fd, (info.st_size - 1) / page * page, page,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    // Another program's write and fsync on the same file system.
    const std::string command = std::string("dd if=/dev/zero bs=4096 count=1 conv=fsync status=none of='") + other + "'";
    if (std::system(command.c_str()) != 0)
        std::exit(6);
    unsigned how = shutdownWithoutLog;
    if (::ioctl(fd, shutdownRequest, &how) != 0) {
        const bool unknown = errno == ENOTTY || errno == EOPNOTSUPP;
        std::perror("shutdown");
        std::exit(unknown ? 7 : 6);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    path = argv[1];
    stepName = argv[3];
    push = argv[4];
    other = argv[5];
    QFile bytes(QString::fromLocal8Bit(argv[2]));
    if (!bytes.open(QIODevice::ReadOnly))
        return 2;
    struct stat before {};
    if (::stat(path, &before) != 0)
        return 2;
    oldSize = before.st_size;
    inPlaceStepHook = crash;
    const FileOutcome outcome = writeFileSafely(QString::fromLocal8Bit(path), bytes.readAll());
    std::printf("%s\n", outcome.ok ? "saved" : outcome.reason.toLocal8Bit().constData());
    return crashed ? 0 : 5;
}
