// Loaded with LD_PRELOAD into a test's child process, it makes the system
// calls of a load or a save go wrong the way real file systems and crashes do.
//   QVC_FAIL=RULE,...  the calls to break, each rule CALL[/HOW][@FROM][:TIMES]
//                      (what a rule leaves out, the variables below say).
//                      CALL is the call to break. On a descriptor, it is broken when
//                      the descriptor is a regular file (a folder for the
//                      folder- ones); by path, whatever the path names:
//                        read, pread, write, pwrite  (the 64 and _chk forms too)
//                        fsync         fsync/fdatasync of a file
//                        folder-fsync  fsync of a folder
//                        close         close of a file open for writing (the
//                                      descriptor is closed all the same, as
//                                      Linux does)
//                        folder-close  close of a folder
//                        ftruncate, fchown, fchmod, fstat, dup
//                        lock          fcntl's lock commands (F_SETLK,
//                                      F_OFD_SETLK, their waiting forms)
//                        flock
//                        folder-ioctl  ioctl on a folder (its flags)
//                        ioctl         ioctl on a file
//                        setflags      ioctl FS_IOC_SETFLAGS on a file (its
//                                      attribute flags; noop too)
//                        perm_copy_fd, attr_copy_fd   libacl's and libattr's
//                                      copies of an ACL and of attributes
//                        fgetxattr, fsetxattr, flistxattr
//                        open          open/openat without O_CREAT of
//                                      anything but a folder
//                        create        open/openat with O_CREAT
//                        folder-open   open/openat with O_DIRECTORY
//                        mkostemp      a temporary file (mkstemp too)
//                        stat, lstat   (fstatat without and with
//                                      AT_SYMLINK_NOFOLLOW counts as these)
//                        faccessat     faccessat, access
//                        statfs        statfs by path, fstatfs of any descriptor
//                        readlink, rename, unlink   (their *at forms too)
//   QVC_FAIL_AS=HOW    what the call does instead:
//                        an errno name (EIO, the default) or number: fails so
//                        noop   returns success and does nothing (a write
//                               claims every byte; a read claims the end)
//                        short  a read or write does half the bytes asked
//                        zero   a write says it wrote nothing
//                        kill   the process dies by SIGKILL just before it
//                        hold   creates the file $QVC_HOLD_MARK, waits
//                               until the file $QVC_HOLD_RELEASE is there
//                               (the test has done what it does meanwhile;
//                               30 s at most, then it aborts saying so) or,
//                               without it, $QVC_HOLD_MS milliseconds
//                               (1000), then runs it
//                        abort  the call must not come: the process aborts
//   QVC_FAIL_FROM=N    the first N-1 such calls run (N is 1 by default)
//   QVC_FAIL_TIMES=N   only N such calls break from there (all by default)
//   QVC_FAIL_UNDER=P   only calls on files whose path starts with P count
//   QVC_FAIL_MARK=F    each broken call appends its CALL and a line end to F,
//                      so a test sees that the shim really took.

// The libc functions are defined here under their own names: no fortified
// inline forms of them from the headers.
#undef _FORTIFY_SOURCE

#include <attr/error_context.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

