// Loaded with LD_PRELOAD into a test's child process, it makes the system
// fail the way a dying disk or a network file system does, with EIO:
//   QVC_FAIL=fsync         fsync/fdatasync of a regular file
//   QVC_FAIL=folder-fsync  fsync of a folder
//   QVC_FAIL=close         close of a regular file open for writing (the
//                          descriptor is closed all the same, as Linux does)
// QVC_FAIL_TIMES=N fails only the first N such calls (all of them by default).

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

int timesLeft = -2; // -2: not read yet; -1: without end

bool failing(const char *what, int fd, bool forWriting)
{
    const char *mode = std::getenv("QVC_FAIL");
    if (!mode || std::strcmp(mode, what) != 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    const bool folder = std::strcmp(what, "folder-fsync") == 0;
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return false;
    if (forWriting && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
        return false;
    if (timesLeft == -2) {
        const char *times = std::getenv("QVC_FAIL_TIMES");
        timesLeft = times ? std::atoi(times) : -1;
    }
    if (timesLeft == 0)
        return false;
    if (timesLeft > 0)
        --timesLeft;
    return true;
}

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    if (failing("fsync", fd, false) || failing("folder-fsync", fd, false)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd)
{
    if (failing("fsync", fd, false)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int close(int fd)
{
    const bool fail = failing("close", fd, true);
    const int result = real<int (*)(int)>("close")(fd);
    if (fail) {
        errno = EIO;
        return -1;
    }
    return result;
}
