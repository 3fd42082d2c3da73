// A limit for a wait that a fault could make endless: a modal dialog that no
// one closes, a FIFO or a device opened by mistake, a load that never ends.
// Past the limit it says on standard error what was awaited and runs release,
// which ends the wait (it runs on the deadline's own thread: it may only do
// what is safe there, or post to the event loop with onEventLoop); the test
// then fails at once with passed() and what(), not at its suite's time limit.
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

class Deadline
{
public:
    Deadline(std::chrono::milliseconds limit, QString awaited, std::function<void()> release = {})
        : awaited(std::move(awaited)), release(std::move(release)), limitMs(limit.count()),
          watcher([this, limit] {
              std::unique_lock lock(mutex);
              if (changed.wait_for(lock, limit, [this] { return disarmed; }))
                  return;
              expired = true;
              std::fprintf(stderr, "Deadline: %s\n", qPrintable(what()));
              lock.unlock();
              if (this->release)
                  this->release();
          })
    {
    }

    ~Deadline()
    {
        {
            std::lock_guard lock(mutex);
            disarmed = true;
        }
        changed.notify_all();
        watcher.join();
    }

    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    bool passed() const
    {
        std::lock_guard lock(mutex);
        return expired;
    }

    QString what() const { return QStringLiteral("still waiting after %1 ms for %2").arg(limitMs).arg(awaited); }

    // Runs work on the event loop of the main thread, from the deadline's
    // thread: for a release that touches widgets.
    static void onEventLoop(std::function<void()> work)
    {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    }

    // A release that closes every modal dialog shown, so that its exec() returns.
    static void closeModalDialogs()
    {
        onEventLoop([] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isModal() && widget->isVisible())
                    widget->close();
            }
        });
    }

private:
    const QString awaited;
    const std::function<void()> release;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool disarmed = false;
    bool expired = false;
    const qint64 limitMs;
    std::thread watcher; // last: it starts once the rest is there
};
