// The window against files that change behind its back, saves that fail part
// way, and inputs no emulator would write.

#include "Dialogs.h"
#include "HolderControls.h"
#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "Version.h"
#include "WindowFakes.h"
#include "frmMain.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>


#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray fixture = "nVidWidth 640\r\nbDtoStretch 1\r\nnDSoundSegCount 3\r\nszAppRomPath /roms/\r\n";

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// What a Wayland test lacks of the tools and Qt's Wayland platform (which
// scripts/test.sh installs), or an empty text when all are there.
QString lacking(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools) {
        if (QStandardPaths::findExecutable(QLatin1StringView(tool)).isEmpty())
            return QLatin1StringView(tool);
    }
    if (!QFileInfo::exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"))
        return QStringLiteral("qt6-wayland");
    return QString();
}

// The real program, started in folder as users start it, with environment;
// killed when it goes, if it still runs.
class RealProgram : public QProcess
{
public:
    RealProgram(const QString &folder, const QProcessEnvironment &environment)
    {
        setProcessEnvironment(environment);
        setWorkingDirectory(folder);
        start(QVC_PROGRAM, {});
    }

    ~RealProgram() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(5000);
        }
    }
};

// A weston of the test's own, in a runtime folder of its own, ended when it
// goes. Its clients take clientEnvironment().
class Compositor
{
public:
    // Starts weston with these arguments and waits for its socket.
    void start(const QStringList &arguments, QProcessEnvironment environment)
    {
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(environment);
        process.start(QStandardPaths::findExecutable("weston"),
                      QStringList{"--socket=qvc-test", "--idle-time=0", "--use-pixman"} + arguments);
        QVERIFY(process.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime.filePath("qvc-test")), 10000);
        clients = environment;
        clients.insert("WAYLAND_DISPLAY", "qvc-test");
    }

    QProcessEnvironment clientEnvironment() const { return clients; }

    ~Compositor()
    {
        process.terminate();
        process.waitForFinished(10000);
    }

    QProcess process;

private:
    QTemporaryDir runtime;
    QProcessEnvironment clients;
};

// What the compositor shows, as weston's screenshooter takes it (weston
// started with --debug); a null image if it took none.
QImage screenshot(const Compositor &compositor, const QString &folder)
{
    QProcess shooter;
    shooter.setProcessEnvironment(compositor.clientEnvironment());
    shooter.setWorkingDirectory(folder);
    shooter.start(QStandardPaths::findExecutable("weston-screenshooter"), {});
    if (!shooter.waitForFinished(10000))
        shooter.kill();
    QImage shot;
    for (const QString &name : QDir(folder).entryList({"wayland-screenshot*.png"})) {
        shot.load(QDir(folder).filePath(name));
        QFile::remove(QDir(folder).filePath(name));
    }
    return shot;
}

// The window's own title bar in a screenshot: the first row, below weston's
// panel, with a light run of one colour about as wide as the window.
QRect titleBarIn(const QImage &shot, int width)
{
    for (int y = 40; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width();) {
            const QRgb colour = shot.pixel(x, y);
            int end = x;
            while (end < shot.width() && shot.pixel(end, y) == colour)
                ++end;
            if (end - x >= width - 8 && end - x <= width + 8 && qGray(colour) > 160)
                return QRect(x, y, end - x, 1);
            x = end;
        }
    }
    return QRect();
}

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
    void saveFailingWhileWritingKeepsTheFile();
    void permissionDenied();
    void oddInputs_data();
    void oddInputs();
    void specialFilesAreRefusedAtOnce_data();
    void specialFilesAreRefusedAtOnce();
    void romPathBytesSurviveTheWindow();
    void endSignalDuringASave_data();
    void endSignalDuringASave();
    void realProgramEndsOnASignal_data();
    void realProgramEndsOnASignal();
    void maximiseOnWayland_data();
    void maximiseOnWayland();
    void titleBarUnderThePointer();

private:
    template <typename T = QWidget>
    T *child(const char *name) { return window->findChild<T *>(QLatin1StringView(name)); }
    void open(const QString &file);
    void change(const QString &how);
    QString lastMessage() const { return messages->seen.isEmpty() ? QString() : messages->seen.last(); }

};

void tst_faults::init()
{
    QVERIFY(start(fixture));
}

void tst_faults::cleanup()
{
    stop();
}

void tst_faults::open(const QString &file)
{
    dialog->answers << file;
    window->mnuOpen_Click();
}

