#include "Application.h"
#include "ExitSignals.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before anything starts a thread, so that every thread leaves the end
    // signals to the event loop.
    ExitSignals::block();
    QApplication app(argc, argv);
    prepareApplication();

    frmMain window;
    QObject::connect(&window, &frmMain::programEnding, &app, &QCoreApplication::quit);
    ExitSignals endSignals;
    QObject::connect(&endSignals, &ExitSignals::received, &window, &frmMain::mnuExit_Click);
    window.show();
    return app.exec();
}
