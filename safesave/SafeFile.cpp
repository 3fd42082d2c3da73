// Replacing a file so that a failure or a crash leaves the old or the new content.
#include "SafeFile.h"

#include "SaveTarget.h"

#include <QFile>
#include <QRandomGenerator>

#include <acl/libacl.h>
#include <attr/libattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

void (*saveMidwayHook)() = nullptr;
void (*inPlaceStepHook)(InPlaceStep) = nullptr;

namespace {

// A file replaced under a save this many times in a row is being rewritten
// by another program in a loop: the save gives up rather than race it.
constexpr int maxTries = 10;
// A temporary file is named after the file, a dot and six random letters
// (velmora.ini.XXXXXX, as mkstemp names them). A name already taken is
// another program's file or a leftover: a hundred of those in a row is no
// chance any more, and the save stops there.
constexpr std::size_t temporarySuffixLength = 7;
constexpr int maxTemporaryNames = 100;
// An old file is read back for putting back in pieces of this size: a
// settings file takes one, the largest rewritten in place a few hundred.
constexpr std::size_t readPieceBytes = 64 * 1024;

const QString keptChanging = QStringLiteral("the file kept changing while it was saved");

// Saves of this process that are changing the disk now.
std::atomic<int> writers{0};

// Marks a save's part that changes the disk, from its first change to its end.
struct Writing
{
    Writing() { ++writers; }
    ~Writing() { --writers; }
    Writing(const Writing &) = delete;
    Writing &operator=(const Writing &) = delete;
};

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
    char buffer[readPieceBytes];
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

// A write by a user clears the set-user-ID and set-group-ID bits (the
// kernel's guard against a changed program keeping them): they are set
// again where the user may. Where not, the file keeps its content and loses
// the bits, as with any program that writes it. errno is kept.
void keepSetIdBits(int fd, const struct stat &before)
{
    constexpr mode_t setIdBits = S_ISUID | S_ISGID;
    const int error = errno;
    struct stat now {};
    if ((before.st_mode & setIdBits) != 0 && ::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (before.st_mode & 07777))
        ::fchmod(fd, before.st_mode & 07777);
    errno = error;
}

// The copy of the new bytes behind the old ones starts on a page of its own
// (a settings file fits in one, a few hundred bytes): a crash leaves it all
// there or none of it.
constexpr off_t copyAlignBytes = 4096;

void reached(InPlaceStep step)
{
    if (inPlaceStepHook)
        inPlaceStepHook(step);
}

// Whether errno says a write found no room: no disk space, quota or size
// limit left.
bool noRoom()
{
    return errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
}

// Rewrites the open file to hold exactly bytes, in an order that leaves it,
// at every moment a crash may come, reading as before or as the new bytes,
// whatever order the file system puts the blocks of one write on the disk in
// and whether it cuts a file before writing its data:
//  1. a copy of the new bytes goes behind the old ones, after line ends that
//     end the old last line, and is synced: the reader takes the last value
//     of each key, so the file reads as new from here on;
//  2. the new bytes go to the start, padded with line ends up to where the
//     copy's line ends begin (which the reader passes over), and are synced:
//     whatever mix of old and new blocks the front holds, the copy comes after;
//  3. the file is cut after the new bytes, and synced.
// Nothing shortens the file before the new bytes are on the disk. Where the
// disk has no room for the copy, a content that fits in the old length skips
// step 1: then only an old file within a page is safe from a mix. touched
// says whether step 2 began: until then the old bytes stand as they were,
// and a cut to their length alone gives them back.
bool rewrite(int fd, const QByteArray &bytes, bool &touched)
{
    touched = false;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    const off_t front = std::max(info.st_size, off_t(bytes.size()));
    // The copy's page starts with a line end of its own, for a page before it
    // that did not reach the disk.
    const off_t copyAt = (front + copyAlignBytes) / copyAlignBytes * copyAlignBytes;
    QByteArray behind(qsizetype(copyAt + 1 - info.st_size), '\n');
    behind += bytes;
    // Room for the copy is asked first, the size kept: a disk without it
    // gets no part of a copy, which would read as some settings new.
    const bool room = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, info.st_size, off_t(behind.size())) == 0 || !noRoom();
    bool written = room && writeAll(fd, behind, info.st_size);
    if (written) {
        reached(InPlaceStep::Appended);
        written = ::fsync(fd) == 0;
        if (written)
            reached(InPlaceStep::AppendSynced);
    } else if (noRoom() && bytes.size() <= info.st_size) {
        // Without the copy (a part of one cut off again): only the old
        // length is written.
        written = ::ftruncate(fd, info.st_size) == 0;
    }
    if (written) {
        touched = true;
        QByteArray padded = bytes;
        padded.append(QByteArray(qsizetype(front - bytes.size()), '\n'));
        written = writeAll(fd, padded, 0);
    }
    if (written) {
        reached(InPlaceStep::Overwritten);
        written = ::fsync(fd) == 0;
    }
    if (written) {
        reached(InPlaceStep::OverwriteSynced);
        // Only a cut that shortens: some file systems (a FAT one through
        // FUSE) refuse any other.
        written = ::ftruncate(fd, off_t(bytes.size())) == 0;
    }
    if (written) {
        reached(InPlaceStep::Cut);
        written = ::fsync(fd) == 0;
    }
    if (written)
        reached(InPlaceStep::CutSynced);
    // Whole or not, a write has cleared them.
    keepSetIdBits(fd, info);
    return written;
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

// Whether errno says this file system keeps no locks of the kind asked: no
// reason to refuse a save.
bool noLocksHere()
{
    return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
}

enum class Lock { Held, Busy, Failed, Stopped };

// Takes both locks of the open file, or neither: the flock one that
// flock(1) and its kind take, and the write lock (an open file description
// lock) that programs locking by fcntl see.
Lock tryLocks(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !noLocksHere())
        return errno == EWOULDBLOCK ? Lock::Busy : Lock::Failed;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // and a length of 0: the whole file
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0 || noLocksHere())
        return Lock::Held;
    const Lock other = errno == EAGAIN || errno == EACCES ? Lock::Busy : Lock::Failed;
    // Not one held while waiting for the other: a program that takes them
    // the other way round is not kept waiting on this one.
    const int error = errno;
    ::flock(fd, LOCK_UN);
    errno = error;
    return other;
}

