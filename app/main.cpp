// Starts the program: the window, then the event loop until it ends.
#include "Platform.h"
#include "Program.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Program::blockEndSignals();
    Platform::choose();
    QApplication app(argc, argv);
    Program::prepare();
    frmMain window;
    return Program::run(window);
}
