// The saved layout, and the safe save on every kind of file and folder.
#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "FailCalls.h"
#include "SafeFile.h"
#include "SettingsOracle.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>


#include <acl/libacl.h>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sched.h>
#include <unistd.h>

namespace {

const QByteArray freshFile = fixtureFile("fresh.ini");

QByteArray render(ModelHolders &holders)
{
    const RenderedSettings rendered = renderSettings(holders);
    return rendered.outcome.ok ? rendered.text : QByteArray("<failed>");
}

// A file's or folder's attribute flags (chattr's), or -1.
int flagsOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    if (fd >= 0)
        ::close(fd);
    return flags;
}

// Sets these flags too; false where the file system will not.
bool addFlags(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int now = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 && (now |= flags, ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0);
    if (fd >= 0)
        ::close(fd);
    return set && (flagsOf(path) & flags) == flags;
}

// What happens to a folder's entries meanwhile, as inotify sees it: "created
// NAME", "renamed to NAME", "removed NAME", with a temporary file's six
// random letters as XXXXXX.
class FolderWatch
{
public:
    explicit FolderWatch(const QString &folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
    }
    ~FolderWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    QStringList events() const
    {
        QStringList seen;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t got = 0;
        while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                QString name = QFile::decodeName(event->len ? event->name : "");
                name.replace(QRegularExpression("\\.ini\\.[A-Za-z0-9]{6}$"), ".ini.XXXXXX");
                const char *what = event->mask & IN_CREATE ? "created " : event->mask & IN_MOVED_TO ? "renamed to "
                                                                                                   : "removed ";
                seen << what + name;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    }

private:
    int fd;
};

} // namespace

class tst_writer : public QObject
{
    Q_OBJECT

private slots:
    void freshHoldersGiveTheFreshLayout();
    void everythingSetGivesTheWholeLayout();
    void listChoiceLines_data();
    void listChoiceLines();
    void romPathWrittenUnchanged_data();
    void romPathWrittenUnchanged();

    void writesFileAndReplacesOldContent();
    void newFileModeAndOwner_data();
    void newFileModeAndOwner();
    void fileInTheRootFolder_data();
    void fileInTheRootFolder();
    void listTextComparedExactly_data();
    void listTextComparedExactly();
    void failures_data();
    void failures();
    void lineBreakInRomPathIsRefused();
    void fileSituations_data();
    void fileSituations();
    void fullAndReadOnlyDisks_data();
    void fullAndReadOnlyDisks();
    void sameInodeOnAnotherDisk();
    void fileSwappedMeanwhile_data();
    void fileSwappedMeanwhile();
    void flagsOnDisksOfTheirOwn_data();
    void flagsOnDisksOfTheirOwn();
    void twoSavesNeverMix_data();
    void twoSavesNeverMix();
    void locksTakenTheOtherWay_data();
    void locksTakenTheOtherWay();
    void reasons_data();
    void reasons();
};

void tst_writer::freshHoldersGiveTheFreshLayout()
{
    ModelHolders holders;
    const QByteArray written = render(holders);
    QVERIFY2(written == freshFile, qPrintable("against tests/fixtures/fresh.ini: " + firstLineApart(written, freshFile)));
}

// Every holder set as the oracle says "everything set" sets it: every list
// picked, so every line is there.
void tst_writer::everythingSetGivesTheWholeLayout()
{
    ModelHolders holders;
    for (const oracle::Setting &row : oracle::all()) {
        switch (row.kind) {
        case HolderKind::List: holders.list(row.holder).setText(QString::fromLatin1(row.everythingSet)); break;
        case HolderKind::Flag: holders.flag(row.holder).setState(QByteArrayView(row.everythingSet) == "1"); break;
        case HolderKind::Text: holders.text(row.holder).setBytes(row.everythingSet); break;
        }
    }
    const QByteArray written = render(holders), expected = fixtureFile("everything-set.ini");
    QVERIFY2(written == expected, qPrintable("against tests/fixtures/everything-set.ini: " + firstLineApart(written, expected)));
}

// Every entry of every list, with the line or lines it must produce.
void tst_writer::listChoiceLines_data()
{
    QTest::addColumn<QByteArray>("holder");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("block"); // the comment line its block starts with
    for (const oracle::Setting &row : oracle::all()) {
        for (const oracle::Choice &choice : row.choices) {
            QTest::addRow("%s %s", row.holder, choice.shown) << QByteArray(row.holder) << QString::fromLatin1(choice.shown)
                                                            << oracle::linesOf(row, choice) << oracle::blockComment(row.block);
        }
    }
}

void tst_writer::listChoiceLines()
{
    QFETCH(QByteArray, holder);
    QFETCH(QString, shown);
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, block);

    ModelHolders holders;
    holders.list(holder.constData()).setText(shown);
    QCOMPARE(holders.list(holder.constData()).text(), shown);
    const QByteArray text = render(holders);
    QVERIFY2(text.contains(lines), text.constData());
    // Only the picked list adds lines to the fresh layout.
    QCOMPARE(text.size(), freshFile.size() + lines.size());
    // A list sits right after its block's comment (the lists come first in each).
    QVERIFY(text.contains(block + "\r\n" + lines));
}

void tst_writer::romPathWrittenUnchanged_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("spaces") << QByteArray("/home/me/My Roms/arcade set/");
    QTest::newRow("comma") << QByteArray("/games/arcade, old/");
    QTest::newRow("quotes") << QByteArray("/games/\"best\"/");
    QTest::newRow("utf-8") << QByteArray("/home/j\xC3\xBCrgen/roms/");
    QTest::newRow("windows-1252") << QByteArray("C:\\Spiele\\J\xFCrgen\\");
    QTest::newRow("leading and trailing blanks") << QByteArray("  /x/ ");
}

void tst_writer::romPathWrittenUnchanged()
{
    QFETCH(QByteArray, path);
    ModelHolders holders;
    holders.text("txtRP").setBytes(path);
    QVERIFY(render(holders).contains("\r\n//Other Options\r\nszAppRomPath " + path + "\r\nbDrvSaveAll 0\r\n"));
}

void tst_writer::writesFileAndReplacesOldContent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    QVERIFY(putFile(path, "nVidWidth 800\r\nszSomethingElse 7\r\n// a comment of another program\r\n"));

    ModelHolders holders;
    const FileOutcome outcome = writeSettings(path, holders);
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(fileBytes(path), freshFile);
    QCOMPARE(entries(dir.path()), QStringList{"velmora.ini"});

    // A file that does not exist yet is created.
    const QString fresh = dir.filePath("new.ini");
    QVERIFY(writeSettings(fresh, holders).ok);
    QCOMPARE(fileBytes(fresh), freshFile);
}

void tst_writer::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no path") << "none" << "no settings file is open";
    QTest::newRow("target is a directory") << "dir" << "is a directory";
    QTest::newRow("parent is a file") << "parentfile" << "a part of the path is not a folder";
    QTest::newRow("folder missing") << "nofolder" << "file not found";
    QTest::newRow("fifo") << "fifo" << "is not a regular file";
    QTest::newRow("socket") << "socket" << "is not a regular file";
    QTest::newRow("device node") << "device" << "is not a regular file";
}

void tst_writer::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(putFile(dir.filePath("file"), "old\r\n"));
    QString path;
    if (kind == "dir") {
        path = dir.filePath("settings.ini");
        QVERIFY(QDir(dir.path()).mkdir("settings.ini"));
    } else if (kind == "parentfile") {
        path = dir.filePath("file/settings.ini");
    } else if (kind == "nofolder") {
        path = dir.filePath("missing/settings.ini");
    } else if (kind == "fifo") {
        path = dir.filePath("pipe");
        QVERIFY(makeSpecial(Special::Fifo, path));
    } else if (kind == "socket") {
        path = dir.filePath("socket");
        QVERIFY(makeSpecial(Special::Socket, path));
    } else if (kind == "device") {
        path = dir.filePath("zero");
        if (!makeSpecial(Special::Device, path))
            QSKIP("no device node can be made here (needs root); CI, which runs as root, makes one");
    }
    const QStringList before = entries(dir.path());

    ModelHolders holders;
    holders.flag("chkStretch").setState(1);
    const FileOutcome outcome = writeSettings(path, holders);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(fileBytes(dir.filePath("file")), QByteArray("old\r\n"));
    QCOMPARE(holders.flag("chkStretch").state(), 1);
}

void tst_writer::lineBreakInRomPathIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    QVERIFY(putFile(path, "previous\r\n"));
    for (const QByteArray &romPath : {QByteArray("/a\r\nbDtoStretch 1\r\n/"), QByteArray("/a\n/"), QByteArray("/a\r/")}) {
        ModelHolders holders;
        holders.text("txtRP").setBytes(romPath);
        const FileOutcome outcome = writeSettings(path, holders);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.reason, QStringLiteral("the ROM path contains a line break"));
        QCOMPARE(fileBytes(path), QByteArray("previous\r\n"));
        QCOMPARE(entries(dir.path()), QStringList{"velmora.ini"});
    }
}

