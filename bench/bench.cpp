// Measures the editor against what a user could use instead, side by side in
// one run, and prints a table. Not a test: the figures vary with the machine.
//
//   load:       a 1,000,000-line file through the reader (with the window's
//               event pump) vs a std::getline loop and vs QSettings (INI)
//   memory:     peak resident memory loading a 200 MB file vs the 23-line file
//   start-up:   process start to the first paint of frmMain vs a bare QWidget
//   responsive: longest gap between window events while the big file loads
//
// The memory and start-up figures come from child runs of this program
// (--peak-rss FILE, --startup frmMain|bare), each a fresh process.

#include "Dialogs.h"
#include "EventPump.h"
#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The 23-line file the editor writes with every list picked.
QByteArray fullSettingsFile()
{
    ModelHolders holders;
    holders.list("cmbDDS").setText(QStringLiteral("Auto Detect"));
    holders.list("cmbFSR").setText(QStringLiteral("800x600"));
    holders.list("cmbFSCD").setText(QStringLiteral("16 bpp"));
    holders.list("cmbRR").setText(QStringLiteral("Do Not Specify"));
    holders.list("cmbSSR").setText(QStringLiteral("44100 Hz"));
    holders.list("cmbSL").setText(QStringLiteral("5"));
    holders.flag("chkStretch").setState(1);
    holders.text("txtRP").setBytes("/home/me/roms/");
    return renderSettings(holders).text;
}

const QByteArray settingsBlock = fullSettingsFile();

// A real file's lines over and over, plus lines of keys the editor does not know.
bool writeLines(const QString &path, qint64 lines)
{
    const QByteArray block = settingsBlock + "szSomeOtherProgramsKey with, a comma\r\nnEmulatorKeyWeDoNotKnow 42\r\n";
    const qint64 blockLines = block.count('\n');
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 written = 0; written < lines; written += blockLines) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long residentKb()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Row
{
    const char *what;
    double ours;
    double reference;
    const char *unit;
    const char *goal;
    bool met;
};

void printTable(const std::vector<Row> &rows)
{
    std::printf("\n%-44s %12s %12s %8s  %s\n", "measured", "ours", "reference", "ratio", "goal");
    for (const Row &row : rows) {
        std::printf("%-44s %9.1f %-2s %9.1f %-2s %8.2f  %s%s\n", row.what, row.ours, row.unit, row.reference, row.unit,
                    row.reference > 0 ? row.ours / row.reference : 0.0, row.goal, row.met ? "" : "  (missed)");
    }
}

// --- child runs ---------------------------------------------------------

// The peak resident memory of this process, in KiB (getrusage's figure would
// carry the parent's peak over the exec).
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

int peakRss(const QString &path)
{
    ModelHolders holders;
    (void)readSettings(path, holders);
    std::printf("%ld\n", peakKb());
    return 0;
}

// Reports the time since the parent started this process at the first paint.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(qint64 spawnedNs) : spawnedNs(spawnedNs) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            std::printf("%lld %ld\n", static_cast<long long>(monotonicNs() - spawnedNs), residentKb());
            std::fflush(stdout);
            _exit(0); // the figure is taken; tearing down is not measured
        }
        return false;
    }

private:
    qint64 spawnedNs;
};

int startup(int argc, char **argv, const QByteArray &which)
{
    const qint64 spawned = qgetenv("BENCH_SPAWNED_NS").toLongLong();
    QApplication app(argc, argv);
    FirstPaint probe(spawned);
    QWidget *window = nullptr;
    if (which == "frmMain") {
        window = new frmMain;
    } else {
        window = new QWidget;
        if (which == "label")
            new QLabel(QStringLiteral("Full Screen Resolution"), window);
    }
    window->installEventFilter(&probe);
    window->show();
    return app.exec();
}

// --- the parent's measurements -------------------------------------------