template <typename F>
F real(const char *name)
{
    static_assert(sizeof(F) == sizeof(void *));
    void *found = ::dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "failcalls: no %s in the libraries after this one\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

// The shim's own calls (fstat of a descriptor, the mark) pass straight
// through while it decides.
thread_local int inside = 0;
struct Inside
{
    Inside() { ++inside; }
    ~Inside() { --inside; }
};

int errnoNamed(const char *name)
{
#define QVC_ERRNO(e) {#e, e}
    const struct { const char *name; int value; } known[] = {
        QVC_ERRNO(EPERM),     QVC_ERRNO(ENOENT),       QVC_ERRNO(EINTR),   QVC_ERRNO(EIO),
        QVC_ERRNO(ENXIO),     QVC_ERRNO(EBADF),        QVC_ERRNO(EAGAIN),  QVC_ERRNO(EWOULDBLOCK),
        QVC_ERRNO(ENOMEM),    QVC_ERRNO(EACCES),       QVC_ERRNO(EFAULT),  QVC_ERRNO(EBUSY),
        QVC_ERRNO(EEXIST),    QVC_ERRNO(EXDEV),        QVC_ERRNO(ENODEV),  QVC_ERRNO(ENOTDIR),
        QVC_ERRNO(EISDIR),    QVC_ERRNO(EINVAL),       QVC_ERRNO(ENFILE),  QVC_ERRNO(EMFILE),
        QVC_ERRNO(ETXTBSY),   QVC_ERRNO(EFBIG),        QVC_ERRNO(ENOSPC),  QVC_ERRNO(ESPIPE),
        QVC_ERRNO(EROFS),     QVC_ERRNO(EMLINK),       QVC_ERRNO(EPIPE),   QVC_ERRNO(EDEADLK),
        QVC_ERRNO(ENAMETOOLONG), QVC_ERRNO(ENOLCK),    QVC_ERRNO(ENOSYS),  QVC_ERRNO(ENOTEMPTY),
        QVC_ERRNO(ELOOP),     QVC_ERRNO(ENODATA),      QVC_ERRNO(EOVERFLOW), QVC_ERRNO(EOPNOTSUPP),
        QVC_ERRNO(ENOTSUP),   QVC_ERRNO(ESTALE),       QVC_ERRNO(EDQUOT),  QVC_ERRNO(ECANCELED),
        QVC_ERRNO(ENOTCONN),  QVC_ERRNO(ETIMEDOUT),    QVC_ERRNO(ENOTTY),  QVC_ERRNO(E2BIG),
        QVC_ERRNO(EUCLEAN),   QVC_ERRNO(ENOKEY),       QVC_ERRNO(EKEYEXPIRED), QVC_ERRNO(EREMOTEIO),
    };
#undef QVC_ERRNO
    for (const auto &each : known) {
        if (std::strcmp(each.name, name) == 0)
            return each.value;
    }
    char *end = nullptr;
    const long number = std::strtol(name, &end, 10);
    if (end != name && *end == '\0' && number > 0)
        return int(number);
    std::fprintf(stderr, "failcalls: unknown errno name %s\n", name);
    std::abort();
}

// The path a descriptor or a path given to a call stands for, made absolute.
std::string pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = real<ssize_t (*)(const char *, char *, size_t)>("readlink")(link, target, sizeof target);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

std::string pathOf(int folder, const char *path)
{
    if (!path)
        return {};
    if (path[0] == '/')
        return path;
    std::string base;
    if (folder == AT_FDCWD) {
        char cwd[PATH_MAX];
        base = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    } else {
        base = pathOf(folder);
    }
    return base + "/" + path;
}

enum class Kind { Any, File, WritableFile, Folder };

bool isKind(int fd, Kind kind)
{
    if (kind == Kind::Any)
        return true;
    struct stat info {};
    if (real<int (*)(int, struct stat *)>("fstat")(fd, &info) != 0)
        return false;
    if (kind == Kind::Folder)
        return S_ISDIR(info.st_mode);
    if (!S_ISREG(info.st_mode))
        return false;
    return kind != Kind::WritableFile
        || (real<int (*)(int, int, ...)>("fcntl")(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
}

enum class How { Run, Fail, Noop, Short, Zero };

const char *setting(const char *name, const char *otherwise)
{
    const char *value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// One call of QVC_FAIL to break, and how.
struct Rule
{
    std::string call;
    std::string how;
    long from = 1;
    long times = -1; // -1: without end
    long seen = 0;   // calls of its kind so far
};

// QVC_FAIL's rules, read once: CALL[/HOW][@FROM][:TIMES] each, separated by
// commas; what one leaves out, QVC_FAIL_AS, QVC_FAIL_FROM and QVC_FAIL_TIMES say.
// Never destroyed: calls still come while the program ends (a coverage
// build's counts are written by an exit handler), after static objects go.
std::vector<Rule> &rules()
{
    static std::vector<Rule> &all = *new std::vector<Rule>([] {
        std::vector<Rule> read;
        std::string list = setting("QVC_FAIL", "");
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find(',', at);
            if (end == std::string::npos)
                end = list.size();
            std::string text = list.substr(at, end - at);
            at = end + 1;
            Rule rule;
            const char *times = std::getenv("QVC_FAIL_TIMES");
            rule.times = times ? std::atol(times) : -1;
            rule.from = std::atol(setting("QVC_FAIL_FROM", "1"));
            rule.how = setting("QVC_FAIL_AS", "EIO");
            if (const auto colon = text.find(':'); colon != std::string::npos) {
                rule.times = std::atol(text.c_str() + colon + 1);
                text.resize(colon);
            }
            if (const auto atSign = text.find('@'); atSign != std::string::npos) {
                rule.from = std::atol(text.c_str() + atSign + 1);
                text.resize(atSign);
            }
            if (const auto slash = text.find('/'); slash != std::string::npos) {
                rule.how = text.substr(slash + 1);
                text.resize(slash);
            }
            rule.call = text;
            read.push_back(rule);
        }
        return read;
    }());
    return all;
}

Rule *ruleFor(const char *what)
{
    for (Rule &rule : rules()) {
        if (rule.call == what)
            return &rule;
    }
    return nullptr;
}

void mark(const char *what)
{
    const char *file = std::getenv("QVC_FAIL_MARK");
    if (!file)
        return;
    const int fd = real<int (*)(const char *, int, ...)>("open")(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string line = std::string(what) + "\n";
    real<ssize_t (*)(int, const void *, size_t)>("write")(fd, line.data(), line.size());
    real<int (*)(int)>("close")(fd);
}

// Whether this call is the one to break; when it is, does what QVC_FAIL_AS
// says and tells the caller how to go on. object gives the call's file, for
// QVC_FAIL_UNDER; allowed says which ways of breaking mean something here.
template <typename Object>
How breaking(const char *what, Object object, bool (*isOne)(), const char *allowed = "")
{
    if (inside)
        return How::Run;
    const Inside guard;
    Rule *rule = ruleFor(what);
    if (!rule || !isOne())
        return How::Run;
    if (const char *under = std::getenv("QVC_FAIL_UNDER")) {
        if (object().rfind(under, 0) != 0)
            return How::Run;
    }
    ++rule->seen;
    if (rule->seen < rule->from || (rule->times >= 0 && rule->seen >= rule->from + rule->times))
        return How::Run;

    mark(what);
    const char *how = rule->how.c_str();
    const auto may = [&](const char *way) {
        if (std::strstr(allowed, way))
            return;
        std::fprintf(stderr, "failcalls: %s means nothing for %s\n", how, what);
        std::abort();
    };
    if (std::strcmp(how, "abort") == 0) {
        std::fprintf(stderr, "failcalls: %s was called, and must not be\n", what);
        std::abort();
    }
    if (std::strcmp(how, "kill") == 0)
        ::raise(SIGKILL);
    if (std::strcmp(how, "hold") == 0) {
        if (const char *file = std::getenv("QVC_HOLD_MARK"))
            real<int (*)(int)>("close")(real<int (*)(const char *, int, ...)>("open")(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (const char *release = std::getenv("QVC_HOLD_RELEASE")) {
            const auto access = real<int (*)(const char *, int)>("access");
            for (int looks = 0; access(release, F_OK) != 0; ++looks) {
                if (looks == 30000) {
                    std::fprintf(stderr, "failcalls: the held %s was not released within 30 s\n", what);
                    std::abort();
                }
                ::usleep(1000);
            }
        } else {
            ::usleep(useconds_t(std::atoi(setting("QVC_HOLD_MS", "1000"))) * 1000);
        }
        return How::Run;
    }
    if (std::strcmp(how, "noop") == 0) {
        may("noop");
        return How::Noop;
    }
    if (std::strcmp(how, "short") == 0) {
        may("short");
        return How::Short;
    }
    if (std::strcmp(how, "zero") == 0) {
        may("zero");
        return How::Zero;
    }
    errno = errnoNamed(how);
    return How::Fail;
}

bool always()
{
    return true;
}

// The call's object, found only when QVC_FAIL_UNDER asks for it.
auto fdObject(int fd)
{
    return [fd] { return pathOf(fd); };
}
auto pathObject(int folder, const char *path)
{
    return [folder, path] { return pathOf(folder, path); };
}

// Checks of the kind of a descriptor, as the plain function isOne wants.
thread_local int checkedFd = -1;
template <Kind kind>
bool fdIs()
{
    return isKind(checkedFd, kind);
}
template <Kind kind>
How breakingFd(const char *what, int fd, const char *allowed = "")
{
    if (inside)
        return How::Run;
    checkedFd = fd;
    return breaking(what, fdObject(fd), &fdIs<kind>, allowed);
}

How breakingPath(const char *what, int folder, const char *path, const char *allowed = "")
{
    return breaking(what, pathObject(folder, path), &always, allowed);
}

// The result of a broken call, or of the real one. Noop gives success.
template <typename R, typename Call>
R result(How how, Call call, R noop = R(0))
{
    if (how == How::Fail)
        return R(-1);
    if (how == How::Noop)
        return noop;
    return call();
}

// Reads and writes: noop claims the whole count (a read: the end of the
// file), short asks the real call for half of it, zero writes nothing.
template <typename Call>
ssize_t transfer(How how, size_t count, bool reading, Call call)
{
    switch (how) {
    case How::Fail: return -1;
    case How::Noop: return reading ? 0 : ssize_t(count);
    case How::Zero: return 0;
    case How::Short: return call(count > 1 ? count / 2 : count);
    case How::Run: break;
    }
    return call(count);
}

constexpr const char *readWrite = "noop short zero";

// The open flags that ask for a mode argument.
bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

const char *openKind(int flags)
{
    if (flags & O_DIRECTORY)
        return "folder-open";
    return (flags & O_CREAT) ? "create" : "open";
}

bool isLock(int command)
{
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

} // namespace

// Reads and writes.

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    return transfer(breakingFd<Kind::File>("read", fd, readWrite), count, true, [&](size_t n) {
        return real<ssize_t (*)(int, void *, size_t)>("read")(fd, buffer, n);
    });
}

extern "C" ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size)
{
    return transfer(breakingFd<Kind::File>("read", fd, readWrite), count, true, [&](size_t n) {
        return real<ssize_t (*)(int, void *, size_t, size_t)>("__read_chk")(fd, buffer, n, size);
    });
}

extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    return transfer(breakingFd<Kind::File>("pread", fd, readWrite), count, true, [&](size_t n) {
        return real<ssize_t (*)(int, void *, size_t, off_t)>("pread")(fd, buffer, n, offset);
    });
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    return transfer(breakingFd<Kind::File>("pread", fd, readWrite), count, true, [&](size_t n) {
        return real<ssize_t (*)(int, void *, size_t, off_t)>("pread64")(fd, buffer, n, offset);
    });
}

extern "C" ssize_t __pread_chk(int fd, void *buffer, size_t count, off_t offset, size_t size)
{
    return transfer(breakingFd<Kind::File>("pread", fd, readWrite), count, true, [&](size_t n) {
        return real<ssize_t (*)(int, void *, size_t, off_t, size_t)>("__pread_chk")(fd, buffer, n, offset, size);
    });
}

extern "C" ssize_t __pread64_chk(int fd, void *buffer, size_t count, off_t offset, size_t size)
{
    return transfer(breakingFd<Kind::File>("pread", fd, readWrite), count, true, [&](size_t n) {
        return real<ssize_t (*)(int, void *, size_t, off_t, size_t)>("__pread64_chk")(fd, buffer, n, offset, size);
    });
}

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    return transfer(breakingFd<Kind::File>("write", fd, readWrite), count, false, [&](size_t n) {
        return real<ssize_t (*)(int, const void *, size_t)>("write")(fd, buffer, n);
    });
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    return transfer(breakingFd<Kind::WritableFile>("pwrite", fd, readWrite), count, false, [&](size_t n) {
        return real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite")(fd, buffer, n, offset);
    });
}

extern "C" ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset)
{
    return transfer(breakingFd<Kind::WritableFile>("pwrite", fd, readWrite), count, false, [&](size_t n) {
        return real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64")(fd, buffer, n, offset);
    });
}

// Syncs, cuts, owners, modes, closes.

extern "C" int fsync(int fd)
{
    How how = breakingFd<Kind::File>("fsync", fd, "noop");
    if (how == How::Run)
        how = breakingFd<Kind::Folder>("folder-fsync", fd, "noop");
    return result<int>(how, [&] { return real<int (*)(int)>("fsync")(fd); });
}

extern "C" int fdatasync(int fd)
{
    return result<int>(breakingFd<Kind::File>("fsync", fd, "noop"),
                       [&] { return real<int (*)(int)>("fdatasync")(fd); });
}

extern "C" int close(int fd)
{
    How how = breakingFd<Kind::WritableFile>("close", fd, "noop");
    if (how == How::Run)
        how = breakingFd<Kind::Folder>("folder-close", fd, "noop");
    const int error = errno;
    const int closed = real<int (*)(int)>("close")(fd);
    if (how == How::Fail) {
        errno = error;
        return -1;
    }
    return how == How::Noop ? 0 : closed;
}

extern "C" int ftruncate(int fd, off_t length)
{
    return result<int>(breakingFd<Kind::WritableFile>("ftruncate", fd, "noop"),
                       [&] { return real<int (*)(int, off_t)>("ftruncate")(fd, length); });
}

extern "C" int ftruncate64(int fd, off_t length)
{
    return result<int>(breakingFd<Kind::WritableFile>("ftruncate", fd, "noop"),
                       [&] { return real<int (*)(int, off_t)>("ftruncate64")(fd, length); });
}

extern "C" int fchown(int fd, uid_t owner, gid_t group)
{
    return result<int>(breakingFd<Kind::File>("fchown", fd, "noop"),
                       [&] { return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group); });
}