// How each kind of file comes through a save. The save runs in a child
// process (the helper), as a given user, under a file size limit, inside a
// private mount namespace, or with fsync/close failing, and saves the fresh
// settings with Stretch ticked.
void tst_writer::fileSituations_data()
{
    QTest::addColumn<QString>("situation");
    // self, nobody (uid 65534), limit (100-byte files), mount; flock-writes
    // (another program holds a flock on the file until the save waits for
    // it, and appends a line), flock-held (flock(1)'s lock, kept until it is ended),
    // flock-move (the folder moved while the save waits for such a lock),
    // move-folder (moved while the shim holds the call that fail names).
    // A save held by the shim goes on once the test has done its part.
    QTest::addColumn<QString>("runner");
    // What failcalls breaks (see breakCalls), or nothing. HOW abort: the
    // call must not come at all.
    QTest::addColumn<QString>("fail");
    QTest::addColumn<QString>("outcome"); // what the save said, or "killed"
    QTest::addColumn<QString>("content"); // new, old, old or new (as the reader sees it), none (no file there)
    // How the save went about it, as the file's folder (inotify) and inode
    // show: rename (a temporary file made, and on success renamed over the
    // old one), in place (the old inode rewritten, no file made), rename,
    // then in place (the rename turned out not to fit: a temporary file, if
    // one was made, went again), rename, again (a first try's temporary file
    // went, the second was renamed), create (a new file), none (nothing made).
    QTest::addColumn<QString>("strategy");

    const QString putBack = QStringLiteral("; the previous content was put back");
    const QString notPutBack = QStringLiteral("; the previous content could not be put back (input/output error), the "
                                              "file may be damaged");
    const QString notSynced = QStringLiteral("the new content is in place, but its folder could not be synced (%1), so "
                                             "it may not be on the disk yet");
    QTest::newRow("plain file") << "plain" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("new file") << "new" << "self" << "" << "saved" << "new" << "create";
    QTest::newRow("owner 1000:1000 kept") << "owner" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("special mode bits kept") << "mode" << "self" << "" << "saved" << "new" << "rename";
    // Written in place by its own user, whose write the kernel strips of them.
    QTest::newRow("special mode bits kept in place, by their own user") << "mode-own-linked" << "nobody" << ""
                                                                          << "saved" << "new" << "in place";
    QTest::newRow("ACL entry kept") << "acl" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("extended attribute kept") << "xattr" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("hard link shares the new content") << "hardlink" << "self" << "" << "saved" << "new" << "in place";
    QTest::newRow("name of 255 bytes") << "longname" << "self" << "" << "saved" << "new" << "in place";
    // The temporary name is the name and seven bytes: the longest name that
    // leaves room for them, and one byte more.
    QTest::newRow("name of 248 bytes") << "longname-248" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("name of 249 bytes") << "longname-249" << "self" << "" << "saved" << "new" << "in place";
    QTest::newRow("symbolic link stays a link") << "link" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("link to a new file") << "link-new" << "self" << "" << "saved" << "new" << "create";
    QTest::newRow("symbolic link loop") << "loop" << "self" << "" << "too many symbolic links" << "none" << "none";
    QTest::newRow("link into a missing folder") << "link-nofolder" << "self" << "" << "file not found" << "none" << "none";
    // A file of another file system bound onto the path: a rename cannot
    // replace it, and the save knows that without trying one.
    QTest::newRow("mount point") << "plain" << "mount" << "rename/abort" << "saved" << "new" << "in place";
    QTest::newRow("mount point of the same file system") << "plain" << "mount-same" << "rename/abort" << "saved"
                                                         << "new" << "in place";
    QTest::newRow("link to a link") << "chain" << "self" << "" << "saved" << "new" << "rename";
    // Attribute flags (chattr +d +S): kept on the temporary file, where
    // it takes them; where it does not, in place. A flag the temporary file
    // takes from its folder and the file has not goes again.
    QTest::newRow("no-dump and synchronous flags kept") << "flags" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("such flags, kept by their own user") << "flags-own" << "nobody" << "" << "saved" << "new"
                                                       << "rename";
    QTest::newRow("a flag of the folder that the file has not") << "flags-folder" << "self" << "" << "saved" << "new"
                                                                << "rename";
    QTest::newRow("a flag the temporary file will not take") << "flags" << "self" << "setflags/EOPNOTSUPP:1" << "saved"
                                                             << "new" << "rename, then in place";
    QTest::newRow("flags set by a call that does nothing") << "flags" << "self" << "setflags/noop:1" << "saved" << "new"
                                                           << "rename, then in place";
    QTest::newRow("flags this user may not set") << "flags" << "self" << "setflags/EPERM:1" << "saved" << "new"
                                                 << "rename, then in place";
    QTest::newRow("flags that cannot be read") << "flags" << "self" << "ioctl/EIO:1" << "saved" << "new" << "in place";
    QTest::newRow("no flags on this file system") << "plain" << "self" << "ioctl/ENOTTY" << "saved" << "new"
                                                  << "rename";
    // Another program's flock, as flock(1) takes it: waited for, up to a
    // limit; and the folder moved meanwhile, or while the save is held
    // before its last look at the path, or at the rename.
    QTest::newRow("flock by another program, a second") << "plain" << "flock-writes" << "flock/hold@2:1" << "saved"
                                                        << "new" << "rename";
    QTest::newRow("flock by another program, longer than the save waits") << "plain" << "flock-held" << ""
                                                    << "another program keeps the file locked" << "old" << "none";
    QTest::newRow("folder moved while the save waits for a lock") << "plain" << "flock-move" << "flock/hold@2:1"
                                                                  << "file not found" << "old" << "none";
    QTest::newRow("folder moved before the last look") << "plain" << "move-folder" << "fsync/hold:1" << "file not found"
                                                       << "old" << "rename";
    QTest::newRow("folder moved at the rename")
        << "plain" << "move-folder" << "rename/hold:1"
        << "the file was moved or replaced while it was saved, so its path does not lead to the new settings" << "new"
        << "rename";
    // Links into /proc's descriptor links, to a descriptor this test holds:
    // the kernel opens the file it stands for, whatever the link's text
    // says, so that file is saved in place and nothing is made after the
    // text (" (deleted)", "pipe:[N]").
    QTest::newRow("link into /proc's descriptor links") << "proc-fd" << "self" << "" << "saved" << "new" << "in place";
    QTest::newRow("a /proc descriptor link itself") << "proc-fd-itself" << "self" << "" << "saved" << "new"
                                                    << "in place";
    QTest::newRow("such a link to a deleted file") << "proc-fd-deleted" << "self" << "" << "saved" << "new"
                                                   << "in place";
    QTest::newRow("such a link to a pipe") << "proc-fd-pipe" << "self" << "" << "is not a regular file" << "none"
                                           << "none";
    // As far as the kernel follows links, and one more.
    QTest::newRow("40 links one after the other") << "chain-40" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("41 links one after the other") << "chain-41" << "self" << "" << "too many symbolic links" << "old"
                                                  << "none";
    // Known before writing: no temporary file is even tried.
    QTest::newRow("read-only folder, writable file") << "rofolder" << "nobody" << "create/abort" << "saved" << "new"
                                                     << "in place";
    QTest::newRow("file not writable") << "rofile" << "nobody" << "" << "permission denied" << "old" << "none";
    QTest::newRow("own read-only file, writable folder") << "ownrofile" << "nobody" << "" << "permission denied"
                                                          << "old" << "none";
    QTest::newRow("owner that cannot be kept") << "foreign" << "nobody" << "" << "saved" << "new" << "in place";
    QTest::newRow("sync fails") << "plain" << "self" << "fsync" << "input/output error" << "old" << "rename";
    QTest::newRow("close fails") << "plain" << "self" << "close" << "input/output error" << "old" << "rename";
    QTest::newRow("folder sync fails")
        << "plain" << "self" << "folder-fsync"
        << notSynced.arg("input/output error")
        << "new" << "rename";
    QTest::newRow("in place, sync fails once") << "hardlink" << "self" << "fsync:1" << "input/output error" + putBack
                                               << "old" << "in place";
    QTest::newRow("in place, sync keeps failing")
        << "hardlink" << "self" << "fsync"
        << "input/output error" + notPutBack
        << "old" << "in place";
    QTest::newRow("new file, sync fails") << "new" << "self" << "fsync" << "input/output error" << "none" << "create";
    QTest::newRow("new file, folder sync fails")
        << "new" << "self" << "folder-fsync"
        << notSynced.arg("input/output error")
        << "new" << "create";
    // File systems that cannot sync a folder say EINVAL: nothing is wrong.
    QTest::newRow("folder cannot be synced") << "plain" << "self" << "folder-fsync/EINVAL" << "saved" << "new" << "rename";
    QTest::newRow("new file, folder cannot be synced") << "new" << "self" << "folder-fsync/EINVAL" << "saved"
                                                       << "new" << "create";

    // Links the kernel's link protection would not let root follow: by
    // another user, in a sticky world-writable folder of a third.
    QTest::newRow("link by another user in a sticky folder") << "sticky-link" << "self" << "" << "permission denied"
                                                             << "old" << "none";
    QTest::newRow("such a link to a file not there yet") << "sticky-link-new" << "self" << "" << "permission denied"
                                                         << "none" << "none";
    QTest::newRow("such a link as the second of two") << "sticky-chain" << "self" << "" << "permission denied"
                                                      << "old" << "none";
    QTest::newRow("link by the sticky folder's owner") << "sticky-link-owner" << "self" << "" << "saved" << "new" << "rename";

    // Calls that do not do what they say, or say they cannot: the save goes
    // in place, and the file keeps its owner and mode.
    QTest::newRow("chown that does nothing") << "owner" << "self" << "fchown/noop" << "saved" << "new" << "rename, then in place";
    // (A mode that only chmod sets, not the ACL copy: the sticky bit.)
    QTest::newRow("chmod that does nothing") << "sticky-bit" << "self" << "fchmod/noop" << "saved" << "new" << "rename, then in place";
    QTest::newRow("no chown on this file system") << "owner" << "self" << "fchown/ENOSYS" << "saved" << "new" << "rename, then in place";
    QTest::newRow("no ACLs on this file system") << "plain" << "self" << "perm_copy_fd/EOPNOTSUPP" << "saved"
                                                 << "new" << "rename, then in place";
    QTest::newRow("append-only folder") << "appendonly" << "self" << "" << "saved" << "new" << "in place";
    QTest::newRow("in place over a longer file") << "hardlink-long" << "self" << "" << "saved" << "new" << "in place";
    // The worst moments of an in-place save over a longer file whose tail
    // would undo the change: before the write, and between it and the cut.
    QTest::newRow("in place, killed before the write") << "hardlink-long" << "self" << "pwrite/kill" << "killed"
                                                       << "old" << "in place";
    QTest::newRow("in place, killed before the cut") << "hardlink-long" << "self" << "ftruncate/kill" << "killed"
                                                     << "old or new" << "in place";
    // A write that fails where the old bytes still stand (a full disk): the
    // message says they are there.
    QTest::newRow("in place, disk full") << "hardlink" << "self" << "pwrite/ENOSPC"
                                         << "no space left on the disk" + putBack << "old" << "in place";
    QTest::newRow("cut off by the size limit") << "plain" << "limit" << "" << "file too large" << "old" << "rename";
    QTest::newRow("in place, cut off by the size limit")
        << "hardlink" << "limit" << "" << "file too large" + putBack << "old" << "in place";

    // Real failures of the calls, each errno the save names or meets.
    QTest::newRow("immutable file") << "immutable" << "self" << "" << "permission denied" << "old" << "none";
    QTest::newRow("running program's file") << "running" << "self" << "" << "text file busy" << "old" << "none";
    QTest::newRow("a name of 256 bytes") << "toolong" << "self" << "" << "file name too long" << "none" << "none";
    QTest::newRow("a lease held by another program") << "plain" << "lease" << "" << "resource temporarily unavailable"
                                                     << "old" << "none";
    QTest::newRow("no file may be opened") << "plain" << "fds=0" << "" << "too many open files" << "old" << "none";
    QTest::newRow("no temporary file may be opened") << "plain" << "fds=2" << "" << "too many open files" << "old" << "rename";
    QTest::newRow("new file, none may be opened") << "new" << "fds=0" << "" << "too many open files" << "none" << "none";
    // Owner, group and other: the permission that counts is the first class
    // the user is in, whatever the later ones allow.
    // The user's own file of a group the user is not in: a new file could not
    // have that group, so the file is rewritten in place.
    QTest::newRow("own file of another group") << "own-other-group" << "nobody" << "" << "saved" << "new"
                                               << "in place";
    QTest::newRow("writable by the group only") << "group-writable" << "nobody" << "" << "saved" << "new" << "in place";
    QTest::newRow("writable by others, not the group") << "others-writable" << "nobody" << "" << "permission denied"
                                                       << "old" << "none";
    // Which folder flags make the save rewrite in place, and which do not.
    QTest::newRow("immutable folder") << "immutable-folder" << "self" << "" << "saved" << "new" << "in place";
    QTest::newRow("folder without access times") << "noatime-folder" << "self" << "" << "saved" << "new" << "rename";
    // The largest file that is rewritten in place, and one byte more.
    // An old file one byte longer than the new content is cut too.
    QTest::newRow("in place over a file one byte longer") << "hardlink-1longer" << "self" << "" << "saved" << "new"
                                                          << "in place";
    QTest::newRow("in place, 16 MiB") << "hardlink-16MiB" << "self" << "" << "saved" << "new" << "in place";
    QTest::newRow("in place, 16 MiB and a byte") << "hardlink-16MiB+1" << "self" << ""
                                                << "the file is over 16 MiB, too large to rewrite in place" << "old" << "in place";

    // Who owns a link, and which bits of its folder count, as the kernel's
    // link protection has it: refused only for a link in a sticky
    // world-writable folder owned neither by the follower nor by the folder's
    // owner. Owners count, groups do not.
    QTest::newRow("own link in another's sticky folder") << "sticky-own-link" << "self" << "" << "saved" << "new" << "rename";
    QTest::newRow("link in a sticky folder not world-writable") << "sticky-only-link" << "self" << "" << "saved"
                                                                << "new" << "rename";
    QTest::newRow("link in a sticky group-writable folder") << "sticky-group-link" << "self" << "" << "saved"
                                                            << "new" << "rename";
    QTest::newRow("link in a world-writable folder not sticky") << "world-only-link" << "self" << "" << "saved"
                                                                << "new" << "rename";
    QTest::newRow("link by the sticky folder's group") << "sticky-link-group" << "self" << "" << "permission denied"
                                                       << "old" << "none";
    QTest::newRow("link of the follower's group") << "sticky-link-rootgroup" << "self" << "" << "permission denied"
                                                  << "old" << "none";
    // Where the folder's status cannot be had, the link is not followed.
    QTest::newRow("link by another user, its folder's status fails")
        << "sticky-only-link" << "self" << "stat/EIO:1" << "permission denied" << "old" << "none";

    // Failures no file system here can be made to give: the shim's.
    QTest::newRow("write fails") << "plain" << "self" << "pwrite" << "input/output error" << "old" << "rename";
    QTest::newRow("quota exceeded") << "plain" << "self" << "pwrite/EDQUOT" << "disk quota exceeded" << "old" << "rename";
    QTest::newRow("in place, quota exceeded") << "hardlink" << "self" << "pwrite/EDQUOT"
                                              << "disk quota exceeded" + putBack << "old" << "in place";
    QTest::newRow("write interrupted once") << "plain" << "self" << "pwrite/EINTR:1" << "saved" << "new" << "rename";
    QTest::newRow("write of half the bytes") << "plain" << "self" << "pwrite/short" << "saved" << "new" << "rename";
    QTest::newRow("write of nothing") << "plain" << "self" << "pwrite/zero" << "input/output error" << "old" << "rename";
    QTest::newRow("in place, read interrupted once") << "hardlink" << "self" << "pread/EINTR:1" << "saved" << "new" << "in place";
    QTest::newRow("in place, read of half the bytes") << "hardlink-long" << "self" << "pread/short" << "saved"
                                                       << "new" << "in place";
    QTest::newRow("in place, read fails") << "hardlink" << "self" << "pread" << "input/output error" << "old" << "in place";
    QTest::newRow("sync interrupted") << "plain" << "self" << "fsync/EINTR" << "interrupted system call" << "old" << "rename";
    QTest::newRow("sync: disk full") << "plain" << "self" << "fsync/ENOSPC" << "no space left on the disk" << "old" << "rename";
    QTest::newRow("close: quota exceeded") << "plain" << "self" << "close/EDQUOT" << "disk quota exceeded" << "old" << "rename";
    QTest::newRow("open fails") << "plain" << "self" << "open/EIO" << "input/output error" << "old" << "none";
    QTest::newRow("open: out of memory") << "plain" << "self" << "open/ENOMEM" << "cannot allocate memory" << "old" << "none";
    QTest::newRow("open: read-only file system") << "plain" << "self" << "open/EROFS" << "read-only file system"
                                                 << "old" << "none";
    QTest::newRow("open: system file table full") << "plain" << "self" << "open/ENFILE"
                                                  << "too many open files in system" << "old" << "none";
    QTest::newRow("open: stale file handle") << "plain" << "self" << "open/ESTALE" << "stale file handle" << "old" << "none";
    QTest::newRow("open: a link put there meanwhile") << "plain" << "self" << "open/ELOOP" << "too many symbolic links"
                                                      << "old" << "none";
    QTest::newRow("status of the file fails") << "plain" << "self" << "fstat/EIO" << "input/output error" << "old" << "none";
    QTest::newRow("status fails after the lock") << "plain" << "self" << "fstat/EIO@2:1" << "input/output error"
                                                 << "old" << "none";
    QTest::newRow("path look-up fails") << "plain" << "self" << "lstat/EIO" << "input/output error" << "old" << "none";
    QTest::newRow("path look-up: permission denied") << "plain" << "self" << "lstat/EACCES" << "permission denied"
                                                     << "old" << "none";
    QTest::newRow("look-up after the lock fails once") << "plain" << "self" << "stat/EIO:1" << "input/output error" << "old" << "none";
    QTest::newRow("look-up after the lock keeps failing") << "plain" << "self" << "stat/EIO" << "input/output error"
                                                          << "old" << "none";
    // The path's look-ups after the lock, before the rename and at the end:
    // a path that leads nowhere now (its folder moved, the file gone) starts
    // the save again; one that cannot be looked up fails it; one that no
    // longer leads to what was written says so.
    QTest::newRow("folder moved while locking, once") << "plain" << "self" << "stat/ENOTDIR:1" << "saved" << "new"
                                                      << "rename";
    QTest::newRow("file gone while locking, once") << "plain" << "self" << "stat/ENOENT:1" << "saved" << "new"
                                                   << "rename";
    QTest::newRow("file gone before the rename, once") << "plain" << "self" << "stat/ENOENT@2:1" << "saved" << "new"
                                                       << "rename, again";
    QTest::newRow("look-up before the rename fails") << "plain" << "self" << "stat/EIO@2:1" << "input/output error"
                                                     << "old" << "rename";
    QTest::newRow("path leads nowhere after the rename")
        << "plain" << "self" << "stat/ENOENT@3:1"
        << "the file was moved or replaced while it was saved, so its path does not lead to the new settings" << "new"
        << "rename";
    // The temporary file's name taken by another file: another name.
    QTest::newRow("temporary name taken once") << "plain" << "self" << "create/EEXIST:1" << "saved" << "new"
                                               << "rename";
    QTest::newRow("every temporary name taken") << "plain" << "self" << "create/EEXIST" << "file exists" << "old"
                                                << "rename";
    QTest::newRow("reading a link fails") << "link" << "self" << "readlink/EIO" << "input/output error" << "old" << "none";
    QTest::newRow("write permission: read-only file system")
        << "plain" << "self" << "faccessat/EROFS" << "read-only file system" << "old" << "none";
    QTest::newRow("write permission: busy") << "plain" << "self" << "faccessat/ETXTBSY" << "text file busy" << "old" << "none";
    // Locks: a file system without them is no reason to refuse a save;
    // another error is.
    QTest::newRow("no locks here (ENOLCK)") << "plain" << "self" << "lock/ENOLCK" << "saved" << "new" << "rename";
    QTest::newRow("no locks here (EINVAL)") << "plain" << "self" << "lock/EINVAL" << "saved" << "new" << "rename";
    QTest::newRow("no locks here (EOPNOTSUPP)") << "plain" << "self" << "lock/EOPNOTSUPP" << "saved" << "new" << "rename";
    QTest::newRow("new file, no locks here") << "new" << "self" << "lock/ENOLCK" << "saved" << "new" << "create";
    QTest::newRow("locked by another program a moment") << "plain" << "self" << "lock/EAGAIN:3" << "saved" << "new" << "rename";
    QTest::newRow("locked, the other's way (EACCES)") << "plain" << "self" << "lock/EACCES:3" << "saved" << "new" << "rename";
    QTest::newRow("flock held by another program a moment") << "plain" << "self" << "flock/EWOULDBLOCK:3" << "saved"
                                                            << "new" << "rename";
    QTest::newRow("no flocks here (ENOLCK)") << "plain" << "self" << "flock/ENOLCK" << "saved" << "new" << "rename";
    QTest::newRow("no flocks here (EINVAL)") << "plain" << "self" << "flock/EINVAL" << "saved" << "new" << "rename";
    QTest::newRow("flock fails otherwise") << "plain" << "self" << "flock/EBADF"
                                           << "another program keeps the file locked" << "old" << "none";
    QTest::newRow("lock fails otherwise") << "plain" << "self" << "lock/EBADF"
                                          << "another program keeps the file locked" << "old" << "none";
    // The temporary file: where the folder will not have one, in place.
    QTest::newRow("temporary file: not allowed") << "plain" << "self" << "create/EPERM" << "saved" << "new" << "rename, then in place";
    QTest::newRow("temporary file: permission denied") << "plain" << "self" << "create/EACCES" << "saved" << "new" << "rename, then in place";
    QTest::newRow("temporary file: name too long") << "plain" << "self" << "create/ENAMETOOLONG" << "saved" << "new" << "rename, then in place";
    QTest::newRow("temporary file: disk full") << "plain" << "self" << "create/ENOSPC" << "no space left on the disk"
                                               << "old" << "rename";
    QTest::newRow("temporary file: quota exceeded") << "plain" << "self" << "create/EDQUOT"
                                                    << "disk quota exceeded" << "old" << "rename";
    QTest::newRow("temporary file: read-only file system")
        << "plain" << "self" << "create/EROFS" << "read-only file system" << "old" << "rename";
    QTest::newRow("temporary file: input/output error") << "plain" << "self" << "create/EIO" << "input/output error"
                                                        << "old" << "rename";
    QTest::newRow("new file: exists meanwhile, once") << "new" << "self" << "create/EEXIST:1" << "saved" << "new" << "create";
    QTest::newRow("new file: exists meanwhile, always") << "new" << "self" << "create/EEXIST" << "file exists"
                                                        << "none" << "create";
    QTest::newRow("new file: disk full") << "new" << "self" << "create/ENOSPC" << "no space left on the disk"
                                         << "none" << "create";
    QTest::newRow("new file: quota exceeded") << "new" << "self" << "pwrite/EDQUOT" << "disk quota exceeded" << "none" << "create";
    QTest::newRow("new file: close fails") << "new" << "self" << "close" << "input/output error" << "none" << "create";
    // Owner, mode, ACL and attributes: where they cannot be kept, in place;
    // any other failure fails.
    QTest::newRow("chown not supported") << "owner" << "self" << "fchown/EOPNOTSUPP" << "saved" << "new" << "rename, then in place";
    QTest::newRow("chown not allowed") << "owner" << "self" << "fchown/EPERM" << "saved" << "new" << "rename, then in place";
    QTest::newRow("chown fails otherwise") << "owner" << "self" << "fchown/EIO" << "input/output error" << "old" << "rename";
    QTest::newRow("group only, chown that does nothing") << "group" << "self" << "fchown/noop" << "saved" << "new" << "rename, then in place";
    QTest::newRow("chmod not allowed") << "mode" << "self" << "fchmod/EPERM" << "saved" << "new" << "rename, then in place";
    QTest::newRow("chmod not supported") << "mode" << "self" << "fchmod/ENOSYS" << "saved" << "new" << "rename, then in place";
    QTest::newRow("chmod fails otherwise") << "mode" << "self" << "fchmod/EIO" << "input/output error" << "old" << "rename";
    QTest::newRow("ACL copy fails") << "acl" << "self" << "perm_copy_fd/EIO" << "saved" << "new" << "rename, then in place";
    QTest::newRow("attribute copy fails") << "xattr" << "self" << "attr_copy_fd/ENOSPC" << "saved" << "new" << "rename, then in place";
    QTest::newRow("attribute copy: not supported") << "xattr" << "self" << "fsetxattr/EOPNOTSUPP" << "saved" << "new" << "rename, then in place";
    // The fifth status: two of the old file, two inside the ACL and attribute
    // copies, then the check of what the temporary file got.
    QTest::newRow("status of the temporary file fails") << "plain" << "self" << "fstat/EIO@5:1" << "input/output error"
                                                        << "old" << "rename";
    // The rename: where it cannot replace the file, in place.
    QTest::newRow("rename: busy") << "plain" << "self" << "rename/EBUSY" << "saved" << "new" << "rename, then in place";
    QTest::newRow("rename: across file systems") << "plain" << "self" << "rename/EXDEV" << "saved" << "new" << "rename, then in place";
    QTest::newRow("rename fails") << "plain" << "self" << "rename/EIO" << "input/output error" << "old" << "rename";
    QTest::newRow("rename: disk full") << "plain" << "self" << "rename/ENOSPC" << "no space left on the disk" << "old" << "rename";
    QTest::newRow("rename: permission denied") << "plain" << "self" << "rename/EACCES" << "saved" << "new" << "rename, then in place";
    // The folder: its flags, its sync.
    QTest::newRow("folder flags cannot be read") << "plain" << "self" << "folder-ioctl/ENOTTY" << "saved" << "new" << "rename";
    // A file system that will not say its name length: a long name is found
    // too long by the temporary file's create, and the save goes in place.
    QTest::newRow("file system not told") << "plain" << "self" << "statfs/EIO" << "saved" << "new" << "rename";
    QTest::newRow("name of 255 bytes, file system not told") << "longname" << "self" << "statfs/EIO" << "saved"
                                                             << "new" << "rename, then in place";
    QTest::newRow("folder cannot be synced (EOPNOTSUPP)") << "plain" << "self" << "folder-fsync/EOPNOTSUPP" << "saved"
                                                          << "new" << "rename";
    QTest::newRow("folder sync: disk full") << "plain" << "self" << "folder-fsync/ENOSPC"
                                            << notSynced.arg("no space left on the disk") << "new" << "rename";
    QTest::newRow("folder cannot be opened to sync") << "plain" << "self" << "folder-open/EACCES@3"
                                                     << notSynced.arg("permission denied") << "new" << "rename";
    QTest::newRow("folder close fails") << "plain" << "self" << "folder-close/EIO@2"
                                        << notSynced.arg("input/output error") << "new" << "rename";
    // In place: the cut, the put-back.
    QTest::newRow("in place, cut fails") << "hardlink-long" << "self" << "ftruncate:1" << "input/output error" + putBack
                                         << "old" << "in place";
    // The put-back cuts too: a cut that keeps failing leaves the file as
    // it reads after the copy of the new bytes behind the old ones.
    QTest::newRow("in place, cut keeps failing") << "hardlink-long" << "self" << "ftruncate"
                                                 << "input/output error" + notPutBack << "old or new" << "in place";
    QTest::newRow("in place, cut that does nothing") << "hardlink-long" << "self" << "ftruncate/noop" << "saved"
                                                     << "old or new" << "in place";
    QTest::newRow("in place, second open fails") << "hardlink" << "self" << "open/EIO@2" << "input/output error"
                                                 << "old" << "in place";
    // The put-back's own write fails: where the old bytes stand all the same
    // (a size limit below the old file's end), they count as put back; where
    // the new ones stand, the file may be damaged.
    QTest::newRow("in place, put-back write cut off where the old bytes stand")
        << "hardlink-long" << "limit" << "" << "file too large" + putBack << "old" << "in place";
    QTest::newRow("in place, sync fails once, put-back write fails")
        << "hardlink" << "self" << "fsync@2:1,pwrite/EIO@3"
        << "input/output error" + notPutBack
        << "old or new" << "in place";
    // A failing close leaves no descriptor: the put-back opens the file again.
    QTest::newRow("in place, close fails once") << "hardlink" << "self" << "close:1" << "input/output error" + putBack
                                                << "old" << "in place";
    QTest::newRow("in place, close keeps failing")
        << "hardlink" << "self" << "close"
        << "input/output error" + notPutBack
        << "old" << "in place";
}

