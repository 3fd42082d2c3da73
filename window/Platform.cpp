// Which platform the program runs on, and what that platform draws.
#include "Platform.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstring>

namespace Platform {

bool displayGiven(int argc, char *argv[])
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    // Qt takes its option with one dash or two.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

void choose()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland"); // natively where the X display does not answer
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool toolkitDrawsFrame()
{
    // Qt chooses when a window is shown: its own frame where the compositor
    // offers none, whose margins the window then has. A window shown and
    // taken down before it is ever drawn tells, unseen.
    static const bool draws = [] {
        if (!onWayland())
            return false;
        QWindow probe;
        probe.resize(1, 1);
        probe.setVisible(true);
        const bool framed = !probe.frameMargins().isNull();
        probe.destroy();
        return framed;
    }();
    return draws;
}

} // namespace Platform
