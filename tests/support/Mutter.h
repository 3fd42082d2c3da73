// mutter, GNOME's compositor, as a Wayland compositor of the test's own:
// headless, on a virtual monitor, without XWayland. Like weston, it leaves
// its clients' frames to them.
#pragma once

#include "Compositor.h"
#include "Session.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// In a session of its own (mutter keeps its caches in the home and asks the
// session's bus), with GNOME's settings from their schemas' defaults, kept
// in memory; ended when it goes. Its clients take clientEnvironment().
class Mutter
{
public:
    void start(QProcessEnvironment environment)
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        session.start(environment);
        if (QTest::currentTestFailed())
            return;
        environment.insert("GSETTINGS_BACKEND", "memory");
        startServer(process, "mutter", QStandardPaths::findExecutable("mutter"),
                    {"--headless", "--wayland", "--no-x11", "--virtual-monitor", "1024x768", "--wayland-display", "qvc-mutter"},
                    environment, QDir(session.runtime()).filePath("qvc-mutter"), 20);
        clients = environment;
        clients.insert("WAYLAND_DISPLAY", "qvc-mutter");
    }

    ~Mutter() { endServer(process); }

    QProcessEnvironment clientEnvironment() const { return clients; }

    QProcess process;

private:
    Session session;
    QProcessEnvironment clients;
};
