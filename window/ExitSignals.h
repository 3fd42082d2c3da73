#pragma once

#include <QObject>

#include <thread>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a desktop logging out, kill, Ctrl+C) end the
// program the way Exit does, but through the event loop: the signals are
// blocked and read from a signalfd, so a save that is running finishes or
// puts the old file back first, and never leaves a temporary file behind.
//
// A file call can hang for good (a network or FUSE file system that stops
// answering a read): the event loop then never takes the signal. No thread
// can end that call, and a load loses nothing when the process ends, so a
// thread of its own ends the process by the signal itself when the signal
// is still untaken lastResortAfterMs after it came and no save is changing
// the disk (saveIsWriting). A save that hangs is left to finish: ending it
// could leave a temporary file or a file half rewritten.
class ExitSignals : public QObject
{
    Q_OBJECT
public:
    // Long enough for any event the window handles, short beside what
    // someone ending the program waits for.
    static constexpr int lastResortAfterMs = 2000;

    // Blocks the signals in this thread and in every thread started after
    // it: call it first thing in main(), before Qt starts any thread.
    static void block();

    // Made just before the event loop runs: a signal that came before waits
    // for the loop, which takes it at once.
    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;

signals:
    void received(int signal);

private:
    void readSignal();
    void watch();

    int fd = -1;
    int stopFd = -1; // an eventfd: the last resort's thread ends when it is set
    QSocketNotifier *notifier = nullptr;
    std::thread lastResort;
};
