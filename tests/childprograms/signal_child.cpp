// The program as main() runs it, with the file dialog and message box faked,
// opening and saving a settings file while SIGTERM arrives in the middle of
// the save. Prints the messages it showed and "ended" once its event loop
// has quit.
// Usage: signal_child PATH (on the offscreen platform)

#include "Program.h"
#include "SafeFile.h"
#include "WindowFakes.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    Program::blockEndSignals();
    QApplication app(argc, argv);
    Program::prepare();
    FakedWindow faked;

    saveMidwayHook = [] {
        ::kill(::getpid(), SIGTERM);
        ::usleep(50 * 1000); // time enough for a signal that would kill to do so
    };
    faked.dialog->answers << QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, &faked.window, [&] {
        faked.window.mnuOpen_Click();
        faked.window.mnuSave_Click();
    });
    const int status = Program::run(faked.window);
    for (const QString &message : faked.messages->seen)
        std::printf("%s\n", qPrintable(message));
    std::printf("ended\n");
    return status;
}
