// Which platform the program runs on, and what that platform draws.
#include "Platform.h"

#include <QGuiApplication>

namespace Platform {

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
    return onWayland();
}

} // namespace Platform
