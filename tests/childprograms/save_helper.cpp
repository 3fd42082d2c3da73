// Saves settings the way the window does and prints how it went ("saved", or
// the reason): for the safe save's cases that need a process of their own,
// another user, a file size limit, a mount namespace or failing system calls.
// Usage: save_helper PATH [OPTION...]
//   other   the settings saved also have a ROM path that makes the file longer
//   long    ... a ROM path of 5000 bytes, longer than a page of memory
//   load    loads instead, and prints how it went ("loaded", or the reason)
//           and on a second line the holders the file changed
//   fds=N   only N more files may be open than are open at the start
// The settings saved are Stretch ticked.

#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "TestFiles.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    bool load = false;
    int moreFiles = -1;
    struct rlimit allFiles {};
    ModelHolders holders;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "other") == 0) {
            holders.text("txtRP").setBytes("/home/someone/a folder of rom sets that makes the file longer/");
        } else if (std::strcmp(argv[i], "long") == 0) {
            holders.text("txtRP").setBytes("/" + QByteArray(5000, 'r') + "/");
        } else if (std::strcmp(argv[i], "load") == 0) {
            load = true;
        } else if (std::strncmp(argv[i], "fds=", 4) == 0) {
            moreFiles = std::atoi(argv[i] + 4);
        } else {
            return 2;
        }
    }
    if (!load)
        holders.flag("chkStretch").setState(1);
    if (moreFiles >= 0) {
        // The sanitizers' checks need descriptors of their own the first
        // time they meet a type (a pipe to probe memory): they meet every
        // holder first, in a save and a load of a file of their own.
        {
            ModelHolders warm;
            SettingsParser parser(warm);
            const char text[] = "nVidWidth 800\r\nbDtoStretch 1\r\nszAppRomPath /roms/\r\n";
            parser.feed(text, sizeof text - 1);
            parser.finish();
            (void)renderSettings(warm);
        }
        const int lowest = ::dup(0);
        ::close(lowest);
        ::getrlimit(RLIMIT_NOFILE, &allFiles);
        const struct rlimit files = {rlim_t(lowest + moreFiles), allFiles.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            return 2;
    }
    // The limit ends with the call: printing and the sanitizers' end need files.
    const auto unlimited = [&] {
        if (moreFiles >= 0)
            ::setrlimit(RLIMIT_NOFILE, &allFiles);
    };
    if (load) {
        const FileOutcome outcome = readSettings(QString::fromLocal8Bit(argv[1]), holders);
        unlimited();
        std::printf("%s\n%s\n", outcome.ok ? "loaded" : outcome.reason.toLocal8Bit().constData(),
                    changedHolders(holders).toLocal8Bit().constData());
        return 0;
    }
    // A file size limit makes write() fail instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const FileOutcome outcome = writeSettings(QString::fromLocal8Bit(argv[1]), holders);
    unlimited();
    std::printf("%s\n", outcome.ok ? "saved" : outcome.reason.toLocal8Bit().constData());
    return 0;
}
