// Loaded with LD_PRELOAD into a test's child process, it makes system calls
// go wrong the way real file systems and crashes do.
//   QVC_FAIL=CALL      the call to break, on a regular file (a folder for
//                      folder-fsync):
//                        fsync         fsync/fdatasync of a file
//                        folder-fsync  fsync of a folder
//                        close         close of a file open for writing (the
//                                      descriptor is closed all the same, as
//                                      Linux does)
//                        pwrite, ftruncate, fchown, fchmod, rename
//                        perm_copy_fd  libacl's copy of a file's ACL
//   QVC_FAIL_AS=HOW    what the call does instead:
//                        an errno name (EIO, the default; ENOSYS, EINVAL,
//                        EPERM, EXDEV, EBUSY, ENOSPC, EOPNOTSUPP): fails so
//                        noop   returns success and does nothing
//                        kill   the process dies by SIGKILL just before it
//                        hold   creates the file $QVC_HOLD_MARK, waits
//                               $QVC_HOLD_MS milliseconds (1000), then runs it
//   QVC_FAIL_TIMES=N   only the first N such calls (all of them by default).

#include <attr/error_context.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int timesLeft = -2; // -2: not read yet; -1: without end

enum class How { Fail, Noop, Run };

int errnoNamed(const char *name)
{
    const struct { const char *name; int value; } known[] = {
        {"EIO", EIO},     {"ENOSYS", ENOSYS}, {"EINVAL", EINVAL}, {"EPERM", EPERM},
        {"EXDEV", EXDEV}, {"EBUSY", EBUSY},   {"ENOSPC", ENOSPC}, {"EOPNOTSUPP", EOPNOTSUPP},
    };
    for (const auto &each : known) {
        if (std::strcmp(each.name, name) == 0)
            return each.value;
    }
    std::fprintf(stderr, "failcalls: unknown errno name %s\n", name);
    std::abort();
}

// Whether this call on fd is the one to break; when it is, does what
// QVC_FAIL_AS says and tells the caller how to go on.
How breaking(const char *what, int fd, bool forWriting = false)
{
    const char *mode = std::getenv("QVC_FAIL");
    if (!mode || std::strcmp(mode, what) != 0)
        return How::Run;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return How::Run;
    const bool folder = std::strcmp(what, "folder-fsync") == 0;
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return How::Run;
    if (forWriting && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
        return How::Run;
    if (timesLeft == -2) {
        const char *times = std::getenv("QVC_FAIL_TIMES");
        timesLeft = times ? std::atoi(times) : -1;
    }
    if (timesLeft == 0)
        return How::Run;
    if (timesLeft > 0)
        --timesLeft;

    const char *how = std::getenv("QVC_FAIL_AS");
    how = how ? how : "EIO";
    if (std::strcmp(how, "noop") == 0)
        return How::Noop;
    if (std::strcmp(how, "kill") == 0)
        ::raise(SIGKILL);
    if (std::strcmp(how, "hold") == 0) {
        if (const char *mark = std::getenv("QVC_HOLD_MARK"))
            ::close(::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const char *ms = std::getenv("QVC_HOLD_MS");
        ::usleep(useconds_t(ms ? std::atoi(ms) : 1000) * 1000);
        return How::Run;
    }
    errno = errnoNamed(how);
    return How::Fail;
}

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The result of a broken call, or of the real one.
template <typename R, typename Call>
R result(How how, Call call)
{
    if (how == How::Fail)
        return R(-1);
    if (how == How::Noop)
        return R(0);
    return call();
}

} // namespace

extern "C" int fsync(int fd)
{
    How how = breaking("fsync", fd);
    if (how == How::Run)
        how = breaking("folder-fsync", fd);
    return result<int>(how, [&] { return real<int (*)(int)>("fsync")(fd); });
}

extern "C" int fdatasync(int fd)
{
    return result<int>(breaking("fsync", fd), [&] { return real<int (*)(int)>("fdatasync")(fd); });
}

extern "C" int close(int fd)
{
    const How how = breaking("close", fd, true);
    const int closed = real<int (*)(int)>("close")(fd);
    if (how == How::Fail) {
        errno = errnoNamed(std::getenv("QVC_FAIL_AS") ? std::getenv("QVC_FAIL_AS") : "EIO");
        return -1;
    }
    return closed;
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    return result<ssize_t>(breaking("pwrite", fd, true), [&] {
        return real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite")(fd, buffer, count, offset);
    });
}

extern "C" int ftruncate(int fd, off_t length)
{
    return result<int>(breaking("ftruncate", fd, true),
                       [&] { return real<int (*)(int, off_t)>("ftruncate")(fd, length); });
}

extern "C" int fchown(int fd, uid_t owner, gid_t group)
{
    return result<int>(breaking("fchown", fd),
                       [&] { return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group); });
}

extern "C" int fchmod(int fd, mode_t mode)
{
    return result<int>(breaking("fchmod", fd), [&] { return real<int (*)(int, mode_t)>("fchmod")(fd, mode); });
}

extern "C" int perm_copy_fd(const char *from, int fromFd, const char *to, int toFd, struct error_context *context)
{
    return result<int>(breaking("perm_copy_fd", toFd), [&] {
        return real<int (*)(const char *, int, const char *, int, struct error_context *)>("perm_copy_fd")(
            from, fromFd, to, toFd, context);
    });
}

// rename has no descriptor: it is broken when its source is a regular file.
extern "C" int rename(const char *from, const char *to)
{
    const int fd = ::open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const How how = fd >= 0 ? breaking("rename", fd) : How::Run;
    if (fd >= 0)
        real<int (*)(int)>("close")(fd);
    return result<int>(how, [&] { return real<int (*)(const char *, const char *)>("rename")(from, to); });
}
