// Starts the program: the window, then the event loop until it ends.
#include "Platform.h"
#include "Program.h"
#include "frmMain.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    Program::blockEndSignals();
    // Both display checks come before QApplication, whose constructor aborts the process when no
    // platform plugin can start; here the user gets a line on stderr and exit status 1.
    if (!Platform::displayGiven(argc, argv)) {
        std::fputs(QVC_EXECUTABLE ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                   "start it from a desktop session\n",
                   stderr);
        return 1;
    }
    if (const std::string tried = Platform::unreachableDisplay(argc, argv); !tried.empty()) {
        std::fprintf(stderr, QVC_EXECUTABLE ": cannot reach %s\n", tried.c_str());
        return 1;
    }
    Platform::choose();
    QApplication app(argc, argv);
    Program::prepare();
    // Declared after app because a widget needs a live QApplication; reverse destruction then ends
    // the window first.
    frmMain window;
    return Program::run(window);
}
