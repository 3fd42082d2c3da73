#pragma once

#include <string>

// The facts of the platform the program runs on, at the bottom of the
// window's code: the rest asks here and nowhere else.
namespace Platform {

// Whether there is a display to start on: an X11 or Wayland one named by
// the session (DISPLAY, WAYLAND_DISPLAY), or a platform the user chose for
// Qt (QT_QPA_PLATFORM, -platform). Without one, Qt would abort with advice
// to reinstall. Asked before the QApplication is made.
bool displayGiven(int argc, char *argv[]);

// Where the session names displays (DISPLAY, WAYLAND_DISPLAY) and none of
// them answers (a server that is gone, a socket that is not there), what was
// tried, for the user: "the display :987", "the Wayland display wayland-9
// (/run/user/1000/wayland-9)", or both, joined by "nor"; otherwise empty.
// Qt would abort there with advice to reinstall. A platform the user chose
// for Qt (QT_QPA_PLATFORM, -platform) is Qt's to try. Asked before the
// QApplication is made.
std::string unreachableDisplay(int argc, char *argv[]);

// On a Wayland desktop that also runs XWayland (GNOME's, KDE's), runs as an
// X11 client unless the user chose a platform (QT_QPA_PLATFORM): there the
// desktop draws the window's frame, with a close button only and the whole
// title, as it does on X11. Called before the QApplication is made.
void choose();

// Whether Qt runs natively on Wayland (the "wayland" platform or one of its
// kind, such as "wayland-egl"), where a compositor may maximise any window.
bool onWayland();

// Whether the toolkit would draw the window's frame itself: natively on
// Wayland where the compositor leaves the frame to its clients (weston,
// GNOME's; KWin draws it, through the xdg-decoration protocol), unless the
// user turned Qt's frame off (QT_WAYLAND_DISABLE_WINDOWDECORATION). Qt's
// frame has minimise and maximise on a window of fixed size and cuts the
// title short: there the window draws a title bar of its own. Asked once,
// after the QApplication is made; the answer holds for the session.
bool toolkitDrawsFrame();

// Whether the compositor may maximise a window whatever size it holds, so
// that the window must be let grow: natively on Wayland where the toolkit
// draws the frame (weston, GNOME's). KWin, which draws the frame, keeps a
// window held at one size (its least and largest) at it, and offers no
// maximise for it. Asked after the QApplication is made.
bool growsWhenMaximised();

} // namespace Platform
