// The window against files that change behind its back, saves that fail part
// way, and inputs no emulator would write. The real program and its end
// signals are tst_program's.

#include "Deadline.h"
#include "Dialogs.h"
#include "HolderControls.h"
#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "WindowChild.h"
#include "WindowFakes.h"
#include "frmMain.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>


#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file of a few settings, one of each kind (a list, a check box, the ROM path).
const QByteArray fixture = fixtureFile("four-settings.ini");

} // namespace

class tst_faults : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileChangesBeforeRevert_data();
    void fileChangesBeforeRevert();
    void fileChangesBeforeSave_data();
    void fileChangesBeforeSave();
    void savedThroughAProcLink_data();
    void savedThroughAProcLink();
    void saveFailingWhileWritingKeepsTheFile();
    void permissionDenied();
    void oddInputs_data();
    void oddInputs();
    void specialFilesAreRefusedAtOnce_data();
    void specialFilesAreRefusedAtOnce();
    void romPathBytesSurviveTheWindow();

private:
    template <typename T = QWidget>
    T *child(const char *name) { return ::child<T>(*window, name); }
    void open(const QString &file);
    void change(const QString &how);
    QString lastMessage() const { return messages->seen.isEmpty() ? QString() : messages->seen.last(); }

};

void tst_faults::init()
{
    // When this fails, Qt Test does not run the test function for that row.
    QVERIFY(start(fixture));
}

void tst_faults::cleanup()
{
    stop();
}

// The answer is queued before the click because the file dialog is asked during it. This member
// hides the system call of the same name, which is why the tests write ::open for that one.
void tst_faults::open(const QString &file)
{
    dialog->answers << file;
    window->mnuOpen_Click();
}

// What happens to the settings file between Open and the next command.
void tst_faults::change(const QString &how)
{
    if (how == "deleted") {
        // A failing QVERIFY here returns from change() only. The calling test carries on, but is
        // already marked as failed.
        QVERIFY(QFile::remove(path));
    } else if (how == "directory") {
        QVERIFY(QFile::remove(path));
        // The directory must take the exact name the file had, or the window would meet a missing
        // file instead.
        QVERIFY(QDir(dir->path()).mkdir("velmora.ini"));
    } else if (how == "truncated") {
        QVERIFY(putFile(path, "nVidWidth 320\r\nbDtoStr"));
    }
}

void tst_faults::fileChangesBeforeRevert_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("resolution");
    // %1 stands for the path, which is only known once the row runs. A failed reload must leave
    // the 640x480 of the first load standing.
    QTest::newRow("deleted") << "deleted" << "(warning) Message!: Settings could not be loaded from %1: file not found." << "640x480";
    QTest::newRow("directory") << "directory" << "(warning) Message!: Settings could not be loaded from %1: is a directory." << "640x480";
    // The width was changed along with the cut, so 320x240 proves that the file was read again and
    // that its whole lines still count.
    QTest::newRow("truncated") << "truncated" << "Message!: Settings Loaded!" << "320x240";
}

void tst_faults::fileChangesBeforeRevert()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    QFETCH(QString, resolution);
    open(path);
    // An edit that was never saved, on a control the fixture does not mention. It has to survive
    // the revert in all three rows.
    child<QCheckBox>("chkBASS")->setChecked(true);
    change(how);
    window->mnuRvrt_Click();
    // replace() rather than arg(), because "Settings Loaded!" has no %1 and arg() would print a
    // warning about it.
    QCOMPARE(lastMessage(), QString(message).replace(QStringLiteral("%1"), path));
    QCOMPARE(child<QComboBox>("cmbFSR")->currentText(), resolution);
    // Holders the file no longer speaks of keep what they had.
    QVERIFY(child<QCheckBox>("chkBASS")->isChecked());
    // The 3 comes from nDSoundSegCount in the first load; the truncated file no longer has that
    // line.
    QCOMPARE(child<QComboBox>("cmbSL")->currentText(), QStringLiteral("3"));
    // The cut-off "bDtoStr" matches no key and changes nothing.
    QVERIFY(child<QCheckBox>("chkStretch")->isChecked());
}

void tst_faults::fileChangesBeforeSave_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("deleted") << "deleted" << "Message!: Settings Saved!";
    QTest::newRow("directory") << "directory" << "(warning) Message!: Settings could not be saved to %1: is a directory.";
    // Another program's change, saved over when the user says so.
    QTest::newRow("truncated") << "truncated" << "Message!: Settings Saved!";
}

void tst_faults::fileChangesBeforeSave()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    open(path);
    change(how);
    messages->answers << true;
    window->mnuSave_Click();
    QCOMPARE(messages->seen.filter("(question)").size(), how == "truncated" ? 1 : 0);
    QCOMPARE(lastMessage(), QString(message).replace(QStringLiteral("%1"), path));
    if (how == "directory") {
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(entries(path).isEmpty());
        QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
    } else {
        const QByteArray saved = fileBytes(path);
        QVERIFY(saved.contains("\r\nnVidWidth 640\r\nnVidHeight 480\r\n"));
        QVERIFY(saved.contains("\r\nszAppRomPath /roms/\r\n"));
    }
}