// Waits, as options say, for both locks of the open file, which a save
// holds to its end: two saves of one file run one after the other, and a
// program that locks the file either way is waited for. Busy: the wait
// ran out; Stopped: the pump ended it.
Lock lockForSave(int fd, const SaveOptions &options)
{
    const LockWait &wait = options.lockWait;
    for (int waited = 0;; waited += wait.intervalMs) {
        const Lock got = tryLocks(fd);
        if (got != Lock::Busy || waited >= wait.limitMs)
            return got;
        if (!options.pump)
            ::usleep(useconds_t(wait.intervalMs) * 1000);
        else if (!options.pump->wait(wait.intervalMs))
            return Lock::Stopped;
    }
}

FileOutcome lockRefused(Lock got)
{
    if (got == Lock::Stopped) {
        FileOutcome outcome = FileOutcome::failure(QStringLiteral("the save was stopped"));
        outcome.stopped = true;
        return outcome;
    }
    return FileOutcome::failure(QStringLiteral("another program keeps the file locked"));
}

// The folder, open for what an O_PATH descriptor cannot do (sync, flags);
// not valid where the folder may not be read.
Fd openFolder(const Fd &folder)
{
    return Fd(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

// Some file systems cannot sync a folder; that is no failure of the save.
bool syncFolder(const Fd &folder)
{
    Fd fd = openFolder(folder);
    if (!fd.valid())
        return false;
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return false;
    return fd.close();
}

FileOutcome folderNotSynced(int error)
{
    return FileOutcome::failure(QStringLiteral("the new content is in place, but its folder could not be synced (")
                                + FileOutcome::fromErrno(error).reason + QStringLiteral("), so it may not be on the disk yet"));
}

// The end of every save that wrote: the path the user opened must read what
// was written (its folder may have been moved, or the file replaced, after
// the last look). A success carries the file as the save left it.
FileOutcome savedAt(const std::string &given, const struct stat &written)
{
    struct stat now {};
    if (pathLeadsTo(given, written, &now)) {
        FileOutcome saved = FileOutcome::success();
        saved.identity = FileIdentity::of(now);
        return saved;
    }
    return FileOutcome::failure(QStringLiteral("the file was moved or replaced while it was saved, so its path does "
                                               "not lead to the new settings"));
}

// After pathLeadsTo said no: whether the path leads elsewhere or nowhere
// now (the file replaced, its folder moved), rather than failing to look.
bool pathLost(int error)
{
    return error == 0 || error == ENOENT || error == ENOTDIR;
}

// The attribute flags (chattr's) that a new file takes over from the old
// one: all that a user or root sets on a file, but immutable and append-only
// (a file with either is never opened for writing). Those the file system
// keeps for itself (extents, inline data, encryption...) stay its own.
constexpr int carriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL
    | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_NOCOW_FL | FS_DAX_FL
    | FS_PROJINHERIT_FL;

// Whether errno says the file system has no attribute flags at all: there
// are none to keep.
bool noFlagsHere()
{
    return errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// ---- Choosing how to save ----

// What is known of a file and its folder before anything is written.
struct Situation
{
    bool byKernel = false;         // only the kernel knows where the path leads: the file, not its folder
    bool otherLinks = false;       // a rename would split its hard links
    bool mountPoint = false;       // bound onto its path: a rename cannot replace it
    bool folderWritable = true;    // a temporary file can be made beside it
    bool folderKeepsFiles = false; // append-only or immutable: a temporary file would stay for good
    bool nameFits = true;          // its name with the temporary suffix is not too long there
    bool ownerKeepable = true;     // this user may give a new file its owner and group
    bool flagsKeepable = true;     // its attribute flags are known
    int flags = 0;                 // those of them a new file is to get (carriedFlags)
    unsigned projectId = 0;        // its project (xfs's, ext4's project quota); 0 where none
};

enum class Strategy { Rename, InPlace };

// The one place that decides how a file is saved. By rename (a temporary
// file that gets everything of the old one, then replaces it) where a new
// inode can be all the old one was; otherwise the file's own inode is
// rewritten in place. Where the rename turns out not to fit after all (a
// call that claimed success and did nothing, or refused), the save falls
// back to in place, late, in one place: replaceByRename.
Strategy chooseStrategy(const Situation &file)
{
    const bool renameLosesNothing = !file.byKernel && !file.otherLinks && !file.mountPoint && file.folderWritable
        && !file.folderKeepsFiles && file.nameFits && file.ownerKeepable && file.flagsKeepable;
    return renameLosesNothing ? Strategy::Rename : Strategy::InPlace;
}

bool inOwnGroups(gid_t group)
{
    if (group == ::getegid())
        return true;
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(std::size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool folderKeepsItsFiles(const Fd &folder)
{
    Fd fd = openFolder(folder);
    int flags = 0;
    return fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0
        && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Bound onto its path: a file of another file system by its device, one of
// the same file system by what the kernel says of it.
bool isMountPoint(const SaveTarget &target, const struct stat &info)
{
    struct stat folder {};
    if (::fstat(target.folder.get(), &folder) == 0 && folder.st_dev != info.st_dev)
        return true;
    struct statx about {};
    return ::statx(target.folder.get(), target.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
                   &about)
        == 0
        && (about.stx_attributes_mask & about.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

Situation situationOf(const SaveTarget &target, const Fd &old, const struct stat &info)
{
    Situation file;
    file.byKernel = target.byKernel;
    if (file.byKernel)
        return file;
    file.otherLinks = info.st_nlink > 1;
    file.mountPoint = isMountPoint(target, info);
    file.folderWritable = ::faccessat(target.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    file.folderKeepsFiles = folderKeepsItsFiles(target.folder);
    struct statfs where {};
    file.nameFits = ::fstatfs(target.folder.get(), &where) != 0
        || target.name.size() + temporarySuffixLength <= std::size_t(where.f_namelen);
    file.ownerKeepable = ::geteuid() == 0 || (info.st_uid == ::geteuid() && inOwnGroups(info.st_gid));
    int flags = 0;
    if (::ioctl(old.get(), FS_IOC_GETFLAGS, &flags) != 0 && !noFlagsHere())
        file.flagsKeepable = false; // unknown: only the old inode surely keeps them
    file.flags = flags & carriedFlags;
    struct fsxattr about {};
    if (::ioctl(old.get(), FS_IOC_FSGETXATTR, &about) == 0)
        file.projectId = about.fsx_projid;
    else if (!noFlagsHere())
        file.flagsKeepable = false;
    return file;
}

// ---- By rename ----

// How a replace by rename ended.
enum class Replace { Done, Failed, InPlace, Retry, FolderNotSynced };

// A temporary file beside the target, removed again unless kept.
struct Temporary
{
    explicit Temporary(const Fd &folder) : folder(folder) {}
    ~Temporary()
    {
        if (!name.empty() && !kept)
            ::unlinkat(folder.get(), name.c_str(), 0);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    // Creates it, empty and private, under a fresh name; false with errno.
    bool make(const std::string &target)
    {
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int tries = 0; tries < maxTemporaryNames; ++tries) {
            std::string fresh = target + '.';
            while (fresh.size() < target.size() + temporarySuffixLength)
                fresh += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
            fd = Fd(::openat(folder.get(), fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                             0600));
            if (fd.valid()) {
                name = fresh;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    const Fd &folder;
    Fd fd;
    std::string name;
    bool kept = false;
};

// The late fallback's test, in one place: what the rename needs was refused
// as not allowed or not possible here (by this file system, this user, a
// mount) where what was known before said it would be. Nothing is replaced
// yet, so the save goes in place instead.
bool notPossibleHere(int error)
{
    return error == EPERM || error == EACCES || error == ENOSYS || error == EOPNOTSUPP || error == ENAMETOOLONG
        || error == EBUSY || error == EXDEV;
}

// The temporary file, still empty (no-CoW is taken only then), gets the old
// one's attribute flags, and loses those it took from its folder that the
// old one has not. False with errno set where it cannot; flags not there
// after the call said they were set is EOPNOTSUPP.
bool carryFlags(const Temporary &temp, int wanted)
{
    int flags = 0;
    if (::ioctl(temp.fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return wanted == 0 && noFlagsHere();
    int set = (flags & ~carriedFlags) | wanted;
    if (set == flags)
        return true;
    if (::ioctl(temp.fd.get(), FS_IOC_SETFLAGS, &set) != 0 || ::ioctl(temp.fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        if (noFlagsHere())
            errno = EOPNOTSUPP;
        return false;
    }
    if ((flags & carriedFlags) != wanted) {
        errno = EOPNOTSUPP;
        return false;
    }
    return true;
}

// The temporary file, still empty, gets the old one's project id (a new file
// takes its folder's, or none), which keeps it in its project's quota. False
// with errno set where it cannot; refused or not there after the call is
// EOPNOTSUPP: only the old inode keeps it then.
bool carryProjectId(const Temporary &temp, unsigned wanted)
{
    struct fsxattr about {};
    if (::ioctl(temp.fd.get(), FS_IOC_FSGETXATTR, &about) != 0) {
        if (wanted == 0 && noFlagsHere())
            return true;
        errno = EOPNOTSUPP;
        return false;
    }
    if (about.fsx_projid == wanted)
        return true;
    about.fsx_projid = wanted;
    // Refused (another user namespace, a file system without projects) or
    // ignored: the rename would drop the file from its project.
    if (::ioctl(temp.fd.get(), FS_IOC_FSSETXATTR, &about) != 0 || ::ioctl(temp.fd.get(), FS_IOC_FSGETXATTR, &about) != 0
        || about.fsx_projid != wanted) {
        errno = EOPNOTSUPP;
        return false;
    }
    return true;
}

// The temporary file gets the old one's owner, group, ACL, extended
// attributes and mode. False with errno set where a call failed; faithful
// says whether the file has them all, which a call can claim and not do (a
// FUSE mount that ignores chown): what the file has is what counts.
bool copyMetadata(const SaveTarget &target, const Fd &old, const struct stat &info, const Temporary &temp,
                  bool &faithful)
{
    faithful = false;
    // Owner first: changing it clears the set-user and set-group bits.
    if (::fchown(temp.fd.get(), info.st_uid, info.st_gid) != 0)
        return false;
    if (perm_copy_fd(target.path.c_str(), old.get(), temp.name.c_str(), temp.fd.get(), nullptr) != 0
        || attr_copy_fd(target.path.c_str(), old.get(), temp.name.c_str(), temp.fd.get(), nullptr, nullptr) != 0) {
        errno = EOPNOTSUPP; // whatever the reason, they would be lost
        return false;
    }
    struct stat made {};
    if (::fchmod(temp.fd.get(), info.st_mode & 07777) != 0 || ::fstat(temp.fd.get(), &made) != 0)
        return false;
    faithful = made.st_uid == info.st_uid && made.st_gid == info.st_gid
        && (made.st_mode & 07777) == (info.st_mode & 07777);
    return true;
}

// The new bytes in a temporary file with everything of the old one, synced,
// then renamed over it; written says what the path leads to now. InPlace
// where the rename turns out not to fit here after all (the late
// fallback); Retry where the path no longer leads to the old file before
// anything was replaced.
Replace replaceByRename(const std::string &given, const SaveTarget &target, const Fd &old, const struct stat &info,
                        const Situation &file, const QByteArray &bytes, struct stat &written, int &error)
{
    const auto fail = [&](Replace how) {
        error = errno;
        return how;
    };
    const auto failOrNotHere = [&] { return notPossibleHere(errno) ? Replace::InPlace : fail(Replace::Failed); };
    Temporary temp(target.folder);
    if (!temp.make(target.name) || !carryFlags(temp, file.flags) || !carryProjectId(temp, file.projectId))
        return failOrNotHere();
    bool faithful = false;
    if (!writeAll(temp.fd.get(), bytes, 0))
        return fail(Replace::Failed);
    if (!copyMetadata(target, old, info, temp, faithful))
        return failOrNotHere();
    if (!faithful)
        return Replace::InPlace;
    if (::fstat(temp.fd.get(), &written) != 0 || ::fsync(temp.fd.get()) != 0 || !temp.fd.close())
        return fail(Replace::Failed);
    if (saveMidwayHook)
        saveMidwayHook();
    // The last look before the old file is replaced: its folder moved, or
    // the file replaced by another program, and nothing is lost yet.
    if (!pathLeadsTo(given, info))
        return pathLost(errno) ? Replace::Retry : fail(Replace::Failed);
    if (::renameat(target.folder.get(), temp.name.c_str(), target.folder.get(), target.name.c_str()) != 0)
        return failOrNotHere();
    temp.kept = true;
    return syncFolder(target.folder) ? Replace::Done : fail(Replace::FolderNotSynced);
}

// ---- In place ----

// The old bytes go back into the file, whose descriptor fd may have been
// closed by a failing close; true when the file holds them on the disk.
// Before the rewrite touched them, a cut to their length is all; after, they
// are rewritten in the same order as the new ones, so a crash meanwhile
// leaves the old or the new settings.
bool putBack(const SaveTarget &target, const Fd &fd, const QByteArray &previous, bool touched)
{
    Fd again = fd.valid() ? Fd(::dup(fd.get())) : target.open(O_RDWR);
    if (!again.valid())
        return false;
    // A write can fail where the bytes are already there (holes of a sparse
    // file on a full disk, say): what the file holds is what counts.
    bool rewritten = false;
    if (touched)
        rewritten = rewrite(again.get(), previous, touched);
    else
        rewritten = ::ftruncate(again.get(), off_t(previous.size())) == 0 && ::fsync(again.get()) == 0;
    if (!rewritten && !(holds(again.get(), previous) && ::fsync(again.get()) == 0))
        return false;
    return again.close();
}

// The file's own inode, open as old, gets the new bytes; on a failure the old
// ones go back.
FileOutcome rewriteInPlace(const std::string &given, const SaveTarget &target, const Fd &old, const QByteArray &bytes)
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
    Fd fd = target.open(O_RDWR | O_NONBLOCK);
    struct stat same {};
    if (!fd.valid() || ::fstat(fd.get(), &same) != 0)
        return FileOutcome::fromErrno(errno);
    if (same.st_dev != info.st_dev || same.st_ino != info.st_ino)
        return FileOutcome::failure(QStringLiteral("the file was replaced while it was saved"));

    if (saveMidwayHook)
        saveMidwayHook();
    bool touched = false;
    if (rewrite(fd.get(), bytes, touched) && fd.close())
        return savedAt(given, info);

    const FileOutcome failed = FileOutcome::fromErrno(errno);
    if (putBack(target, fd, previous, touched))
        return FileOutcome::failure(failed.reason + QStringLiteral("; the previous content was put back"));
    return FileOutcome::failure(failed.reason + QStringLiteral("; the previous content could not be put back (")
                                + FileOutcome::fromErrno(errno).reason + QStringLiteral("), the file may be damaged"));
}

// ---- The save ----

// A new file: created, written and synced; removed again on any failure.
// Sets exists when another program made the file first.
FileOutcome createFile(const std::string &given, const SaveTarget &target, const QByteArray &bytes, bool &exists,
                       const SaveOptions &options)
{
    const Writing writing;
    Fd fd = target.open(O_WRONLY | O_CREAT | O_EXCL, 0666);
    exists = !fd.valid() && errno == EEXIST;
    if (!fd.valid())
        return FileOutcome::fromErrno(errno);
    // Another save that finds the file now waits until it is whole. One
    // that took its locks first (between the create and the lock) is waited
    // for like any; where the wait runs out or the locks fail, or the
    // program is ending meanwhile, this one writes nothing, as over an old
    // file, and the file it made goes again while still empty and its own.
    if (const Lock got = lockForSave(fd.get(), options); got != Lock::Held) {
        struct stat made {};
        if (::fstat(fd.get(), &made) == 0 && made.st_size == 0 && pathLeadsTo(given, made))
            ::unlinkat(target.folder.get(), target.name.c_str(), 0);
        return lockRefused(got);
    }
    struct stat written {};
    if (::fstat(fd.get(), &written) != 0 || !writeAll(fd.get(), bytes, 0) || ::fsync(fd.get()) != 0 || !fd.close()) {
        const int error = errno;
        ::unlinkat(target.folder.get(), target.name.c_str(), 0);
        return FileOutcome::fromErrno(error);
    }
    if (!syncFolder(target.folder))
        return folderNotSynced(errno);
    return savedAt(given, written);
}

// Saves over the existing file, open and locked as old, as the situation
// asks. Sets retry as saveOnce does.
FileOutcome saveOver(const std::string &given, const SaveTarget &target, const Fd &old, const struct stat &info,
                     const QByteArray &bytes, bool &retry)
{
    const Situation situation = situationOf(target, old, info);
    if (chooseStrategy(situation) == Strategy::Rename) {
        struct stat written {};
        int error = 0;
        switch (replaceByRename(given, target, old, info, situation, bytes, written, error)) {
        case Replace::Done:
            return savedAt(given, written);
        case Replace::Failed:
            return FileOutcome::fromErrno(error);
        case Replace::FolderNotSynced:
            return folderNotSynced(error);
        case Replace::Retry:
            retry = true;
            return FileOutcome::failure(keptChanging);
        case Replace::InPlace:
            break; // the late fallback
        }
    }
    return rewriteInPlace(given, target, old, bytes);
}

// What stops a save before anything is opened for writing.
std::optional<FileOutcome> refusal(const SaveTarget &target)
{
    if (S_ISDIR(target.info.st_mode))
        return FileOutcome::fromErrno(EISDIR);
    if (!S_ISREG(target.info.st_mode))
        return FileOutcome::notRegularFile();
    // A file its user may not write stays as it is, even where its folder
    // would let a rename replace it.
    if (!target.mayWrite())
        return FileOutcome::fromErrno(errno);
    return std::nullopt;
}

// One try at the save. Sets retry when the file changed under it (another
// save replaced or created it meanwhile, or its folder moved) and it must
// start again.
FileOutcome saveOnce(const std::string &given, const QByteArray &bytes, const SaveOptions &options, bool &retry)
{
    retry = false;
    SaveTarget target;
    if (!resolveSaveTarget(given, target))
        return FileOutcome::fromErrno(errno);
    if (target.info.st_mode == 0)
        return createFile(given, target, bytes, retry, options);
    if (const auto refused = refusal(target))
        return *refused;
    // Without blocking, so that a FIFO put there meanwhile cannot hang the
    // window. Open for writing to hold the save's lock, and for a rewrite in
    // place.
    const Fd old = target.open(O_RDWR | O_NONBLOCK);
    struct stat info {};
    if (!old.valid() || ::fstat(old.get(), &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return FileOutcome::notRegularFile();
    if (const Lock got = lockForSave(old.get(), options); got != Lock::Held)
        return lockRefused(got);
    // Another save may have replaced the file while this one waited, or its
    // folder moved.
    if (!pathLeadsTo(given, info)) {
        if (!pathLost(errno))
            return FileOutcome::fromErrno(errno);
        retry = true;
        return FileOutcome::failure(keptChanging);
    }
    // As it is now that no other save can change it (its links, say).
    if (::fstat(old.get(), &info) != 0)
        return FileOutcome::fromErrno(errno);
    // Another program's changes since the file was read are not lost
    // unasked: the caller asks the user. A file with no name left (deleted,
    // reached through a descriptor's link) is gone, and saved as one.
    if (options.expected && info.st_nlink > 0 && FileIdentity::of(info) != *options.expected) {
        FileOutcome changed = FileOutcome::failure(QStringLiteral("another program changed the file since it was read"));
        changed.changedMeanwhile = true;
        changed.identity = FileIdentity::of(info);
        return changed;
    }
    const Writing writing;
    return saveOver(given, target, old, info, bytes, retry);
}

} // namespace

FileOutcome writeFileSafely(const QString &path, const QByteArray &bytes, const SaveOptions &options)
{
    const std::string given = QFile::encodeName(path).toStdString();
    bool retry = false;
    FileOutcome outcome;
    for (int tries = 0; tries < maxTries; ++tries) {
        outcome = saveOnce(given, bytes, options, retry);
        if (!retry)
            break;
    }
    return outcome;
}

bool saveIsWriting()
{
    return writers.load() > 0;
}