void tst_writer::fileSituations()
{
    QFETCH(QString, situation);
    QFETCH(QString, runner);
    QFETCH(QString, fail);
    QFETCH(QString, outcome);
    QFETCH(QString, content);
    QFETCH(QString, strategy);

    const bool root = ::geteuid() == 0;
    if (runner.startsWith("mount") && !root)
        QSKIP("a bind mount needs root; this case runs in CI, which runs as root");
    if ((situation == "owner" || situation == "group" || situation == "foreign" || situation.startsWith("sticky-")
         || situation == "world-only-link" || situation.endsWith("-writable") || situation == "own-other-group")
        && !root)
        QSKIP("a file of another owner can be made by root only; this case runs in CI, which runs as root");
    if ((situation == "appendonly" || situation.startsWith("immutable")) && !root)
        QSKIP("only root can make a file or folder append-only or immutable; this case runs in CI, which runs as root");

    QTemporaryDir scratch(scratchForAnyone());
    const QString folder = scratch.filePath("folder");
    QVERIFY(makeFolderForAnyone(scratch, folder));
    // Made writable again whatever the case did to it, so the scratch folder goes.
    const auto setFolderFlags = [&](int flags) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return set;
    };
    const auto writable = qScopeGuard([&] {
        if (situation == "appendonly" || situation.endsWith("-folder"))
            setFolderFlags(0);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // Longer than the new layout, and its last line would undo the new
    // Stretch: what a crash in place must never leave.
    QByteArray previous = situation == "hardlink-long"
        ? "nVidWidth 640\r\n//" + QByteArray(1000, '-') + "\r\nbDtoStretch 0\r\n"
        : QByteArray("previous settings\r\n");
    if (situation == "hardlink-1longer") {
        ModelHolders fresh;
        fresh.flag("chkStretch").setState(1);
        previous = QByteArray(renderSettings(fresh).text.size() + 1, '\n');
    } else if (situation.startsWith("hardlink-16MiB"))
        previous = QByteArray(maxInPlaceBytes + (situation.endsWith("+1") ? 1 : 0), '\n');
    else if (situation == "running")
        previous = fileBytes("/bin/sleep");
    int held[2] = {-1, -1}; // descriptors the test holds open meanwhile
    QString saved = folder + "/velmora.ini"; // the path the save is given
    QString file = saved;                    // the file that gets the content
    const QByteArray nativeFile = QFile::encodeName(file);
    const auto chownTo = [](const QString &path, uid_t uid, gid_t gid) {
        return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    };
    if (situation != "new" && situation != "link-new" && situation != "link-nofolder"
        && situation != "sticky-link-new" && situation != "toolong")
        QVERIFY(putFile(file, previous));
    const auto linkOf = [](const QString &path, uid_t uid, gid_t gid = gid_t(-2)) {
        return ::lchown(QFile::encodeName(path).constData(), uid, gid == gid_t(-2) ? uid : gid) == 0;
    };
    // A root-only file in a root-only folder, and the folder of the save made
    // sticky and world-writable, as /tmp is (or given other bits).
    const auto stickyFolder = [&](mode_t bits = 01777) {
        QVERIFY(QDir().mkdir(scratch.filePath("secret")));
        QVERIFY(QFile::setPermissions(scratch.filePath("secret"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), bits), 0);
        file = scratch.filePath(situation == "sticky-link-new" ? "secret/new.ini" : "secret/velmora.ini");
        if (situation != "sticky-link-new") {
            QVERIFY(QFile::rename(saved, file));
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        }
        QVERIFY(QFile::link("../" + file.section('/', -2), saved));
    };

    if (situation == "owner") {
        QVERIFY(chownTo(file, 1000, 1000));
    } else if (situation == "sticky-bit") {
        QCOMPARE(::chmod(nativeFile.constData(), 01644), 0);
    } else if (situation == "mode") {
        QCOMPARE(::chmod(nativeFile.constData(), 06754), 0);
    } else if (situation == "mode-own-linked") {
        if (root)
            QVERIFY(chownTo(file, 65534, 65534));
        QCOMPARE(::chmod(nativeFile.constData(), 06754), 0); // after the owner: chown clears them
        QCOMPARE(::link(nativeFile.constData(), QFile::encodeName(folder + "/other.ini").constData()), 0);
    } else if (situation == "acl") {
        acl_t acl = acl_from_text("u::rw-,u:1000:r--,g::r--,m::r--,o::---");
        QVERIFY(acl);
        QCOMPARE(acl_set_file(nativeFile.constData(), ACL_TYPE_ACCESS, acl), 0);
        acl_free(acl);
    } else if (situation == "xattr") {
        QCOMPARE(::setxattr(nativeFile.constData(), "user.qvc.note", "kept", 4, 0), 0);
    } else if (situation == "sticky-link" || situation == "sticky-link-new") {
        stickyFolder();
        QVERIFY(linkOf(saved, 65534));
    } else if (situation == "sticky-own-link") {
        stickyFolder();
        QVERIFY(chownTo(folder, 65534, 65534)); // the link stays root's
    } else if (situation == "sticky-only-link" || situation == "sticky-group-link" || situation == "world-only-link") {
        stickyFolder(situation == "sticky-only-link" ? 01755 : situation == "sticky-group-link" ? 01775 : 0777);
        QVERIFY(linkOf(saved, 65534));
    } else if (situation == "sticky-link-group") {
        stickyFolder();
        QVERIFY(chownTo(folder, 0, 65534));
        QVERIFY(linkOf(saved, 65534));
    } else if (situation == "sticky-link-rootgroup") {
        stickyFolder();
        QVERIFY(linkOf(saved, 65534, 0));
    } else if (situation == "immutable" || situation == "immutable-folder" || situation == "noatime-folder") {
        // The file's flag goes again before the scratch folder does.
        const QString flagged = situation == "immutable" ? file : folder;
        const int flag = situation == "noatime-folder" ? FS_NOATIME_FL : FS_IMMUTABLE_FL;
        const int fd = ::open(QFile::encodeName(flagged).constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        QVERIFY(fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0);
        flags |= flag;
        QCOMPARE(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
        ::close(fd);
    } else if (situation == "group") {
        QVERIFY(chownTo(file, 0, 1000));
    } else if (situation == "own-other-group") {
        QVERIFY(chownTo(folder, 65534, 65534) && chownTo(file, 65534, 0));
    } else if (situation == "group-writable" || situation == "others-writable") {
        QVERIFY(chownTo(file, 0, 65534));
        QCOMPARE(::chmod(nativeFile.constData(), situation == "group-writable" ? 0660 : 0606), 0);
    } else if (situation == "toolong") {
        saved = file = folder + "/" + QString(252, QLatin1Char('n')) + ".ini";
    } else if (situation == "running") {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (situation == "sticky-chain") {
        stickyFolder();
        QVERIFY(linkOf(saved, 65534));
        // The first link, root's in root's folder, may be followed; the second may not.
        saved = scratch.filePath("first.ini");
        QVERIFY(QFile::link("folder/velmora.ini", saved));
    } else if (situation == "sticky-link-owner") {
        QVERIFY(QDir().mkdir(scratch.filePath("real")));
        file = scratch.filePath("real/velmora.ini");
        QVERIFY(QFile::rename(saved, file));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        QVERIFY(chownTo(folder, 65534, 65534));
        QVERIFY(QFile::link("../real/velmora.ini", saved));
        QVERIFY(linkOf(saved, 65534));
    } else if (situation.startsWith("flags")) {
        const int flags = FS_NODUMP_FL | FS_SYNC_FL;
        if (!addFlags(situation == "flags-folder" ? folder : file, flags))
            QSKIP(qPrintable(QStringLiteral("the scratch folder's file system takes no flags %1 here").arg(flags, 0, 16)));
        if (situation.endsWith("-own") && root)
            QVERIFY(chownTo(folder, 65534, 65534) && chownTo(file, 65534, 65534));
    } else if (situation == "appendonly") {
        QVERIFY(setFolderFlags(FS_APPEND_FL));
    } else if (situation.startsWith("chain-")) {
        // saved -> link1 -> ... -> the file, so many links in all.
        const int links = situation.section('-', 1).toInt();
        file = folder + "/target.ini";
        QVERIFY(QFile::rename(saved, file));
        for (int i = links - 1; i >= 0; --i)
            QVERIFY(QFile::link(i == links - 1 ? "target.ini" : QStringLiteral("link%1").arg(i + 1),
                                i == 0 ? saved : folder + QStringLiteral("/link%1").arg(i)));
    } else if (situation == "chain") {
        QVERIFY(QDir().mkdir(scratch.filePath("real")));
        file = scratch.filePath("real/velmora.ini");
        QVERIFY(QFile::rename(saved, file));
        QVERIFY(QFile::link("velmora.ini", scratch.filePath("real/middle.ini")));
        QVERIFY(QFile::link("../real/middle.ini", saved));
    } else if (situation.startsWith("hardlink")) {
        QCOMPARE(::link(nativeFile.constData(), QFile::encodeName(folder + "/other-name.ini").constData()), 0);
        file = folder + "/other-name.ini";
    } else if (situation.startsWith("longname")) {
        const int length = situation.contains('-') ? situation.section('-', 1).toInt() : 255;
        saved = file = folder + "/" + QString(length - 4, QLatin1Char('n')) + ".ini";
        QVERIFY(QFile::rename(folder + "/velmora.ini", file));
    } else if (situation == "link" || situation == "link-new") {
        QVERIFY(QDir().mkdir(scratch.filePath("real")));
        file = scratch.filePath("real/velmora.ini");
        if (situation == "link")
            QVERIFY(QFile::rename(saved, file));
        QVERIFY(QFile::link("../real/velmora.ini", saved));
    } else if (situation == "loop") {
        QVERIFY(QFile::remove(saved));
        QVERIFY(QFile::link("loop-b", saved));
        QVERIFY(QFile::link("velmora.ini", folder + "/loop-b"));
    } else if (situation == "link-nofolder") {
        QVERIFY(QFile::link("../missing/velmora.ini", saved));
    } else if (situation.startsWith("proc-fd")) {
        QVERIFY(QDir().mkdir(scratch.filePath("real")));
        file = scratch.filePath("real/velmora.ini");
        QVERIFY(QFile::rename(saved, file));
        if (situation == "proc-fd-pipe")
            QCOMPARE(::pipe2(held, O_CLOEXEC), 0);
        else
            held[0] = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held[0] >= 0);
        const QString descriptor = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(held[0]);
        if (situation == "proc-fd-itself")
            saved = descriptor;
        else
            QVERIFY(QFile::link(descriptor, saved));
        if (situation == "proc-fd-deleted" || situation == "proc-fd-pipe")
            QVERIFY(QFile::remove(file));
        if (situation == "proc-fd-deleted")
            file = saved; // read through the link, the only way left
    } else if (situation == "rofolder") {
        if (root)
            QVERIFY(chownTo(file, 65534, 65534)); // the folder stays root's
        else
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (situation == "rofile") {
        if (root)
            QVERIFY(chownTo(folder, 65534, 65534)); // the file stays root's, 0644
        else
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    } else if (situation == "ownrofile") {
        // Its folder would let a rename replace it; its mode says no.
        if (root)
            QVERIFY(chownTo(folder, 65534, 65534) && chownTo(file, 65534, 65534));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
    } else if (situation == "foreign") {
        // root's file, writable by anyone, in nobody's folder: a replace would make it nobody's.
        QVERIFY(chownTo(folder, 65534, 65534));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                                | QFile::WriteOther));
    }

    const auto closeHeld = qScopeGuard([&] {
        for (int fd : held) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    const auto mutable_ = qScopeGuard([&] {
        if (situation != "immutable")
            return;
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        int none = 0;
        ::ioctl(fd, FS_IOC_SETFLAGS, &none);
        ::close(fd);
    });
    // The settings file is a program that runs while it is saved.
    QProcess running;
    if (situation == "running") {
        running.start(file, {"60"});
        QVERIFY(running.waitForStarted(10000));
    }
    const auto ended = qScopeGuard([&] {
        running.kill();
        running.waitForFinished(5000);
    });

    struct stat before {};
    const bool existed = ::lstat(QFile::encodeName(file).constData(), &before) == 0;
    struct stat savedBefore {};
    ::lstat(QFile::encodeName(saved).constData(), &savedBefore);
    const bool hasAcl = situation == "acl";

    QStringList command;
    if (runner == "nobody" && root)
        command << "setpriv" << "--reuid=65534" << "--regid=65534" << "--clear-groups";
    else if (runner == "limit")
        command << "prlimit" << "--fsize=100";
    // The file that is bound onto the path, on another file system.
    QTemporaryDir otherDevice(QStringLiteral("/dev/shm/tst_writer-XXXXXX"));
    if (runner.startsWith("mount")) {
        const PrivateMount mount = privateMount();
        QVERIFY2(!mount.hung, qPrintable(mount.missing));
        if (!mount.missing.isEmpty())
            QSKIP(qPrintable(mount.missing));
        QVERIFY(otherDevice.isValid());
        struct stat here {}, there {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &here), 0);
        QCOMPARE(::stat(QFile::encodeName(otherDevice.path()).constData(), &there), 0);
        if (here.st_dev == there.st_dev && runner == "mount")
            QSKIP("/dev/shm is on the scratch folder's file system here");
        // mount-same: a file of the same file system, whose device number
        // does not tell the mount.
        file = runner == "mount" ? otherDevice.filePath("velmora.ini") : scratch.filePath("bound.ini");
        QVERIFY(putFile(file, previous));
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &before), 0);
        command << "unshare" << "--mount" << "--propagation" << "private" << "sh" << "-c"
                << "mount --bind \"$2\" \"$1\" && exec \"$0\" \"$1\"";
    }
    command << SAVE_HELPER << saved;
    // Its wait runs out long before the lock goes, which is not awaited.
    if (runner == "flock-held")
        command << "wait=200/10";
    if (runner.startsWith("mount"))
        command << file;
    if (runner.startsWith("fds="))
        command << runner;
    // Another program holds a read lease on the file (as a file server
    // does): an open for writing that will not wait is refused.
    // Given up as soon as the helper ends, before this test looks at the file.
    Lease lease;
    if (runner == "lease")
        QVERIFY(lease.take(file, F_RDLCK));
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Writable by the helper whoever it runs as.
    const QString mark = scratch.filePath("failcalls.mark");
    if (!fail.isEmpty()) {
        QVERIFY(putFile(mark, {}));
        QVERIFY(QFile::setPermissions(mark, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
        breakCalls(environment, FAIL_CALLS, fail, scratch.path(), mark);
    }
    const QString holdMark = scratch.filePath("held.mark");
    const QString release = scratch.filePath("release.mark");
    environment.insert("QVC_HOLD_MARK", holdMark);
    environment.insert("QVC_HOLD_RELEASE", release);
    // Another program's flock on the file, taken before the save starts, by
    // flock(1) on a descriptor of the shell's, so that ending the shell
    // ends the lock (flock(1)'s own child would keep it).
    QProcess locker;
    const QString lockMark = scratch.filePath("locked.mark");
    const auto unlocked = qScopeGuard([&] {
        locker.kill();
        locker.waitForFinished(5000);
    });
    if (runner.startsWith("flock-")) {
        // flock-writes writes when the test closes its input.
        const QString then = runner == "flock-writes" ? "read -r x; printf 'written meanwhile\\r\\n' >> \"$1\""
                                                      : "exec sleep 30";
        locker.start("sh", {"-c", "exec 9<\"$1\" && flock -x 9 && touch \"$0\" && " + then, lockMark, file});
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(lockMark); }, 10000), "flock held no lock within 10 s");
    }
    const QString moved = scratch.filePath("moved");
    helper.setProcessEnvironment(environment);
    // In the scratch folder: a save that went astray with a relative path stays in it.
    helper.setWorkingDirectory(scratch.path());
    // (A link to a deleted file: where it was.)
    const QString watched = situation == "proc-fd-deleted" ? scratch.filePath("real") : QFileInfo(file).absolutePath();
    FolderWatch watch(watched);
    helper.start(command.takeFirst(), command);
    if (fail.contains("/hold")) {
        // Held at the call, or (flock-) where it found the lock taken and
        // looks again.
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(holdMark) || helper.state() == QProcess::NotRunning; },
                                 10000),
                 "the save was not held within 10 s");
        if (runner == "flock-writes") {
            locker.closeWriteChannel();
            QVERIFY2(locker.waitForFinished(10000), "the program holding the flock did not end within 10 s");
        } else {
            QVERIFY(QDir().rename(folder, moved));
            file = moved + "/velmora.ini";
            if (runner == "flock-move") {
                locker.kill();
                QVERIFY2(locker.waitForFinished(10000), "the program holding the flock was not ended within 10 s");
            }
        }
        QVERIFY(putFile(release, {}));
    }
    // (waitForFinished says false for a helper that has already ended.)
    QVERIFY2(helper.state() == QProcess::NotRunning || helper.waitForFinished(20000),
             qPrintable("save_helper still runs after 20 s: " + command.join(' ')));
    // A lock kept on is ended with its holder, not waited for.
    locker.kill();
    locker.waitForFinished(5000);
    lease.giveUp();
    if (outcome == "killed") {
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        const QString said = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
        if (said != outcome) // what went wrong before the save could say anything
            qInfo("%s", qPrintable(QString::fromLocal8Bit(helper.readAllStandardError())));
        QCOMPARE(said, outcome);
    }
    // A row whose call never came tests nothing: the shim must have taken.
    if (!fail.isEmpty())
        QVERIFY2(unbrokenCall(fail, mark).isEmpty(), qPrintable(unbrokenCall(fail, mark) + " was never called"));

    ModelHolders fresh;
    fresh.flag("chkStretch").setState(1);
    const QByteArray expected = content == "new" ? renderSettings(fresh).text : previous;
    if (content == "none") {
        QVERIFY(!QFileInfo::exists(file));
    } else if (content == "old or new") {
        // As the program would read it at its next start.
        ModelHolders read;
        QVERIFY(readSettings(file, read).ok);
        ModelHolders old;
        QVERIFY(putFile(scratch.filePath("old.ini"), previous) && readSettings(scratch.filePath("old.ini"), old).ok);
        const QString seen = changedHolders(read);
        QVERIFY2(seen == changedHolders(fresh) || seen == changedHolders(old), qPrintable(seen));
    } else {
        QCOMPARE(fileBytes(file), expected);
    }
    // A cut that did nothing leaves the new content padded to the old
    // length with line ends alone, which the reader passes over, then line
    // ends and the copy of the new content that went first.
    if (fail == "ftruncate/noop") {
        const QByteArray bytes = fileBytes(file), text = renderSettings(fresh).text;
        QCOMPARE(bytes.first(previous.size()), text.leftJustified(previous.size(), '\n'));
        const QByteArray between = bytes.sliced(previous.size()).chopped(text.size());
        QVERIFY(!between.isEmpty() && between.count('\n') == between.size());
        QVERIFY(bytes.endsWith(text));
    }

    // What the save made in the file's folder tells its strategy.
    const QStringList made = watch.events();
    const QString name = QFileInfo(file).fileName();
    const QString temporary = name + ".XXXXXX";
    const QStringList madeAndGone = {"created " + temporary, "removed " + temporary};
    if (strategy == "in place" || strategy == "none")
        QCOMPARE(made, QStringList());
    else if (strategy == "create" && content != "none")
        QCOMPARE(made, QStringList{"created " + name});
    else if (strategy == "create")
        QVERIFY2(made.isEmpty() || made == QStringList({"created " + name, "removed " + name}), qPrintable(made.join(", ")));
    else if (strategy == "rename" && content == "new")
        QCOMPARE(made, QStringList({"created " + temporary, "renamed to " + name}));
    else if (strategy == "rename, again")
        QCOMPARE(made, madeAndGone + QStringList({"created " + temporary, "renamed to " + name}));
    else // a temporary file was made and went again, or none could be made
        QVERIFY2(made.isEmpty() || made == madeAndGone, qPrintable(made.join(", ")));
    // Saved means the path the user opened reads what the file holds (a bind
    // mount is only there for the helper).
    if (outcome == "saved" && !runner.startsWith("mount"))
        QCOMPARE(fileBytes(saved), fileBytes(file));

    // Never a temporary file left behind, wherever the file is.
    for (const QString &where : {folder, scratch.filePath("real"), moved}) {
        for (const QString &name : entries(where))
            QVERIFY2(!name.contains(".ini."), qPrintable(name));
    }
    // A link stays the very link it was.
    if (S_ISLNK(savedBefore.st_mode)) {
        QVERIFY(QFileInfo(saved).isSymLink());
        QCOMPARE(QFile::symLinkTarget(saved), QFileInfo(saved).symLinkTarget());
    }

    struct stat after {};
    if (!existed || content == "none")
        return;
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &after), 0);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // A user's write clears the set-ID bits and the save sets them again;
    // where the row refuses its chmod they are gone, as the kernel left them.
    mode_t expectedMode = before.st_mode;
    if (situation == "mode" && fail.startsWith("fchmod/") && !root && strategy.endsWith("in place"))
        expectedMode &= ~mode_t(S_ISUID | S_ISGID);
    QCOMPARE(after.st_mode, expectedMode);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (strategy.endsWith("in place"))
        QCOMPARE(after.st_ino, before.st_ino);
    else if (content == "new")
        QVERIFY(after.st_ino != before.st_ino);
    if (hasAcl) {
        acl_t acl = acl_get_file(QFile::encodeName(file).constData(), ACL_TYPE_ACCESS);
        QVERIFY(acl);
        char *text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        QVERIFY2(QByteArray(text).contains("user:1000:r--"), text);
        acl_free(text);
        acl_free(acl);
    }
    if (situation.startsWith("flags")) {
        QCOMPARE(flagsOf(file) & (FS_NODUMP_FL | FS_SYNC_FL), situation == "flags-folder" ? 0 : FS_NODUMP_FL | FS_SYNC_FL);
    }
    if (situation == "xattr") {
        char value[16] = {};
        QCOMPARE(::getxattr(QFile::encodeName(file).constData(), "user.qvc.note", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
    }
}

// A disk of its own (a small tmpfs in a private mount namespace, gone with
// the child): full, out of inodes or read-only, as the save or the load finds
// it. The namespace's files are copied out before it goes.
void tst_writer::fullAndReadOnlyDisks_data()
{
    QTest::addColumn<QString>("disk");      // full, no-inodes, read-only
    QTest::addColumn<QString>("situation"); // plain, long-old (1000 bytes), hardlink, hardlink-long-old, new
    QTest::addColumn<QString>("options");   // the helper's: long (content of 5000 bytes), load
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("content"); // new, old, none; for a load, the holders it changed

    const QString putBack = QStringLiteral("; the previous content was put back");
    QTest::newRow("full disk") << "full" << "plain" << "" << "no space left on the disk" << "old";
    QTest::newRow("full disk, longer content") << "full" << "plain" << "long" << "no space left on the disk" << "old";
    QTest::newRow("full disk, new file") << "full" << "new" << "" << "no space left on the disk" << "none";
    QTest::newRow("full disk, in place, content that needs more room")
        << "full" << "hardlink" << "long" << "no space left on the disk" + putBack << "old";
    // In place, a content that fits where the old one was needs no room.
    QTest::newRow("full disk, in place, content that fits") << "full" << "hardlink-long-old" << "" << "saved" << "new";
    QTest::newRow("full disk, load") << "full" << "plain" << "load" << "loaded" << "cmbFSR=800x600";
    QTest::newRow("no inodes left") << "no-inodes" << "plain" << "" << "no space left on the disk" << "old";
    QTest::newRow("no inodes left, new file") << "no-inodes" << "new" << "" << "no space left on the disk" << "none";
    QTest::newRow("no inodes left, in place") << "no-inodes" << "hardlink" << "" << "saved" << "new";
    QTest::newRow("read-only disk") << "read-only" << "plain" << "" << "read-only file system" << "old";
    QTest::newRow("read-only disk, in place") << "read-only" << "hardlink" << "" << "read-only file system" << "old";
    QTest::newRow("read-only disk, new file") << "read-only" << "new" << "" << "read-only file system" << "none";
    QTest::newRow("read-only disk, load") << "read-only" << "plain" << "load" << "loaded" << "cmbFSR=800x600";
}

void tst_writer::fullAndReadOnlyDisks()
{
    QFETCH(QString, disk);
    QFETCH(QString, situation);
    QFETCH(QString, options);
    QFETCH(QString, outcome);
    QFETCH(QString, content);
    if (::geteuid() != 0)
        QSKIP("a disk of its own needs root; this case runs in CI, which runs as root");
    const PrivateMount mount = privateMount();
    QVERIFY2(!mount.hung, qPrintable(mount.missing));
    if (!mount.missing.isEmpty())
        QSKIP(qPrintable(mount.missing));

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString stage = scratch.filePath("stage"); // what the disk starts with, copied in
    const QString after = scratch.filePath("after"); // what it ends with, copied out
    QVERIFY(QDir().mkpath(stage) && QDir().mkpath(after) && QDir().mkpath(scratch.filePath("disk")));
    const QByteArray previous = situation.endsWith("long-old") ? "nVidWidth 800\r\n//" + QByteArray(1000, '-') + "\r\n"
                                                               : QByteArray("nVidWidth 800\r\n");
    if (situation != "new")
        QVERIFY(putFile(stage + "/velmora.ini", previous));
    if (situation.startsWith("hardlink"))
        QCOMPARE(::link(QFile::encodeName(stage + "/velmora.ini").constData(),
                        QFile::encodeName(stage + "/other-name.ini").constData()),
                 0);

    // 64 KiB and 16 inodes; filled with one file of zeros, or with empty files.
    const QString script = QStringLiteral(
        "disk=$1 how=$2 stage=$3 after=$4; shift 4\n"
        "mount -t tmpfs -o size=64k,nr_inodes=16,mode=0755 qvc-test-disk \"$disk\" || exit 3\n"
        "cp -a \"$stage/.\" \"$disk/\" || exit 3\n"
        "case $how in\n"
        "full) cat /dev/zero > \"$disk/filler\" 2>/dev/null;;\n"
        "no-inodes) n=0; while touch \"$disk/empty$n\" 2>/dev/null; do n=$((n + 1)); done;;\n"
        "read-only) mount -o remount,ro \"$disk\" || exit 3;;\n"
        "esac\n"
        "\"$@\"\n"
        "ls -A \"$disk\" > \"$after/entries\"\n"
        "cp \"$disk/velmora.ini\" \"$after/velmora.ini\" 2>/dev/null\n"
        "exit 0\n");
    QStringList arguments = {"--mount", "--propagation", "private", "sh", "-c", script, "sh",
                             scratch.filePath("disk"), disk, stage, after, SAVE_HELPER,
                             scratch.filePath("disk/velmora.ini")};
    if (!options.isEmpty())
        arguments << options;
    QProcess child;
    child.start("unshare", arguments);
    QVERIFY2(child.waitForFinished(20000), "the save on a disk of its own did not end in 20 s");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitCode() == 0, qPrintable(errors));
    const QStringList said = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
    QCOMPARE(said.value(0), outcome);

    const QString file = after + "/velmora.ini";
    if (options == "load") {
        QCOMPARE(said.value(1), content);
        QCOMPARE(fileBytes(file), previous);
    } else if (content == "none") {
        QVERIFY(!QFileInfo::exists(file));
    } else {
        ModelHolders fresh;
        fresh.flag("chkStretch").setState(1);
        if (options == "long")
            fresh.text("txtRP").setBytes("/" + QByteArray(5000, 'r') + "/");
        QCOMPARE(fileBytes(file), content == "new" ? renderSettings(fresh).text : previous);
    }
    // Never a temporary file left behind.
    const QByteArray left = fileBytes(after + "/entries");
    QVERIFY2(!left.contains(".ini."), left.constData());
}

