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
#include <linux/fs.h>
#include <sys/ioctl.h>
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

// Whether the kernel's link protection (fs.protected_symlinks=1, Debian's
// default) lets this process follow the symbolic link at path, whose lstat is
// link: a link in a sticky world-writable folder only when this user or the
// folder's owner owns it. Checked here whatever the machine's setting, since
// the save follows links itself, where the kernel's rule never applies.
bool mayFollow(const std::string &path, const struct stat &link)
{
    if (link.st_uid == ::geteuid())
        return true;
    struct stat folder {};
    if (::stat(folderOf(path).c_str(), &folder) != 0)
        return false;
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || folder.st_uid == link.st_uid;
}

// The file a path finally names, following symbolic links as the kernel
// would, and what it is (st_mode 0 when it does not exist yet: a new file, or
// a link to one); false with errno set for a loop, a link the kernel's link
// protection refuses (EACCES), or any other failure.
bool finalTarget(std::string &path, struct stat &info)
{
    for (int hops = 0; hops <= 40; ++hops) {
        info = {};
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(info.st_mode))
            return true;
        if (!mayFollow(path, info)) {
            errno = EACCES;
            return false;
        }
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

// The whole file, from its start; over maxInPlaceBytes is EFBIG.
bool readAll(int fd, QByteArray &bytes)
{
    bytes.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()));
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

// Puts bytes at the start of the open file and cuts it to their length. A
// shorter content is first padded to the file's length with line ends, which
// the reader passes over, in the same write: a crash before the cut leaves
// the new content (or the old one), never the new one with the old's tail.
bool overwrite(int fd, const QByteArray &bytes)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    if (info.st_size <= bytes.size())
        return writeAll(fd, bytes, 0);
    // Only a cut that shortens: some file systems (a FAT one through FUSE)
    // refuse any other.
    QByteArray padded = bytes;
    padded.append(QByteArray(qsizetype(info.st_size - bytes.size()), '\n'));
    return writeAll(fd, padded, 0) && ::ftruncate(fd, off_t(bytes.size())) == 0;
}

// Whether the open file holds exactly these bytes; errno is kept.
bool holds(int fd, const QByteArray &bytes)
{
    const int error = errno;
    QByteArray found;
    const bool same = readAll(fd, found) && found == bytes;
    errno = error;
    return same;
}

// Waits, up to a few seconds, for the write lock of the open file, which a
// save holds to its end: two saves of one file run one after the other. A
// file system without locks is no reason to refuse a save.
bool lockForSave(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // and a length of 0: the whole file
    for (int waited = 0;; waited += 10) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP)
            return true;
        if ((errno != EAGAIN && errno != EACCES) || waited >= 10000)
            return false;
        ::usleep(10 * 1000);
    }
}

// A folder where files can be made but not renamed or removed (append-only,
// or immutable): a temporary file made there would stay for good.
bool folderKeepsItsFiles(const std::string &folder)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    return fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0
        && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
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
    if (folderKeepsItsFiles(folderOf(target)))
        return Replace::InPlace;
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
    // Not allowed, or a file system that has no owners or modes: the old
    // file's own inode keeps them.
    const auto inPlaceIfUnsupported = [&] {
        return fail(errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP ? Replace::InPlace : Replace::Failed);
    };
    // Owner first: changing it clears the set-user and set-group bits.
    if (::fchown(fd.get(), oldInfo.st_uid, oldInfo.st_gid) != 0)
        return inPlaceIfUnsupported();
    if (perm_copy_fd(target.c_str(), old.get(), temporary.c_str(), fd.get(), nullptr) != 0
        || attr_copy_fd(target.c_str(), old.get(), temporary.c_str(), fd.get(), nullptr, nullptr) != 0)
        return fail(Replace::InPlace);
    if (::fchmod(fd.get(), oldInfo.st_mode & 07777) != 0)
        return inPlaceIfUnsupported();
    // A call can succeed and do nothing (a FUSE mount that ignores chown):
    // what the file has is what counts.
    struct stat made {};
    if (::fstat(fd.get(), &made) != 0)
        return fail(Replace::Failed);
    if (made.st_uid != oldInfo.st_uid || made.st_gid != oldInfo.st_gid
        || (made.st_mode & 07777) != (oldInfo.st_mode & 07777))
        return Replace::InPlace;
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
// Sets exists when another program made the file first.
FileOutcome createFile(const std::string &target, const QByteArray &bytes, bool &exists)
{
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    exists = !fd.valid() && errno == EEXIST;
    if (!fd.valid())
        return FileOutcome::fromErrno(errno);
    // Another save that finds the file now waits until it is whole.
    lockForSave(fd.get());
    if (!writeAll(fd.get(), bytes, 0) || ::fsync(fd.get()) != 0 || !fd.close()) {
        const int error = errno;
        ::unlink(target.c_str());
        return FileOutcome::fromErrno(error);
    }
    if (!syncFolder(folderOf(target)))
        return folderNotSynced(errno);
    return FileOutcome::success();
}

