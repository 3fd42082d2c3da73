#pragma once

#include <QString>

// What a load or a save tells the window: whether it worked and, if not, a
// short reason a person can read ("file not found", "is a directory", ...).
struct [[nodiscard]] FileOutcome
{
    bool ok = true;
    QString reason;
    bool noFileOpen = false; // no file was named at all (an empty path): the window words it its own way

    static FileOutcome success() { return {}; }
    static FileOutcome failure(const QString &reason) { return {false, reason}; }
    // A FIFO, a socket or a device: neither read nor written, which could
    // block or never end.
    static FileOutcome notRegularFile() { return failure(QStringLiteral("is not a regular file")); }
    // The reason for a failed system call, from its errno.
    static FileOutcome fromErrno(int error);
};
