// The real program as users run it: its end signals (also in the middle of
// a save), and on a Wayland compositor, natively and through XWayland, its
// held size, its own title bar and that bar under the pointer.
#include "Compositor.h"
#include "ExitSignals.h"
#include "FailCalls.h"
#include "KWin.h"
#include "ModelHolders.h"
#include "Mutter.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "TestFiles.h"
#include "Version.h"
#include "XDesktop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A file of a few settings, one of each kind (a list, a check box, the ROM path).
const QByteArray fixture = fixtureFile("four-settings.ini");

// The real program, started in folder as users start it, with environment;
// killed when it goes, if it still runs.
class RealProgram : public QProcess
{
public:
    RealProgram(const QString &folder, const QProcessEnvironment &environment, const QStringList &arguments = {})
    {
        setProcessEnvironment(environment);
        setWorkingDirectory(folder);
        start(QVC_PROGRAM, arguments);
    }

    ~RealProgram() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(5000);
        }
    }
};

// What the asker (childprograms/asker.cpp) reported of the real program run
// with environment, once it is done (20 s at most); the program still runs.
struct Asked
{
    QString said;
    QString error; // empty when the asker was done and the program runs
    QString operator[](const QString &what) const
    {
        return said.section(QLatin1String("asker: ") + what + QLatin1Char(' '), 1).section('\n', 0, 0);
    }
};

Asked ask(RealProgram &program)
{
    Asked asked;
    const bool done = QTest::qWaitFor([&] {
        return (asked.said += QString::fromLocal8Bit(program.readAllStandardError())).contains("asker: done")
            || program.state() == QProcess::NotRunning;
    }, 20000);
    if (!done)
        asked.error = "the asker was not done within 20 s; it said: " + asked.said;
    else if (program.state() != QProcess::Running || asked.said.contains("asker: gave up"))
        asked.error = "the program ended or the asker gave up: " + asked.said;
    return asked;
}

QProcessEnvironment askerEnvironment(QProcessEnvironment environment, const QString &what)
{
    environment.insert("LD_PRELOAD", ASKER);
    environment.insert("QVC_ASK", what);
    environment.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
    return environment;
}

// Ends the program as a desktop's logout does; it must end cleanly.
void endCleanly(RealProgram &program)
{
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(10000), "the program still runs 10 s after SIGTERM");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A weston of the test's own, headless, for clients that run natively: its
// clients have WAYLAND_DISPLAY alone, as a Wayland session without XWayland
// gives them (no DISPLAY, no platform chosen).
void startWeston(Compositor &weston, QProcessEnvironment &clients)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
        environment.remove(name);
    weston.start({"--backend=headless-backend.so", "--width=1024", "--height=768"}, environment);
    clients = weston.clientEnvironment();
    clients.remove("QT_QPA_PLATFORM");
}

} // namespace

class tst_program : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void realWindowOnWeston_data();
    void realWindowOnWeston();
    void longFailureMaximisedOnWeston();
    void ownCloseButtonOnWeston();
    void qtTextsInTheUsersLanguage_data();
    void qtTextsInTheUsersLanguage();
    void endSignalDuringASave_data();
    void endSignalDuringASave();
    void endSignalDuringALockWait_data();
    void endSignalDuringALockWait();
    void endSignalDuringAHungFileCall_data();
    void endSignalDuringAHungFileCall();
    void endSignalDuringAReadFromAFileSystemThatHangs();
    void withoutADisplay_data();
    void withoutADisplay();
    void realProgramEndsOnASignal_data();
    void realProgramEndsOnASignal();
    void maximiseOnWayland_data();
    void maximiseOnWayland();
    void titleBarUnderThePointer();
    void unreachableDisplay_data();
    void unreachableDisplay();
    void noMaximiseOnKWin();
    void noMaximiseUnderAWindowManager_data();
    void noMaximiseUnderAWindowManager();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

// Each test starts from the settings file in a fresh folder.
void tst_program::init()
{
    dir = std::make_unique<QTemporaryDir>();
    path = dir->filePath(QStringLiteral("velmora.ini"));
    QVERIFY(putFile(path, fixture));
}

void tst_program::cleanup()
{
    dir.reset();
}

void tst_program::endSignalDuringASave_data()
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
void tst_program::endSignalDuringASave()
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
    const bool ended = child.waitForFinished(10000);
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(ended, qPrintable("signal_child still runs after 10 s; it said: " + said));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(said,
             QStringLiteral("Message!: Settings Loaded!\nMessage!: Settings Saved!\nended\n"));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(fileBytes(path), saved);
    QCOMPARE(entries(dir->path()), hardLinked ? QStringList({"other.ini", "velmora.ini"}) : QStringList{"velmora.ini"});
}

