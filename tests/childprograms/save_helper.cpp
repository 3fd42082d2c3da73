// Saves settings the way the window does and prints how it went ("saved", or
// the reason): for the safe save's cases that need a process of their own,
// another user, a file size limit, a mount namespace or failing system calls.
// Usage: save_helper PATH [OPTION...]
//   other   the settings saved also have a ROM path that makes the file longer
//   long    ... a ROM path of 5000 bytes, longer than a page of memory
//   load    loads instead, and prints how it went ("loaded", or the reason)
//           and on a second line the holders the file changed
//   fds=N   only N more files may be open than are open at the start
//   wait=LIMIT/INTERVAL  waits for another program's lock LIMIT ms in all,
//           looking every INTERVAL ms
//   tell    says "waiting" when it first waits for another program's lock
//   held    midway through the save (the new bytes written, not yet in
//           place, the locks held) says "held" and waits for a line on
//           standard input
//   locker  saves nothing: takes the file's fcntl (open file description)
//           write lock, says "fcntl held", and on a line on standard input
//           waits for its flock, says "both held"; it holds both until it
//           is ended (the save's two locks, the other way round)
// The settings saved are Stretch ticked.

#include "ModelHolders.h"
#include "SafeFile.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "TestFiles.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void say(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

void awaitLine()
{
    char line[64];
    (void)!std::fgets(line, sizeof line, stdin);
}

// Sleeps as a save without a window does; says when it first waits, if told.
class SayingPump : public SavePump
{
public:
    bool wait(int ms) override
    {
        if (tell)
            say("waiting");
        tell = false;
        ::usleep(useconds_t(ms) * 1000);
        return true;
    }

    bool tell = false;
};

// The save's locks taken the other way round: fcntl first, then flock.
int holdLocksTheOtherWay(const char *path)
{
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLKW, &lock) != 0)
        return 3;
    say("fcntl held");
    awaitLine();
    if (::flock(fd, LOCK_EX) != 0)
        return 3;
    say("both held");
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    bool load = false;
    int moreFiles = -1;
    SayingPump pump;
    SaveOptions options;
    options.pump = &pump;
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
        } else if (std::strncmp(argv[i], "wait=", 5) == 0) {
            options.lockWait.limitMs = std::atoi(argv[i] + 5);
            const char *interval = std::strchr(argv[i], '/');
            options.lockWait.intervalMs = interval ? std::atoi(interval + 1) : options.lockWait.intervalMs;
        } else if (std::strcmp(argv[i], "tell") == 0) {
            pump.tell = true;
        } else if (std::strcmp(argv[i], "held") == 0) {
            saveMidwayHook = [] {
                say("held");
                awaitLine();
            };
        } else if (std::strcmp(argv[i], "locker") == 0) {
            return holdLocksTheOtherWay(argv[1]);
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
    const FileOutcome outcome = writeSettings(QString::fromLocal8Bit(argv[1]), holders, options);
    unlimited();
    std::printf("%s\n", outcome.ok ? "saved" : outcome.reason.toLocal8Bit().constData());
    return 0;
}
