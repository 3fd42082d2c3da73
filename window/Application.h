#pragma once

// Readies the running QApplication for the window, as the program starts it:
// the names the desktop knows it by, and a style that makes its icons only
// when they are drawn.
void prepareApplication();
