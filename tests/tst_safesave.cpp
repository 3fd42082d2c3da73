// The safe save on every kind of file and folder, as the program saves.
#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "FailCalls.h"
#include "SafeFile.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <acl/libacl.h>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sched.h>
#include <unistd.h>

namespace {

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

class tst_safesave : public QObject
{
    Q_OBJECT

private slots:
    void newFileModeAndOwner_data();
    void newFileModeAndOwner();
    void fileInTheRootFolder_data();
    void fileInTheRootFolder();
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

namespace {

// ---- The situations a save is tried in ----
//
// Each situation is a row of the registry below: its name, the set-up that
// makes the file it is tried on (and its folder, links, owner, mode and
// flags), what must come of the save (what it says, what the file then
// holds, how the save went about it), the calls the failcalls shim breaks,
// who saves and what happens meanwhile (the runner), and why it needs root,
// if it does. The rows are grouped by what they try; a data tag is
// "group: name". The save runs in a child process (save_helper), which saves
// the fresh settings with Stretch ticked.

// What the file holds after the save.
enum class Content {
    New,      // the new settings, byte for byte
    Old,      // what it held before, byte for byte
    OldOrNew, // either, as the program would read it at its next start
    None,     // no file there
};

// How the save went about it, as the file's folder (inotify) and inode show.
enum class Strategy {
    Rename,            // a temporary file made, and on success renamed over the old one
    InPlace,           // the old inode rewritten, no file made
    RenameThenInPlace, // the rename turned out not to fit: a temporary file, if one was made, went again
    RenameAgain,       // a first try's temporary file went, the second was renamed
    Create,            // a new file
    Nothing,           // nothing made
};

// Who saves, and what happens around the save. A save held by the shim
// goes on once the test has done its part.
enum class Runner {
    Self,          // this test's user
    Nobody,        // uid 65534 (setpriv), where the test runs as root
    SizeLimit,     // files of 100 bytes at most (prlimit)
    Mount,         // the path has a file of another file system bound onto it (a private mount namespace)
    MountSameDisk, // ... of the same file system, whose device number does not tell the mount
    FlockWrites,   // another program holds a flock on the file until the save waits for it, and appends a line
    FlockHeld,     // another program holds a flock on it (flock(1)'s, kept until it is ended), the save waits 200 ms
    FlockMove,     // the folder moved while the save waits for such a lock
    MoveFolder,    // the folder moved while the shim holds the call that fail names
    Lease,         // another program holds a read lease on the file
    ShortWait,     // the save waits 200 ms for a lock
    NoFiles,       // no more files may be opened than are open at the start
    TwoFiles,      // two more
};

// Why a situation needs root (made only as root; this suite runs as root in CI).
const char bindMountNeedsRoot[] = "a bind mount needs root; this case runs in CI, which runs as root";
const char ownersNeedRoot[] = "a file of another owner can be made by root only; this case runs in CI, which runs as root";
const char flagsNeedRoot[] = "only root can make a file or folder append-only or immutable; this case runs in CI, "
                             "which runs as root";

// Where a situation is tried: a scratch folder, the folder of the file (which
// anyone may pass through), the path the save is given and the file that
// gets the content, and what its set-up leaves for later.
struct Scene
{
    Scene() = default;
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;
    ~Scene()
    {
        for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo)
            (*undo)();
        // Made writable again whatever the case did to it, so the scratch folder goes.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString at(const QString &name) const { return scratch.filePath(name); }
    // The old file, holding previous.
    void putOld() { QVERIFY(putFile(file, previous)); }

