#pragma once

#include <QString>

// What a load or a save tells the window: whether it worked and, if not, a
// short reason a person can read ("file not found", "is a directory", ...).
struct [[nodiscard]] FileOutcome
{
    bool ok = true;
    QString reason;

    static FileOutcome success() { return {}; }
    static FileOutcome failure(const QString &reason) { return {false, reason}; }
    // The reason for a failed system call, from its errno.
    static FileOutcome fromErrno(int error);
};
