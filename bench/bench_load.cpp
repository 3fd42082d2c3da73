// Loads a settings file of a million lines through the reader, with the
// window's event hook, and compares the time with a plain std::getline loop
// over the same file. Prints both times and the ratio.

#include "EventPump.h"
#include "ModelHolders.h"
#include "SettingsReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Repeats one block of 25 lines, so that 1,000,000 / 25 = 40,000 copies give exactly a million
// lines. A block whose line count does not divide a million would give slightly fewer, since the
// division drops the rest.
QByteArray millionLines()
{
    // A real file's lines, over and over: settings, comments and empty lines.
    const QByteArray block =
        "//Velmora INI Created using Quelt Velmora Config v0.113\r\n"
        "\r\n"
        "//Video Options\r\n"
        "nUseSysMemory -1\r\n"
        "nVidWidth 800\r\n"
        "nVidHeight 600\r\n"
        "nVidDepth 16\r\n"
        "nVidRefresh 0\r\n"
        "bDtoStretch 1\r\n"
        "bDtoTripleBuffer 0\r\n"
        "bVidScanlines 0\r\n"
        "bVidScanHalf 0\r\n"
        "bVidScanDelay 0\r\n"
        "\r\n"
        "//Sound Options\r\n"
        "nDSoundSamRate 44100\r\n"
        "nDSoundSegCount 5\r\n"
        "bAppBassFilter 0\r\n"
        "\r\n"
        "//Other Options\r\n"
        "szAppRomPath /home/me/roms/\r\n"
        "bDrvSaveAll 0\r\n"
        "bReadInputEveryFrame 0\r\n"
        "szSomeOtherProgramsKey with, a comma\r\n"
        "nEmulatorKeyWeDoNotKnow 42\r\n";
    QByteArray text;
    const int lines = 1'000'000;
    const int blockLines = int(block.count('\n'));
    // Room for one block more than the loop appends, so the text does not reallocate as it grows.
    text.reserve((lines / blockLines + 1) * block.size());
    for (int i = 0; i < lines / blockLines; ++i)
        text += block;
    return text;
}

// Times each run on its own and keeps the shortest in milliseconds, so a run slowed by other work,
// or by a file not yet cached, does not count. With no runs it returns the starting 1e300.
template <typename F>
double bestMs(int runs, F &&run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("million.ini");
    {
        // The inner scope closes the file, which flushes its buffer, before either loop opens the
        // path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(millionLines()) < 0)
            return 1;
    }

    // Both loops add to this and the exit status depends on it, so their work cannot be optimised
    // away.
    long long sink = 0;
    const double getlineMs = bestMs(5, [&] {
        std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            sink += static_cast<long long>(line.size());
    });
    const double readerMs = bestMs(5, [&] {
        // Fresh holders for each run; making them is part of the measured time.
        ModelHolders holders;
        EventPump pump;
        readSettings(path, holders, [&] { pump(); return true; });
        sink += holders.flag("chkStretch").state();
    });

    std::printf("load of 1,000,000 lines\n");
    std::printf("  std::getline loop: %8.1f ms\n", getlineMs);
    std::printf("  settings reader:   %8.1f ms\n", readerMs);
    std::printf("  ratio:             %8.2f (goal: <= 3)\n", readerMs / getlineMs);
    // A missed goal shows only in the printed ratio and does not change the exit status.
    return sink == 0 ? 1 : 0;
}