extern "C" int fchmod(int fd, mode_t mode)
{
    return result<int>(breakingFd<Kind::File>("fchmod", fd, "noop"),
                       [&] { return real<int (*)(int, mode_t)>("fchmod")(fd, mode); });
}

extern "C" int fstat(int fd, struct stat *info)
{
    return result<int>(breakingFd<Kind::File>("fstat", fd),
                       [&] { return real<int (*)(int, struct stat *)>("fstat")(fd, info); });
}

extern "C" int fstat64(int fd, struct stat64 *info)
{
    return result<int>(breakingFd<Kind::File>("fstat", fd),
                       [&] { return real<int (*)(int, struct stat64 *)>("fstat64")(fd, info); });
}

extern "C" int dup(int fd)
{
    return result<int>(breakingFd<Kind::File>("dup", fd), [&] { return real<int (*)(int)>("dup")(fd); });
}

// fcntl's lock commands; every other command runs.
namespace {
int lockOrRun(const char *name, int fd, int command, void *argument)
{
    const How how = isLock(command) ? breakingFd<Kind::File>("lock", fd, "noop") : How::Run;
    return result<int>(how, [&] { return real<int (*)(int, int, ...)>(name)(fd, command, argument); });
}
} // namespace

extern "C" int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return lockOrRun("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return lockOrRun("fcntl64", fd, command, argument);
}