// The path is switched, while the save waits for its lock, to a file of
// another disk that has the same inode number: the save notices that it is
// another file and saves the one the path leads to now. Two small tmpfs in a
// private mount namespace, gone with the child; their files are copied out.
void tst_writer::sameInodeOnAnotherDisk()
{
    if (::geteuid() != 0)
        QSKIP("disks of its own need root; this case runs in CI, which runs as root");
    const PrivateMount mount = privateMount();
    QVERIFY2(!mount.hung, qPrintable(mount.missing));
    if (!mount.missing.isEmpty())
        QSKIP(qPrintable(mount.missing));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString root = QFileInfo(scratch.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(root + "/a") && QDir().mkpath(root + "/b"));
    const QString script = QStringLiteral(
        "root=$1 helper=$2\n"
        "shift 2\n"
        "mount -t tmpfs -o size=64k qvc-test-a \"$root/a\" && mount -t tmpfs -o size=64k qvc-test-b \"$root/b\" || exit 3\n"
        "printf 'old a\\r\\n' > \"$root/a/velmora.ini\" && printf 'old b\\r\\n' > \"$root/b/velmora.ini\" || exit 3\n"
        "[ \"$(stat -c %i \"$root/a/velmora.ini\")\" = \"$(stat -c %i \"$root/b/velmora.ini\")\" ] || exit 4\n"
        "ln -s a/velmora.ini \"$root/link\" || exit 3\n"
        "env \"$@\" \"$helper\" \"$root/link\" > \"$root/said\" & saving=$!\n"
        "n=0; while [ ! -e \"$root/held\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n + 1)); done\n"
        "ln -sfn b/velmora.ini \"$root/link\"\n"
        ": > \"$root/release\"\n"
        "wait $saving\n"
        "cp \"$root/a/velmora.ini\" \"$root/after-a\" && cp \"$root/b/velmora.ini\" \"$root/after-b\"\n"
        "ls -A \"$root/a\" \"$root/b\" > \"$root/entries\"\n");
    // Held just before its look at the path after the lock, until the link
    // is switched: the shim is for the helper alone, whose variables the
    // script gives it (the script's own commands look at the files too).
    QProcessEnvironment shim;
    breakCalls(shim, FAIL_CALLS, "stat/hold:1", root, root + "/failcalls.mark");
    shim.insert("QVC_HOLD_MARK", root + "/held");
    shim.insert("QVC_HOLD_RELEASE", root + "/release");
    QStringList arguments{"--mount", "--propagation", "private", "sh", "-c", script, "sh", root, SAVE_HELPER};
    for (const QString &name : shim.keys())
        arguments << name + '=' + shim.value(name);
    QProcess child;
    child.start("unshare", arguments);
    QVERIFY2(child.waitForFinished(20000), "the save on disks of its own did not end in 20 s");
    if (child.exitCode() == 4)
        QSKIP("the two disks' files got different inode numbers here");
    QVERIFY2(child.exitCode() == 0, qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    QVERIFY2(QFileInfo::exists(root + "/held"), "the save was never held");
    QCOMPARE(fileBytes(root + "/said"), QByteArray("saved\n"));
    ModelHolders fresh;
    fresh.flag("chkStretch").setState(1);
    QCOMPARE(fileBytes(root + "/after-a"), QByteArray("old a\r\n"));
    QCOMPARE(fileBytes(root + "/after-b"), renderSettings(fresh).text);
    QVERIFY2(!fileBytes(root + "/entries").contains(".ini."), fileBytes(root + "/entries").constData());
}

// The file is swapped for something else while a save runs, at the moment
// it is held: for a link to another file after the save looked at it and
// before it opens it (the link is never followed); for another file after
// an in-place save read the old one (neither file gets the new content).
void tst_writer::fileSwappedMeanwhile_data()
{
    QTest::addColumn<bool>("hardLinked"); // saved in place
    QTest::addColumn<QString>("heldAt");
    QTest::addColumn<QString>("swappedFor"); // link, file
    QTest::addColumn<QString>("outcome");
    QTest::newRow("a link, before the open") << false << "faccessat" << "link" << "too many symbolic links";
    QTest::newRow("another file, in place after the read") << true << "pread" << "file"
                                                           << "the file was replaced while it was saved";
    // Grown past the in-place limit after its size was looked at.
    QTest::newRow("grown past 16 MiB while read") << true << "pread" << "grown" << "file too large";
}

void tst_writer::fileSwappedMeanwhile()
{
    QFETCH(bool, hardLinked);
    QFETCH(QString, heldAt);
    QFETCH(QString, swappedFor);
    QFETCH(QString, outcome);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath("velmora.ini");
    const QString other = scratch.filePath("other.txt");
    const QString sibling = scratch.filePath("sibling.ini");
    const QByteArray previous = swappedFor == "grown" ? QByteArray(maxInPlaceBytes, '\n') : QByteArray("previous\r\n");
    QVERIFY(putFile(path, previous) && putFile(other, "another file\r\n"));
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(sibling).constData()), 0);
    const QString mark = scratch.filePath("held");
    QProcessEnvironment held = QProcessEnvironment::systemEnvironment();
    breakCalls(held, FAIL_CALLS, heldAt + "/hold:1", scratch.path(), scratch.filePath("failcalls.mark"));
    held.insert("QVC_HOLD_MARK", mark);
    held.insert("QVC_HOLD_RELEASE", scratch.filePath("release"));
    QProcess helper;
    helper.setProcessEnvironment(held);
    helper.setWorkingDirectory(scratch.path());
    helper.start(SAVE_HELPER, {path});
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(mark) || helper.state() == QProcess::NotRunning; }, 10000),
             "the save was not held within 10 s");
    if (swappedFor == "link") {
        QVERIFY(QFile::remove(path) && QFile::link("other.txt", path));
    } else if (swappedFor == "grown") {
        QFile grown(path);
        QVERIFY(grown.open(QIODevice::Append) && grown.write("x") == 1);
    } else {
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    }
    QVERIFY(putFile(scratch.filePath("release"), {}));
    QVERIFY2(helper.waitForFinished(10000), "a save_helper still runs after 10 s");
    QCOMPARE(QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed(), outcome);
    if (swappedFor == "link") {
        QCOMPARE(fileBytes(other), QByteArray("another file\r\n"));
        QCOMPARE(QFile::symLinkTarget(path), other);
    } else if (swappedFor == "grown") {
        QCOMPARE(fileBytes(path), previous + "x");
    } else {
        QCOMPARE(fileBytes(path), QByteArray("another file\r\n"));
        QCOMPARE(fileBytes(sibling), previous);
    }
    QCOMPARE(entries(scratch.path()).filter(".ini."), QStringList());
}

