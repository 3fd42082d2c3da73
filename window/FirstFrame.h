#pragma once

#include <functional>

class QWidget;

// Runs then once the window's first frame has gone to the display: the
// first time its platform window is exposed, Qt draws and sends the frame
// while it handles that exposure, and then is queued behind it. Work the
// user does not see in the frame itself (the window manager's icon, say)
// then does not hold the frame back.
void afterFirstFrame(QWidget *window, std::function<void()> then);
