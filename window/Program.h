#pragma once

class frmMain;

// The program as users run it, step by step, for main() and for the tests
// that run it the same way:
//
//     Program::blockEndSignals();   // first: before Qt starts any thread
//     Program::choosePlatform();    // before the QApplication
//     QApplication app(argc, argv);
//     Program::prepare();           // before any window is made
//     frmMain window;
//     return Program::run(window);
namespace Program {

// Blocks SIGTERM, SIGHUP and SIGINT in this thread and every thread started
// after it, so that they reach the program only through its event loop.
void blockEndSignals();

// On a Wayland desktop that also runs XWayland (GNOME's, KDE's), runs as an
// X11 client unless the user chose a platform (QT_QPA_PLATFORM): there the
// desktop draws the window's frame, with a close button only and the whole
// title, as it does on X11 (natively, the window draws a title bar of its
// own: see TitleBar).
void choosePlatform();

// Whether Qt runs natively on Wayland (the "wayland" platform or one of its
// kind, such as "wayland-egl").
bool onWayland();

// Readies the running QApplication: the names the desktop knows the program
// by, and a style that makes its icons only when they are drawn.
void prepare();

// Shows the window and runs the event loop until Exit, the close box or an
// end signal ends it (a save that is running finishes first); returns the
// event loop's exit status.
int run(frmMain &window);

} // namespace Program
