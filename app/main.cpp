#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelt Velmora Config"));
    QApplication::setApplicationVersion(QStringLiteral("0.113.1"));
    // Names the desktop entry, so Wayland shows its name and icon for the window.
    QApplication::setDesktopFileName(QStringLiteral("org.example.QueltVelmoraConfig"));

    frmMain window;
    QObject::connect(&window, &frmMain::programEnding, &app, &QCoreApplication::quit);
    window.show();
    return app.exec();
}
