#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

// The reader's after-item hook for a window: lets the event loop repaint and
// take input during a long load, but only every few milliseconds, so that a
// file of a million lines does not pay for a million processEvents() calls.
// The first look processes events at once: what was pending when the load
// began (a repaint after the file dialog closed) need not wait.
class EventPump
{
public:
    static constexpr qint64 intervalMs = 10;

    // Whether events were processed this time.
    bool operator()()
    {
        // Even reading the clock costs more than an item; look every few items.
        if (++items % 32 != 0 || (timer.isValid() && timer.elapsed() < intervalMs))
            return false;
        QCoreApplication::processEvents();
        timer.restart();
        return true;
    }

private:
    QElapsedTimer timer;
    unsigned items = 0;
};