// Attribute flags on real ext4 and btrfs disks (images on loop devices, in
// a mount namespace of their own, so they go with it): a save by rename
// keeps them, no-copy-on-write too, which btrfs sets on an empty file only.
void tst_writer::flagsOnDisksOfTheirOwn_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("flags"); // chattr's letters
    QTest::newRow("ext4, no-dump and synchronous") << "ext4" << "dS";
    QTest::newRow("btrfs, no-copy-on-write") << "btrfs" << "C";
    QTest::newRow("btrfs, no-copy-on-write, no-dump and synchronous") << "btrfs" << "CdS";
}

void tst_writer::flagsOnDisksOfTheirOwn()
{
    QFETCH(QString, fileSystem);
    QFETCH(QString, flags);
    if (::geteuid() != 0)
        QSKIP("a disk of its own needs root; this case runs in CI, which runs as root");
    const QString mkfs = QStandardPaths::findExecutable("mkfs." + fileSystem, {"/usr/sbin", "/sbin"});
    if (mkfs.isEmpty())
        QSKIP(qPrintable("needs mkfs." + fileSystem));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString image = scratch.filePath("disk.img");
    QVERIFY(QDir().mkdir(scratch.filePath("disk")));
    QFile sparse(image);
    // btrfs takes no smaller disk.
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(128 * 1024 * 1024));
    sparse.close();
    QProcess make;
    make.start(mkfs, {"-q", image});
    QVERIFY2(make.waitForFinished(20000), "mkfs still runs after 20 s");
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

    // An empty file first: no-copy-on-write is set on one only.
    const QString script = QStringLiteral(
        "image=$1 disk=$2 flags=$3 helper=$4\n"
        "mount -o loop \"$image\" \"$disk\" || exit 3\n"
        ": > \"$disk/velmora.ini\" && chattr +$flags \"$disk/velmora.ini\" || exit 4\n"
        "printf 'previous settings\\r\\n' > \"$disk/velmora.ini\"\n"
        "before=$(stat -c %i \"$disk/velmora.ini\")\n"
        "\"$helper\" \"$disk/velmora.ini\"\n"
        "lsattr \"$disk/velmora.ini\" | cut -d ' ' -f 1\n"
        "[ \"$(stat -c %i \"$disk/velmora.ini\")\" != \"$before\" ] && echo replaced\n"
        "ls -A \"$disk\" | grep '\\.ini\\.'\n"
        "umount \"$disk\"\n"
        "exit 0\n");
    QProcess child;
    child.start("unshare", {"--mount", "--propagation", "private", "sh", "-c", script, "sh", image,
                            scratch.filePath("disk"), flags, SAVE_HELPER});
    QVERIFY2(child.waitForFinished(20000), "the save on a disk of its own did not end in 20 s");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    if (child.exitCode() == 3)
        QSKIP(qPrintable("no loop device or private mount namespace here: " + errors.trimmed()));
    QVERIFY2(child.exitCode() == 0, qPrintable(errors));
    const QStringList said = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(said.value(0), QStringLiteral("saved"));
    for (const QChar flag : flags)
        QVERIFY2(said.value(1).contains(flag), qPrintable(flag + QStringLiteral(" is gone: ") + said.value(1)));
    // By rename, and no temporary file left.
    QCOMPARE(said.mid(2), QStringList{"replaced"});
}