QByteArray runChild(const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("BENCH_SPAWNED_NS", QString::number(monotonicNs()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(120000);
    return child.readAllStandardOutput().trimmed();
}

class NoDialog : public CommonDialog
{
public:
    explicit NoDialog(QString path) : path(std::move(path)) {}
    bool ShowOpen() override
    {
        FileName = path;
        FileTitle = path.section('/', -1);
        return true;
    }
    QString path;
};

class NoMessage : public MessageBox
{
public:
    void show(const QString &, const QString &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--peak-rss")
        return peakRss(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--startup")
        return startup(argc, argv, argv[2]);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString million = dir.filePath("million.ini");
    const QString small = dir.filePath("small.ini");
    const QString huge = dir.filePath("huge.ini");
    std::printf("Writing the test files...\n");
    {
        QFile file(small);
        if (!file.open(QIODevice::WriteOnly) || file.write(settingsBlock) != settingsBlock.size())
            return 1;
    }
    if (!writeLines(million, 1000000) || !writeLines(huge, 200LL * 1024 * 1024 / 17))
        return 1;
    std::vector<Row> rows;

    // Load.
    std::printf("Load...\n");
    long long sink = 0;
    const double getlineMs = bestMs(5, [&] {
        std::ifstream in(QFile::encodeName(million).toStdString(), std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            sink += static_cast<long long>(line.size());
    });
    const double readerMs = bestMs(5, [&] {
        ModelHolders holders;
        EventPump pump([] {
            QCoreApplication::processEvents();
            return true;
        });
        (void)readSettings(million, holders, &pump);
        sink += holders.flag("chkStretch").state();
    });
    // QSettings keeps what it parsed per path, so each run reads its own copy.
    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        copies << dir.filePath(QStringLiteral("qsettings-%1.ini").arg(i));
        QFile::copy(million, copies.last());
    }
    const double qsettingsMs = bestMs(3, [&] {
        QSettings ini(copies.takeFirst(), QSettings::IniFormat);
        sink += ini.allKeys().size() + ini.value(QStringLiteral("nVidWidth")).toInt();
    });
    rows.push_back({"load 1,000,000 lines vs std::getline", readerMs, getlineMs, "ms", "ratio <= 3", readerMs <= 3 * getlineMs});
    rows.push_back({"load 1,000,000 lines vs QSettings (INI)", readerMs, qsettingsMs, "ms", "ratio < 1", readerMs < qsettingsMs});

    // Memory.
    std::printf("Memory...\n");
    const double hugeKb = runChild({"--peak-rss", huge}).toDouble();
    const double smallKb = runChild({"--peak-rss", small}).toDouble();
    rows.push_back({"peak memory, 200 MB file vs 23-line file", hugeKb / 1024, smallKb / 1024, "MB",
                    "< 16 MB more", hugeKb - smallKb < 16 * 1024});

    // Start-up.
    std::printf("Start-up...\n");
    // The three kinds of window take turns, so machine noise hits them alike.
    std::vector<double> oursMs, bareMs, labelMs, oursKb, bareKb;
    for (int i = 0; i < 11; ++i) {
        const QList<QByteArray> ours = runChild({"--startup", "frmMain"}).split(' ');
        const QList<QByteArray> bare = runChild({"--startup", "bare"}).split(' ');
        const QList<QByteArray> label = runChild({"--startup", "label"}).split(' ');
        if (ours.size() != 2 || bare.size() != 2 || label.size() != 2)
            return 1;
        oursMs.push_back(ours[0].toDouble() / 1e6);
        bareMs.push_back(bare[0].toDouble() / 1e6);
        labelMs.push_back(label[0].toDouble() / 1e6);
        oursKb.push_back(ours[1].toDouble());
        bareKb.push_back(bare[1].toDouble());
    }
    const double startOurs = median(oursMs), startBare = median(bareMs), startLabel = median(labelMs);
    rows.push_back({"start to first paint, frmMain vs bare QWidget", startOurs, startBare, "ms", "ratio <= 1.3",
                    startOurs <= 1.3 * startBare});
    // A window with any text pays for loading the fonts; this shows our share.
    rows.push_back({"start to first paint, frmMain vs QWidget+QLabel", startOurs, startLabel, "ms", "(figure)", true});
    rows.push_back({"resident memory at first paint vs bare QWidget", median(oursKb) / 1024, median(bareKb) / 1024,
                    "MB", "(figure)", true});

    // Responsiveness: a timer ticking every millisecond while the window loads.
    std::printf("Responsiveness...\n");
    frmMain window;
    window.setDialog(std::make_unique<NoDialog>(million));
    window.setMessageBox(std::make_unique<NoMessage>());
    window.show();
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setInterval(1);
    int ticksWhileLoading = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (window.isLoading() && sinceTick.isValid()) {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            ++ticksWhileLoading;
        }
        sinceTick.start();
    });
    ticker.start();
    // Started as a posted event, the way a menu click arrives; Qt does not
    // fire timers inside a timer's own handler, so a timer must not start it.
    QMetaObject::invokeMethod(&window, [&] {
        window.mnuOpen_Click();
        QCoreApplication::quit();
    }, Qt::QueuedConnection);
    app.exec();
    std::printf("  %d timer events were handled during the load\n", ticksWhileLoading);
    rows.push_back({"longest gap between events while loading", longestGapNs / 1e6, 50, "ms", "under 50 ms",
                    longestGapNs < 50 * 1000 * 1000});

    printTable(rows);
    return sink == 0 ? 1 : 0;
}
