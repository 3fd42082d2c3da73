// Following a path's links to the file a save writes, as the kernel would.
#include "SaveTarget.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The kernel's own limit on the links one lookup follows (MAXSYMLINKS): a
// chain is refused exactly where opening it would fail.
constexpr int maxLinkHops = 40;

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// Whether the link at path is one of /proc's (a process's descriptors, its
// working folder, its executable...): the kernel resolves those to what
// they stand for, whatever their text says.
bool resolvedByKernel(const std::string &path)
{
    struct statfs where {};
    return ::statfs(folderOf(path).c_str(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

// Follows the links at target.path to the end, filling in path and info.
bool followLinks(SaveTarget &target)
{
    for (int hops = 0; hops <= maxLinkHops; ++hops) {
        target.info = {};
        if (::lstat(target.path.c_str(), &target.info) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(target.info.st_mode))
            return true;
        if (!mayFollow(target.path, target.info)) {
            errno = EACCES;
            return false;
        }
        if (resolvedByKernel(target.path)) {
            // What the kernel opens there, never a file named after the text.
            target.byKernel = true;
            return ::stat(target.path.c_str(), &target.info) == 0;
        }
        const auto size = target.info.st_size > 0 ? target.info.st_size : PATH_MAX;
        std::string text(std::size_t(size), '\0');
        const ssize_t length = ::readlink(target.path.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        text.resize(std::size_t(length));
        target.path = text.starts_with('/') ? text : folderOf(target.path) + "/" + text;
    }
    errno = ELOOP;
    return false;
}

} // namespace

Fd::~Fd()
{
    if (fd >= 0)
        ::close(fd);
}

Fd &Fd::operator=(Fd &&other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

bool Fd::close()
{
    const int closing = std::exchange(fd, -1);
    return ::close(closing) == 0;
}

Fd SaveTarget::open(int flags, mode_t mode) const
{
    if (byKernel)
        return Fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode));
    return Fd(::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
}

bool SaveTarget::mayWrite() const
{
    if (byKernel)
        return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    return ::faccessat(folder.get(), name.c_str(), W_OK, AT_EACCESS) == 0;
}

bool resolveSaveTarget(const std::string &given, SaveTarget &target)
{
    target.path = given;
    if (!followLinks(target))
        return false;
    if (target.byKernel)
        return true;
    target.name = nameOf(target.path);
    target.folder = Fd(::open(folderOf(target.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return target.folder.valid();
}

bool pathLeadsTo(const std::string &given, const struct stat &info, struct stat *now)
{
    struct stat found {};
    if (::stat(given.c_str(), &found) != 0)
        return false;
    errno = 0;
    if (now)
        *now = found;
    return found.st_dev == info.st_dev && found.st_ino == info.st_ino;
}
