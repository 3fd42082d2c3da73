#pragma once

#include "SafeFile.h"
#include "SettingsReader.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <limits>

// The window's rhythm for a long load: events are let through about every
// 10 ms of reading, whatever the file holds, so a file of a million lines does
// not pay for a million processEvents() calls and a file without line ends
// still lets Exit in. The first look, after the first piece, is due at once:
// what was pending when the load began (a repaint after the file dialog
// closed) need not wait.
class EventPump : public LoadPump
{
public:
    static constexpr qint64 intervalMs = 10;

    using Clock = std::function<qint64()>; // milliseconds, never going back

    // events lets the events through and says whether the load goes on.
    explicit EventPump(std::function<bool()> events, Clock clock = steadyMs)
        : events(std::move(events)), clock(std::move(clock))
    {
    }

    bool due() override { return last == never || clock() - last >= intervalMs; }
    bool run() override
    {
        const bool goOn = events();
        last = clock();
        return goOn;
    }

    static qint64 steadyMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

protected:
    qint64 now() const { return clock(); }

private:
    static constexpr qint64 never = std::numeric_limits<qint64>::min();
    std::function<bool()> events;
    Clock clock;
    qint64 last = never;
};

// The window's pump: pending events are let through, the load goes on until
// the program is ending, and a load that takes more than a moment shows the
// busy cursor until it ends. The moment is counted on the pump's own clock
// from the pump's making, which is the load's start. A save's wait for
// another program's lock is spent in the event loop the same way.
class WindowPump : public EventPump, public SavePump
{
public:
    // A shorter load shows no busy cursor: it would only flicker.
    static constexpr qint64 busyCursorAfterMs = 150;

    explicit WindowPump(const bool &ending, Clock clock = steadyMs)
        : EventPump([this] { return letEventsThrough(); }, std::move(clock)), ending(ending), started(now())
    {
    }
    ~WindowPump() override
    {
        if (busy)
            QApplication::restoreOverrideCursor();
    }
    WindowPump(const WindowPump &) = delete;
    WindowPump &operator=(const WindowPump &) = delete;

    bool wait(int ms) override
    {
        // The events of those milliseconds as they come, not after them.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return letEventsThrough();
    }

private:
    bool letEventsThrough()
    {
        QCoreApplication::processEvents();
        if (!busy && !ending && now() - started > busyCursorAfterMs) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            busy = true;
        }
        return !ending;
    }

    const bool &ending;
    const qint64 started;
    bool busy = false;
};