extern "C" int flock(int fd, int operation)
{
    return result<int>(breakingFd<Kind::File>("flock", fd, "noop"),
                       [&] { return real<int (*)(int, int)>("flock")(fd, operation); });
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    How how = breakingFd<Kind::Folder>("folder-ioctl", fd);
    if (how == How::Run)
        how = breakingFd<Kind::File>("ioctl", fd);
    if (how == How::Run && request == FS_IOC_SETFLAGS)
        how = breakingFd<Kind::File>("setflags", fd, "noop");
    return result<int>(how, [&] { return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, argument); });
}

// ACLs and extended attributes.

extern "C" int perm_copy_fd(const char *from, int fromFd, const char *to, int toFd, struct error_context *context)
{
    return result<int>(breakingFd<Kind::File>("perm_copy_fd", toFd, "noop"), [&] {
        return real<int (*)(const char *, int, const char *, int, struct error_context *)>("perm_copy_fd")(
            from, fromFd, to, toFd, context);
    });
}

extern "C" int attr_copy_fd(const char *from, int fromFd, const char *to, int toFd,
                            int (*check)(const char *, struct error_context *), struct error_context *context)
{
    return result<int>(breakingFd<Kind::File>("attr_copy_fd", toFd, "noop"), [&] {
        return real<int (*)(const char *, int, const char *, int, int (*)(const char *, struct error_context *),
                            struct error_context *)>("attr_copy_fd")(from, fromFd, to, toFd, check, context);
    });
}