// Two programs save one file at once: the first is held at its worst moment
// (in place: between the write and the cut; by rename: just before the
// rename; a new file: just before it is made) while the second starts. The
// second waits for the first (the first goes on once the second has found
// the lock taken), or makes the file first (the first goes on once the
// second has ended); both say they saved, and the one that ends last wins
// whole. A first save that keeps the lock for longer than the second waits
// (held midway until the second has given up) makes the second give up.
void tst_writer::twoSavesNeverMix_data()
{
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<QString>("heldAt"); // the call held until the test lets it go on, or midway: until the second ends
    QTest::addColumn<QString>("secondSays");
    QTest::addColumn<QString>("winner");
    QTest::newRow("in place") << true << false << "ftruncate" << "saved" << "second";
    QTest::newRow("by rename") << false << false << "rename" << "saved" << "second";
    QTest::newRow("both make a new file") << false << true << "create" << "saved" << "first";
    QTest::newRow("lock kept longer than the second waits")
        << false << false << "midway" << "another program keeps the file locked" << "first";
}

void tst_writer::twoSavesNeverMix()
{
    QFETCH(bool, hardLinked);
    QFETCH(bool, newFile);
    QFETCH(QString, heldAt);
    QFETCH(QString, secondSays);
    QFETCH(QString, winner);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath("velmora.ini");
    // Longer than either save, so that each one cuts it.
    if (!newFile)
        QVERIFY(putFile(path, "//" + QByteArray(2000, '-') + "\r\n"));
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(scratch.filePath("other.ini")).constData()),
                 0);
    const QString mark = scratch.filePath("held");

    QProcess first, second;
    const bool midway = heldAt == "midway";
    QProcessEnvironment held = QProcessEnvironment::systemEnvironment();
    if (!midway)
        breakCalls(held, FAIL_CALLS, heldAt + "/hold:1", scratch.path(), scratch.filePath("failcalls.mark"));
    held.insert("QVC_HOLD_MARK", mark);
    const QString release = scratch.filePath("release");
    held.insert("QVC_HOLD_RELEASE", release);
    first.setProcessEnvironment(held);
    // The second, where it waits for the lock, is held where it has found
    // the lock taken and looks again, until the first has ended.
    const bool secondWaits = !midway && !newFile;
    const QString secondMark = scratch.filePath("second-held");
    const QString secondRelease = scratch.filePath("second-release");
    const QString secondBroken = scratch.filePath("second-failcalls.mark");
    if (secondWaits) {
        QProcessEnvironment waits = QProcessEnvironment::systemEnvironment();
        breakCalls(waits, FAIL_CALLS, "flock/hold@2:1", scratch.path(), secondBroken);
        waits.insert("QVC_HOLD_MARK", secondMark);
        waits.insert("QVC_HOLD_RELEASE", secondRelease);
        second.setProcessEnvironment(waits);
    }
    for (QProcess *helper : {&first, &second})
        helper->setWorkingDirectory(scratch.path());
    // Whatever fails, a first save still held goes on, and neither outlives the test.
    const auto ended = qScopeGuard([&] {
        first.write("\n");
        putFile(release, {});
        putFile(secondRelease, {});
        for (QProcess *helper : {&first, &second}) {
            if (!helper->waitForFinished(5000))
                helper->kill();
        }
    });
    first.start(SAVE_HELPER, midway ? QStringList{path, "held"} : QStringList{path});
    QVERIFY2(QTest::qWaitFor([&] {
        return (midway ? first.peek(5) == "held\n" : QFileInfo::exists(mark)) || first.state() == QProcess::NotRunning;
    }, 10000), "the first save was not held within 10 s");
    // Midway, a wait of ten looks, whatever the time they take.
    second.start(SAVE_HELPER, midway ? QStringList{path, "other", "wait=100/10"} : QStringList{path, "other"});
    if (midway) {
        QVERIFY2(second.waitForFinished(10000), "the second save still waits for the first after 10 s");
        first.write("\n");
    } else if (secondWaits) {
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(secondMark) || second.state() == QProcess::NotRunning; },
                                 10000),
                 "the second save found the lock taken by the held first within 10 s");
        QVERIFY(putFile(release, {}));
        QVERIFY2(first.waitForFinished(10000), "the first save_helper still runs 10 s after it was let go on");
        QVERIFY(putFile(secondRelease, {}));
    } else {
        QVERIFY2(second.waitForFinished(10000), "the second save_helper still runs after 10 s");
        QVERIFY(putFile(release, {}));
    }
    for (QProcess *helper : {&first, &second}) {
        // (waitForFinished says false for one that has already ended.)
        QVERIFY2(helper->state() == QProcess::NotRunning || helper->waitForFinished(20000),
                 "a save_helper still runs after 20 s");
        QCOMPARE(helper->exitStatus(), QProcess::NormalExit);
        const QStringList said = QString::fromLocal8Bit(helper->readAllStandardOutput()).trimmed().split('\n');
        if (helper == &first && midway)
            QCOMPARE(said.value(0), QStringLiteral("held"));
        QCOMPARE(said.constLast(), helper == &first ? QStringLiteral("saved") : secondSays);
    }

    ModelHolders won;
    won.flag("chkStretch").setState(1);
    if (winner == "second")
        won.text("txtRP").setBytes("/home/someone/a folder of rom sets that makes the file longer/");
    QCOMPARE(fileBytes(path), renderSettings(won).text);
    QCOMPARE(entries(scratch.path()).filter(".ini."), QStringList());
    if (secondWaits)
        QVERIFY2(unbrokenCall("flock/hold@2:1", secondBroken).isEmpty(), "the second save never waited for the lock");
}

