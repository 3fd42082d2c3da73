#include "ModelHolders.h"
#include "SettingsWriter.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray freshFile =
    "//Velmora INI Created using Quelt Velmora Config v0.113\r\n"
    "\r\n"
    "//Video Options\r\n"
    "bDtoStretch 0\r\n"
    "bDtoTripleBuffer 0\r\n"
    "bVidScanlines 0\r\n"
    "bVidScanHalf 0\r\n"
    "bVidScanDelay 0\r\n"
    "\r\n"
    "//Sound Options\r\n"
    "bAppBassFilter 0\r\n"
    "\r\n"
    "//Other Options\r\n"
    "szAppRomPath \r\n"
    "bDrvSaveAll 0\r\n"
    "bReadInputEveryFrame 0\r\n";

QByteArray render(ModelHolders &holders)
{
    const RenderedSettings rendered = renderSettings(holders);
    return rendered.outcome.ok ? rendered.text : QByteArray("<failed>");
}

// The file names in a folder, to see that a failed save leaves no temporary file.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class tst_writer : public QObject
{
    Q_OBJECT

private slots:
    void freshHoldersGiveSixteenLines();
    void everythingSetGivesTwentyThreeLines();
    void listChoiceLines_data();
    void listChoiceLines();
    void romPathWrittenUnchanged_data();
    void romPathWrittenUnchanged();

    void writesFileAndReplacesOldContent();
    void failures_data();
    void failures();
    void lineBreakInRomPathIsRefused();
    void keepsPermissions();
    void symlinkStaysLink();
    void failedWriteKeepsPreviousFile();
    void failedRenameKeepsPreviousFile();
};

void tst_writer::freshHoldersGiveSixteenLines()
{
    ModelHolders holders;
    const QByteArray text = render(holders);
    QCOMPARE(text, freshFile);
    QCOMPARE(text.count("\r\n"), 16);
}

void tst_writer::everythingSetGivesTwentyThreeLines()
{
    ModelHolders holders;
    holders.list("cmbDDS").setText("Video Memory");
    holders.list("cmbFSR").setText("1152x864");
    holders.list("cmbFSCD").setText("32 bpp");
    holders.list("cmbRR").setText("Do Not Specify");
    holders.list("cmbSSR").setText("44100 Hz");
    holders.list("cmbSL").setText("15");
    for (const char *flag : {"chkStretch", "chkSL", "chkFlkr", "chkBASS", "chkInp"})
        holders.flag(flag).setState(1);
    holders.text("txtRP").setBytes("/home/me/roms/");

    const QByteArray expected =
        "//Velmora INI Created using Quelt Velmora Config v0.113\r\n"
        "\r\n"
        "//Video Options\r\n"
        "nUseSysMemory 1\r\n"
        "nVidWidth 1152\r\n"
        "nVidHeight 864\r\n"
        "nVidDepth 32\r\n"
        "nVidRefresh 0\r\n"
        "bDtoStretch 1\r\n"
        "bDtoTripleBuffer 0\r\n"
        "bVidScanlines 1\r\n"
        "bVidScanHalf 0\r\n"
        "bVidScanDelay 1\r\n"
        "\r\n"
        "//Sound Options\r\n"
        "nDSoundSamRate 44100\r\n"
        "nDSoundSegCount 15\r\n"
        "bAppBassFilter 1\r\n"
        "\r\n"
        "//Other Options\r\n"
        "szAppRomPath /home/me/roms/\r\n"
        "bDrvSaveAll 0\r\n"
        "bReadInputEveryFrame 1\r\n";
    const QByteArray text = render(holders);
    QCOMPARE(text, expected);
    QCOMPARE(text.count("\r\n"), 23);
}