void tst_faults::savedThroughAProcLink_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("a descriptor's link") << false;
    QTest::newRow("a descriptor's link to a deleted file") << true;
}

// The file opened as /proc/PID/fd/N, a descriptor this test holds on it:
// "Settings Saved!" means that very path reads the new settings, and no file
// is made after the link's text (" (deleted)").
void tst_faults::savedThroughAProcLink()
{
    QFETCH(bool, deleted);
    // The descriptor keeps the file's data alive after its name is removed. Read-only is enough,
    // as Linux opens the file anew through the /proc link, with the access that the new open asks
    // for.
    const int held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    // QVERIFY and QCOMPARE return from the test on failure, so the close is left to a guard.
    const auto closeHeld = qScopeGuard([&] { ::close(held); });
    const QString opened = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(held);
    open(opened);
    QCOMPARE(lastMessage(), QStringLiteral("Message!: Settings Loaded!"));
    child<QCheckBox>("chkInp")->setChecked(true);
    if (deleted)
        QVERIFY(QFile::remove(path));
    window->mnuSave_Click();
    QCOMPARE(lastMessage(), QStringLiteral("Message!: Settings Saved!"));
    QVERIFY(fileBytes(opened).contains("\r\nbReadInputEveryFrame 1\r\n"));
    QCOMPARE(entries(dir->path()), deleted ? QStringList() : QStringList{"velmora.ini"});
    // A save that renamed a new file over the path would leave the held descriptor on the old
    // data. Equal bytes under both names rule that out.
    if (!deleted)
        QCOMPARE(fileBytes(path), fileBytes(opened));
}

void tst_faults::saveFailingWhileWritingKeepsTheFile()
{
    open(path);
    child<QCheckBox>("chkInp")->setChecked(true);

    {
        // The inner block ends the limit right after the save, before the checks run.
        FileSizeLimit limit(64);
        window->mnuSave_Click();
    }

    QCOMPARE(lastMessage(), QStringLiteral("(warning) Message!: Settings could not be saved to %1: file too large.").arg(path));
    QCOMPARE(fileBytes(path), fixture);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
}

// A file nobody may write, not even root: the immutable attribute (or, for a
// user who may not set it, a read-only mode).
void tst_faults::permissionDenied()
{
    open(path);
    const QByteArray native = QFile::encodeName(path);
    // Opened before the file is locked, as the attribute is both set and cleared through this
    // descriptor.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    int flags = 0;
    bool immutable = false;
    if (::geteuid() == 0) {
        // The current flags are read first, so that setting and clearing the one bit leaves the
        // others as they were.
        QCOMPARE(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        flags |= FS_IMMUTABLE_FL;
        immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (!immutable) {
            ::close(fd);
            QSKIP("root here may not make a file immutable, and permission bits do not stop root");
        }
    } else {
        // The folder stays writable, so replacing the file by a rename would still succeed here.
        // The test demands a refusal all the same.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    }
    window->mnuSave_Click();
    // Cleared before the checks: a failing one returns at once, and an immutable file cannot be
    // deleted with its folder.
    if (immutable) {
        flags &= ~FS_IMMUTABLE_FL;
        QCOMPARE(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    }
    ::close(fd);
    QCOMPARE(lastMessage(), QStringLiteral("(warning) Message!: Settings could not be saved to %1: permission denied.").arg(path));
    QCOMPARE(fileBytes(path), fixture);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
}

void tst_faults::oddInputs_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("resolution"); // what cmbFSR shows afterwards
    QTest::addColumn<QString>("romPath");

    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(20261222);
    for (char &c : garbage)
        c = char(random.bounded(256));
    QTest::newRow("empty") << QByteArray() << "" << "";
    // The garbage may stop in the middle of a line, so a line break goes before the real setting.
    // Reading 1152 shows that the load got past the noise.
    QTest::newRow("binary garbage") << garbage + "\nnVidWidth 1152\n" << "1152x864" << "";
    QTest::newRow("NUL bytes") << QByteArray(5000, '\0') + "\r\nnVidWidth 800" << "800x600" << "";
    // C3 must be followed by a byte from 80 to BF, and 28 is not one. The text is then read byte
    // by byte: C3, 28, FF, FE become four characters.
    QTest::newRow("invalid UTF-8") << QByteArray("szAppRomPath /\xC3\x28\xFF\xFE/\r\n") << "" << "/\u00C3(\u00FF\u00FE/";
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFnVidWidth 320\r\n") << "320x240" << "";
    QTest::newRow("only commas") << QByteArray(100000, ',') << "" << "";
    // An odd number, so that pairing the quotes leaves the last one open.
    QTest::newRow("only quotes") << QByteArray(100001, '"') << "" << "";
    QTest::newRow("100 MB line") << QByteArray(100 * 1024 * 1024, 'x') + "\r\nnVidWidth 640\r\n" << "640x480" << "";
    QByteArray million;
    million.reserve(20 * 1000 * 1000);
    // i runs from 0 to 999,997, which makes 999,998 lines; the two added below bring it to
    // 1,000,000. The repeated setting is 0, so chkStretch stays unticked as oddInputs() expects.
    for (int i = 0; i < 1000000 - 2; ++i)
        million += (i % 2) ? "bDtoStretch 0\r\n" : "// a comment line\r\n";
    million += "nVidWidth 1280\r\nszAppRomPath /last/\r\n";
    QTest::newRow("1,000,000 lines") << million << "1280x1024" << "/last/";
}

void tst_faults::oddInputs()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, resolution);
    QFETCH(QString, romPath);
    QVERIFY(putFile(path, text));
    open(path);
    // The whole list is compared, so a further message about an odd line would fail the test.
    QCOMPARE(messages->seen, QStringList{"Message!: Settings Loaded!"});
    QCOMPARE(child<QComboBox>("cmbFSR")->currentText(), resolution);
    QCOMPARE(child<QLineEdit>("txtRP")->text(), romPath);
    // Nothing else in these files is a setting: every other holder is as it was.
    for (QComboBox *list : window->findChildren<QComboBox *>()) {
        if (list->objectName() != "cmbFSR")
            QVERIFY2(list->currentIndex() == -1, qPrintable(list->objectName()));
    }
    for (QCheckBox *box : window->findChildren<QCheckBox *>())
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(!window->isLoading());
}