// Another program takes the save's two locks the other way round: the fcntl
// one first, then, while the save waits, the flock one. The save holds
// neither while it waits, so that program gets both (no deadlock); the save
// saves once they go, or gives up with its message when its wait runs out
// first. The file is the old or the new one, whole.
void tst_writer::locksTakenTheOtherWay_data()
{
    QTest::addColumn<bool>("letGo"); // the other program ends once it holds both
    QTest::addColumn<QString>("outcome");
    QTest::newRow("let go") << true << "saved";
    QTest::newRow("kept longer than the save waits") << false << "another program keeps the file locked";
}

void tst_writer::locksTakenTheOtherWay()
{
    QFETCH(bool, letGo);
    QFETCH(QString, outcome);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString path = scratch.filePath("velmora.ini");
    const QByteArray previous = "previous\r\n";
    QVERIFY(putFile(path, previous));
    QProcess locker, saver;
    const auto ended = qScopeGuard([&] {
        locker.kill(); // it holds its locks until it is ended
        locker.waitForFinished(5000);
        if (!saver.waitForFinished(5000))
            saver.kill();
    });
    const auto says = [](QProcess &process, const QByteArray &line) {
        return QTest::qWaitFor([&] { return process.peek(1024).contains(line); }, 10000);
    };
    locker.start(SAVE_HELPER, {path, "locker"});
    QVERIFY2(says(locker, "fcntl held\n"), "the other program took no fcntl lock within 10 s");
    // Where it lets go, the save would wait far longer than the test does.
    saver.start(SAVE_HELPER, {path, "tell", letGo ? "wait=60000/10" : "wait=300/10"});
    QVERIFY2(says(saver, "waiting\n"), "the save did not wait for the lock within 10 s");
    locker.write("\n");
    QVERIFY2(says(locker, "both held\n"), "the other program got no flock within 10 s while the save waited: the save "
                                           "holds one lock while it waits for the other");
    if (letGo) {
        locker.kill();
        QVERIFY(locker.waitForFinished(5000));
    }
    QVERIFY2(saver.waitForFinished(10000), "the save still runs 10 s after it was free to go on, or gave up");
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(saver.readAllStandardOutput()).trimmed().split('\n').constLast(), outcome);
    ModelHolders fresh;
    fresh.flag("chkStretch").setState(1);
    QCOMPARE(fileBytes(path), letGo ? renderSettings(fresh).text : previous);
    QCOMPARE(entries(scratch.path()).filter(".ini."), QStringList());
}

