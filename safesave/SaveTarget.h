#pragma once

// Where a save goes: the path's links followed as the kernel would, under
// its link protection, to a file and the folder that holds it. For the safe
// save only (SafeFile.cpp).

#include <string>
#include <utility>

#include <sys/stat.h>

// A file descriptor that closes itself unless its closing is checked.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd();
    Fd(Fd &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes and says whether that worked: a failing close can be a lost write.
    bool close();

private:
    int fd;
};

struct SaveTarget
{
    std::string path; // the file, after the links the save follows itself
    std::string name; // its last part
    // The folder that holds it (O_PATH): the save creates, renames and
    // removes relative to it, so a folder moved meanwhile keeps no stray file.
    Fd folder;
    struct stat info {}; // what the file is, as lstat says; st_mode 0: not there yet
    // A link that the kernel resolves itself, not by its text (/proc/PID/fd/N
    // and its kin, whose text may name a deleted file, a pipe or another
    // mount namespace): only the file the kernel opens is known, and path is
    // that link. Nothing is ever created through one.
    bool byKernel = false;

    // The file, opened as the save needs it (never through a further link
    // but the kernel's; flags without O_CLOEXEC and O_NOCTTY, which are
    // added).
    Fd open(int flags, mode_t mode = 0) const;
    // Whether this user may write the file, as its mode and ACL say; false
    // with errno set when not.
    bool mayWrite() const;
};

// The file the path names, for saving. False with errno set for a loop
// (more links than the kernel follows), a link the kernel's link protection
// refuses (EACCES), a link the kernel resolves to nothing, or any other
// failure.
bool resolveSaveTarget(const std::string &given, SaveTarget &target);

// Whether the path, opened now as anyone would open it, leads to the file
// info describes: what the user opened is what counts. When not, errno is 0
// where it leads to another file, or says why it leads nowhere. now, when
// given, gets what the path leads to.
bool pathLeadsTo(const std::string &given, const struct stat &info, struct stat *now = nullptr);
