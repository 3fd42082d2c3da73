#pragma once

class frmMain;

// The program as users run it, step by step, for main() and for the tests
// that run it the same way:
//
//     Program::blockEndSignals();   // first: before Qt starts any thread
//     Platform::choose();           // before the QApplication
//     QApplication app(argc, argv);
//     Program::prepare();           // before any window is made
//     frmMain window;
//     return Program::run(window);
namespace Program {

// Blocks SIGTERM, SIGHUP and SIGINT in this thread and every thread started
// after it, so that they reach the program only through its event loop.
void blockEndSignals();

// Readies the running QApplication: the names the desktop knows the program
// by, a style that makes its icons only when they are drawn, and Qt's own
// texts in the user's language (a translator named "qtTexts", where Debian's
// Qt translations have that language).
void prepare();

// Shows the window and runs the event loop until Exit, the close box or an
// end signal ends it (a save that is running finishes first); returns the
// event loop's exit status.
int run(frmMain &window);

} // namespace Program