void tst_faults::specialFilesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("device node") << "device";
    QTest::newRow("directory") << "directory";
}

// Each made in the test's own folder: should a check fail, nothing of the
// system is written.
void tst_faults::specialFilesAreRefusedAtOnce()
{
    QFETCH(QString, kind);
    QString chosen = dir->filePath(kind + ".ini");
    QString reason = QStringLiteral("is not a regular file");
    if (kind == "fifo") {
        QVERIFY(makeSpecial(Special::Fifo, chosen));
    } else if (kind == "socket") {
        QVERIFY(makeSpecial(Special::Socket, chosen));
    } else if (kind == "device") {
        if (!makeSpecial(Special::Device, chosen))
            QSKIP("no device node can be made here (needs root); CI, which runs as root, makes one");
    } else {
        chosen = dir->path();
        reason = QStringLiteral("is a directory");
    }
    // A FIFO opened waits for its other end, and the device (/dev/zero's
    // kind) never ends: past a few seconds the other end is opened, or Exit
    // ends the load, and the test fails saying so.
    const auto release = [&] {
        if (kind == "fifo") {
            // On Linux, opening a FIFO for both reading and writing does not wait and supplies
            // whichever end is missing. The pause lets the blocked open get through before this
            // end closes again.
            const int other = ::open(QFile::encodeName(chosen).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ::usleep(100 * 1000);
            ::close(other);
        } else {
            // Widgets may only be used from the GUI thread, so the click is handed to the event
            // loop.
            Deadline::onEventLoop([this] { window->mnuExit_Click(); });
        }
    };
    {
        const Deadline deadline(std::chrono::seconds(5), "the load of the " + kind + " to end", release);
        open(chosen);
        QVERIFY2(!deadline.passed(), qPrintable(deadline.what()));
    }
    QCOMPARE(messages->seen, QStringList{QStringLiteral("(warning) Message!: Settings could not be loaded from %1: %2.").arg(chosen, reason)});
    {
        // The save gets its own five seconds. It is aimed at the chosen path although loading that
        // failed, as the message checked below names it.
        const Deadline deadline(std::chrono::seconds(5), "the save to the " + kind + " to end", release);
        window->mnuSave_Click();
        QVERIFY2(!deadline.passed(), qPrintable(deadline.what()));
    }
    QCOMPARE(lastMessage(), QStringLiteral("(warning) Message!: Settings could not be saved to %1: %2.").arg(chosen, reason));
    // The save must not have put a regular file in the special one's place.
    QVERIFY(!QFileInfo(chosen).isFile());
}

// Bytes that are no UTF-8 (an older file's Windows-1252) come back unchanged.
void tst_faults::romPathBytesSurviveTheWindow()
{
    // In Windows-1252, FC is u with umlaut and 80 is the euro sign. The escape \xFC ends at the
    // "r", which is no hex digit.
    const QByteArray romPath = "C:\\Spiele\\J\xFCrgen \x80\\";
    QVERIFY(putFile(path, "szAppRomPath " + romPath + "\r\n"));
    open(path);
    QCOMPARE(child<QLineEdit>("txtRP")->text(), QStringLiteral("C:\\Spiele\\J\u00FCrgen \u20AC\\"));
    window->mnuSave_Click();
    // Saving as UTF-8 would write C3 BC for the FC and E2 82 AC for the 80, and this would not
    // match.
    QVERIFY(fileBytes(path).contains("\r\nszAppRomPath " + romPath + "\r\n"));
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// after it.
QTEST_MAIN(tst_faults)
#include "tst_faults.moc"
