// SIGTERM, SIGHUP and SIGINT delivered through the event loop, and the last
// resort for when the loop is stuck in a file call.
#include "ExitSignals.h"

#include "SafeFile.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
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

// Whether fd is readable within ms (-1: without end); false on an error.
bool readable(int fd, int ms)
{
    pollfd one = {fd, POLLIN, 0};
    int got = 0;
    while ((got = ::poll(&one, 1, ms)) < 0 && errno == EINTR) {
    }
    return got > 0;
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
    stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0 || stopFd < 0)
        qFatal("signalfd: cannot watch for the end signals");
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::readSignal);
    lastResort = std::thread([this] { watch(); });
}

ExitSignals::~ExitSignals()
{
    if (lastResort.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopFd, &one, sizeof one);
        lastResort.join();
    }
    delete notifier;
    ::close(fd);
    ::close(stopFd);
}

void ExitSignals::readSignal()
{
    signalfd_siginfo info {};
    // The descriptor is non-blocking, so the loop ends once nothing is pending.
    while (::read(fd, &info, sizeof info) == ssize_t(sizeof info))
        emit received(int(info.ssi_signo));
}

// On the last resort's thread, which has the signals blocked as every
// thread has.
void ExitSignals::watch()
{
    for (;;) {
        pollfd both[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(both, 2, -1) < 0 && errno != EINTR)
            return;
        if (both[1].revents != 0)
            return;
        if (both[0].revents == 0)
            continue;
        // A signal came: the event loop has a moment to take it.
        if (readable(stopFd, lastResortAfterMs))
            return;
        if (!readable(fd, 0) || saveIsWriting())
            continue; // taken, or a save to let finish (looked at again a moment later)
        signalfd_siginfo info {};
        if (::read(fd, &info, sizeof info) != ssize_t(sizeof info))
            continue; // the event loop took it after all
        // Ended by the signal, as if it had never been blocked.
        const int signal = int(info.ssi_signo);
        std::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(signal);
    }
}
