// Replacing a file so that a failure or a crash leaves the old or the new content.
#include "SafeFile.h"

#include <QFile>

#include <acl/libacl.h>
#include <attr/libattr.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void (*saveMidwayHook)() = nullptr;

namespace {

// A file descriptor that closes itself unless its closing is checked.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes and says whether that worked: a failing close can be a lost write.
    bool close()
    {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }

private:
    int fd;
};

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names, following symbolic links as the kernel
// would, and what it is (st_mode 0 when it does not exist yet: a new file, or
// a link to one); false with errno set for a loop or any other failure.
bool finalTarget(std::string &path, struct stat &info)
{
    for (int hops = 0; hops <= 40; ++hops) {
        info = {};
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(info.st_mode))
            return true;
        std::string target(std::size_t(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return false;
        target.resize(std::size_t(length));
        path = target.starts_with('/') ? target : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

bool writeAll(int fd, const QByteArray &bytes, off_t at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::pwrite(fd, bytes.constData() + done, std::size_t(bytes.size() - done), at + done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += wrote;
    }
    return true;
}

bool readAll(int fd, QByteArray &bytes)
{
    bytes.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (bytes.size() + got > maxInPlaceBytes) {
            errno = EFBIG;
            return false;
        }
        bytes.append(buffer, got);
    }
}

// Some file systems cannot sync a folder; that is no failure of the save.
bool syncFolder(const std::string &folder)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return false;
    return fd.close();
}

// How a replace by rename ended.
enum class Replace { Done, Failed, InPlace, FolderNotSynced };

// The new bytes in a temporary file with everything of the old one, synced,
// then renamed over it. InPlace where a rename would lose something or is
// not possible here.
Replace replaceByRename(const std::string &target, const Fd &old, const struct stat &oldInfo,
                        const QByteArray &bytes, int &error)
{
    std::string temporary = target + ".XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        error = errno;
        return error == EACCES || error == EPERM || error == ENAMETOOLONG ? Replace::InPlace : Replace::Failed;
    }
    struct Remover
    {
        const std::string &path;
        bool keep = false;
        ~Remover()
        {
            if (!keep)
                ::unlink(path.c_str());
        }
    } remover{temporary};

    const auto fail = [&](Replace how) {
        error = errno;
        return how;
    };
    if (!writeAll(fd.get(), bytes, 0))
        return fail(Replace::Failed);
    // Owner first: changing it clears the set-user and set-group bits.
    if (::fchown(fd.get(), oldInfo.st_uid, oldInfo.st_gid) != 0)
        return fail(errno == EPERM ? Replace::InPlace : Replace::Failed);
    if (perm_copy_fd(target.c_str(), old.get(), temporary.c_str(), fd.get(), nullptr) != 0
        || attr_copy_fd(target.c_str(), old.get(), temporary.c_str(), fd.get(), nullptr, nullptr) != 0)
        return fail(Replace::InPlace);
    if (::fchmod(fd.get(), oldInfo.st_mode & 07777) != 0)
        return fail(Replace::Failed);
    if (::fsync(fd.get()) != 0 || !fd.close())
        return fail(Replace::Failed);
    if (saveMidwayHook)
        saveMidwayHook();
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errno == EBUSY || errno == EXDEV ? Replace::InPlace : Replace::Failed);
    remover.keep = true;
    if (!syncFolder(folderOf(target)))
        return fail(Replace::FolderNotSynced);
    return Replace::Done;
}

FileOutcome folderNotSynced(int error)
{
    return FileOutcome::failure(QStringLiteral("the new content is in place, but its folder could not be synced (")
                                + FileOutcome::fromErrno(error).reason + QStringLiteral("), so it may not be on the disk yet"));
}

// A new file: created, written and synced; removed again on any failure.
FileOutcome createFile(const std::string &target, const QByteArray &bytes)
{
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.valid())
        return FileOutcome::fromErrno(errno);
    if (!writeAll(fd.get(), bytes, 0) || ::fsync(fd.get()) != 0 || !fd.close()) {
        const int error = errno;
        ::unlink(target.c_str());
        return FileOutcome::fromErrno(error);
    }
    if (!syncFolder(folderOf(target)))
        return folderNotSynced(errno);
    return FileOutcome::success();
}

// The file's own inode gets the new bytes; on a failure the old ones go back.
FileOutcome rewriteInPlace(const std::string &target, const QByteArray &bytes)
{
    Fd fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return FileOutcome::fromErrno(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));
    if (info.st_size > maxInPlaceBytes)
        return FileOutcome::failure(QStringLiteral("the file is over 16 MiB, too large to rewrite in place"));
    QByteArray previous;
    if (!readAll(fd.get(), previous))
        return FileOutcome::fromErrno(errno);

    if (saveMidwayHook)
        saveMidwayHook();
    if (writeAll(fd.get(), bytes, 0) && ::ftruncate(fd.get(), off_t(bytes.size())) == 0 && ::fsync(fd.get()) == 0
        && fd.close())
        return FileOutcome::success();

    const FileOutcome failed = FileOutcome::fromErrno(errno);
    // Put the old bytes back, through a new descriptor if the old one is gone.
    Fd again(fd.valid() ? ::dup(fd.get()) : ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    const bool restored = again.valid() && writeAll(again.get(), previous, 0)
        && ::ftruncate(again.get(), off_t(previous.size())) == 0 && ::fsync(again.get()) == 0 && again.close();
    if (restored)
        return FileOutcome::failure(failed.reason + QStringLiteral("; the previous content was put back"));
    return FileOutcome::failure(failed.reason + QStringLiteral("; the previous content could not be put back (")
                                + FileOutcome::fromErrno(errno).reason + QStringLiteral("), the file may be damaged"));
}

} // namespace

FileOutcome writeFileSafely(const QString &path, const QByteArray &bytes)
{
    std::string target = QFile::encodeName(path).toStdString();
    struct stat found {};
    if (!finalTarget(target, found))
        return FileOutcome::fromErrno(errno);
    if (found.st_mode == 0)
        return createFile(target, bytes);
    if (S_ISDIR(found.st_mode))
        return FileOutcome::fromErrno(EISDIR);
    if (!S_ISREG(found.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));
    // A file its user may not write stays as it is, even where its folder
    // would let a rename replace it.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return FileOutcome::fromErrno(errno);

    // Without following links (the target is none) and without blocking, so
    // that a FIFO put there meanwhile cannot hang the window.
    Fd old(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!old.valid() || ::fstat(old.get(), &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));

    // A rename would split hard links and cannot replace a mount point.
    struct stat folder {};
    const bool mountPoint = ::stat(folderOf(target).c_str(), &folder) == 0 && folder.st_dev != info.st_dev;
    if (info.st_nlink > 1 || mountPoint)
        return rewriteInPlace(target, bytes);

    int error = 0;
    switch (replaceByRename(target, old, info, bytes, error)) {
    case Replace::Done:
        return FileOutcome::success();
    case Replace::Failed:
        return FileOutcome::fromErrno(error);
    case Replace::FolderNotSynced:
        return folderNotSynced(error);
    case Replace::InPlace:
        break;
    }
    return rewriteInPlace(target, bytes);
}
