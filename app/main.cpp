#include "ExitSignals.h"
#include "Version.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before anything starts a thread, so that every thread leaves the end
    // signals to the event loop.
    ExitSignals::block();
    QApplication app(argc, argv);
    // The application name is also the class of the window's WM_CLASS on X11,
    // which the desktop entry's StartupWMClass names, so docks match the two.
    QApplication::setApplicationName(QStringLiteral(QVC_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(QVC_VERSION));
    // Names the desktop entry, so Wayland shows its name and icon for the window.
    QApplication::setDesktopFileName(QStringLiteral(QVC_DESKTOP_ID));

    frmMain window;
    QObject::connect(&window, &frmMain::programEnding, &app, &QCoreApplication::quit);
    ExitSignals endSignals;
    QObject::connect(&endSignals, &ExitSignals::received, &window, &frmMain::mnuExit_Click);
    window.show();
    return app.exec();
}
