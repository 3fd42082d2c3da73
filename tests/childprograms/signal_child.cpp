// The program as main() runs it, with the file dialog and message box faked,
// opening and saving a settings file while an end signal arrives. Prints the
// messages it showed and "ended" once its event loop has quit, or, when the
// loop still runs 5 s after the save, what it showed and "the end signal did
// not end the event loop".
// Usage: signal_child PATH TERM|HUP|INT [WHEN] (on the offscreen platform)
//   WHEN  midway (the default): it sends itself the signal in the middle of
//         the save;
//         lock: another program holds the file's lock; it says "waiting for
//         the lock" once the save waits for it, and the test sends the signal;
//         save: it opens and saves (a test may hang a call of the save), and
//         the test sends the signal;
//         open: it only opens the file (a test may hang its read), and the
//         test sends the signal.

#include "Program.h"
#include "SafeFile.h"
#include "WindowFakes.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    const QByteArray when = argc == 4 ? QByteArray(argv[3]) : QByteArray("midway");
    if (when != "midway" && when != "lock" && when != "save" && when != "open")
        return 2;
    static int endSignal = 0;
    for (const auto &[name, number] : {std::pair{"TERM", SIGTERM}, std::pair{"HUP", SIGHUP}, std::pair{"INT", SIGINT}}) {
        if (std::strcmp(argv[2], name) == 0)
            endSignal = number;
    }
    if (endSignal == 0)
        return 2;
    Program::blockEndSignals();
    QApplication app(argc, argv);
    Program::prepare();
    FakedWindow faked;

    if (when == "midway") {
        saveMidwayHook = [] {
            ::kill(::getpid(), endSignal);
            ::usleep(50 * 1000); // time enough for a signal that would kill to do so
        };
    }
    faked.dialog->answers << QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, &faked.window, [&] {
        faked.window.mnuOpen_Click();
        if (when == "open")
            return;
        // The first event the save lets through, while it waits for the lock.
        if (when == "lock") {
            QTimer::singleShot(0, &faked.window, [] {
                std::printf("waiting for the lock\n");
                std::fflush(stdout);
            });
        }
        faked.window.mnuSave_Click();
        QTimer::singleShot(5000, &faked.window, [&] {
            for (const QString &message : faked.messages->seen)
                std::printf("%s\n", qPrintable(message));
            std::printf("the end signal did not end the event loop\n");
            std::fflush(stdout);
            std::_Exit(3);
        });
    });
    const int status = Program::run(faked.window);
    for (const QString &message : faked.messages->seen)
        std::printf("%s\n", qPrintable(message));
    std::printf("ended\n");
    return status;
}