// What happens to the settings file between Open and the next command.
void tst_faults::change(const QString &how)
{
    if (how == "deleted") {
        QVERIFY(QFile::remove(path));
    } else if (how == "directory") {
        QVERIFY(QFile::remove(path));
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
    QTest::newRow("deleted") << "deleted" << "(warning) Message!: Settings could not be loaded from %1: file not found." << "640x480";
    QTest::newRow("directory") << "directory" << "(warning) Message!: Settings could not be loaded from %1: is a directory." << "640x480";
    QTest::newRow("truncated") << "truncated" << "Message!: Settings Loaded!" << "320x240";
}

void tst_faults::fileChangesBeforeRevert()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    QFETCH(QString, resolution);
    open(path);
    child<QCheckBox>("chkBASS")->setChecked(true);
    change(how);
    window->mnuRvrt_Click();
    QCOMPARE(lastMessage(), QString(message).replace(QStringLiteral("%1"), path));
    QCOMPARE(child<QComboBox>("cmbFSR")->currentText(), resolution);
    // Holders the file no longer speaks of keep what they had.
    QVERIFY(child<QCheckBox>("chkBASS")->isChecked());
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
    QTest::newRow("truncated") << "truncated" << "Message!: Settings Saved!";
}

void tst_faults::fileChangesBeforeSave()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    open(path);
    change(how);
    window->mnuSave_Click();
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

void tst_faults::saveFailingWhileWritingKeepsTheFile()
{
    open(path);
    child<QCheckBox>("chkInp")->setChecked(true);

    {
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
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    int flags = 0;
    bool immutable = false;
    if (::geteuid() == 0) {
        QCOMPARE(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        flags |= FS_IMMUTABLE_FL;
        immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (!immutable) {
            ::close(fd);
            QSKIP("root here may not make a file immutable, and permission bits do not stop root");
        }
    } else {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    }
    window->mnuSave_Click();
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
    QRandomGenerator random(20261222);
    for (char &c : garbage)
        c = char(random.bounded(256));
    QTest::newRow("empty") << QByteArray() << "" << "";
    QTest::newRow("binary garbage") << garbage + "\nnVidWidth 1152\n" << "1152x864" << "";
    QTest::newRow("NUL bytes") << QByteArray(5000, '\0') + "\r\nnVidWidth 800" << "800x600" << "";
    QTest::newRow("invalid UTF-8") << QByteArray("szAppRomPath /\xC3\x28\xFF\xFE/\r\n") << "" << "/\u00C3(\u00FF\u00FE/";
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFnVidWidth 320\r\n") << "320x240" << "";
    QTest::newRow("only commas") << QByteArray(100000, ',') << "" << "";
    QTest::newRow("only quotes") << QByteArray(100001, '"') << "" << "";
    QTest::newRow("100 MB line") << QByteArray(100 * 1024 * 1024, 'x') + "\r\nnVidWidth 640\r\n" << "640x480" << "";
    QByteArray million;
    million.reserve(20 * 1000 * 1000);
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
    const QByteArray native = QFile::encodeName(chosen);
    QString reason = QStringLiteral("is not a regular file");
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (kind == "socket") {
        QVERIFY(makeSocket(chosen));
    } else if (kind == "device") {
        // A zero device of the test's own: endless to read, harmless to write.
        if (::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
            QSKIP("no device node can be made here (needs root); CI, which runs as root, makes one");
    } else {
        chosen = dir->path();
        reason = QStringLiteral("is a directory");
    }
    // A hang here would be a FIFO or a device being read: the test's time
    // limit catches it.
    open(chosen);
    QCOMPARE(messages->seen, QStringList{QStringLiteral("(warning) Message!: Settings could not be loaded from %1: %2.").arg(chosen, reason)});
    window->mnuSave_Click();
    QCOMPARE(lastMessage(), QStringLiteral("(warning) Message!: Settings could not be saved to %1: %2.").arg(chosen, reason));
    QVERIFY(!QFileInfo(chosen).isFile());
}

// Bytes that are no UTF-8 (an older file's Windows-1252) come back unchanged.
void tst_faults::romPathBytesSurviveTheWindow()
{
    const QByteArray romPath = "C:\\Spiele\\J\xFCrgen \x80\\";
    QVERIFY(putFile(path, "szAppRomPath " + romPath + "\r\n"));
    open(path);
    QCOMPARE(child<QLineEdit>("txtRP")->text(), QStringLiteral("C:\\Spiele\\J\u00FCrgen \u20AC\\"));
    window->mnuSave_Click();
    QVERIFY(fileBytes(path).contains("\r\nszAppRomPath " + romPath + "\r\n"));
}

void tst_faults::endSignalDuringASave_data()
{
    QTest::addColumn<bool>("hardLinked"); // saved in place rather than by rename
    QTest::addColumn<QString>("endSignal");
    for (const char *name : {"TERM", "HUP", "INT"}) {
        QTest::addRow("SIG%s, replaced by rename", name) << false << QString::fromLatin1(name);
        QTest::addRow("SIG%s, rewritten in place", name) << true << QString::fromLatin1(name);
    }
}

// An end signal comes while the save is half done: the save finishes, then
// the program ends as Exit ends it. The whole new file is there, and no
// temporary file.
void tst_faults::endSignalDuringASave()
{
    QFETCH(bool, hardLinked);
    QFETCH(QString, endSignal);
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir->filePath("other.ini")).constData()), 0);
    ModelHolders expected;
    QVERIFY(readSettings(path, expected).ok);
    const QByteArray saved = renderSettings(expected).text;

    QProcess child;
    child.start(SIGNAL_CHILD, {path, endSignal});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()),
             QStringLiteral("Message!: Settings Loaded!\nMessage!: Settings Saved!\nended\n"));
    QCOMPARE(fileBytes(path), saved);
    QCOMPARE(entries(dir->path()), hardLinked ? QStringList({"other.ini", "velmora.ini"}) : QStringList{"velmora.ini"});
}

