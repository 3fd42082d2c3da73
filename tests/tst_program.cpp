// The real program as users run it: its end signals (also in the middle of
// a save), and on a Wayland compositor, natively and through XWayland, its
// held size, its own title bar and that bar under the pointer.
#include "Compositor.h"
#include "KWin.h"
#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "TestFiles.h"
#include "Version.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

namespace {

const QByteArray fixture = "nVidWidth 640\r\nbDtoStretch 1\r\nnDSoundSegCount 3\r\nszAppRomPath /roms/\r\n";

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

} // namespace

class tst_program : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void endSignalDuringASave_data();
    void endSignalDuringASave();
    void withoutADisplay_data();
    void withoutADisplay();
    void realProgramEndsOnASignal_data();
    void realProgramEndsOnASignal();
    void maximiseOnWayland_data();
    void maximiseOnWayland();
    void titleBarUnderThePointer();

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

// On a Wayland compositor (weston or KWin, headless), natively and through
// XWayland as a desktop runs the program: a request to maximise the window,
// or a message box, leaves it as it was, and the program running. Natively
// on weston, which leaves frames to its clients, both show a frame of their
// own, with the whole title and a close button only; KWin draws their frames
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
}

void tst_program::maximiseOnWayland()
{
    QFETCH(QString, compositor);
    QFETCH(bool, xwayland);
    QFETCH(QString, chosen);
    QFETCH(QString, platform);
    QFETCH(QString, frame);
    const bool onKWin = compositor == QLatin1String("kwin");
    if (const QString missing = lacking(onKWin     ? std::initializer_list<const char *>{"kwin_wayland", "dbus-daemon"}
                                        : xwayland ? std::initializer_list<const char *>{"weston", "Xwayland"}
                                                   : std::initializer_list<const char *>{"weston"});
        !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs %1, which scripts/test.sh installs").arg(missing)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    Compositor weston;
    KWin kwin;
    if (onKWin)
        kwin.start(environment);
    else
        weston.start(QStringList{"--backend=headless-backend.so", "--width=1024", "--height=768"}
                         + (xwayland ? QStringList{"--xwayland"} : QStringList()),
                     environment);
    if (QTest::currentTestFailed())
        return;
    environment = onKWin ? kwin.clientEnvironment() : weston.clientEnvironment();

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
    xvfb.start(QStandardPaths::findExecutable("Xvfb"),
               {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-nolisten", "unix"});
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

QTEST_MAIN(tst_program)
#include "tst_program.moc"