    const bool root = ::geteuid() == 0;
    QTemporaryDir scratch{scratchForAnyone()};
    const QString folder = scratch.filePath("folder");
    QString saved = folder + "/velmora.ini"; // the path the save is given
    QString file = saved;                    // the file that gets the content
    QByteArray previous = "previous settings\r\n";
    QString watched;     // the folder whose entries show the strategy; the file's unless set
    mode_t modeLost = 0; // mode bits the file may lose in this save
    QString skip;        // why this machine cannot have the situation
    std::vector<std::function<void()>> undos; // at the end, the last first
    // After a save that left the file there: what the set-up gave it that it keeps.
    std::vector<std::function<void()>> checks;
};

using SetUp = std::function<void(Scene &)>;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool chownTo(const QString &path, uid_t uid, gid_t gid)
{
    return ::chown(native(path).constData(), uid, gid) == 0;
}

// A link's own owner, and its group (the owner's number unless given).
bool linkOwnedBy(const QString &path, uid_t uid, gid_t gid = gid_t(-2))
{
    return ::lchown(native(path).constData(), uid, gid == gid_t(-2) ? uid : gid) == 0;
}

// Exactly these attribute flags; false where the file system will not.
bool setFlags(const QString &path, int flags)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return set;
}

// The settings the helper saves: the fresh ones with Stretch ticked.
QByteArray savedSettings()
{
    ModelHolders fresh;
    fresh.flag("chkStretch").setState(1);
    return renderSettings(fresh).text;
}

const QString putBack = QStringLiteral("; the previous content was put back");
const QString notPutBack = QStringLiteral("; the previous content could not be put back (input/output error), the "
                                          "file may be damaged");
const QString movedOrReplaced = QStringLiteral("the file was moved or replaced while it was saved, so its path does "
                                               "not lead to the new settings");

QString notSynced(const char *reason)
{
    return QStringLiteral("the new content is in place, but its folder could not be synced (%1), so it may not be on "
                          "the disk yet")
        .arg(QLatin1StringView(reason));
}

// ---- Set-ups: the file a situation is tried on ----

void newFile(Scene &) {}

void oldFile(Scene &s)
{
    s.putOld();
}

// Names of 4 bytes and more (".ini" ends them).
SetUp longName(int bytes)
{
    return [bytes](Scene &s) {
        s.putOld();
        s.saved = s.file = s.folder + "/" + QString(bytes - 4, QLatin1Char('n')) + ".ini";
        QVERIFY(QFile::rename(s.folder + "/velmora.ini", s.file));
    };
}

// A name of 256 bytes, one more than a file system takes; no file there.
void nameTooLong(Scene &s)
{
    s.saved = s.file = s.folder + "/" + QString(252, QLatin1Char('n')) + ".ini";
}

// The settings file is a program that runs while it is saved.
void runningProgram(Scene &s)
{
    s.previous = fileBytes("/bin/sleep");
    s.putOld();
    QVERIFY(QFile::setPermissions(s.file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto running = std::make_shared<QProcess>();
    s.undos.push_back([running] {
        running->kill();
        running->waitForFinished(5000);
    });
    running->start(s.file, {"60"});
    QVERIFY(running->waitForStarted(10000));
}

// ... links

// The file in real/, the path a link to it: saved -> ../real/velmora.ini.
void linkIntoReal(Scene &s, bool fileThere)
{
    QVERIFY(QDir().mkdir(s.at("real")));
    s.file = s.at("real/velmora.ini");
    if (fileThere)
        QVERIFY(QFile::rename(s.saved, s.file));
    QVERIFY(QFile::link("../real/velmora.ini", s.saved));
}

void linkToFile(Scene &s)
{
    s.putOld();
    linkIntoReal(s, true);
}

void linkToNewFile(Scene &s)
{
    linkIntoReal(s, false);
}

void linkLoop(Scene &s)
{
    QVERIFY(QFile::link("loop-b", s.saved));
    QVERIFY(QFile::link("velmora.ini", s.folder + "/loop-b"));
}

void linkIntoMissingFolder(Scene &s)
{
    QVERIFY(QFile::link("../missing/velmora.ini", s.saved));
}

// saved -> ../real/middle.ini -> velmora.ini
void linkToLink(Scene &s)
{
    s.putOld();
    QVERIFY(QDir().mkdir(s.at("real")));
    s.file = s.at("real/velmora.ini");
    QVERIFY(QFile::rename(s.saved, s.file));
    QVERIFY(QFile::link("velmora.ini", s.at("real/middle.ini")));
    QVERIFY(QFile::link("../real/middle.ini", s.saved));
}

// saved -> link1 -> ... -> the file, so many links in all.
SetUp linkChain(int links)
{
    return [links](Scene &s) {
        s.putOld();
        s.file = s.folder + "/target.ini";
        QVERIFY(QFile::rename(s.saved, s.file));
        for (int i = links - 1; i >= 0; --i)
            QVERIFY(QFile::link(i == links - 1 ? "target.ini" : QStringLiteral("link%1").arg(i + 1),
                                i == 0 ? s.saved : s.folder + QStringLiteral("/link%1").arg(i)));
    };
}

// Links into /proc's descriptor links, to a descriptor this test holds: a
// link to one, the descriptor's link itself, one to a file deleted since it
// was opened, one to a pipe.
enum class ProcFd { Link, Itself, Deleted, Pipe };

SetUp procFd(ProcFd kind)
{
    return [kind](Scene &s) {
        s.putOld();
        QVERIFY(QDir().mkdir(s.at("real")));
        s.file = s.at("real/velmora.ini");
        QVERIFY(QFile::rename(s.saved, s.file));
        const auto held = std::make_shared<std::array<int, 2>>(std::array<int, 2>{-1, -1});
        s.undos.push_back([held] {
            for (int fd : *held) {
                if (fd >= 0)
                    ::close(fd);
            }
        });
        if (kind == ProcFd::Pipe)
            QCOMPARE(::pipe2(held->data(), O_CLOEXEC), 0);
        else
            (*held)[0] = ::open(native(s.file).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY((*held)[0] >= 0);
        const QString descriptor = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg((*held)[0]);
        if (kind == ProcFd::Itself)
            s.saved = descriptor;
        else
            QVERIFY(QFile::link(descriptor, s.saved));
        if (kind == ProcFd::Deleted || kind == ProcFd::Pipe)
            QVERIFY(QFile::remove(s.file));
        if (kind == ProcFd::Deleted) {
            s.file = s.saved; // read through the link, the only way left
            s.watched = s.at("real"); // where it was
        }
    };
}

// A root-only file in a root-only folder (secret/), and the folder of the
// save made sticky and world-writable, as /tmp is (or given other bits),
// with a link to the file there: saved -> ../secret/velmora.ini (or to
// secret/new.ini, not there yet).
void linkInStickyFolder(Scene &s, mode_t bits = 01777, bool fileThere = true)
{
    if (fileThere)
        s.putOld();
    QVERIFY(QDir().mkdir(s.at("secret")));
    QVERIFY(QFile::setPermissions(s.at("secret"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(::chmod(native(s.folder).constData(), bits), 0);
    s.file = s.at(fileThere ? "secret/velmora.ini" : "secret/new.ini");
    if (fileThere) {
        QVERIFY(QFile::rename(s.saved, s.file));
        QVERIFY(QFile::setPermissions(s.file, QFile::ReadOwner | QFile::WriteOwner));
    }
    QVERIFY(QFile::link("../" + s.file.section('/', -2), s.saved));
}

void linkByAnotherInStickyFolder(Scene &s)
{
    linkInStickyFolder(s);
    QVERIFY(linkOwnedBy(s.saved, 65534));
}

void linkByAnotherToNewFile(Scene &s)
{
    linkInStickyFolder(s, 01777, false);
    QVERIFY(linkOwnedBy(s.saved, 65534));
}

// The first link, root's in root's folder, may be followed; the second may not.
void linkByAnotherSecondOfTwo(Scene &s)
{
    linkByAnotherInStickyFolder(s);
    s.saved = s.at("first.ini");
    QVERIFY(QFile::link("folder/velmora.ini", s.saved));
}

// The link stays root's, the sticky folder is another's.
void ownLinkInStickyFolder(Scene &s)
{
    linkInStickyFolder(s);
    QVERIFY(chownTo(s.folder, 65534, 65534));
}

// Another's link in a folder of these bits.
SetUp linkByAnotherInFolder(mode_t bits)
{
    return [bits](Scene &s) {
        linkInStickyFolder(s, bits);
        QVERIFY(linkOwnedBy(s.saved, 65534));
    };
}

// The link's owner is the sticky folder's group.
void linkOfStickyFolderGroup(Scene &s)
{
    linkInStickyFolder(s);
    QVERIFY(chownTo(s.folder, 0, 65534));
    QVERIFY(linkOwnedBy(s.saved, 65534));
}

// The link is another's, of the follower's group.
void linkOfFollowerGroup(Scene &s)
{
    linkInStickyFolder(s);
    QVERIFY(linkOwnedBy(s.saved, 65534, 0));
}

// A link in a sticky world-writable folder, owned by that folder's owner.
void linkOfStickyFolderOwner(Scene &s)
{
    s.putOld();
    QVERIFY(QDir().mkdir(s.at("real")));
    s.file = s.at("real/velmora.ini");
    QVERIFY(QFile::rename(s.saved, s.file));
    QCOMPARE(::chmod(native(s.folder).constData(), 01777), 0);
    QVERIFY(chownTo(s.folder, 65534, 65534));
    QVERIFY(QFile::link("../real/velmora.ini", s.saved));
    QVERIFY(linkOwnedBy(s.saved, 65534));
}

// ... owner and mode

void ownedBy1000(Scene &s)
{
    s.putOld();
    QVERIFY(chownTo(s.file, 1000, 1000));
}

// Root's file of group 1000.
void groupOnly1000(Scene &s)
{
    s.putOld();
    QVERIFY(chownTo(s.file, 0, 1000));
}

// (A mode that only chmod sets, not the ACL copy.)
void stickyBit(Scene &s)
{
    s.putOld();
    QCOMPARE(::chmod(native(s.file).constData(), 01644), 0);
}

void setIdMode(Scene &s)
{
    s.putOld();
    QCOMPARE(::chmod(native(s.file).constData(), 06754), 0);
}

// The same, where the save's chmod is refused and it goes in place: a
// user's write clears the set-ID bits and the save sets them again, but not
// by a chmod refused; root's write keeps them.
void setIdModeChmodRefused(Scene &s)
{
    setIdMode(s);
    if (!s.root)
        s.modeLost = S_ISUID | S_ISGID;
}

// nobody's file (where the test is root), with another link.
void setIdModeOwnLinked(Scene &s)
{
    s.putOld();
    if (s.root)
        QVERIFY(chownTo(s.file, 65534, 65534));
    QCOMPARE(::chmod(native(s.file).constData(), 06754), 0); // after the owner: chown clears them
    QCOMPARE(::link(native(s.file).constData(), native(s.folder + "/other.ini").constData()), 0);
}

void aclEntry(Scene &s)
{
    s.putOld();
    acl_t acl = acl_from_text("u::rw-,u:1000:r--,g::r--,m::r--,o::---");
    QVERIFY(acl);
    QCOMPARE(acl_set_file(native(s.file).constData(), ACL_TYPE_ACCESS, acl), 0);
    acl_free(acl);
    s.checks.push_back([&s] {
        acl_t kept = acl_get_file(native(s.file).constData(), ACL_TYPE_ACCESS);
        QVERIFY(kept);
        char *text = acl_to_any_text(kept, nullptr, ',', TEXT_NUMERIC_IDS);
        QVERIFY2(QByteArray(text).contains("user:1000:r--"), text);
        acl_free(text);
        acl_free(kept);
    });
}

// The save of uid 65534 (where the test is root) in a folder the file's user
// may not write.
void readOnlyFolder(Scene &s)
{
    s.putOld();
    if (s.root)
        QVERIFY(chownTo(s.file, 65534, 65534)); // the folder stays root's
    else
        QVERIFY(QFile::setPermissions(s.folder, QFile::ReadOwner | QFile::ExeOwner));
}

void readOnlyFile(Scene &s)
{
    s.putOld();
    if (s.root)
        QVERIFY(chownTo(s.folder, 65534, 65534)); // the file stays root's, 0644
    else
        QVERIFY(QFile::setPermissions(s.file, QFile::ReadOwner));
}

// Its folder would let a rename replace it; its mode says no.
void ownReadOnlyFile(Scene &s)
{
    s.putOld();
    if (s.root)
        QVERIFY(chownTo(s.folder, 65534, 65534) && chownTo(s.file, 65534, 65534));
    QVERIFY(QFile::setPermissions(s.file, QFile::ReadOwner | QFile::ReadOther));
}

// root's file, writable by anyone, in nobody's folder: a replace would make it nobody's.
void foreignOwner(Scene &s)
{
    s.putOld();
    QVERIFY(chownTo(s.folder, 65534, 65534));
    QVERIFY(QFile::setPermissions(s.file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
}

// nobody's own file of root's group, in nobody's folder.
void ownFileOfOtherGroup(Scene &s)
{
    s.putOld();
    QVERIFY(chownTo(s.folder, 65534, 65534) && chownTo(s.file, 65534, 0));
}

// root's file of nobody's group, of this mode.
SetUp writableBy(mode_t mode)
{
    return [mode](Scene &s) {
        s.putOld();
        QVERIFY(chownTo(s.file, 0, 65534));
        QCOMPARE(::chmod(native(s.file).constData(), mode), 0);
    };
}

// ... attributes and flags

void extendedAttribute(Scene &s)
{
    s.putOld();
    QCOMPARE(::setxattr(native(s.file).constData(), "user.qvc.note", "kept", 4, 0), 0);
    s.checks.push_back([&s] {
        char value[16] = {};
        QCOMPARE(::getxattr(native(s.file).constData(), "user.qvc.note", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
    });
}

// No-dump and synchronous (chattr +d +S), on the file or on its folder
// alone; by the file's own user (uid 65534, where the test is root).
constexpr int someFlags = FS_NODUMP_FL | FS_SYNC_FL;

void flagged(Scene &s, bool onFolder, bool ownUser)
{
    s.putOld();
    if (onFolder)
        s.undos.push_back([&s] { setFlags(s.folder, 0); });
    if (!addFlags(onFolder ? s.folder : s.file, someFlags)) {
        s.skip = QStringLiteral("the scratch folder's file system takes no flags %1 here").arg(someFlags, 0, 16);
        return;
    }
    if (ownUser && s.root)
        QVERIFY(chownTo(s.folder, 65534, 65534) && chownTo(s.file, 65534, 65534));
    s.checks.push_back([&s, onFolder] { QCOMPARE(flagsOf(s.file) & someFlags, onFolder ? 0 : someFlags); });
}

void withFlags(Scene &s)
{
    flagged(s, false, false);
}

void withFlagsOwnUser(Scene &s)
{
    flagged(s, false, true);
}

void folderFlagFileHasNot(Scene &s)
{
    flagged(s, true, false);
}

// A flag of the folder's (which goes again before the scratch folder does).
SetUp folderFlag(int flag)
{
    return [flag](Scene &s) {
        s.putOld();
        s.undos.push_back([&s] { setFlags(s.folder, 0); });
        QVERIFY(addFlags(s.folder, flag));
    };
}

void immutableFile(Scene &s)
{
    s.putOld();
    const QString file = s.file;
    s.undos.push_back([file] { setFlags(file, 0); });
    QVERIFY(addFlags(s.file, FS_IMMUTABLE_FL));
}

// ... in place

// A second name (other-name.ini, which gets the content), so that a rename
// would split them; over an old file of these bytes where given.
SetUp hardLinked(QByteArray (*previous)() = nullptr)
{
    return [previous](Scene &s) {
        if (previous)
            s.previous = previous();
        s.putOld();
        QCOMPARE(::link(native(s.file).constData(), native(s.folder + "/other-name.ini").constData()), 0);
        s.file = s.folder + "/other-name.ini";
    };
}

// Longer than the new layout, and its last line would undo the new
// Stretch: what a crash in place must never leave.
QByteArray longerOld()
{
    return "nVidWidth 640\r\n//" + QByteArray(1000, '-') + "\r\nbDtoStretch 0\r\n";
}

QByteArray oneByteLonger()
{
    return QByteArray(savedSettings().size() + 1, '\n');
}

QByteArray largestInPlace()
{
    return QByteArray(maxInPlaceBytes, '\n');
}

QByteArray tooLargeInPlace()
{
    return QByteArray(maxInPlaceBytes + 1, '\n');
}

// A cut that did nothing leaves the new content padded to the old length
// with line ends alone, which the reader passes over, then line ends and
// the copy of the new content that went first.
void paddedThenCopy(const Scene &s)
{
    const QByteArray bytes = fileBytes(s.file), text = savedSettings();
    QCOMPARE(bytes.first(s.previous.size()), text.leftJustified(s.previous.size(), '\n'));
    const QByteArray between = bytes.sliced(s.previous.size()).chopped(text.size());
    QVERIFY(!between.isEmpty() && between.count('\n') == between.size());
    QVERIFY(bytes.endsWith(text));
}

// ---- The registry ----

struct Situation
{
    QString name;
    SetUp setUp;
    QString outcome; // what the save said, or "killed"
    Content content;
    Strategy strategy;
    // What failcalls breaks (see breakCalls), or nothing. HOW abort: the
    // call must not come at all.
    QString fail = {};
    Runner runner = Runner::Self;
    const char *needsRoot = nullptr; // why, where it does
    void (*check)(const Scene &) = nullptr; // what else the file must be after it
    const char *group = nullptr;
};

// Kinds of file and folder, and names.
std::vector<Situation> fileKindSituations()
{
    return {
        {"plain file", oldFile, "saved", Content::New, Strategy::Rename},
        {"new file", newFile, "saved", Content::New, Strategy::Create},
        {"name of 255 bytes", longName(255), "saved", Content::New, Strategy::InPlace},
        // The temporary name is the name and seven bytes: the longest name that
        // leaves room for them, and one byte more.
        {"name of 248 bytes", longName(248), "saved", Content::New, Strategy::Rename},
        {"name of 249 bytes", longName(249), "saved", Content::New, Strategy::InPlace},
        // A file of another file system bound onto the path: a rename cannot
        // replace it, and the save knows that without trying one.
        {"mount point", oldFile,
         "saved", Content::New, Strategy::InPlace, "rename/abort", Runner::Mount, bindMountNeedsRoot},
        {"mount point of the same file system", oldFile,
         "saved", Content::New, Strategy::InPlace, "rename/abort", Runner::MountSameDisk, bindMountNeedsRoot},
        // A folder the user may not write, known before writing: no temporary
        // file is even tried.
        {"read-only folder, writable file", readOnlyFolder,
         "saved", Content::New, Strategy::InPlace, "create/abort", Runner::Nobody},
        // Real failures of the calls: a running program's file, a name too long.
        {"running program's file", runningProgram, "text file busy", Content::Old, Strategy::Nothing},
        {"a name of 256 bytes", nameTooLong, "file name too long", Content::None, Strategy::Nothing},
    };
}

// Symbolic links, /proc's descriptor links, and the kernel's link protection.
std::vector<Situation> linkSituations()
{
    return {
        {"symbolic link stays a link", linkToFile, "saved", Content::New, Strategy::Rename},
        {"link to a new file", linkToNewFile, "saved", Content::New, Strategy::Create},
        {"symbolic link loop", linkLoop, "too many symbolic links", Content::None, Strategy::Nothing},
        {"link into a missing folder", linkIntoMissingFolder, "file not found", Content::None, Strategy::Nothing},
        {"link to a link", linkToLink, "saved", Content::New, Strategy::Rename},
        // Links into /proc's descriptor links, to a descriptor this test holds:
        // the kernel opens the file it stands for, whatever the link's text
        // says, so that file is saved in place and nothing is made after the
        // text (" (deleted)", "pipe:[N]").
        {"link into /proc's descriptor links", procFd(ProcFd::Link), "saved", Content::New, Strategy::InPlace},
        {"a /proc descriptor link itself", procFd(ProcFd::Itself), "saved", Content::New, Strategy::InPlace},
        {"such a link to a deleted file", procFd(ProcFd::Deleted), "saved", Content::New, Strategy::InPlace},
        {"such a link to a pipe", procFd(ProcFd::Pipe), "is not a regular file", Content::None, Strategy::Nothing},
        // As far as the kernel follows links, and one more.
        {"40 links one after the other", linkChain(40), "saved", Content::New, Strategy::Rename},
        {"41 links one after the other", linkChain(41), "too many symbolic links", Content::Old, Strategy::Nothing},

        // Links the kernel's link protection would not let root follow: by
        // another user, in a sticky world-writable folder of a third.
        {"link by another user in a sticky folder", linkByAnotherInStickyFolder,
         "permission denied", Content::Old, Strategy::Nothing, "", Runner::Self, ownersNeedRoot},
        {"such a link to a file not there yet", linkByAnotherToNewFile,
         "permission denied", Content::None, Strategy::Nothing, "", Runner::Self, ownersNeedRoot},
        {"such a link as the second of two", linkByAnotherSecondOfTwo,
         "permission denied", Content::Old, Strategy::Nothing, "", Runner::Self, ownersNeedRoot},
        {"link by the sticky folder's owner", linkOfStickyFolderOwner,
         "saved", Content::New, Strategy::Rename, "", Runner::Self, ownersNeedRoot},

        // Who owns a link, and which bits of its folder count, as the kernel's
        // link protection has it: refused only for a link in a sticky
        // world-writable folder owned neither by the follower nor by the folder's
        // owner. Owners count, groups do not.
        {"own link in another's sticky folder", ownLinkInStickyFolder,
         "saved", Content::New, Strategy::Rename, "", Runner::Self, ownersNeedRoot},
        {"link in a sticky folder not world-writable", linkByAnotherInFolder(01755),
         "saved", Content::New, Strategy::Rename, "", Runner::Self, ownersNeedRoot},
        {"link in a sticky group-writable folder", linkByAnotherInFolder(01775),
         "saved", Content::New, Strategy::Rename, "", Runner::Self, ownersNeedRoot},
        {"link in a world-writable folder not sticky", linkByAnotherInFolder(0777),
         "saved", Content::New, Strategy::Rename, "", Runner::Self, ownersNeedRoot},
        {"link by the sticky folder's group", linkOfStickyFolderGroup,
         "permission denied", Content::Old, Strategy::Nothing, "", Runner::Self, ownersNeedRoot},
        {"link of the follower's group", linkOfFollowerGroup,
         "permission denied", Content::Old, Strategy::Nothing, "", Runner::Self, ownersNeedRoot},
        // Where the folder's status cannot be had, the link is not followed.
        {"link by another user, its folder's status fails", linkByAnotherInFolder(01755),
         "permission denied", Content::Old, Strategy::Nothing, "stat/EIO:1", Runner::Self, ownersNeedRoot},
        // A link that cannot be read is not followed.
        {"reading a link fails", linkToFile, "input/output error", Content::Old, Strategy::Nothing, "readlink/EIO"},
    };
}

// Owner, group, mode and ACL: kept, or the file rewritten in place where a new file could not have them.
std::vector<Situation> ownerSituations()
{
    return {
        {"owner 1000:1000 kept", ownedBy1000, "saved", Content::New, Strategy::Rename, "", Runner::Self, ownersNeedRoot},
        {"special mode bits kept", setIdMode, "saved", Content::New, Strategy::Rename},
        // Written in place by its own user, whose write the kernel strips of them.
        {"special mode bits kept in place, by their own user", setIdModeOwnLinked,
         "saved", Content::New, Strategy::InPlace, "", Runner::Nobody},
        {"ACL entry kept", aclEntry, "saved", Content::New, Strategy::Rename},
        // A file the user may not write stays as it is, even where its folder
        // would let a rename replace it; one whose owner a new file could not
        // have is rewritten in place.
        {"file not writable", readOnlyFile, "permission denied", Content::Old, Strategy::Nothing, "", Runner::Nobody},
        {"own read-only file, writable folder", ownReadOnlyFile,
         "permission denied", Content::Old, Strategy::Nothing, "", Runner::Nobody},
        {"owner that cannot be kept", foreignOwner,
         "saved", Content::New, Strategy::InPlace, "", Runner::Nobody, ownersNeedRoot},
        // Owner, group and other: the permission that counts is the first class
        // the user is in, whatever the later ones allow.
        // The user's own file of a group the user is not in: a new file could not
        // have that group, so the file is rewritten in place.
        {"own file of another group", ownFileOfOtherGroup,
         "saved", Content::New, Strategy::InPlace, "", Runner::Nobody, ownersNeedRoot},
        {"writable by the group only", writableBy(0660),
         "saved", Content::New, Strategy::InPlace, "", Runner::Nobody, ownersNeedRoot},
        {"writable by others, not the group", writableBy(0606),
         "permission denied", Content::Old, Strategy::Nothing, "", Runner::Nobody, ownersNeedRoot},

        // Calls that do not do what they say, or say they cannot: the save goes
        // in place, and the file keeps its owner and mode.
        {"chown that does nothing", ownedBy1000,
         "saved", Content::New, Strategy::RenameThenInPlace, "fchown/noop", Runner::Self, ownersNeedRoot},
        // (A mode that only chmod sets, not the ACL copy: the sticky bit.)
        {"chmod that does nothing", stickyBit, "saved", Content::New, Strategy::RenameThenInPlace, "fchmod/noop"},
        {"no chown on this file system", ownedBy1000,
         "saved", Content::New, Strategy::RenameThenInPlace, "fchown/ENOSYS", Runner::Self, ownersNeedRoot},
        {"no ACLs on this file system", oldFile,
         "saved", Content::New, Strategy::RenameThenInPlace, "perm_copy_fd/EOPNOTSUPP"},
        // Owner, mode, ACL and attributes: where they cannot be kept, in place;
        // any other failure fails.
        {"chown not supported", ownedBy1000,
         "saved", Content::New, Strategy::RenameThenInPlace, "fchown/EOPNOTSUPP", Runner::Self, ownersNeedRoot},
        {"chown not allowed", ownedBy1000,
         "saved", Content::New, Strategy::RenameThenInPlace, "fchown/EPERM", Runner::Self, ownersNeedRoot},
        {"chown fails otherwise", ownedBy1000,
         "input/output error", Content::Old, Strategy::Rename, "fchown/EIO", Runner::Self, ownersNeedRoot},
        {"group only, chown that does nothing", groupOnly1000,
         "saved", Content::New, Strategy::RenameThenInPlace, "fchown/noop", Runner::Self, ownersNeedRoot},
        {"chmod not allowed", setIdModeChmodRefused, "saved", Content::New, Strategy::RenameThenInPlace, "fchmod/EPERM"},
        {"chmod not supported", setIdModeChmodRefused, "saved", Content::New, Strategy::RenameThenInPlace, "fchmod/ENOSYS"},
        {"chmod fails otherwise", setIdMode, "input/output error", Content::Old, Strategy::Rename, "fchmod/EIO"},
        {"ACL copy fails", aclEntry, "saved", Content::New, Strategy::RenameThenInPlace, "perm_copy_fd/EIO"},
    };
}

// Extended attributes, and attribute flags of the file and of its folder.
std::vector<Situation> flagSituations()
{
    return {
        {"extended attribute kept", extendedAttribute, "saved", Content::New, Strategy::Rename},
        // Attribute flags (chattr +d +S): kept on the temporary file, where
        // it takes them; where it does not, in place. A flag the temporary file
        // takes from its folder and the file has not goes again.
        {"no-dump and synchronous flags kept", withFlags, "saved", Content::New, Strategy::Rename},
        {"such flags, kept by their own user", withFlagsOwnUser,
         "saved", Content::New, Strategy::Rename, "", Runner::Nobody},
        {"a flag of the folder that the file has not", folderFlagFileHasNot, "saved", Content::New, Strategy::Rename},
        {"a flag the temporary file will not take", withFlags,
         "saved", Content::New, Strategy::RenameThenInPlace, "setflags/EOPNOTSUPP:1"},
        {"flags set by a call that does nothing", withFlags,
         "saved", Content::New, Strategy::RenameThenInPlace, "setflags/noop:1"},
        {"flags this user may not set", withFlags, "saved", Content::New, Strategy::RenameThenInPlace, "setflags/EPERM:1"},
        {"flags that cannot be read", withFlags, "saved", Content::New, Strategy::InPlace, "ioctl/EIO:1"},
        {"no flags on this file system", oldFile, "saved", Content::New, Strategy::Rename, "ioctl/ENOTTY"},
        // Flags of the file and of its folder: an immutable file is refused; an
        // append-only or immutable folder would keep a temporary file for good.
        {"append-only folder", folderFlag(FS_APPEND_FL),
         "saved", Content::New, Strategy::InPlace, "", Runner::Self, flagsNeedRoot},
        {"immutable file", immutableFile,
         "permission denied", Content::Old, Strategy::Nothing, "", Runner::Self, flagsNeedRoot},
        // Which other folder flags make the save rewrite in place, and which do not.
        {"immutable folder", folderFlag(FS_IMMUTABLE_FL),
         "saved", Content::New, Strategy::InPlace, "", Runner::Self, flagsNeedRoot},
        {"folder without access times", folderFlag(FS_NOATIME_FL), "saved", Content::New, Strategy::Rename},
        // Extended attributes that cannot be copied, and folder flags that
        // cannot be read.
        {"attribute copy fails", extendedAttribute,
         "saved", Content::New, Strategy::RenameThenInPlace, "attr_copy_fd/ENOSPC"},
        {"attribute copy: not supported", extendedAttribute,
         "saved", Content::New, Strategy::RenameThenInPlace, "fsetxattr/EOPNOTSUPP"},
        {"folder flags cannot be read", oldFile, "saved", Content::New, Strategy::Rename, "folder-ioctl/ENOTTY"},
    };
}

// The file's own inode rewritten: over longer and larger files, with calls that fail, and the put-back.
std::vector<Situation> inPlaceSituations()
{
    return {
        // A second name, which a rename would split off: the file's own inode is
        // rewritten, and a failure puts the old bytes back.
        {"hard link shares the new content", hardLinked(), "saved", Content::New, Strategy::InPlace},
        {"in place, sync fails once", hardLinked(),
         "input/output error" + putBack, Content::Old, Strategy::InPlace, "fsync:1"},
        {"in place, sync keeps failing", hardLinked(),
         "input/output error" + notPutBack, Content::Old, Strategy::InPlace, "fsync"},
        {"in place over a longer file", hardLinked(longerOld), "saved", Content::New, Strategy::InPlace},
        // The worst moments of an in-place save over a longer file whose tail
        // would undo the change: before the write, and between it and the cut.
        {"in place, killed before the write", hardLinked(longerOld),
         "killed", Content::Old, Strategy::InPlace, "pwrite/kill"},
        {"in place, killed before the cut", hardLinked(longerOld),
         "killed", Content::OldOrNew, Strategy::InPlace, "ftruncate/kill"},
        // A write that fails where the old bytes still stand (a full disk): the
        // message says they are there.
        {"in place, disk full", hardLinked(),
         "no space left on the disk" + putBack, Content::Old, Strategy::InPlace, "pwrite/ENOSPC"},
        {"in place, cut off by the size limit", hardLinked(),
         "file too large" + putBack, Content::Old, Strategy::InPlace, "", Runner::SizeLimit},
        // The largest file that is rewritten in place, and one byte more.
        // An old file one byte longer than the new content is cut too.
        {"in place over a file one byte longer", hardLinked(oneByteLonger), "saved", Content::New, Strategy::InPlace},
        {"in place, 16 MiB", hardLinked(largestInPlace), "saved", Content::New, Strategy::InPlace},
        {"in place, 16 MiB and a byte", hardLinked(tooLargeInPlace),
         "the file is over 16 MiB, too large to rewrite in place", Content::Old, Strategy::InPlace},
        // Calls of an in-place save that fail, or do part of their job.
        {"in place, quota exceeded", hardLinked(),
         "disk quota exceeded" + putBack, Content::Old, Strategy::InPlace, "pwrite/EDQUOT"},
        {"in place, read interrupted once", hardLinked(), "saved", Content::New, Strategy::InPlace, "pread/EINTR:1"},
        {"in place, read of half the bytes", hardLinked(longerOld),
         "saved", Content::New, Strategy::InPlace, "pread/short"},
        {"in place, read fails", hardLinked(), "input/output error", Content::Old, Strategy::InPlace, "pread"},
        // In place: the cut, the put-back.
        {"in place, cut fails", hardLinked(longerOld),
         "input/output error" + putBack, Content::Old, Strategy::InPlace, "ftruncate:1"},
        // The put-back cuts too: a cut that keeps failing leaves the file as
        // it reads after the copy of the new bytes behind the old ones.
        {"in place, cut keeps failing", hardLinked(longerOld),
         "input/output error" + notPutBack, Content::OldOrNew, Strategy::InPlace, "ftruncate"},
        {"in place, cut that does nothing", hardLinked(longerOld),
         "saved", Content::OldOrNew, Strategy::InPlace, "ftruncate/noop", Runner::Self, nullptr, paddedThenCopy},
        {"in place, second open fails", hardLinked(), "input/output error", Content::Old, Strategy::InPlace, "open/EIO@2"},
        // The put-back's own write fails: where the old bytes stand all the same
        // (a size limit below the old file's end), they count as put back; where
        // the new ones stand, the file may be damaged.
        {"in place, put-back write cut off where the old bytes stand", hardLinked(longerOld),
         "file too large" + putBack, Content::Old, Strategy::InPlace, "", Runner::SizeLimit},
        {"in place, sync fails once, put-back write fails", hardLinked(),
         "input/output error" + notPutBack, Content::OldOrNew, Strategy::InPlace, "fsync@2:1,pwrite/EIO@3"},
        // A failing close leaves no descriptor: the put-back opens the file again.
        {"in place, close fails once", hardLinked(),
         "input/output error" + putBack, Content::Old, Strategy::InPlace, "close:1"},
        {"in place, close keeps failing", hardLinked(),
         "input/output error" + notPutBack, Content::Old, Strategy::InPlace, "close"},
    };
}

// Other programs at work meanwhile: locks, leases, a folder moved, a file gone or a name taken.
std::vector<Situation> otherProgramSituations()
{
    return {
        // Another program's flock, as flock(1) takes it: waited for, up to a
        // limit; and the folder moved meanwhile, or while the save is held
        // before its last look at the path, or at the rename.
        {"flock by another program, a second", oldFile,
         "saved", Content::New, Strategy::Rename, "flock/hold@2:1", Runner::FlockWrites},
        {"flock by another program, longer than the save waits", oldFile,
         "another program keeps the file locked", Content::Old, Strategy::Nothing, "", Runner::FlockHeld},
        {"folder moved while the save waits for a lock", oldFile,
         "file not found", Content::Old, Strategy::Nothing, "flock/hold@2:1", Runner::FlockMove},
        {"folder moved before the last look", oldFile,
         "file not found", Content::Old, Strategy::Rename, "fsync/hold:1", Runner::MoveFolder},
        {"folder moved at the rename", oldFile,
         movedOrReplaced, Content::New, Strategy::Rename, "rename/hold:1", Runner::MoveFolder},
        // Another program holds a read lease on the file (as a file server
        // does): an open for writing that will not wait is refused.
        {"a lease held by another program", oldFile,
         "resource temporarily unavailable", Content::Old, Strategy::Nothing, "", Runner::Lease},
        // The path's look-ups after the lock, before the rename and at the end:
        // a path that leads nowhere now (its folder moved, the file gone) starts
        // the save again; one that cannot be looked up fails it; one that no
        // longer leads to what was written says so.
        {"folder moved while locking, once", oldFile, "saved", Content::New, Strategy::Rename, "stat/ENOTDIR:1"},
        {"file gone while locking, once", oldFile, "saved", Content::New, Strategy::Rename, "stat/ENOENT:1"},
        {"file gone before the rename, once", oldFile, "saved", Content::New, Strategy::RenameAgain, "stat/ENOENT@2:1"},
        {"look-up before the rename fails", oldFile, "input/output error", Content::Old, Strategy::Rename, "stat/EIO@2:1"},
        {"path leads nowhere after the rename", oldFile,
         movedOrReplaced, Content::New, Strategy::Rename, "stat/ENOENT@3:1"},
        // The temporary file's name taken by another file: another name.
        {"temporary name taken once", oldFile, "saved", Content::New, Strategy::Rename, "create/EEXIST:1"},
        {"every temporary name taken", oldFile, "file exists", Content::Old, Strategy::Rename, "create/EEXIST"},
        // Locks: a file system without them is no reason to refuse a save;
        // another error is.
        {"no locks here (ENOLCK)", oldFile, "saved", Content::New, Strategy::Rename, "lock/ENOLCK"},
        {"no locks here (EINVAL)", oldFile, "saved", Content::New, Strategy::Rename, "lock/EINVAL"},
        {"no locks here (EOPNOTSUPP)", oldFile, "saved", Content::New, Strategy::Rename, "lock/EOPNOTSUPP"},
        {"new file, no locks here", newFile, "saved", Content::New, Strategy::Create, "lock/ENOLCK"},
        {"locked by another program a moment", oldFile, "saved", Content::New, Strategy::Rename, "lock/EAGAIN:3"},
        {"locked, the other's way (EACCES)", oldFile, "saved", Content::New, Strategy::Rename, "lock/EACCES:3"},
        {"flock held by another program a moment", oldFile, "saved", Content::New, Strategy::Rename, "flock/EWOULDBLOCK:3"},
        {"no flocks here (ENOLCK)", oldFile, "saved", Content::New, Strategy::Rename, "flock/ENOLCK"},
        {"no flocks here (EINVAL)", oldFile, "saved", Content::New, Strategy::Rename, "flock/EINVAL"},
        {"flock fails otherwise", oldFile,
         "another program keeps the file locked", Content::Old, Strategy::Nothing, "flock/EBADF"},
        {"lock fails otherwise", oldFile,
         "another program keeps the file locked", Content::Old, Strategy::Nothing, "lock/EBADF"},
        // A new file the save cannot lock (another program took the locks
        // between its create and its lock, or they fail): nothing written,
        // and the empty file it made goes again.
        {"new file, locked longer than the save waits", newFile,
         "another program keeps the file locked", Content::None, Strategy::Create, "lock/EAGAIN", Runner::ShortWait},
        {"new file, flock held longer than the save waits", newFile,
         "another program keeps the file locked", Content::None, Strategy::Create, "flock/EWOULDBLOCK", Runner::ShortWait},
        {"new file, lock fails otherwise", newFile,
         "another program keeps the file locked", Content::None, Strategy::Create, "lock/EBADF"},
    };
}

// Calls that fail, as the failcalls shim makes them (and limits of the process).
std::vector<Situation> faultSituations()
{
    return {
        // Syncs and closes that fail; file systems that cannot sync a folder.
        {"sync fails", oldFile, "input/output error", Content::Old, Strategy::Rename, "fsync"},
        {"close fails", oldFile, "input/output error", Content::Old, Strategy::Rename, "close"},
        {"folder sync fails", oldFile, notSynced("input/output error"), Content::New, Strategy::Rename, "folder-fsync"},
        {"new file, sync fails", newFile, "input/output error", Content::None, Strategy::Create, "fsync"},
        {"new file, folder sync fails", newFile,
         notSynced("input/output error"), Content::New, Strategy::Create, "folder-fsync"},
        // File systems that cannot sync a folder say EINVAL: nothing is wrong.
        {"folder cannot be synced", oldFile, "saved", Content::New, Strategy::Rename, "folder-fsync/EINVAL"},
        {"new file, folder cannot be synced", newFile, "saved", Content::New, Strategy::Create, "folder-fsync/EINVAL"},
        // Limits: the file size, the number of open files.
        {"cut off by the size limit", oldFile, "file too large", Content::Old, Strategy::Rename, "", Runner::SizeLimit},
        {"no file may be opened", oldFile, "too many open files", Content::Old, Strategy::Nothing, "", Runner::NoFiles},
        {"no temporary file may be opened", oldFile,
         "too many open files", Content::Old, Strategy::Rename, "", Runner::TwoFiles},
        {"new file, none may be opened", newFile,
         "too many open files", Content::None, Strategy::Nothing, "", Runner::NoFiles},
        // Failures no file system here can be made to give: the shim's.
        {"write fails", oldFile, "input/output error", Content::Old, Strategy::Rename, "pwrite"},
        {"quota exceeded", oldFile, "disk quota exceeded", Content::Old, Strategy::Rename, "pwrite/EDQUOT"},
        {"write interrupted once", oldFile, "saved", Content::New, Strategy::Rename, "pwrite/EINTR:1"},
        {"write of half the bytes", oldFile, "saved", Content::New, Strategy::Rename, "pwrite/short"},
        {"write of nothing", oldFile, "input/output error", Content::Old, Strategy::Rename, "pwrite/zero"},
        {"sync interrupted", oldFile, "interrupted system call", Content::Old, Strategy::Rename, "fsync/EINTR"},
        {"sync: disk full", oldFile, "no space left on the disk", Content::Old, Strategy::Rename, "fsync/ENOSPC"},
        {"close: quota exceeded", oldFile, "disk quota exceeded", Content::Old, Strategy::Rename, "close/EDQUOT"},
        {"open fails", oldFile, "input/output error", Content::Old, Strategy::Nothing, "open/EIO"},
        {"open: out of memory", oldFile, "cannot allocate memory", Content::Old, Strategy::Nothing, "open/ENOMEM"},
        {"open: read-only file system", oldFile, "read-only file system", Content::Old, Strategy::Nothing, "open/EROFS"},
        {"open: system file table full", oldFile,
         "too many open files in system", Content::Old, Strategy::Nothing, "open/ENFILE"},
        {"open: stale file handle", oldFile, "stale file handle", Content::Old, Strategy::Nothing, "open/ESTALE"},
        {"open: a link put there meanwhile", oldFile,
         "too many symbolic links", Content::Old, Strategy::Nothing, "open/ELOOP"},
        {"status of the file fails", oldFile, "input/output error", Content::Old, Strategy::Nothing, "fstat/EIO"},
        {"status fails after the lock", oldFile, "input/output error", Content::Old, Strategy::Nothing, "fstat/EIO@2:1"},
        {"path look-up fails", oldFile, "input/output error", Content::Old, Strategy::Nothing, "lstat/EIO"},
        {"path look-up: permission denied", oldFile, "permission denied", Content::Old, Strategy::Nothing, "lstat/EACCES"},
        {"look-up after the lock fails once", oldFile, "input/output error", Content::Old, Strategy::Nothing, "stat/EIO:1"},
        {"look-up after the lock keeps failing", oldFile,
         "input/output error", Content::Old, Strategy::Nothing, "stat/EIO"},
        // The check of the write permission.
        {"write permission: read-only file system", oldFile,
         "read-only file system", Content::Old, Strategy::Nothing, "faccessat/EROFS"},
        {"write permission: busy", oldFile, "text file busy", Content::Old, Strategy::Nothing, "faccessat/ETXTBSY"},
        // The temporary file: where the folder will not have one, in place.
        {"temporary file: not allowed", oldFile, "saved", Content::New, Strategy::RenameThenInPlace, "create/EPERM"},
        {"temporary file: permission denied", oldFile, "saved", Content::New, Strategy::RenameThenInPlace, "create/EACCES"},
        {"temporary file: name too long", oldFile,
         "saved", Content::New, Strategy::RenameThenInPlace, "create/ENAMETOOLONG"},
        {"temporary file: disk full", oldFile,
         "no space left on the disk", Content::Old, Strategy::Rename, "create/ENOSPC"},
        {"temporary file: quota exceeded", oldFile, "disk quota exceeded", Content::Old, Strategy::Rename, "create/EDQUOT"},
        {"temporary file: read-only file system", oldFile,
         "read-only file system", Content::Old, Strategy::Rename, "create/EROFS"},
        {"temporary file: input/output error", oldFile, "input/output error", Content::Old, Strategy::Rename, "create/EIO"},
        {"new file: exists meanwhile, once", newFile, "saved", Content::New, Strategy::Create, "create/EEXIST:1"},
        {"new file: exists meanwhile, always", newFile, "file exists", Content::None, Strategy::Create, "create/EEXIST"},
        {"new file: disk full", newFile, "no space left on the disk", Content::None, Strategy::Create, "create/ENOSPC"},
        {"new file: quota exceeded", newFile, "disk quota exceeded", Content::None, Strategy::Create, "pwrite/EDQUOT"},
        {"new file: close fails", newFile, "input/output error", Content::None, Strategy::Create, "close"},
        // The fifth status: two of the old file, two inside the ACL and attribute
        // copies, then the check of what the temporary file got.
        {"status of the temporary file fails", oldFile,
         "input/output error", Content::Old, Strategy::Rename, "fstat/EIO@5:1"},
        // The rename: where it cannot replace the file, in place.
        {"rename: busy", oldFile, "saved", Content::New, Strategy::RenameThenInPlace, "rename/EBUSY"},
        {"rename: across file systems", oldFile, "saved", Content::New, Strategy::RenameThenInPlace, "rename/EXDEV"},
        {"rename fails", oldFile, "input/output error", Content::Old, Strategy::Rename, "rename/EIO"},
        {"rename: disk full", oldFile, "no space left on the disk", Content::Old, Strategy::Rename, "rename/ENOSPC"},
        {"rename: permission denied", oldFile, "saved", Content::New, Strategy::RenameThenInPlace, "rename/EACCES"},
        // A file system that will not say its name length: a long name is found
        // too long by the temporary file's create, and the save goes in place.
        {"file system not told", oldFile, "saved", Content::New, Strategy::Rename, "statfs/EIO"},
        {"name of 255 bytes, file system not told", longName(255),
         "saved", Content::New, Strategy::RenameThenInPlace, "statfs/EIO"},
        {"folder cannot be synced (EOPNOTSUPP)", oldFile,
         "saved", Content::New, Strategy::Rename, "folder-fsync/EOPNOTSUPP"},
        {"folder sync: disk full", oldFile,
         notSynced("no space left on the disk"), Content::New, Strategy::Rename, "folder-fsync/ENOSPC"},
        {"folder cannot be opened to sync", oldFile,
         notSynced("permission denied"), Content::New, Strategy::Rename, "folder-open/EACCES@3"},
        {"folder close fails", oldFile,
         notSynced("input/output error"), Content::New, Strategy::Rename, "folder-close/EIO@2"},
    };
}

// Every situation, with its group.
const std::vector<Situation> &situations()
{
    static const std::vector<Situation> all = [] {
        const struct
        {
            const char *name;
            std::vector<Situation> (*situations)();
        } groups[] = {
            {"files", fileKindSituations},
            {"links", linkSituations},
            {"owner and mode", ownerSituations},
            {"attributes and flags", flagSituations},
            {"in place", inPlaceSituations},
            {"other programs", otherProgramSituations},
            {"faults", faultSituations},
        };
        std::vector<Situation> rows;
        for (const auto &group : groups) {
            for (Situation &situation : group.situations()) {
                situation.group = group.name;
                rows.push_back(std::move(situation));
            }
        }
        return rows;
    }();
    return all;
}

} // namespace

// Every situation of the registry, as "group: name".
void tst_safesave::fileSituations_data()
{
    QTest::addColumn<int>("index"); // in situations()
    const std::vector<Situation> &all = situations();
    for (std::size_t i = 0; i < all.size(); ++i)
        QTest::addRow("%s: %s", all[i].group, qPrintable(all[i].name)) << int(i);
}

// How each kind of file comes through a save. The save runs in a child
// process (the helper), as a given user, under a file size limit, inside a
// private mount namespace, or with calls failing, and saves the fresh
// settings with Stretch ticked.
void tst_safesave::fileSituations()
{
    QFETCH(int, index);
    const Situation &row = situations()[std::size_t(index)];
    const QString &fail = row.fail;
    const QString &outcome = row.outcome;
    const Content content = row.content;
    const Strategy strategy = row.strategy;
    const Runner runner = row.runner;
    const bool mounted = runner == Runner::Mount || runner == Runner::MountSameDisk;
    const bool inPlace = strategy == Strategy::InPlace || strategy == Strategy::RenameThenInPlace;

    if (row.needsRoot && ::geteuid() != 0)
        QSKIP(row.needsRoot);
    Scene scene;
    QVERIFY(makeFolderForAnyone(scene.scratch, scene.folder));
    row.setUp(scene);
    if (QTest::currentTestFailed())
        return;
    if (!scene.skip.isEmpty())
        QSKIP(qPrintable(scene.skip));
    const QTemporaryDir &scratch = scene.scratch;
    const QString &folder = scene.folder, &saved = scene.saved;
    const QByteArray &previous = scene.previous;
    QString &file = scene.file;

    struct stat before {};
    const bool existed = ::lstat(QFile::encodeName(file).constData(), &before) == 0;
    struct stat savedBefore {};
    ::lstat(QFile::encodeName(saved).constData(), &savedBefore);

    QStringList command;
    if (runner == Runner::Nobody && scene.root)
        command << "setpriv" << "--reuid=65534" << "--regid=65534" << "--clear-groups";
    else if (runner == Runner::SizeLimit)
        command << "prlimit" << "--fsize=100";
    // The file that is bound onto the path, on another file system.
    QTemporaryDir otherDevice(QStringLiteral("/dev/shm/tst_safesave-XXXXXX"));
    if (mounted) {
        const PrivateMount mount = privateMount();
        QVERIFY2(!mount.hung, qPrintable(mount.missing));
        if (!mount.missing.isEmpty())
            QSKIP(qPrintable(mount.missing));
        QVERIFY(otherDevice.isValid());
        struct stat here {}, there {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &here), 0);
        QCOMPARE(::stat(QFile::encodeName(otherDevice.path()).constData(), &there), 0);
        if (here.st_dev == there.st_dev && runner == Runner::Mount)
            QSKIP("/dev/shm is on the scratch folder's file system here");
        file = runner == Runner::Mount ? otherDevice.filePath("velmora.ini") : scratch.filePath("bound.ini");
        QVERIFY(putFile(file, previous));
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &before), 0);
        command << "unshare" << "--mount" << "--propagation" << "private" << "sh" << "-c"
                << "mount --bind \"$2\" \"$1\" && exec \"$0\" \"$1\"";
    }
    command << SAVE_HELPER << saved;
    // Its wait runs out long before the lock goes, which is not awaited.
    if (runner == Runner::FlockHeld || runner == Runner::ShortWait)
        command << "wait=200/10";
    if (mounted)
        command << file;
    if (runner == Runner::NoFiles || runner == Runner::TwoFiles)
        command << (runner == Runner::NoFiles ? "fds=0" : "fds=2");
    // Given up as soon as the helper ends, before this test looks at the file.
    Lease lease;
    if (runner == Runner::Lease)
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
    if (runner == Runner::FlockWrites || runner == Runner::FlockHeld || runner == Runner::FlockMove) {
        // FlockWrites writes when the test closes its input.
        const QString then = runner == Runner::FlockWrites ? "read -r x; printf 'written meanwhile\\r\\n' >> \"$1\""
                                                           : "exec sleep 30";
        locker.start("sh", {"-c", "exec 9<\"$1\" && flock -x 9 && touch \"$0\" && " + then, lockMark, file});
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(lockMark); }, 10000), "flock held no lock within 10 s");
    }
    const QString moved = scratch.filePath("moved");
    helper.setProcessEnvironment(environment);
    // In the scratch folder: a save that went astray with a relative path stays in it.
    helper.setWorkingDirectory(scratch.path());
    FolderWatch watch(scene.watched.isEmpty() ? QFileInfo(file).absolutePath() : scene.watched);
    helper.start(command.takeFirst(), command);
    if (fail.contains("/hold")) {
        // Held at the call, or (the flock runners) where it found the lock
        // taken and looks again.
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(holdMark) || helper.state() == QProcess::NotRunning; },
                                 10000),
                 "the save was not held within 10 s");
        if (runner == Runner::FlockWrites) {
            locker.closeWriteChannel();
            QVERIFY2(locker.waitForFinished(10000), "the program holding the flock did not end within 10 s");
        } else {
            QVERIFY(QDir().rename(folder, moved));
            file = moved + "/velmora.ini";
            if (runner == Runner::FlockMove) {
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

    if (content == Content::None) {
        QVERIFY(!QFileInfo::exists(file));
    } else if (content == Content::OldOrNew) {
        // As the program would read it at its next start.
        ModelHolders read, fresh, old;
        fresh.flag("chkStretch").setState(1);
        QVERIFY(readSettings(file, read).ok);
        QVERIFY(putFile(scratch.filePath("old.ini"), previous) && readSettings(scratch.filePath("old.ini"), old).ok);
        const QString seen = changedHolders(read);
        QVERIFY2(seen == changedHolders(fresh) || seen == changedHolders(old), qPrintable(seen));
    } else {
        QCOMPARE(fileBytes(file), content == Content::New ? savedSettings() : previous);
    }
    if (row.check) {
        row.check(scene);
        if (QTest::currentTestFailed())
            return;
    }

    // What the save made in the file's folder tells its strategy.
    const QStringList made = watch.events();
    const QString name = QFileInfo(file).fileName();
    const QString temporary = name + ".XXXXXX";
    const QStringList madeAndGone = {"created " + temporary, "removed " + temporary};
    if (strategy == Strategy::InPlace || strategy == Strategy::Nothing)
        QCOMPARE(made, QStringList());
    else if (strategy == Strategy::Create && content != Content::None)
        QCOMPARE(made, QStringList{"created " + name});
    else if (strategy == Strategy::Create)
        QVERIFY2(made.isEmpty() || made == QStringList({"created " + name, "removed " + name}), qPrintable(made.join(", ")));
    else if (strategy == Strategy::Rename && content == Content::New)
        QCOMPARE(made, QStringList({"created " + temporary, "renamed to " + name}));
    else if (strategy == Strategy::RenameAgain)
        QCOMPARE(made, madeAndGone + QStringList({"created " + temporary, "renamed to " + name}));
    else // a temporary file was made and went again, or none could be made
        QVERIFY2(made.isEmpty() || made == madeAndGone, qPrintable(made.join(", ")));
    // Saved means the path the user opened reads what the file holds (a bind
    // mount is only there for the helper).
    if (outcome == "saved" && !mounted)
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
    if (!existed || content == Content::None)
        return;
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &after), 0);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // A user's write clears the set-ID bits and the save sets them again;
    // where the set-up says the save cannot, they are gone, as the kernel left them.
    QCOMPARE(after.st_mode, mode_t(before.st_mode & ~(inPlace ? scene.modeLost : mode_t(0))));
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (inPlace)
        QCOMPARE(after.st_ino, before.st_ino);
    else if (content == Content::New)
        QVERIFY(after.st_ino != before.st_ino);
    for (const auto &check : scene.checks) {
        check();
        if (QTest::currentTestFailed())
            return;
    }
}

// A disk of its own (a small tmpfs in a private mount namespace, gone with
// the child): full, out of inodes or read-only, as the save or the load finds
// it. The namespace's files are copied out before it goes.
void tst_safesave::fullAndReadOnlyDisks_data()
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

void tst_safesave::fullAndReadOnlyDisks()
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
void tst_safesave::sameInodeOnAnotherDisk()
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
void tst_safesave::fileSwappedMeanwhile_data()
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

void tst_safesave::fileSwappedMeanwhile()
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
void tst_safesave::flagsOnDisksOfTheirOwn_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("flags"); // chattr's letters
    QTest::newRow("ext4, no-dump and synchronous") << "ext4" << "dS";
    QTest::newRow("btrfs, no-copy-on-write") << "btrfs" << "C";
    QTest::newRow("btrfs, no-copy-on-write, no-dump and synchronous") << "btrfs" << "CdS";
}

void tst_safesave::flagsOnDisksOfTheirOwn()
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
void tst_safesave::twoSavesNeverMix_data()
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

void tst_safesave::twoSavesNeverMix()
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
void tst_safesave::locksTakenTheOtherWay_data()
{
    QTest::addColumn<bool>("letGo"); // the other program ends once it holds both
    QTest::addColumn<QString>("outcome");
    QTest::newRow("let go") << true << "saved";
    QTest::newRow("kept longer than the save waits") << false << "another program keeps the file locked";
}

void tst_safesave::locksTakenTheOtherWay()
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
void tst_safesave::reasons_data()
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

void tst_safesave::reasons()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    const FileOutcome outcome = FileOutcome::fromErrno(error);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, reason);
}

void tst_safesave::newFileModeAndOwner_data()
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
void tst_safesave::newFileModeAndOwner()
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

void tst_safesave::fileInTheRootFolder_data()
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
void tst_safesave::fileInTheRootFolder()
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

QTEST_GUILESS_MAIN(tst_safesave)
#include "tst_safesave.moc"
