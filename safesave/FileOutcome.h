#pragma once

#include <QString>

#include <optional>

#include <sys/stat.h>

// Which file a path led to, and how it was then: its device and inode, its
// size and its change time (which every write, cut, rename, chmod or new
// link moves on, and which no program can set back).
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};

    static FileIdentity of(const struct stat &info)
    {
        return {info.st_dev, info.st_ino, info.st_size, info.st_ctim};
    }
    friend bool operator==(const FileIdentity &a, const FileIdentity &b)
    {
        return a.device == b.device && a.inode == b.inode && a.size == b.size
            && a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

// What a load or a save tells the window: whether it worked and, if not, a
// short reason a person can read ("file not found", "is a directory", ...).
struct [[nodiscard]] FileOutcome
{
    bool ok = true;
    QString reason;
    bool noFileOpen = false; // no file was named at all (an empty path): the window words it its own way
    // A load: the file it opened, as it was then. A save that wrote: the
    // file the path leads to, as the save left it. A save that found the
    // file changed: the file as it found it.
    std::optional<FileIdentity> identity;
    // A save found the file changed by another program since it was read
    // or last saved, and wrote nothing.
    bool changedMeanwhile = false;
    // A save was stopped while it waited (the program is ending) and wrote nothing.
    bool stopped = false;

    static FileOutcome success() { return {}; }
    static FileOutcome failure(const QString &reason)
    {
        FileOutcome outcome;
        outcome.ok = false;
        outcome.reason = reason;
        return outcome;
    }
    // A FIFO, a socket or a device: neither read nor written, which could
    // block or never end.
    static FileOutcome notRegularFile() { return failure(QStringLiteral("is not a regular file")); }
    // The reason for a failed system call, from its errno.
    static FileOutcome fromErrno(int error);
};
