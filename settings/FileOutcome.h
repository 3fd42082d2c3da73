#pragma once

#include <QString>

#include <optional>

// What a load or a save tells the window: whether it worked and, if not, a
// short reason a person can read ("file not found", "is a directory", ...).
struct [[nodiscard]] FileOutcome
{
    bool ok = true;
    QString reason;
    bool noFileOpen = false; // the path was empty: no settings file has been opened

    static FileOutcome success() { return {}; }
    static FileOutcome failure(const QString &reason) { return {false, reason}; }
    // A FIFO, a socket or a device: neither read nor written, which could
    // block or never end.
    static FileOutcome notRegularFile() { return failure(QStringLiteral("is not a regular file")); }
    // The reason for a failed system call, from its errno.
    static FileOutcome fromErrno(int error);
    // Before the first Open the path is empty: loads and saves both refuse
    // it here, and the window words that outcome its own way.
    static std::optional<FileOutcome> refuseEmptyPath(const QString &path)
    {
        if (!path.isEmpty())
            return std::nullopt;
        return FileOutcome{false, QStringLiteral("no settings file is open"), true};
    }
};