// Every entry of every list, with the line or lines it must produce.
void tst_writer::listChoiceLines_data()
{
    QTest::addColumn<QByteArray>("holder");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("lines");

    const auto add = [](const char *holder, const char *shown, const char *lines) {
        QTest::addRow("%s %s", holder, shown) << QByteArray(holder) << QString::fromLatin1(shown) << QByteArray(lines);
    };
    add("cmbDDS", "Auto Detect", "nUseSysMemory -1\r\n");
    add("cmbDDS", "System Memory", "nUseSysMemory 0\r\n");
    add("cmbDDS", "Video Memory", "nUseSysMemory 1\r\n");
    add("cmbFSR", "320x240", "nVidWidth 320\r\nnVidHeight 240\r\n");
    add("cmbFSR", "640x480", "nVidWidth 640\r\nnVidHeight 480\r\n");
    add("cmbFSR", "800x600", "nVidWidth 800\r\nnVidHeight 600\r\n");
    add("cmbFSR", "1152x864", "nVidWidth 1152\r\nnVidHeight 864\r\n");
    add("cmbFSR", "1280x1024", "nVidWidth 1280\r\nnVidHeight 1024\r\n");
    add("cmbFSCD", "16 bpp", "nVidDepth 16\r\n");
    add("cmbFSCD", "24 bpp", "nVidDepth 24\r\n");
    add("cmbFSCD", "32 bpp", "nVidDepth 32\r\n");
    add("cmbRR", "Do Not Specify", "nVidRefresh 0\r\n");
    add("cmbRR", "60 Hz", "nVidRefresh 60\r\n");
    add("cmbRR", "65 Hz", "nVidRefresh 65\r\n");
    add("cmbRR", "70 Hz", "nVidRefresh 70\r\n");
    add("cmbRR", "75 Hz", "nVidRefresh 75\r\n");
    add("cmbRR", "80 Hz", "nVidRefresh 80\r\n");
    add("cmbSSR", "8000 Hz", "nDSoundSamRate 8000\r\n");
    add("cmbSSR", "11025 Hz", "nDSoundSamRate 11025\r\n");
    add("cmbSSR", "12000 Hz", "nDSoundSamRate 12000\r\n");
    add("cmbSSR", "16000 Hz", "nDSoundSamRate 16000\r\n");
    add("cmbSSR", "22050 Hz", "nDSoundSamRate 22050\r\n");
    add("cmbSSR", "24000 Hz", "nDSoundSamRate 24000\r\n");
    add("cmbSSR", "32000 Hz", "nDSoundSamRate 32000\r\n");
    add("cmbSSR", "44100 Hz", "nDSoundSamRate 44100\r\n");
    add("cmbSSR", "48000 Hz", "nDSoundSamRate 48000\r\n");
    static const char *lag[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"};
    static QByteArray lagLines[15];
    for (int i = 0; i < 15; ++i) {
        lagLines[i] = QByteArray("nDSoundSegCount ") + lag[i] + "\r\n";
        add("cmbSL", lag[i], lagLines[i].constData());
    }
}

void tst_writer::listChoiceLines()
{
    QFETCH(QByteArray, holder);
    QFETCH(QString, shown);
    QFETCH(QByteArray, lines);

    ModelHolders holders;
    holders.list(holder.constData()).setText(shown);
    QCOMPARE(holders.list(holder.constData()).text(), shown);
    const QByteArray text = render(holders);
    QVERIFY2(text.contains(lines), text.constData());
    // Only the picked list adds lines to the fresh layout.
    QCOMPARE(text.size(), freshFile.size() + lines.size());
    // Video lists sit right after the video comment, sound lists after the sound one.
    const QByteArray before = holder == "cmbSSR" || holder == "cmbSL" ? "//Sound Options\r\n" : "//Video Options\r\n";
    QVERIFY(text.contains(before + lines));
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
    QTest::newRow("device") << "device" << "is not a regular file";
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
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        path = "/dev/null";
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

void tst_writer::keepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    QVERIFY(putFile(path, "old\r\n"));
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, perms));

    ModelHolders holders;
    QVERIFY(writeSettings(path, holders).ok);
    QCOMPARE(fileBytes(path), freshFile);
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser), perms);
}

void tst_writer::symlinkStaysLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString target = dir.filePath("real/velmora.ini");
    const QString link = dir.filePath("link.ini");
    QVERIFY(putFile(target, "old\r\n"));
    QVERIFY(QFile::link(target, link));

    ModelHolders holders;
    const FileOutcome outcome = writeSettings(link, holders);
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(fileBytes(target), freshFile);
    QCOMPARE(entries(dir.filePath("real")), QStringList{"velmora.ini"});
    QCOMPARE(entries(dir.path()), (QStringList{"link.ini", "real"}));
}

// A write() that fails half way (here: the file size limit) must not cost the
// user the old file.
void tst_writer::failedWriteKeepsPreviousFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    const QByteArray previous = "previous settings\r\n";
    QVERIFY(putFile(path, previous));

    ModelHolders holders;
    FileOutcome outcome;
    {
        FileSizeLimit limit(100);
        outcome = writeSettings(path, holders);
    }

    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, QStringLiteral("file too large"));
    QCOMPARE(fileBytes(path), previous);
    QCOMPARE(entries(dir.path()), QStringList{"velmora.ini"});
}

// The last step of a save, the rename over the old file, fails: the file is
// made a mount point (in a mount namespace of a child process), and rename()
// cannot replace a mount point.
void tst_writer::failedRenameKeepsPreviousFile()
{
    if (::geteuid() != 0)
        QSKIP("bind mounts need root; the rename failure is tested as root only");
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    const QByteArray previous = "previous settings\r\n";
    QVERIFY(putFile(path, previous));

    const pid_t child = ::fork();
    if (child == 0) {
        const QByteArray native = QFile::encodeName(path);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        ModelHolders holders;
        const FileOutcome outcome = writeSettings(path, holders);
        const bool kept = !outcome.ok && outcome.reason == QStringLiteral("device or resource busy")
            && fileBytes(path) == previous && entries(dir.path()) == QStringList{"velmora.ini"};
        ::_exit(kept ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP("no mount namespace here, so no rename failure to make");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(fileBytes(path), previous);
    QCOMPARE(entries(dir.path()), QStringList{"velmora.ini"});
}

QTEST_GUILESS_MAIN(tst_writer)
#include "tst_writer.moc"