// What a failed system call says to the user, for every error number a save
// or a load can meet, also those the cases above never make.
void tst_writer::reasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ENOENT") << ENOENT << "file not found";
    QTest::newRow("EISDIR") << EISDIR << "is a directory";
    QTest::newRow("EACCES") << EACCES << "permission denied";
    QTest::newRow("EPERM") << EPERM << "permission denied";
    QTest::newRow("ENOTDIR") << ENOTDIR << "a part of the path is not a folder";
    QTest::newRow("ENOSPC") << ENOSPC << "no space left on the disk";
    QTest::newRow("EDQUOT") << EDQUOT << "disk quota exceeded";
    QTest::newRow("EFBIG") << EFBIG << "file too large";
    QTest::newRow("EROFS") << EROFS << "read-only file system";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << "file name too long";
    QTest::newRow("ELOOP") << ELOOP << "too many symbolic links";
    QTest::newRow("EIO") << EIO << "input/output error";
    // Any other: the system's own text, starting in lower case.
    QTest::newRow("EBUSY") << EBUSY << "device or resource busy";
    QTest::newRow("ETXTBSY") << ETXTBSY << "text file busy";
}

void tst_writer::reasons()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    const FileOutcome outcome = FileOutcome::fromErrno(error);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, reason);
}

void tst_writer::newFileModeAndOwner_data()
{
    QTest::addColumn<QString>("mask");    // the saver's umask
    QTest::addColumn<bool>("nobody");     // saved as uid 65534 (setpriv), or as this user
    // plain, other (uid 65534's, writable by all), setgid (group 1000,
    // set-group-ID), acl (a default ACL u::rw,g::r,o::-)
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("mode");        // the new file's permission bits
    // A new file is made as any program makes one: read and write for all,
    // less what the user's umask (or the folder's default ACL) takes away.
    for (const bool nobody : {false, true}) {
        const char *who = nobody ? "uid 65534" : "this user";
        QTest::addRow("umask 022, %s", who) << "022" << nobody << "plain" << 0644;
        QTest::addRow("umask 077, %s", who) << "077" << nobody << "plain" << 0600;
        QTest::addRow("umask 000, %s", who) << "000" << nobody << "plain" << 0666;
    }
    QTest::newRow("another user's folder") << "022" << false << "other" << 0644;
    QTest::newRow("set-group-ID folder") << "022" << false << "setgid" << 0644;
    QTest::newRow("folder with a default ACL") << "000" << false << "acl" << 0640;
}

// What a save gives a file it creates: its user's owner and group (the
// folder's group in a set-group-ID folder), and the mode any program would
// give it there, exactly.
void tst_writer::newFileModeAndOwner()
{
    QFETCH(QString, mask);
    QFETCH(bool, nobody);
    QFETCH(QString, folder);
    QFETCH(int, mode);
    const bool root = ::geteuid() == 0;
    if ((nobody || folder == "setgid" || folder == "other") && !root)
        QSKIP("another user's save and another group's folder need root; this case runs in CI, which runs as root");
    QTemporaryDir scratch;
    const QString where = scratch.filePath("folder");
    QVERIFY(makeFolderForAnyone(scratch, where));
    const QByteArray nativeFolder = QFile::encodeName(where);
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (nobody) {
        QCOMPARE(::chown(nativeFolder.constData(), 65534, 65534), 0);
        uid = gid = 65534;
    } else if (folder == "other") {
        QCOMPARE(::chown(nativeFolder.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(nativeFolder.constData(), 0777), 0);
    } else if (folder == "setgid") {
        QCOMPARE(::chown(nativeFolder.constData(), 0, 1000), 0);
        QCOMPARE(::chmod(nativeFolder.constData(), 02755), 0);
        gid = 1000;
    } else if (folder == "acl") {
        acl_t acl = acl_from_text("u::rw,g::r,o::-");
        QVERIFY(acl);
        const int set = acl_set_file(nativeFolder.constData(), ACL_TYPE_DEFAULT, acl);
        acl_free(acl);
        if (set != 0)
            QSKIP(qPrintable("no default ACL on this file system: " + QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QString path = where + "/velmora.ini";
    QStringList command{"-c", "umask \"$0\" && exec \"$@\"", mask};
    if (nobody)
        command << "setpriv" << "--reuid=65534" << "--regid=65534" << "--clear-groups";
    command << SAVE_HELPER << path;
    QProcess helper;
    helper.setWorkingDirectory(scratch.path());
    helper.start("sh", command);
    QVERIFY2(helper.waitForFinished(20000), qPrintable("save_helper still runs after 20 s: " + command.join(' ')));
    QCOMPARE(QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed(), QStringLiteral("saved"));

    ModelHolders fresh;
    fresh.flag("chkStretch").setState(1);
    QCOMPARE(fileBytes(path), renderSettings(fresh).text);
    QCOMPARE(entries(where), QStringList{"velmora.ini"});
    struct stat made {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &made), 0);
    QCOMPARE(QString::number(made.st_mode, 8), QString::number(S_IFREG | mode, 8));
    QCOMPARE(made.st_uid, uid);
    QCOMPARE(made.st_gid, gid);
    QCOMPARE(made.st_nlink, nlink_t(1));
}

void tst_writer::fileInTheRootFolder_data()
{
    QTest::addColumn<QString>("given"); // the path saved
    QTest::addColumn<QString>("before"); // none, file, hard-linked (a second name in the root folder)
    QTest::addColumn<QStringList>("events"); // what the root folder saw (see FolderWatch)
    QTest::newRow("created") << "/velmora.ini" << "none" << QStringList{"created velmora.ini"};
    QTest::newRow("replaced by rename") << "/velmora.ini" << "file"
                                        << QStringList{"created velmora.ini.XXXXXX", "renamed to velmora.ini"};
    QTest::newRow("rewritten in place") << "/velmora.ini" << "hard-linked" << QStringList();
    // A path without a folder is in the working folder, not the root.
    QTest::newRow("relative path") << "velmora.ini" << "none" << QStringList();
}

// A settings file directly in the root folder ("/velmora.ini"), whose folder
// is "/": saved in a child that sees a scratch folder as its root (chroot,
// in a user namespace of its own where the test is not root), from a working
// folder of its own (/elsewhere), so that a save that took the wrong folder
// shows.
void tst_writer::fileInTheRootFolder()
{
    QFETCH(QString, given);
    QFETCH(QString, before);
    QFETCH(QStringList, events);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString root = scratch.filePath("root");
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    const bool relative = !given.startsWith('/');
    const QString file = root + (relative ? "/elsewhere/" : "/") + given;
    const QByteArray previous = "previous settings\r\n";
    if (before != "none")
        QVERIFY(putFile(file, previous));
    if (before == "hard-linked")
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(root + "/linked.ini").constData()), 0);
    struct stat old {};
    ::lstat(QFile::encodeName(file).constData(), &old);

    const QByteArray nativeRoot = QFile::encodeName(root);
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int said[2] = {-1, -1};
    QCOMPARE(::pipe2(said, O_CLOEXEC), 0);
    FolderWatch watch(root);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only system calls and the save itself from here on, then _exit.
        const auto tell = [&](const QByteArray &text) {
            (void)!::write(said[1], text.constData(), std::size_t(text.size()));
            ::_exit(0);
        };
        if (uid != 0) {
            const auto put = [](const char *file, const QByteArray &text) {
                const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
                const bool done = fd >= 0 && ::write(fd, text.constData(), std::size_t(text.size())) == text.size();
                if (fd >= 0)
                    ::close(fd);
                return done;
            };
            if (::unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/setgroups", "deny")
                || !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
                || !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
                tell("no root: " + QByteArray(std::strerror(errno)));
        }
        if (::chroot(nativeRoot.constData()) != 0 || ::chdir("/elsewhere") != 0)
            tell("no root: " + QByteArray(std::strerror(errno)));
        ModelHolders holders;
        holders.flag("chkStretch").setState(1);
        const FileOutcome outcome = writeSettings(given, holders);
        tell(outcome.ok ? QByteArray("saved") : outcome.reason.toLocal8Bit());
    }
    ::close(said[1]);
    QByteArray outcome;
    char buffer[512];
    for (ssize_t got = 0; (got = ::read(said[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, got);
    ::close(said[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
    if (outcome.startsWith("no root: "))
        QSKIP(qPrintable("no root folder of the test's own here (" + QString::fromLocal8Bit(outcome.mid(9))
                         + "); CI, which runs as root, has one"));
    QCOMPARE(QString::fromLocal8Bit(outcome), QStringLiteral("saved"));

    ModelHolders fresh;
    fresh.flag("chkStretch").setState(1);
    QCOMPARE(fileBytes(file), renderSettings(fresh).text);
    QCOMPARE(watch.events(), events);
    QCOMPARE(entries(root), before == "hard-linked" ? QStringList({"elsewhere", "linked.ini", "velmora.ini"})
                            : relative             ? QStringList({"elsewhere"})
                                                   : QStringList({"elsewhere", "velmora.ini"}));
    QCOMPARE(entries(root + "/elsewhere"), relative ? QStringList({"velmora.ini"}) : QStringList());
    struct stat now {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &now), 0);
    if (before == "hard-linked") {
        QCOMPARE(now.st_ino, old.st_ino);
        QCOMPARE(fileBytes(root + "/linked.ini"), renderSettings(fresh).text);
    } else if (before == "file") {
        QVERIFY(now.st_ino != old.st_ino);
        QCOMPARE(now.st_mode, old.st_mode);
    }
}

void tst_writer::listTextComparedExactly_data()
{
    QTest::addColumn<QString>("shown"); // what the resolution list says it holds
    QTest::addColumn<bool>("written");
    QTest::newRow("its entry") << "800x600" << true;
    QTest::newRow("another case") << "800X600" << false;
    QTest::newRow("a blank after") << "800x600 " << false;
    QTest::newRow("a blank before") << " 800x600" << false;
    QTest::newRow("part of it") << "800x60" << false;
}

// A list's text is compared with its entries exactly, case and all: a text
// that is none of them writes no line.
void tst_writer::listTextComparedExactly()
{
    QFETCH(QString, shown);
    QFETCH(bool, written);
    struct SaysList : ListHolder
    {
        QString shown;
        QString text() const override { return shown; }
        void setText(const QString &) override {}
    };
    struct Holding : ModelHolders
    {
        SaysList resolution;
        ListHolder &list(const char *name) override
        {
            return qstrcmp(name, "cmbFSR") == 0 ? resolution : ModelHolders::list(name);
        }
    } holders;
    holders.resolution.shown = shown;
    QByteArray expected = freshFile;
    if (written)
        expected.replace("bDtoStretch", "nVidWidth 800\r\nnVidHeight 600\r\nbDtoStretch");
    QCOMPARE(render(holders), expected);
}

QTEST_GUILESS_MAIN(tst_writer)
#include "tst_writer.moc"
