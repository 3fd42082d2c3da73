#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a desktop logging out, kill, Ctrl+C) end the
// program the way Exit does, but through the event loop: the signals are
// blocked and read from a signalfd, so a save that is running finishes or
// puts the old file back first, and never leaves a temporary file behind.
class ExitSignals : public QObject
{
    Q_OBJECT
public:
    // Blocks the signals in this thread and in every thread started after
    // it: call it first thing in main(), before Qt starts any thread.
    static void block();

    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;

signals:
    void received(int signal);

private:
    void readSignal();

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
};
