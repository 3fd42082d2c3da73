// The test's own Wayland compositor (weston), what it shows, and what a
// test of it lacks.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <initializer_list>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// What a Wayland test lacks of the tools and Qt's Wayland platform (which
// scripts/test.sh installs), or an empty text when all are there.
inline QString lacking(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools) {
        if (QStandardPaths::findExecutable(QLatin1StringView(tool)).isEmpty())
            return QLatin1StringView(tool);
    }
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so")))
        return QStringLiteral("qt6-wayland");
    return QString();
}

// A server started for a test ends with the test, also where the test
// itself dies (a sanitizer's report ends it at once): it is told then.
inline void endsWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Starts a compositor (name says which in a failure) with its output and
// errors merged, and waits at most socketWait seconds for its socket.
inline void startServer(QProcess &process, const QString &name, const QString &binary, const QStringList &arguments,
                        const QProcessEnvironment &environment, const QString &socket, int socketWait)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    endsWithTest(process);
    process.start(binary, arguments);
    QVERIFY2(process.waitForStarted(10000), qPrintable(name + " did not start within 10 s"));
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(socket) || process.state() == QProcess::NotRunning; },
                             socketWait * 1000),
             qPrintable(QStringLiteral("%1 opened no socket within %2 s").arg(name).arg(socketWait)));
    // Its output is read only if it ended: a test reads the rest (the X
    // display weston names) later.
    if (process.state() != QProcess::Running)
        QFAIL(qPrintable(name + " ended at start: " + QString::fromLocal8Bit(process.readAll())));
}

// Ends a process started for a test: asked first, then killed.
inline void endServer(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// A weston of the test's own, in a runtime folder of its own, ended when it
// goes. Its clients take clientEnvironment().
class Compositor
{
public:
    // Starts weston with these arguments and waits for its socket.
    void start(const QStringList &arguments, QProcessEnvironment environment)
    {
        // XWayland's socket goes into /tmp/.X11-unix, which weston does not
        // make: where no X server made it first, it is made here, as a
        // desktop's session makes it, and goes again with the compositor.
        if (arguments.contains("--xwayland") && ::mkdir(xSockets, 01777) == 0) {
            madeXSockets = true;
            QVERIFY(::chmod(xSockets, 01777) == 0);
        }
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        startServer(process, "weston", QStandardPaths::findExecutable("weston"),
                    QStringList{"--socket=qvc-test", "--idle-time=0", "--use-pixman"} + arguments, environment,
                    runtime.filePath("qvc-test"), 10);
        clients = environment;
        clients.insert("WAYLAND_DISPLAY", "qvc-test");
    }

    QProcessEnvironment clientEnvironment() const { return clients; }

    ~Compositor()
    {
        endServer(process);
        if (madeXSockets)
            ::rmdir(xSockets); // not if another X server has a socket there meanwhile
    }

    QProcess process;

private:
    static constexpr const char *xSockets = "/tmp/.X11-unix";
    QTemporaryDir runtime;
    QProcessEnvironment clients;
    bool madeXSockets = false;
};

// What the compositor shows, as weston's screenshooter takes it (weston
// started with --debug); a null image if it took none.
inline QImage screenshot(const Compositor &compositor, const QString &folder)
{
    QProcess shooter;
    shooter.setProcessEnvironment(compositor.clientEnvironment());
    shooter.setWorkingDirectory(folder);
    shooter.start(QStandardPaths::findExecutable("weston-screenshooter"), {});
    if (!shooter.waitForFinished(5000)) {
        qWarning("weston-screenshooter took no screenshot within 5 s");
        shooter.kill();
        shooter.waitForFinished(5000);
    }
    QImage shot;
    for (const QString &name : QDir(folder).entryList({"wayland-screenshot*.png"})) {
        shot.load(QDir(folder).filePath(name));
        QFile::remove(QDir(folder).filePath(name));
    }
    return shot;
}

// The window's own title bar in a screenshot: the first row, below weston's
// panel, with a light run of one colour about as wide as the window.
inline QRect titleBarIn(const QImage &shot, int width)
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
