// Saves settings the way the window does and prints how it went ("saved", or
// the reason): for the writer's cases that need a process of their own,
// another user, a file size limit, a mount namespace or failing system calls.
// Usage: save_helper PATH [other]
// The settings saved are Stretch ticked; with "other", also a ROM path that
// makes the file longer.

#include "ModelHolders.h"
#include "SettingsWriter.h"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "other") == 0))
        return 2;
    // A file size limit makes write() fail instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ModelHolders holders;
    holders.flag("chkStretch").setState(1);
    if (argc == 3)
        holders.text("txtRP").setBytes("/home/someone/a folder of rom sets that makes the file longer/");
    const FileOutcome outcome = writeSettings(QString::fromLocal8Bit(argv[1]), holders);
    std::printf("%s\n", outcome.ok ? "saved" : outcome.reason.toLocal8Bit().constData());
    return 0;
}
