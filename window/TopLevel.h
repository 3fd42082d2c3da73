#pragma once

class QWidget;

// Fits a top-level window (the main window, a message box) to the platform:
// a title bar of its own where the toolkit would draw the frame, and its
// size held.
namespace TopLevel {

enum class HeldSize {
    Now,     // the size it asks for once the bar is on
    AsShown, // the size it fixes itself when shown, as a message box does
};

void fit(QWidget *window, HeldSize held);

// Holds a window fitted with HeldSize::Now at the size it asks for now (its
// font or the screen's scale has changed).
void refit(QWidget *window);

} // namespace TopLevel