// The bytes go back into the file at target, whose descriptor fd may have
// been closed by a failing close; true when the file holds them on the disk.
bool putBack(const std::string &target, const Fd &fd, const QByteArray &previous)
{
    Fd again(fd.valid() ? ::dup(fd.get()) : ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!again.valid())
        return false;
    // A write can fail where the bytes are already there (holes of a sparse
    // file on a full disk, say): what the file holds is what counts.
    if (!overwrite(again.get(), previous) && !holds(again.get(), previous))
        return false;
    return ::fsync(again.get()) == 0 && again.close();
}

// The file's own inode, open as old, gets the new bytes; on a failure the old
// ones go back.
FileOutcome rewriteInPlace(const std::string &target, const Fd &old, const QByteArray &bytes)
{
    struct stat info {};
    if (::fstat(old.get(), &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (info.st_size > maxInPlaceBytes)
        return FileOutcome::failure(QStringLiteral("the file is over 16 MiB, too large to rewrite in place"));
    QByteArray previous;
    if (!readAll(old.get(), previous))
        return FileOutcome::fromErrno(errno);
    // Written through a descriptor that has read nothing: a FAT file system
    // through FUSE (fusefat) puts writes at the end of the file on one that has.
    Fd fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat same {};
    if (!fd.valid() || ::fstat(fd.get(), &same) != 0)
        return FileOutcome::fromErrno(errno);
    if (same.st_dev != info.st_dev || same.st_ino != info.st_ino)
        return FileOutcome::failure(QStringLiteral("the file was replaced while it was saved"));

    if (saveMidwayHook)
        saveMidwayHook();
    if (overwrite(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.close())
        return FileOutcome::success();

    const FileOutcome failed = FileOutcome::fromErrno(errno);
    if (putBack(target, fd, previous))
        return FileOutcome::failure(failed.reason + QStringLiteral("; the previous content was put back"));
    return FileOutcome::failure(failed.reason + QStringLiteral("; the previous content could not be put back (")
                                + FileOutcome::fromErrno(errno).reason + QStringLiteral("), the file may be damaged"));
}

// One try at the save. Sets retry when the file changed under it (another
// save replaced or created it meanwhile) and it must start again.
FileOutcome saveOnce(const QString &path, const QByteArray &bytes, bool &retry)
{
    retry = false;
    std::string target = QFile::encodeName(path).toStdString();
    struct stat found {};
    if (!finalTarget(target, found))
        return FileOutcome::fromErrno(errno);
    if (found.st_mode == 0)
        return createFile(target, bytes, retry);
    if (S_ISDIR(found.st_mode))
        return FileOutcome::fromErrno(EISDIR);
    if (!S_ISREG(found.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));
    // A file its user may not write stays as it is, even where its folder
    // would let a rename replace it.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return FileOutcome::fromErrno(errno);

    // Without following links (the target is none) and without blocking, so
    // that a FIFO put there meanwhile cannot hang the window. Open for writing
    // to hold the save's lock, and for a rewrite in place.
    Fd old(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!old.valid() || ::fstat(old.get(), &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));
    if (!lockForSave(old.get()))
        return FileOutcome::failure(QStringLiteral("another program keeps the file locked"));
    // Another save may have replaced the file while this one waited.
    struct stat now {};
    if (::lstat(target.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
        retry = true;
        return FileOutcome::failure(QStringLiteral("the file kept changing while it was saved"));
    }
    // As it is now that no other save can change it (its links, say).
    if (::fstat(old.get(), &info) != 0)
        return FileOutcome::fromErrno(errno);

    // A rename would split hard links and cannot replace a mount point.
    struct stat folder {};
    const bool mountPoint = ::stat(folderOf(target).c_str(), &folder) == 0 && folder.st_dev != info.st_dev;
    if (info.st_nlink > 1 || mountPoint)
        return rewriteInPlace(target, old, bytes);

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
    return rewriteInPlace(target, old, bytes);
}

} // namespace

FileOutcome writeFileSafely(const QString &path, const QByteArray &bytes)
{
    bool retry = false;
    FileOutcome outcome;
    for (int tries = 0; tries < 10; ++tries) {
        outcome = saveOnce(path, bytes, retry);
        if (!retry)
            break;
    }
    return outcome;
}