void tst_program::endSignalDuringALockWait_data()
{
    QTest::addColumn<int>("endSignal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// An end signal comes while the save waits for another program's lock (this
// test's flock): the event loop takes it, the wait ends at once and the
// program with it, long before the wait's ten seconds (after them, it would
// have said the save failed). The file is as it was, with no temporary file.
void tst_program::endSignalDuringALockWait()
{
    QFETCH(int, endSignal);
    const int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    const auto closed = qScopeGuard([&] { ::close(other); });
    QCOMPARE(::flock(other, LOCK_EX), 0);
    QProcess child;
    child.start(SIGNAL_CHILD, {path, QString::fromLatin1(sigabbrev_np(endSignal)), "lock"});
    QVERIFY2(QTest::qWaitFor([&] { return child.peek(64).startsWith("waiting for the lock\n")
                                          || child.state() == QProcess::NotRunning; }, 10000),
             "signal_child's save did not wait for the lock within 10 s");
    QCOMPARE(::kill(pid_t(child.processId()), endSignal), 0);
    const bool ended = child.waitForFinished(20000);
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(ended, qPrintable("signal_child still runs 20 s after the signal; it said: " + said));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(said, QStringLiteral("waiting for the lock\nMessage!: Settings Loaded!\nended\n"));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(fileBytes(path), fixture);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
}

void tst_program::endSignalDuringAHungFileCall_data()
{
    QTest::addColumn<int>("endSignal");
    QTest::addColumn<QString>("when"); // signal_child's
    QTest::addColumn<QString>("hung"); // the call held, as failcalls holds it
    QTest::addColumn<int>("heldFor"); // milliseconds
    QTest::addColumn<bool>("killed"); // ended by the signal, else through the event loop
    // Held for far longer than the test waits: as good as for ever.
    for (int endSignal : {SIGTERM, SIGHUP, SIGINT})
        QTest::addRow("SIG%s during a load's read that never returns", sigabbrev_np(endSignal))
            << endSignal << "open" << "read" << 600000 << true;
    // Held past the moment the event loop is given, and then let go: a save
    // that changes the disk is never cut off.
    QTest::newRow("SIGTERM during a save's sync that hangs a while")
        << int(SIGTERM) << "save" << "fsync" << 2 * ExitSignals::lastResortAfterMs + 1000 << false;
}

// A file call hangs (a network or FUSE file system that stops answering),
// and the event loop cannot take the signal: where no save is changing the
// disk, the program is ended by the signal all the same, a moment later; a
// save is let finish, and the program ends as Exit ends it.
void tst_program::endSignalDuringAHungFileCall()
{
    QFETCH(int, endSignal);
    QFETCH(QString, when);
    QFETCH(QString, hung);
    QFETCH(int, heldFor);
    QFETCH(bool, killed);
    ModelHolders expected;
    QVERIFY(readSettings(path, expected).ok);
    const QString mark = dir->filePath("held.mark");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    breakCalls(environment, FAIL_CALLS, hung + "/hold:1", dir->path(), dir->filePath("failcalls.mark"));
    environment.insert("QVC_HOLD_MARK", mark);
    environment.insert("QVC_HOLD_MS", QString::number(heldFor));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(SIGNAL_CHILD, {path, QString::fromLatin1(sigabbrev_np(endSignal)), when});
    const auto ended = qScopeGuard([&] {
        child.kill();
        child.waitForFinished(5000);
    });
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(mark) || child.state() == QProcess::NotRunning; }, 10000),
             qPrintable("signal_child's " + hung + " was not held within 10 s"));
    QCOMPARE(::kill(pid_t(child.processId()), endSignal), 0);
    const bool finished = child.waitForFinished(killed ? 10000 : 10000 + heldFor);
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(finished, qPrintable(QStringLiteral("signal_child still runs long after signal %1, held in its %2; it said: %3")
                                      .arg(endSignal).arg(hung, said)));
    if (killed) {
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), endSignal);
        QCOMPARE(said, QString()); // no message: the load never ended
        QCOMPARE(fileBytes(path), fixture);
    } else {
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(said, QStringLiteral("Message!: Settings Loaded!\nMessage!: Settings Saved!\nended\n"));
        QCOMPARE(fileBytes(path), renderSettings(expected).text);
    }
    QCOMPARE(entries(dir->path()), (QStringList{"failcalls.mark", "held.mark", "velmora.ini"}));
}

// The real case of the above: the settings file on a FUSE file system whose
// read never answers (hangfs.py, on python3-fuse), mounted in a mount
// namespace of its own that goes with the test. SIGTERM ends the program,
// stuck in the kernel's wait for the file system, by the signal.
void tst_program::endSignalDuringAReadFromAFileSystemThatHangs()
{
    if (::geteuid() != 0 || !QFileInfo::exists("/dev/fuse"))
        QSKIP("a FUSE file system of its own needs root and /dev/fuse; this case runs in CI, which runs as root");
    QProcess probe;
    probe.start("/usr/bin/python3", {"-c", "import fuse"});
    QVERIFY2(probe.waitForFinished(10000), "python3 still runs after 10 s");
    if (probe.exitCode() != 0)
        QSKIP("needs python3-fuse (the test packages have it)");
    const QString root = dir->path();
    QVERIFY(QDir().mkdir(root + "/fuse"));
    // The file system, then the program on its file; the test sends the
    // signal once the read has come, the script says how the program ended.
    const QString script = QStringLiteral(
        "root=$1 hangfs=$2 child=$3\n"
        "HANGFS_MARK=$root/read /usr/bin/python3 \"$hangfs\" \"$root/fuse\" -f 2> \"$root/fs.log\" & fs=$!\n"
        "echo $fs > \"$root/fs.pid\"\n"
        "n=0; while [ ! -e \"$root/fuse/velmora.ini\" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n + 1)); done\n"
        "[ -e \"$root/fuse/velmora.ini\" ] || { kill -KILL $fs; exit 3; }\n"
        "\"$child\" \"$root/fuse/velmora.ini\" TERM open & program=$!\n"
        "echo $program > \"$root/program.pid\"\n"
        "wait $program; echo $? > \"$root/status\"\n"
        "kill -KILL $fs; wait $fs\n"
        "exit 0\n");
    QProcess namespaced;
    namespaced.start("unshare", {"--mount", "--propagation", "private", "sh", "-c", script, "sh", root,
                                 QStringLiteral(HANGFS), SIGNAL_CHILD});
    // Whatever fails, the program, the file system (which takes its mount
    // with it) and the script end.
    const auto ended = qScopeGuard([&] {
        for (const char *name : {"/program.pid", "/fs.pid"}) {
            if (const int pid = fileBytes(root + name).trimmed().toInt(); pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
        namespaced.kill();
        namespaced.waitForFinished(5000);
    });
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(root + "/read") || namespaced.state() == QProcess::NotRunning; },
                             10000),
             qPrintable("no read came to the FUSE file system within 10 s: " + QString::fromLocal8Bit(fileBytes(root + "/fs.log"))));
    const pid_t program = pid_t(fileBytes(root + "/program.pid").trimmed().toInt());
    QVERIFY(program > 0);
    QCOMPARE(::kill(program, SIGTERM), 0);
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(root + "/status"); }, 10000),
             "the program, held in a read of a FUSE file system, still runs 10 s after SIGTERM");
    QCOMPARE(fileBytes(root + "/status").trimmed(), QByteArray::number(128 + SIGTERM));
    // (waitForFinished says false where it has already ended.)
    QVERIFY2(namespaced.state() == QProcess::NotRunning || namespaced.waitForFinished(10000),
             "the FUSE file system's namespace still runs 10 s after the program ended");
    QCOMPARE(namespaced.exitCode(), 0);
}

