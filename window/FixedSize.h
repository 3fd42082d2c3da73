#pragma once

#include <QSize>

class QWidget;

// Holds a window at the size it has, on every platform. On X11 the window
// manager is told so (a minimum and maximum size alike), and a window that
// is maximised all the same goes back to its size at once. So is KWin on
// Wayland, which then offers no maximise. A Wayland compositor that leaves
// the frame to its clients (weston, GNOME's) may maximise any window, and a
// client must then take the size it is given (a window held to its size
// there is ended for a protocol error): there the window may grow, and goes
// back to its size at once.
namespace FixedSize {

// Holds the window at this size; called again (a new font, a new scale),
// the same window is held at the new size.
void hold(QWidget *window, QSize size);

// The same for a window that fixes its size itself when it is shown (a
// message box does): the size it has then is the one held.
void holdAsShown(QWidget *window);

} // namespace FixedSize
