// SIGTERM, SIGHUP and SIGINT delivered through the event loop.
#include "ExitSignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Blocks the three signals so that they stay pending, then reads them from a signalfd whenever the
// event loop finds it readable, emitting received once for each record. A signal left out of this
// shared set would take its default action instead.
sigset_t exitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void ExitSignals::block()
{
    const sigset_t set = exitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ExitSignals::ExitSignals(QObject *parent)
    : QObject(parent)
{
    const sigset_t set = exitSignals();
    fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        qFatal("signalfd: cannot watch for the end signals");
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::readSignal);
}

ExitSignals::~ExitSignals()
{
    // The notifier must go before the descriptor it watches is closed.
    delete notifier;
    ::close(fd);
}

void ExitSignals::readSignal()
{
    signalfd_siginfo info {};
    // The descriptor is non-blocking, so the loop ends once nothing is pending.
    while (::read(fd, &info, sizeof info) == ssize_t(sizeof info))
        emit received(int(info.ssi_signo));
}