void tst_program::withoutADisplay_data()
{
    QTest::addColumn<QStringList>("variables"); // NAME=value; DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("starts");
    QTest::newRow("none") << QStringList() << QStringList() << false;
    QTest::newRow("both empty") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << QStringList() << false;
    QTest::newRow("platform chosen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList() << true;
    QTest::newRow("-platform") << QStringList() << QStringList{"-platform", "offscreen"} << true;
    QTest::newRow("--platform") << QStringList() << QStringList{"--platform", "offscreen"} << true;
}

// Started where there is no display (from a text console, over ssh without
// X forwarding), the program says so in one line and ends with status 1,
// before Qt looks for a platform (which aborts, advising a reinstall). A
// platform the user chose for Qt is still taken.
void tst_program::withoutADisplay()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(bool, starts);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    for (const QString &variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    RealProgram program(dir->path(), environment, arguments);
    QVERIFY(program.waitForStarted(10000));
    if (!starts) {
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
                 QStringLiteral("quelt-velmora-config: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                                "start it from a desktop session\n"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        return;
    }
    // It runs until it is ended, as on a display.
    const bool runs = !program.waitForFinished(1500);
    QByteArray said = program.readAllStandardError();
    QVERIFY2(runs, said.constData());
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    said += program.readAllStandardError();
    QVERIFY2(!said.contains("no display"), said.constData());
}

void tst_program::realProgramEndsOnASignal_data()
{
    QTest::addColumn<int>("endSignal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The program users run, started as they start it (on the offscreen
// platform): once it has blocked its end signals, each one ends it cleanly.
void tst_program::realProgramEndsOnASignal()
{
    QFETCH(int, endSignal);
    RealProgram program(dir->path(), QProcessEnvironment::systemEnvironment());
    QVERIFY2(program.waitForStarted(10000), "the program did not start within 10 s");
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
    QVERIFY2(QTest::qWaitFor([&] { return blocked() || program.state() == QProcess::NotRunning; }, 10000),
             "the program did not block SIGTERM, SIGHUP and SIGINT within 10 s");
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    // Let it reach its event loop: the signal is held until then anyway.
    QTest::qWait(200);
    QCOMPARE(::kill(pid_t(program.processId()), endSignal), 0);
    QVERIFY2(program.waitForFinished(10000), qPrintable(QStringLiteral("the program still runs 10 s after signal %1").arg(endSignal)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"}); // it wrote nothing
}

// On a Wayland compositor (weston, mutter or KWin, headless), natively and
// through XWayland as a desktop runs the program: a request to maximise the
// window, or a message box, leaves it as it was, and the program running.
// Natively on weston and mutter, which leave frames to their clients and
// maximise them when asked (mutter 43 has xdg-shell 4, Qt 6.4 asks for 2:
// neither has version 5's window capabilities, by which a compositor says
// which buttons a frame is to offer), both show a frame of their own,
// with the whole title and a close button only; KWin draws their frames
// itself, as it does every other window's (its Breeze frame, with the whole
// title); through XWayland the compositor draws the frame from the X11 hints.
void tst_program::maximiseOnWayland_data()
{
    QTest::addColumn<QString>("compositor");
    QTest::addColumn<bool>("xwayland");
    QTest::addColumn<QString>("chosen"); // QT_QPA_PLATFORM; empty: the program chooses
    QTest::addColumn<QString>("platform"); // the one it runs on
    QTest::addColumn<QString>("frame"); // natively: "own", or the compositor's
    QTest::newRow("natively") << "weston" << false << "wayland" << "wayland" << "own";
    QTest::newRow("natively, EGL") << "weston" << false << "wayland-egl" << "wayland" << "own";
    QTest::newRow("through XWayland") << "weston" << true << "" << "xcb" << "";
    // An X display set but not there: the program runs natively instead.
    QTest::newRow("X display gone") << "weston" << false << "" << "wayland" << "own";
    QTest::newRow("natively on KWin") << "kwin" << false << "wayland" << "wayland" << "compositor's";
    QTest::newRow("natively on mutter") << "mutter" << false << "wayland" << "wayland" << "own";
}

void tst_program::maximiseOnWayland()
{
    QFETCH(QString, compositor);
    QFETCH(bool, xwayland);
    QFETCH(QString, chosen);
    QFETCH(QString, platform);
    QFETCH(QString, frame);
    const bool onKWin = compositor == QLatin1String("kwin");
    const bool onMutter = compositor == QLatin1String("mutter");
    if (const QString missing = lacking(onKWin     ? std::initializer_list<const char *>{"kwin_wayland", "dbus-daemon"}
                                        : onMutter ? std::initializer_list<const char *>{"mutter", "dbus-daemon"}
                                        : xwayland ? std::initializer_list<const char *>{"weston", "Xwayland"}
                                                   : std::initializer_list<const char *>{"weston"});
        !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    Compositor weston;
    KWin kwin;
    Mutter mutter;
    if (onKWin)
        kwin.start(environment);
    else if (onMutter)
        mutter.start(environment);
    else
        weston.start(QStringList{"--backend=headless-backend.so", "--width=1024", "--height=768"}
                         + (xwayland ? QStringList{"--xwayland"} : QStringList()),
                     environment);
    if (QTest::currentTestFailed())
        return;
    environment = onKWin ? kwin.clientEnvironment() : onMutter ? mutter.clientEnvironment() : weston.clientEnvironment();

    if (xwayland) {
        // The X display weston opens for its X11 clients, as a desktop's
        // session sets it.
        QString log;
        QVERIFY2(QTest::qWaitFor([&] {
                     return (log += QString::fromLocal8Bit(weston.process.readAll()))
                         .contains(QRegularExpression("xserver listening on display :\\d+"));
                 }, 10000),
                 qPrintable("weston named no X display within 10 s; it said: " + log));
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
    const bool reportedAll = QTest::qWaitFor([&] {
        return (said += QString::fromLocal8Bit(program.readAllStandardError())).contains("maximizer: done")
            || program.state() == QProcess::NotRunning;
    }, 20000);
    QVERIFY2(reportedAll, qPrintable("the maximizer was not done within 20 s; it said: " + said));
    QVERIFY2(program.state() == QProcess::Running && !said.contains("maximizer: gave up"), qPrintable(said));
    const auto reported = [&](const QString &what) {
        return said.section(QLatin1String("maximizer: ") + what + QLatin1Char(' '), 1).section('\n', 0, 0);
    };
    QVERIFY2(reported("platform").startsWith(platform), qPrintable(said));
    // The names the desktop entry gives (its file's, and StartupWMClass).
    QVERIFY2(reported("names") == QStringLiteral(QVC_APP_NAME "|" QVC_DESKTOP_ID), qPrintable(said));
    // The window, then a message box.
    for (const auto &[which, title] : {std::pair{QStringLiteral("window"), QStringLiteral(QVC_APP_NAME " v" QVC_VERSION)},
                                       std::pair{QStringLiteral("box"), QStringLiteral("Message!")}}) {
        if (!xwayland)
            QVERIFY2(reported(which + " frame") == frame, qPrintable(said));
        if (frame == QLatin1String("own")) {
            QVERIFY2(reported(which + " buttons") == "Close", qPrintable(said));
            QVERIFY2(reported(which + " title") == title + " whole", qPrintable(said));
        }
        const QString before = reported(which + " before");
        QVERIFY2(!before.isEmpty() && before == reported(which + " after"), qPrintable(said));
    }
    if (onKWin) {
        // KWin's frame around the window, with its whole title; the picture
        // stays in the build folder for whoever wants to see it.
        const KWin::Window shown = kwin.activeWindow();
        QVERIFY2(shown.error.isEmpty(), qPrintable(shown.error));
        QCOMPARE(shown.info.value("caption").toString(), QStringLiteral(QVC_APP_NAME " v" QVC_VERSION));
        QCOMPARE(shown.info.value("noBorder").toBool(), false);
        const QStringList size = reported("window before").split('x');
        QVERIFY2(shown.info.value("height").toInt() > size.value(1).toInt() + 10,
                 qPrintable(QStringLiteral("KWin drew no title bar (the window is %1 high with its frame, %2 without): "
                                           "its Breeze frames are kwin-style-breeze's, which scripts/test.sh installs")
                                .arg(shown.info.value("height").toInt())
                                .arg(size.value(1))));
        QVERIFY(shown.image.height() >= shown.info.value("height").toInt());
        QVERIFY(shown.image.save(QStringLiteral("kwin-window.png")));
    }
    // And it still ends cleanly.
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(10000), "the program still runs 10 s after SIGTERM");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Natively on Wayland, with a pointer (weston on a virtual X display, the
// pointer moved by xdotool): dragging the window's own title bar moves the
// window, and its close button ends the program.
void tst_program::titleBarUnderThePointer()
{
    if (const QString missing = lacking({"weston", "weston-screenshooter", "Xvfb", "xdotool"}); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    // Xvfb picks a free display and names it on its standard output. Its
    // screen is larger than weston's output, which lies at its top left, so
    // the pointer can enter the output from outside, as a hand moves it.
    QProcess xvfb;
    // Reached by its abstract socket alone: no /tmp/.X11-unix is left behind.
    xvfb.start(QStandardPaths::findExecutable("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-nolisten", "unix"});
    const auto stopXvfb = qScopeGuard([&] {
        xvfb.terminate();
        xvfb.waitForFinished(10000);
    });
    QString display;
    QVERIFY2(QTest::qWaitFor([&] { return (display += QString::fromLatin1(xvfb.readAllStandardOutput())).endsWith('\n'); },
                             10000),
             "Xvfb named no display within 10 s");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", ':' + display.trimmed());
    Compositor compositor;
    compositor.start({"--backend=x11-backend.so", "--debug", "--width=640", "--height=480"}, environment);
    if (QTest::currentTestFailed())
        return;
    // Each step says whether xdotool did it; the first that did not ends the test.
    QString failedStep;
    const auto pointer = [&](const QStringList &arguments) {
        if (!failedStep.isEmpty())
            return;
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStandardPaths::findExecutable("xdotool"), arguments);
        if (!xdotool.waitForFinished(5000) || xdotool.exitCode() != 0)
            failedStep = "xdotool " + arguments.join(' ') + " did not end well within 5 s";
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
    QVERIFY2(QTest::qWaitFor([&] {
                 return (bar = titleBarIn(screenshot(compositor, dir->path()), width)).isValid()
                     || program.state() == QProcess::NotRunning;
             }, 10000),
             "no title bar of the window's width showed within 10 s");
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());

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
    QVERIFY2(failedStep.isEmpty(), qPrintable(failedStep));
    QRect moved;
    const bool dragged = QTest::qWaitFor([&] {
        return (moved = titleBarIn(screenshot(compositor, dir->path()), width)).topLeft() == bar.topLeft() - QPoint(100, 40);
    }, 5000);
    QVERIFY2(dragged, qPrintable(QStringLiteral("the bar was at %1,%2 and is at %3,%4 after the drag, not 100,40 up and left")
                                     .arg(bar.x()).arg(bar.y()).arg(moved.x()).arg(moved.y())));

    // The close button, at the bar's right end, ends the program as Exit does.
    const QPoint close = moved.topLeft() + QPoint(moved.width() - 16, 12);
    moveTo(close - QPoint(10, 0));
    moveTo(close);
    pointer({"click", "1"});
    QVERIFY2(failedStep.isEmpty(), qPrintable(failedStep));
    QVERIFY2(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 5000),
             "the program still runs 5 s after a click on its title bar's close button");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
}

void tst_program::unreachableDisplay_data()
{
    QTest::addColumn<QString>("x11"); // DISPLAY, or unset
    QTest::addColumn<QString>("wayland"); // WAYLAND_DISPLAY, or unset; the runtime folder is the test's
    QTest::addColumn<bool>("staleSocket"); // a file where the compositor's socket would be
    QTest::addColumn<QString>("tried"); // what the program says it tried; %1 is the runtime folder
    QTest::newRow("no X server") << ":987" << QString() << false << "the display :987";
    QTest::newRow("no Wayland socket") << QString() << "qvc-none" << false << "the Wayland display qvc-none (%1/qvc-none)";
    QTest::newRow("a socket no compositor answers") << QString() << "qvc-none" << true
                                                    << "the Wayland display qvc-none (%1/qvc-none)";
    QTest::newRow("neither") << ":987" << "qvc-none" << false
                             << "the display :987 nor the Wayland display qvc-none (%1/qvc-none)";
}

// A display the session names that does not answer (its server gone, a
// socket not there): the program says what it tried in one line and ends
// with status 1, before Qt would abort.
void tst_program::unreachableDisplay()
{
    QFETCH(QString, x11);
    QFETCH(QString, wayland);
    QFETCH(bool, staleSocket);
    QFETCH(QString, tried);
    QVERIFY2(!QFileInfo::exists("/tmp/.X11-unix/X987"), "an X server runs on :987");
    const QString runtime = dir->filePath("runtime");
    QVERIFY(QDir().mkdir(runtime));
    if (staleSocket)
        QVERIFY(putFile(runtime + "/qvc-none", ""));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        environment.remove(name);
    if (!x11.isEmpty())
        environment.insert("DISPLAY", x11);
    if (!wayland.isEmpty())
        environment.insert("WAYLAND_DISPLAY", wayland);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    RealProgram program(dir->path(), environment);
    QVERIFY2(program.waitForFinished(10000), "the program still runs after 10 s");
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
             "quelt-velmora-config: cannot reach " + QString(tried).replace("%1", runtime) + "\n");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

// Natively on KWin's Wayland session: KWin, which draws the window's frame,
// is told the size the window keeps (its least and largest alike), so it
// offers no maximise for it, as a script of KWin's own reads of the window
// (its minimise, which KWin offers every window there, works).
void tst_program::noMaximiseOnKWin()
{
    if (const QString missing = lacking({"kwin_wayland", "dbus-daemon"}); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // What KWin's scripts print goes to its output.
    environment.insert("QT_LOGGING_RULES", "kwin_scripting.debug=true");
    KWin kwin;
    kwin.start(environment);
    if (QTest::currentTestFailed())
        return;
    environment = kwin.clientEnvironment();
    environment.remove("QT_LOGGING_RULES");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    RealProgram program(dir->path(), environment);
    QVERIFY2(program.waitForStarted(10000), "the program did not start within 10 s");
    const QString script = dir->filePath("allowed.js");
    QVERIFY(putFile(script, "for (const window of workspace.clientList())\n"
                            "    print(\"qvc: [\" + window.caption + \"] maximizable \" + window.maximizable);\n"));
    QString said;
    const bool answered = QTest::qWaitFor([&] {
        if (program.state() == QProcess::NotRunning)
            return true;
        said += QString::fromLocal8Bit(kwin.process.readAll());
        if (said.contains("qvc: [" QVC_APP_NAME " v" QVC_VERSION "]"))
            return true;
        kwin.runScript(script);
        return false;
    }, 15000);
    QVERIFY2(answered && program.state() == QProcess::Running,
             qPrintable("KWin's script found no window of the program within 15 s; KWin said: " + said.right(2000)
                        + "\nthe program said: " + QString::fromLocal8Bit(program.readAllStandardError())));
    QCOMPARE(said.section("qvc: [" QVC_APP_NAME " v" QVC_VERSION "] ", 1).section('\n', 0, 0).trimmed(),
             QStringLiteral("maximizable false"));
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(10000), "the program still runs 10 s after SIGTERM");
    QCOMPARE(program.exitCode(), 0);
}

void tst_program::realWindowOnWeston_data()
{
    QTest::addColumn<QString>("asked"); // what the asker does (size, fullscreen, resize)
    QTest::newRow("fresh start") << "size";
    QTest::newRow("full screen asked for") << "fullscreen";
    QTest::newRow("resized through the platform") << "resize";
}

// The real program in a Wayland session without an X display, the platform
// not chosen: it runs natively on Wayland and shows its window, with its own
// title bar on weston (which leaves the frame to it). The window is then
// exactly what it is on the offscreen platform and on X11, plus that bar: the
// client area 5100 by 3555 twips (340 by 237 pixels) under the menu bar. A
// request for full screen, or a resize by the platform (as by a window
// manager or compositor that ignores the held size), leaves it so, in its
// normal state as the compositor has it, still running.
void tst_program::realWindowOnWeston()
{
    QFETCH(QString, asked);
    if (const QString missing = lacking({"weston"}); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));

    // What the window is elsewhere: offscreen, and on an X display of its own.
    QList<std::pair<QString, Asked>> elsewhere;
    {
        RealProgram offscreen(dir->path(), askerEnvironment(QProcessEnvironment::systemEnvironment(), "size"));
        elsewhere.append({"offscreen", ask(offscreen)});
        endCleanly(offscreen);
    }
    QProcess xvfb;
    const auto stopXvfb = qScopeGuard([&] {
        xvfb.terminate();
        xvfb.waitForFinished(10000);
    });
    if (!QStandardPaths::findExecutable("Xvfb").isEmpty()) {
        // Reached by its abstract socket alone: no /tmp/.X11-unix is left behind.
        xvfb.start(QStandardPaths::findExecutable("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-nolisten", "unix"});
        QString display;
        QVERIFY2(QTest::qWaitFor([&] { return (display += QString::fromLatin1(xvfb.readAllStandardOutput())).endsWith('\n'); },
                                 10000),
                 "Xvfb named no display within 10 s");
        QProcessEnvironment onX11 = QProcessEnvironment::systemEnvironment();
        onX11.remove("WAYLAND_DISPLAY");
        onX11.insert("QT_QPA_PLATFORM", "xcb");
        onX11.insert("DISPLAY", ':' + display.trimmed());
        RealProgram x11(dir->path(), askerEnvironment(onX11, "size"));
        elsewhere.append({"xcb", ask(x11)});
        endCleanly(x11);
    }
    for (const auto &[platform, there] : elsewhere) {
        QVERIFY2(there.error.isEmpty(), qPrintable(platform + ": " + there.error));
        QCOMPARE(there["platform"], platform);
        QCOMPARE(there["client"], QStringLiteral("340x237"));
        QCOMPARE(there["bar"], QStringLiteral("0"));
        QCOMPARE(there["window"], elsewhere.constFirst().second["window"]);
    }

    Compositor weston;
    QProcessEnvironment clients;
    startWeston(weston, clients);
    if (QTest::currentTestFailed())
        return;
    RealProgram program(dir->path(), askerEnvironment(clients, asked));
    const Asked natively = ask(program);
    QVERIFY2(natively.error.isEmpty(), qPrintable(natively.error));
    QCOMPARE(natively["platform"], QStringLiteral("wayland"));
    const int bar = natively["bar"].toInt();
    QVERIFY2(bar > 10, qPrintable("no title bar of its own on weston: " + natively.said));
    const QStringList offscreen = elsewhere.constFirst().second["window"].split('x');
    QCOMPARE(natively["window"], QStringLiteral("%1x%2").arg(offscreen.value(0)).arg(offscreen.value(1).toInt() + bar));
    QCOMPARE(natively["client"], QStringLiteral("340x237"));
    // The bar spans the window's top, its title in bold at the desktop's size.
    QCOMPARE(natively["bar place"], QStringLiteral("%1x%2 at 0,0").arg(offscreen.value(0)).arg(bar));
    QCOMPARE(natively["title font"], natively["desktop font"] + ", bold");
    QCOMPARE(natively["bar asks for"].section('x', 1), QString::number(bar));
    if (asked == "fullscreen")
        QCOMPARE(natively["state"], QStringLiteral("normal"));
    if (asked == "resize")
        QCOMPARE(natively["platform window"], natively["window"]);
    endCleanly(program);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
}

// Natively on weston, a failed save's message box with a long path in it,
// maximised: it stays at its size, its whole text shows and its OK button
// is there to press, which closes it.
void tst_program::longFailureMaximisedOnWeston()
{
    if (const QString missing = lacking({"weston"}); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    Compositor weston;
    QProcessEnvironment clients;
    startWeston(weston, clients);
    if (QTest::currentTestFailed())
        return;
    QString longName;
    while (longName.size() < 200)
        longName += QStringLiteral("a-folder-of-rom-sets-with-a-long-name");
    const QString missing = dir->filePath(longName + "/velmora.ini");
    QProcessEnvironment environment = askerEnvironment(clients, "longbox");
    environment.insert("QVC_ASK_PATH", missing);
    RealProgram program(dir->path(), environment);
    const Asked asked = ask(program);
    QVERIFY2(asked.error.isEmpty(), qPrintable(asked.error));
    QCOMPARE(asked["text"], "Settings could not be saved to " + missing + ": file not found. whole");
    QCOMPARE(asked["ok"], QStringLiteral("reachable"));
    QVERIFY2(!asked["box before"].isEmpty() && asked["box after"] == asked["box before"], qPrintable(asked.said));
    QCOMPARE(asked["after OK"], QStringLiteral("closed"));
    endCleanly(program);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
}

// Natively on weston, the close button of the window's own title bar ends the
// program as Exit does.
void tst_program::ownCloseButtonOnWeston()
{
    if (const QString missing = lacking({"weston"}); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    Compositor weston;
    QProcessEnvironment clients;
    startWeston(weston, clients);
    if (QTest::currentTestFailed())
        return;
    RealProgram program(dir->path(), askerEnvironment(clients, "close"));
    QString said;
    QVERIFY2(QTest::qWaitFor([&] {
                 return (said += QString::fromLocal8Bit(program.readAllStandardError())).contains("asker: pressing close")
                     || said.contains("asker: gave up") || program.state() == QProcess::NotRunning;
             }, 20000),
             qPrintable("the close button was not pressed within 20 s; the asker said: " + said));
    QVERIFY2(said.contains("asker: pressing close"), qPrintable(said));
    // (It may have ended while the asker's words were read: waitForFinished
    // then says false.)
    QVERIFY2(program.state() == QProcess::NotRunning || program.waitForFinished(5000),
             "the program still runs 5 s after its close button was pressed");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
}

void tst_program::qtTextsInTheUsersLanguage_data()
{
    QTest::addColumn<QStringList>("variables"); // NAME=value; LC_ALL, LC_MESSAGES, LANG and LANGUAGE are unset
    QTest::addColumn<QString>("cancel");        // the Open dialog's Cancel
    QTest::addColumn<QString>("ok");            // a message box's OK
    QTest::addColumn<QString>("direction");     // Qt's dialogs' direction (the window's is always ltr)
    QTest::newRow("English") << QStringList{"LC_ALL=C.UTF-8"} << "Cancel" << "OK" << "ltr";
    QTest::newRow("LC_ALL German") << QStringList{"LC_ALL=de_DE.UTF-8"} << "Abbrechen" << "OK" << "ltr";
    QTest::newRow("LANGUAGE German") << QStringList{"LANGUAGE=de"} << "Abbrechen" << "OK" << "ltr";
    QTest::newRow("LANG French") << QStringList{"LANG=fr_FR.UTF-8"} << "Annuler" << "OK" << "ltr";
    QTest::newRow("LC_MESSAGES Hebrew") << QStringList{"LC_MESSAGES=he_IL.UTF-8"} << "\u05D1\u05D9\u05D8\u05D5\u05DC"
                                        << "\u05D0\u05D9\u05E9\u05D5\u05E8" << "rtl";
}

// The real program as a desktop session in another language starts it: Qt's
// own texts in its dialogs are in that language (Debian's Qt translations),
// in its direction, and the window stays left to right.
void tst_program::qtTextsInTheUsersLanguage()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, cancel);
    QFETCH(QString, ok);
    QFETCH(QString, direction);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        environment.remove(name);
    for (const QString &variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    RealProgram program(dir->path(), askerEnvironment(environment, "language"));
    const Asked asked = ask(program);
    QVERIFY2(asked.error.isEmpty(), qPrintable(asked.error));
    QCOMPARE(asked["window"], QStringLiteral("ltr"));
    QCOMPARE(asked["dialog cancel"], cancel);
    QCOMPARE(asked["dialog"], direction);
    QCOMPARE(asked["box ok"], ok);
    QCOMPARE(asked["box"], direction);
    endCleanly(program);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
}

// Under an X11 window manager (on a virtual display), as under any that
// reads the window's size hints: what it allows of the window (its
// _NET_WM_ALLOWED_ACTIONS, among those a title bar's buttons and edges
// offer: no maximise, no resize), and a request to maximise the window,
// which leaves it at its size throughout, and the program running. A
// request to keep it above others, which every one of them allows, comes
// after it: once that shows, the window manager has answered the first.
// openbox lets the window be minimised (it draws maximise beside minimise
// all the same, which does nothing); mutter (GNOME's, on X11) and xfwm4
// draw neither button. Where one allows full screen (openbox, and xfwm4,
// whose window menu offers it), the window leaves it at once, at its size.
void tst_program::noMaximiseUnderAWindowManager_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("busServices"); // what it asks the session's bus for
    QTest::addColumn<QStringList>("allowed"); // of close, minimise, maximise, resize and full screen
    QTest::newRow("openbox") << "openbox" << QStringList() << QStringList()
                             << QStringList{"CLOSE", "MINIMIZE", "FULLSCREEN"};
    QTest::newRow("mutter") << "mutter" << QStringList{"--x11", "--replace", "--sm-disable"} << QStringList()
                            << QStringList{"CLOSE"};
    QTest::newRow("xfwm4") << "xfwm4" << QStringList{"--compositor=off", "--sm-client-disable"}
                           << QStringList{"org.xfce.Xfconf"} << QStringList{"CLOSE", "FULLSCREEN"};
}

void tst_program::noMaximiseUnderAWindowManager()
{
    QFETCH(QString, manager);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, busServices);
    QFETCH(QStringList, allowed);
    if (const QString missing = lacking({"Xvfb", "dbus-daemon", qPrintable(manager)}); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    XDesktop desktop;
    desktop.start(manager, arguments, busServices, QProcessEnvironment::systemEnvironment());
    if (QTest::currentTestFailed())
        return;
    QProcessEnvironment environment = desktop.clientEnvironment();
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    RealProgram program(dir->path(), environment);

    // The window by its title, once the window manager has said what it allows of it.
    xcb_window_t window = XCB_WINDOW_NONE;
    QStringList actions;
    const bool managed = QTest::qWaitFor([&] {
        window = desktop.managed(QStringLiteral(QVC_APP_NAME " v" QVC_VERSION));
        actions = desktop.atomNames(window, "_NET_WM_ALLOWED_ACTIONS");
        return actions.contains("_NET_WM_ACTION_CLOSE") || program.state() == QProcess::NotRunning;
    }, 10000);
    QVERIFY2(managed && program.state() == QProcess::Running,
             qPrintable(manager + " allowed nothing of a window of the program within 10 s; the program said: "
                        + QString::fromLocal8Bit(program.readAllStandardError())));
    QStringList offered;
    for (const char *action : {"CLOSE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE", "FULLSCREEN"}) {
        if (actions.contains(QLatin1String("_NET_WM_ACTION_") + QLatin1StringView(action)))
            offered << QLatin1StringView(action);
    }
    QCOMPARE(offered.join(QLatin1Char(' ')), allowed.join(QLatin1Char(' ')));

    // Every size and state the window has from the request on.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(desktop.connection, window, XCB_CW_EVENT_MASK, &events);
    const QSize before = desktop.size(window);
    QVERIFY(!before.isEmpty());
    desktop.changeState(window, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    desktop.changeState(window, true, "_NET_WM_STATE_ABOVE");
    QStringList sizes;
    QStringList states;
    const xcb_atom_t stateAtom = desktop.atom("_NET_WM_STATE");
    const auto takeEvents = [&] {
        while (xcb_generic_event_t *event = xcb_poll_for_event(desktop.connection)) {
            const auto *configured = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            const auto *changed = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY && configured->window == window)
                sizes << QStringLiteral("%1x%2").arg(configured->width).arg(configured->height);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && changed->window == window && changed->atom == stateAtom)
                states << desktop.atomNames(window, "_NET_WM_STATE").join(' ');
            free(event);
        }
    };
    const bool answered = QTest::qWaitFor([&] {
        takeEvents();
        return (!states.isEmpty() && states.constLast().contains("_NET_WM_STATE_ABOVE"))
            || program.state() == QProcess::NotRunning;
    }, 10000);
    QVERIFY2(answered, qPrintable(manager + " did not keep the window above others within 10 s; its states: " + states.join(" | ")));
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    QVERIFY2(!states.join(' ').contains("MAXIMIZED"), qPrintable(manager + " maximised the window: " + states.join(" | ")));
    const QString held = QStringLiteral("%1x%2").arg(before.width()).arg(before.height());
    QVERIFY2(sizes.count(held) == sizes.size(), qPrintable("the window held at " + held + " was " + sizes.join(", ")));
    QCOMPARE(desktop.size(window), before);

    // Full screen, and no longer above others after it: once that shows,
    // the window manager has answered, and the window is back at its size
    // soon after, not full screen (openbox, which allows it, leaves the
    // window as it is).
    if (allowed.contains("FULLSCREEN")) {
        sizes.clear();
        desktop.changeState(window, true, "_NET_WM_STATE_FULLSCREEN");
        desktop.changeState(window, false, "_NET_WM_STATE_ABOVE");
        QVERIFY2(QTest::qWaitFor([&] {
                     takeEvents();
                     return !states.constLast().contains("_NET_WM_STATE_ABOVE") || program.state() == QProcess::NotRunning;
                 }, 10000),
                 qPrintable(manager + " kept the window above others 10 s after it was asked not to; its states: "
                            + states.join(" | ")));
        const bool back = QTest::qWaitFor([&] {
            takeEvents();
            return (desktop.size(window) == before
                    && !desktop.atomNames(window, "_NET_WM_STATE").contains("_NET_WM_STATE_FULLSCREEN"))
                || program.state() == QProcess::NotRunning;
        }, 10000);
        QVERIFY2(back && program.state() == QProcess::Running,
                 qPrintable("the window held at " + held + " was not back from full screen within 10 s; its sizes: "
                            + sizes.join(", ") + "; its states: " + states.join(" | ")));
    }

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(10000), "the program still runs 10 s after SIGTERM");
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(tst_program)
#include "tst_program.moc"
