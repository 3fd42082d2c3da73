// Saves settings the way the window does and prints how it went ("saved", or
// the reason): for the writer's cases that need a process of their own,
// another user, a file size limit, a mount namespace or failing system calls.
// Usage: save_helper PATH

#include "ModelHolders.h"
#include "SettingsWriter.h"

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    // A file size limit makes write() fail instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ModelHolders holders;
    holders.flag("chkStretch").setState(1);
    const FileOutcome outcome = writeSettings(QString::fromLocal8Bit(argv[1]), holders);
    std::printf("%s\n", outcome.ok ? "saved" : outcome.reason.toLocal8Bit().constData());
    return 0;
}