extern "C" ssize_t fgetxattr(int fd, const char *name, void *value, size_t size)
{
    return result<ssize_t>(breakingFd<Kind::File>("fgetxattr", fd), [&] {
        return real<ssize_t (*)(int, const char *, void *, size_t)>("fgetxattr")(fd, name, value, size);
    });
}

extern "C" int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    return result<int>(breakingFd<Kind::File>("fsetxattr", fd, "noop"), [&] {
        return real<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr")(fd, name, value, size, flags);
    });
}

extern "C" ssize_t flistxattr(int fd, char *list, size_t size)
{
    return result<ssize_t>(breakingFd<Kind::File>("flistxattr", fd),
                           [&] { return real<ssize_t (*)(int, char *, size_t)>("flistxattr")(fd, list, size); });
}

// Calls by path.

namespace {
int openOrRun(const char *name, int folder, const char *path, int flags, mode_t mode)
{
    const How how = breakingPath(openKind(flags), folder, path);
    return result<int>(how, [&] {
        if (folder == AT_FDCWD && std::strncmp(name, "openat", 6) != 0)
            return real<int (*)(const char *, int, ...)>(name)(path, flags, mode);
        return real<int (*)(int, const char *, int, ...)>(name)(folder, path, flags, mode);
    });
}

mode_t modeArgument(int flags, va_list arguments)
{
    return takesMode(flags) ? mode_t(va_arg(arguments, int)) : 0;
}
} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openOrRun("open", AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openOrRun("open64", AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openOrRun("openat", folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openOrRun("openat64", folder, path, flags, mode);
}

// The template's last six characters are what the real call replaces.
extern "C" int mkostemp(char *name, int flags)
{
    return result<int>(breakingPath("mkostemp", AT_FDCWD, name),
                       [&] { return real<int (*)(char *, int)>("mkostemp")(name, flags); });
}

extern "C" int mkostemp64(char *name, int flags)
{
    return result<int>(breakingPath("mkostemp", AT_FDCWD, name),
                       [&] { return real<int (*)(char *, int)>("mkostemp64")(name, flags); });
}

extern "C" int mkstemp(char *name)
{
    return result<int>(breakingPath("mkostemp", AT_FDCWD, name),
                       [&] { return real<int (*)(char *)>("mkstemp")(name); });
}

extern "C" int stat(const char *path, struct stat *info)
{
    return result<int>(breakingPath("stat", AT_FDCWD, path),
                       [&] { return real<int (*)(const char *, struct stat *)>("stat")(path, info); });
}

extern "C" int stat64(const char *path, struct stat64 *info)
{
    return result<int>(breakingPath("stat", AT_FDCWD, path),
                       [&] { return real<int (*)(const char *, struct stat64 *)>("stat64")(path, info); });
}

extern "C" int lstat(const char *path, struct stat *info)
{
    return result<int>(breakingPath("lstat", AT_FDCWD, path),
                       [&] { return real<int (*)(const char *, struct stat *)>("lstat")(path, info); });
}

extern "C" int lstat64(const char *path, struct stat64 *info)
{
    return result<int>(breakingPath("lstat", AT_FDCWD, path),
                       [&] { return real<int (*)(const char *, struct stat64 *)>("lstat64")(path, info); });
}

extern "C" int fstatat(int folder, const char *path, struct stat *info, int flags)
{
    return result<int>(breakingPath(flags & AT_SYMLINK_NOFOLLOW ? "lstat" : "stat", folder, path), [&] {
        return real<int (*)(int, const char *, struct stat *, int)>("fstatat")(folder, path, info, flags);
    });
}

extern "C" int fstatat64(int folder, const char *path, struct stat64 *info, int flags)
{
    return result<int>(breakingPath(flags & AT_SYMLINK_NOFOLLOW ? "lstat" : "stat", folder, path), [&] {
        return real<int (*)(int, const char *, struct stat64 *, int)>("fstatat64")(folder, path, info, flags);
    });
}

extern "C" int faccessat(int folder, const char *path, int mode, int flags)
{
    return result<int>(breakingPath("faccessat", folder, path), [&] {
        return real<int (*)(int, const char *, int, int)>("faccessat")(folder, path, mode, flags);
    });
}

extern "C" int access(const char *path, int mode)
{
    return result<int>(breakingPath("faccessat", AT_FDCWD, path),
                       [&] { return real<int (*)(const char *, int)>("access")(path, mode); });
}

extern "C" ssize_t readlink(const char *path, char *buffer, size_t size)
{
    return result<ssize_t>(breakingPath("readlink", AT_FDCWD, path), [&] {
        return real<ssize_t (*)(const char *, char *, size_t)>("readlink")(path, buffer, size);
    });
}

extern "C" ssize_t __readlink_chk(const char *path, char *buffer, size_t size, size_t bufferSize)
{
    return result<ssize_t>(breakingPath("readlink", AT_FDCWD, path), [&] {
        return real<ssize_t (*)(const char *, char *, size_t, size_t)>("__readlink_chk")(path, buffer, size,
                                                                                         bufferSize);
    });
}

extern "C" ssize_t readlinkat(int folder, const char *path, char *buffer, size_t size)
{
    return result<ssize_t>(breakingPath("readlink", folder, path), [&] {
        return real<ssize_t (*)(int, const char *, char *, size_t)>("readlinkat")(folder, path, buffer, size);
    });
}

extern "C" int rename(const char *from, const char *to)
{
    return result<int>(breakingPath("rename", AT_FDCWD, from, "noop"),
                       [&] { return real<int (*)(const char *, const char *)>("rename")(from, to); });
}

extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    return result<int>(breakingPath("rename", fromFolder, from, "noop"), [&] {
        return real<int (*)(int, const char *, int, const char *)>("renameat")(fromFolder, from, toFolder, to);
    });
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    return result<int>(breakingPath("rename", fromFolder, from, "noop"), [&] {
        return real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(fromFolder, from, toFolder,
                                                                                          to, flags);
    });
}

extern "C" int unlink(const char *path)
{
    return result<int>(breakingPath("unlink", AT_FDCWD, path, "noop"),
                       [&] { return real<int (*)(const char *)>("unlink")(path); });
}

extern "C" int unlinkat(int folder, const char *path, int flags)
{
    return result<int>(breakingPath("unlink", folder, path, "noop"),
                       [&] { return real<int (*)(int, const char *, int)>("unlinkat")(folder, path, flags); });
}

extern "C" int statfs(const char *path, struct statfs *info)
{
    return result<int>(breakingPath("statfs", AT_FDCWD, path),
                       [&] { return real<int (*)(const char *, struct statfs *)>("statfs")(path, info); });
}

extern "C" int statfs64(const char *path, struct statfs64 *info)
{
    return result<int>(breakingPath("statfs", AT_FDCWD, path),
                       [&] { return real<int (*)(const char *, struct statfs64 *)>("statfs64")(path, info); });
}

extern "C" int fstatfs(int fd, struct statfs *info)
{
    return result<int>(breakingFd<Kind::Any>("statfs", fd),
                       [&] { return real<int (*)(int, struct statfs *)>("fstatfs")(fd, info); });
}

extern "C" int fstatfs64(int fd, struct statfs64 *info)
{
    return result<int>(breakingFd<Kind::Any>("statfs", fd),
                       [&] { return real<int (*)(int, struct statfs64 *)>("fstatfs64")(fd, info); });
}
