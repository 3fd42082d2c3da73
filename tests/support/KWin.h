// A KWin of the test's own, as KDE's desktop runs it natively on Wayland,
// and what it shows of a window. Unlike weston, KWin draws its clients'
// frames itself when they ask (the xdg-decoration protocol).
#pragma once

#include "Compositor.h"
#include "Session.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <poll.h>
#include <unistd.h>

// kwin_wayland --virtual (headless, drawing with Breeze's frames), on a
// session bus of its own, with a home and a runtime folder of its own (KWin
// writes its settings and caches there), ended when it goes. Its clients
// take clientEnvironment().
class KWin
{
public:
    void start(QProcessEnvironment environment)
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        session.start(environment);
        if (QTest::currentTestFailed())
            return;
        // Debian gives kwin_wayland a file capability (to raise its own
        // limits), which makes starting it fail where that capability is
        // not to be had (a container); a copy has none and runs the same.
        const QString binary = session.path("kwin_wayland");
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("kwin_wayland"), binary));
        // Its screenshots are for the test, which has no desktop entry to
        // be allowed them by.
        environment.insert("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1");

        startServer(process, "kwin_wayland", binary, {"--virtual", "--socket=qvc-kwin", "--width=1024", "--height=768"},
                    environment, QDir(session.runtime()).filePath("qvc-kwin"), 20);
        clients = environment;
        clients.insert("WAYLAND_DISPLAY", "qvc-kwin");
    }

    QProcessEnvironment clientEnvironment() const { return clients; }

    // The active window as KWin shows it (its frame too) and what KWin
    // holds of it (caption, noBorder, width and height with the frame);
    // what went wrong, if anything, in error.
    struct Window
    {
        QImage image;
        QVariantMap info;
        QString error;
    };

    Window activeWindow() const
    {
        Window window;
        QDBusConnection connection = QDBusConnection::connectToBus(session.address, QStringLiteral("qvc-kwin"));
        QDBusInterface screenshots("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", connection);
        screenshots.setTimeout(5000);
        int pipe[2];
        if (::pipe(pipe) != 0)
            return {{}, {}, QStringLiteral("no pipe")};
        const QVariantMap options{{"include-decoration", true}, {"include-cursor", false}, {"native-resolution", true}};
        const QDBusMessage reply = screenshots.call("CaptureActiveWindow", options,
                                                    QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1])));
        ::close(pipe[1]);
        QByteArray pixels;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            window.error = "no screenshot: " + reply.errorMessage();
        } else {
            // KWin writes the pixels after its answer, then closes the pipe.
            QElapsedTimer waited;
            waited.start();
            char chunk[65536];
            for (;;) {
                pollfd ready{pipe[0], POLLIN, 0};
                if (::poll(&ready, 1, 100) > 0) {
                    const ssize_t got = ::read(pipe[0], chunk, sizeof chunk);
                    if (got <= 0)
                        break;
                    pixels.append(chunk, got);
                }
                if (waited.elapsed() > 5000) {
                    window.error = QStringLiteral("the screenshot's pixels did not come within 5 s");
                    break;
                }
            }
        }
        ::close(pipe[0]);
        if (!window.error.isEmpty())
            return window;
        const QVariantMap shot = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
        const QImage image(reinterpret_cast<const uchar *>(pixels.constData()), shot["width"].toInt(), shot["height"].toInt(),
                           shot["stride"].toInt(), QImage::Format(shot["format"].toInt()));
        if (pixels.size() < qsizetype(shot["stride"].toInt()) * shot["height"].toInt())
            return {{}, {}, QStringLiteral("the screenshot's pixels came short")};
        window.image = image.copy();
        QDBusInterface kwin("org.kde.KWin", "/KWin", "org.kde.KWin", connection);
        kwin.setTimeout(5000);
        const QDBusMessage info = kwin.call("getWindowInfo", shot["windowId"].toString());
        if (info.type() == QDBusMessage::ErrorMessage)
            window.error = "no window info: " + info.errorMessage();
        else
            window.info = qdbus_cast<QVariantMap>(info.arguments().constFirst());
        return window;
    }

    // Loads a script of KWin's (JavaScript) from a file and runs it once;
    // what it prints shows in KWin's output where its scripting category
    // logs (QT_LOGGING_RULES=kwin_scripting.debug=true).
    void runScript(const QString &path) const
    {
        QDBusConnection connection = QDBusConnection::connectToBus(session.address, QStringLiteral("qvc-kwin"));
        QDBusInterface scripting("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", connection);
        scripting.setTimeout(5000);
        scripting.call("unloadScript", QStringLiteral("qvc-test"));
        const QDBusMessage loaded = scripting.call("loadScript", path, QStringLiteral("qvc-test"));
        if (loaded.type() == QDBusMessage::ErrorMessage || loaded.arguments().isEmpty())
            return;
        QDBusInterface script("org.kde.KWin", QStringLiteral("/%1").arg(loaded.arguments().constFirst().toInt()),
                              "org.kde.kwin.Script", connection);
        script.setTimeout(5000);
        script.call("run");
    }

    ~KWin()
    {
        endServer(process);
        QDBusConnection::disconnectFromBus(QStringLiteral("qvc-kwin"));
    }

    QProcess process;

private:
    Session session;
    QProcessEnvironment clients;
};
