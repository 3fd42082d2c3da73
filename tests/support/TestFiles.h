#pragma once

#include "ModelHolders.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// File helpers shared by the suites: read, write, list a folder, compare
// with a fresh window, make a FIFO, a socket or a device node.

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// A file of tests/fixtures, byte for byte (the layouts the writer must give).
inline QByteArray fixtureFile(const char *name)
{
    return fileBytes(QStringLiteral(QVC_FIXTURES "/") + QLatin1StringView(name));
}

// Where two texts of lines part, as "line 12 is "bVidFoo 0", where
// "bAppX 1" was expected" (lines counted from 1, ended by LF or CR LF), or
// nothing when they are the same byte for byte.
inline QString firstLineApart(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return {};
    const QList<QByteArray> got = actual.split('\n'), wanted = expected.split('\n');
    qsizetype line = 0;
    while (line < got.size() && line < wanted.size() && got[line] == wanted[line])
        ++line;
    const auto shown = [](const QList<QByteArray> &lines, qsizetype at) {
        return at < lines.size() ? QStringLiteral("\"%1\"").arg(QString::fromLatin1(lines[at]).replace(u'\r', QStringLiteral("\\r")))
                                 : QStringLiteral("the end");
    };
    return QStringLiteral("line %1 is %2, where %3 was expected").arg(line + 1).arg(shown(got, line), shown(wanted, line));
}

inline bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The names in a folder, hidden ones too: a failed save leaves no
// temporary file, a refused one creates nothing.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The holders that differ from a fresh window, as "name=value" in table order,
// joined by "; ". A fresh window gives an empty string.
inline QString changedHolders(ModelHolders &holders)
{
    QStringList parts;
    for (const Setting &row : holders.table) {
        QString value;
        switch (row.kind) {
        case HolderKind::List: value = holders.list(row.holder).text(); break;
        case HolderKind::Flag: value = holders.flag(row.holder).state() ? QStringLiteral("1") : QString(); break;
        case HolderKind::Text: value = QString::fromLatin1(holders.text(row.holder).bytes()); break;
        }
        if (!value.isEmpty())
            parts << QStringLiteral("%1=%2").arg(QLatin1StringView(row.holder), value);
    }
    return parts.join(QStringLiteral("; "));
}

// A Unix socket bound at path; it stays as long as the folder does.
inline bool makeSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (fd < 0 || native.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A lease on a file, as another program (a file server, say) holds one:
// an open that conflicts with it and will not wait is refused. Given up by
// giveUp() or when it goes; the signal that the breaking of a lease sends is
// ignored meanwhile.
class Lease
{
public:
    Lease() : sigio(std::signal(SIGIO, SIG_IGN)) {}
    ~Lease()
    {
        giveUp();
        std::signal(SIGIO, sigio);
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    // A write lease (F_WRLCK, on a file opened for writing) keeps others'
    // opens out; a read lease (F_RDLCK) their opens for writing.
    bool take(const QString &path, int type)
    {
        fd = ::open(QFile::encodeName(path).constData(), (type == F_WRLCK ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        return fd >= 0 && ::fcntl(fd, F_SETLEASE, type) == 0;
    }
    void giveUp()
    {
        if (fd >= 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::close(fd);
            fd = -1;
        }
    }

private:
    void (*sigio)(int);
    int fd = -1;
};

// Where a test makes a scratch folder that a child run as another user
// (uid 65534) must reach: the temporary folder, unless it or a folder above
// it keeps others out (TMPDIR=/root/tmp, with /root 0700); then /tmp, which
// anyone may pass through.
inline QString tempPathForAnyone()
{
    const QString temp = QDir::tempPath();
    for (QString path = QFileInfo(temp).canonicalFilePath();; path = QFileInfo(path).path()) {
        struct stat info {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return QStringLiteral("/tmp");
        if (path == QLatin1String("/"))
            return temp;
    }
}

// A scratch folder of the test's own (gone with it) where another user's
// child can reach it; see makeFolderForAnyone.
inline QString scratchForAnyone()
{
    return tempPathForAnyone() + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("-XXXXXX");
}

// A folder in scratch (made at scratchForAnyone()), which others may pass
// through (0755), so that a child run as another user reaches the files the
// test makes there.
inline bool makeFolderForAnyone(const QTemporaryDir &scratch, const QString &folder)
{
    return scratch.isValid()
        && QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                     | QFile::ExeGroup)
        && QDir().mkdir(folder);
}

enum class Special { Fifo, Socket, Device };

// Whether a private mount namespace can be had here (as root, unshare makes
// one). It needs / to be a mount point, which it is not in a chroot; mounts
// made without one could reach the system's.
struct PrivateMount
{
    bool hung = false; // the probe did not end: a fault, not a machine without one
    QString missing;   // why there is none, or nothing when there is
};

inline PrivateMount privateMount()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "true"});
    if (!probe.waitForFinished(10000))
        return {true, QStringLiteral("unshare, asked for a private mount namespace, still runs after 10 s")};
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {false, QStringLiteral("no private mount namespace here: ")
                           + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()};
    return {};
}

// A FIFO, a socket or a device node at path, made in a test's own folder so
// that a check that fails writes nothing of the system's. The device is a
// zero device of the test's own: endless to read, harmless to write. Making
// it needs root; false when it could not be made.
inline bool makeSpecial(Special kind, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Special::Fifo: return ::mkfifo(native.constData(), 0600) == 0;
    case Special::Socket: return makeSocket(path);
    case Special::Device: return ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    }
    return false;
}
