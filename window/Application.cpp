#include "Application.h"

#include "DeferredIconStyle.h"
#include "Version.h"

#include <QApplication>

void prepareApplication()
{
    // The application name is also the class of the window's WM_CLASS on X11,
    // which the desktop entry's StartupWMClass names, so docks match the two.
    QApplication::setApplicationName(QStringLiteral(QVC_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(QVC_VERSION));
    // Names the desktop entry, so Wayland shows its name and icon for the window.
    QApplication::setDesktopFileName(QStringLiteral(QVC_DESKTOP_ID));
    // The style chosen (by the platform, -style or QT_STYLE_OVERRIDE) stays;
    // only its icons wait until they are drawn.
    QApplication::setStyle(new DeferredIconStyle(QApplication::style()));
}