void tst_faults::realProgramEndsOnASignal_data()
{
    QTest::addColumn<int>("endSignal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The program users run, started as they start it (on the offscreen
// platform): once it has blocked its end signals, each one ends it cleanly.
void tst_faults::realProgramEndsOnASignal()
{
    QFETCH(int, endSignal);
    RealProgram program(dir->path(), QProcessEnvironment::systemEnvironment());
    QVERIFY(program.waitForStarted(10000));
    const auto blocked = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigBlk:")) {
                const qulonglong mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
                const qulonglong wanted = 1ULL << (SIGTERM - 1) | 1ULL << (SIGHUP - 1) | 1ULL << (SIGINT - 1);
                return (mask & wanted) == wanted;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(blocked(), 10000);
    // Let it reach its event loop: the signal is held until then anyway.
    QTest::qWait(200);
    QCOMPARE(::kill(pid_t(program.processId()), endSignal), 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"}); // it wrote nothing
}

// On a Wayland compositor (weston, headless), natively and through
// XWayland as a desktop runs the program: a request to maximise the window,
// or a message box, leaves it as it was, and the program running. Natively
// both show a frame of their own, with the whole title and a close button
// only; through XWayland the compositor draws the frame from the X11 hints.
void tst_faults::maximiseOnWayland_data()
{
    QTest::addColumn<bool>("xwayland");
    QTest::addColumn<QString>("chosen"); // QT_QPA_PLATFORM; empty: the program chooses
    QTest::addColumn<QString>("platform"); // the one it runs on
    QTest::newRow("natively") << false << "wayland" << "wayland";
    QTest::newRow("natively, EGL") << false << "wayland-egl" << "wayland";
    QTest::newRow("through XWayland") << true << "" << "xcb";
    // An X display set but not there: the program runs natively instead.
    QTest::newRow("X display gone") << false << "" << "wayland";
}

void tst_faults::maximiseOnWayland()
{
    QFETCH(bool, xwayland);
    QFETCH(QString, chosen);
    QFETCH(QString, platform);
    if (const QString missing = lacking(xwayland ? std::initializer_list<const char *>{"weston", "Xwayland"}
                                                 : std::initializer_list<const char *>{"weston"});
        !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    Compositor compositor;
    compositor.start(QStringList{"--backend=headless-backend.so", "--width=1024", "--height=768"}
                         + (xwayland ? QStringList{"--xwayland"} : QStringList()),
                     environment);
    if (QTest::currentTestFailed())
        return;
    environment = compositor.clientEnvironment();

    if (xwayland) {
        // The X display weston opens for its X11 clients, as a desktop's
        // session sets it.
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromLocal8Bit(compositor.process.readAll())).contains(
                                     QRegularExpression("xserver listening on display :\\d+")),
                                 10000);
        environment.insert("DISPLAY", QRegularExpression("listening on display (:\\d+)").match(log).captured(1));
    } else if (chosen.isEmpty()) {
        environment.insert("DISPLAY", ":qvc-none");
    }
    if (chosen.isEmpty())
        environment.remove("QT_QPA_PLATFORM");
    else
        environment.insert("QT_QPA_PLATFORM", chosen);
    environment.insert("LD_PRELOAD", MAXIMIZER);
    environment.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
    RealProgram program(dir->path(), environment);
    QString said;
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromLocal8Bit(program.readAllStandardError())).contains("maximizer: done")
                                 || program.state() == QProcess::NotRunning,
                             20000);
    QVERIFY2(program.state() == QProcess::Running, qPrintable(said));
    const auto reported = [&](const QString &what) {
        return said.section(QLatin1String("maximizer: ") + what + QLatin1Char(' '), 1).section('\n', 0, 0);
    };
    QVERIFY2(reported("platform").startsWith(platform), qPrintable(said));
    // The window, then a message box.
    for (const auto &[which, title] : {std::pair{QStringLiteral("window"), QStringLiteral(QVC_APP_NAME " v" QVC_VERSION)},
                                       std::pair{QStringLiteral("box"), QStringLiteral("Message!")}}) {
        if (!xwayland) {
            QVERIFY2(reported(which + " frame") == "own", qPrintable(said));
            QVERIFY2(reported(which + " buttons") == "Close", qPrintable(said));
            QVERIFY2(reported(which + " title") == title + " whole", qPrintable(said));
        }
        const QString before = reported(which + " before");
        QVERIFY2(!before.isEmpty() && before == reported(which + " after"), qPrintable(said));
    }
    // And it still ends cleanly.
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Natively on Wayland, with a pointer (weston on a virtual X display, the
// pointer moved by xdotool): dragging the window's own title bar moves the
// window, and its close button ends the program.
void tst_faults::titleBarUnderThePointer()
{
    if (const QString missing = lacking({"weston", "weston-screenshooter", "Xvfb", "xdotool"}); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    // Xvfb picks a free display and names it on its standard output. Its
    // screen is larger than weston's output, which lies at its top left, so
    // the pointer can enter the output from outside, as a hand moves it.
    QProcess xvfb;
    xvfb.start(QStandardPaths::findExecutable("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    const auto stopXvfb = qScopeGuard([&] {
        xvfb.terminate();
        xvfb.waitForFinished(10000);
    });
    QString display;
    QTRY_VERIFY_WITH_TIMEOUT((display += QString::fromLatin1(xvfb.readAllStandardOutput())).endsWith('\n'), 10000);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", ':' + display.trimmed());
    Compositor compositor;
    compositor.start({"--backend=x11-backend.so", "--debug", "--width=640", "--height=480"}, environment);
    if (QTest::currentTestFailed())
        return;
    const auto pointer = [&](const QStringList &arguments) {
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStandardPaths::findExecutable("xdotool"), arguments);
        QVERIFY(xdotool.waitForFinished(10000));
        QTest::qWait(150);
    };
    const auto moveTo = [&](QPoint at) {
        pointer({"mousemove", QString::number(at.x()), QString::number(at.y())});
    };

    QProcessEnvironment natively = compositor.clientEnvironment();
    natively.insert("QT_QPA_PLATFORM", "wayland");
    // Under AddressSanitizer: Qt's Wayland platform and D-Bus keep memory
    // to the end (the window's own code is checked for leaks in the suites).
    natively.insert("ASAN_OPTIONS", "detect_leaks=0");
    RealProgram program(dir->path(), natively);
    const int width = 340;
    QRect bar;
    QTRY_VERIFY_WITH_TIMEOUT((bar = titleBarIn(screenshot(compositor, dir->path()), width)).isValid()
                                 || program.state() == QProcess::NotRunning,
                             10000);
    QVERIFY(program.state() == QProcess::Running);

    // From outside the output onto the bar's left part, pressed, dragged up
    // and to the left, let go.
    const QPoint grip = bar.topLeft() + QPoint(40, 8);
    moveTo(QPoint(790, 590));
    moveTo(grip + QPoint(10, 5));
    moveTo(grip);
    pointer({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step)
        moveTo(grip - step * QPoint(20, 8));
    pointer({"mouseup", "1"});
    QRect moved;
    QTRY_VERIFY_WITH_TIMEOUT((moved = titleBarIn(screenshot(compositor, dir->path()), width)).topLeft()
                                 == bar.topLeft() - QPoint(100, 40),
                             5000);

    // The close button, at the bar's right end, ends the program as Exit does.
    const QPoint close = moved.topLeft() + QPoint(moved.width() - 16, 12);
    moveTo(close - QPoint(10, 0));
    moveTo(close);
    pointer({"click", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 10000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
}

QTEST_MAIN(tst_faults)
#include "tst_faults.moc"
