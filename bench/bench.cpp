// Measures what the user runs against a floor and against what they could use
// instead, side by side in one run, and prints tables. Not a test: the figures
// vary with the machine.
//
//   load:       two 2,000,000-line files, the editor's own 23 lines over
//               and over, and varied lines (CR LF, LF and lone CR ends,
//               commas joining records, quoted items, blanks, comments,
//               unknown keys, values no list has): a read()+memchr line scan
//               (the floor), a std::getline loop, our reader into model
//               holders, the real window (frmMain, Open, real widgets,
//               offscreen), and for the varied file inih and QSettings on a
//               key=value copy; each run is checked to have found the last
//               value of every key
//   memory:     peak resident memory of the window loading a 200 MB file vs
//               the 23-line file
//   start-up:   process start to the first frame of frmMain (all its visible
//               controls painted) vs a plain Qt window with the same menu,
//               tabs and controls (and a QWidget holding one QLabel and a
//               bare QWidget), offscreen, as figures; also to the window's
//               first paint event, before its controls draw. The first frame
//               that counts is seen from outside: scripts/bench.sh shows the
//               program and --show-plain on Xvfb and weston
//   responsive: longest gap between processed events while the window loads
//               the varied file and a 1 GB file without line ends
//
// --open FILE and --getline FILE do one load of FILE in a fresh process, for
// timing from outside (start-up included: compare with a small FILE);
// --write-load-files FOLDER writes the load section's files (layout.ini,
// varied.ini) and the 23-line small.ini there.
//
// Figures are medians of interleaved runs. Memory, start-up and the 1 GB file
// use child runs of this program (--peak-rss, --startup), each a fresh process.

#include "Dialogs.h"
#include "Program.h"
#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsTable.h"
#include "SettingsWriter.h"
#include "PanelLayout.h"
#include "Twips.h"
#include "frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QPaintEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <ini.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// --- the files ------------------------------------------------------------

// The 23-line file the editor writes with every list picked.
QByteArray fullSettingsFile()
{
    ModelHolders holders;
    for (const Setting &row : settingsTable()) {
        if (row.kind == HolderKind::List)
            holders.list(row.holder).setText(QString::fromLatin1(row.choices.back().shown));
    }
    holders.flag("chkStretch").setState(1);
    holders.text("txtRP").setBytes("/home/me/roms/");
    return renderSettings(holders).text;
}

// The same records in our syntax and as key=value, and the value each setting
// must end with: what every reader is checked against.
struct VariedFile
{
    QByteArray ours;
    QByteArray keyValue;
    std::map<std::string, std::string> last; // key -> last value a holder takes, as our reader applies it
    std::map<std::string, std::string> lastRaw; // key -> last value in the file, as key=value readers keep it
};

// Lines of every kind the reader meets: CR LF, LF and lone CR line ends,
// blanks before items and after values, one line in eight two records joined
// by a comma, quoted items, comments, empty lines and keys of other programs.
VariedFile variedFile(qint64 lines)
{
    VariedFile file;
    QRandomGenerator random(20261222);
    const auto rows = settingsTable();
    file.ours.reserve(lines * 24);
    file.keyValue.reserve(lines * 22);
    const auto value = [&](const Setting &row) -> QByteArray {
        QByteArray value;
        switch (row.kind) {
        case HolderKind::List:
            // One value in ten is none of the list's.
            value = random.bounded(10) == 0 ? QByteArray("999")
                                            : QByteArray(row.choices[random.bounded(int(row.choices.size()))].value);
            if (value != "999")
                file.last[row.key] = value.toStdString();
            break;
        case HolderKind::Flag:
            value = QByteArray::number(random.bounded(2));
            file.last[row.key] = value.toStdString();
            break;
        case HolderKind::Text:
            value = "/home/me/roms " + QByteArray::number(random.bounded(1000)) + "/";
            file.last[row.key] = value.toStdString();
            break;
        }
        file.lastRaw[row.key] = value.toStdString();
        file.keyValue += QByteArray(row.key) + "=" + value + "\n";
        return value;
    };
    // A record as an item: quoted now and then, blanks before it and (not
    // after a path, whose blanks are its own) after it.
    const auto item = [&](const Setting &row) -> QByteArray {
        const QByteArray text = QByteArray(row.key) + " " + value(row);
        const int style = random.bounded(16);
        if (style == 0 && row.kind != HolderKind::Text)
            return "\"" + text + "\"";
        if (style == 1)
            return "  " + text;
        if (style == 2 && row.kind != HolderKind::Text)
            return text + " ";
        return text;
    };
    const char *const ends[] = {"\r\n", "\r\n", "\n", "\r"};
    for (qint64 line = 0; line < lines; ++line) {
        const int kind = random.bounded(40);
        if (kind == 0) {
            file.ours += "// a comment of another program";
        } else if (kind == 1) {
            file.ours += "szSomeOtherProgramsKey value " + QByteArray::number(line);
        } else if (kind == 2) {
            // an empty line
        } else {
            const Setting &row = rows[random.bounded(int(rows.size()))];
            if (random.bounded(8) == 0) { // two records on a line: a path runs to the line's end, so it comes last
                const Setting *first = &rows[random.bounded(int(rows.size()))];
                while (first->kind == HolderKind::Text)
                    first = &rows[random.bounded(int(rows.size()))];
                file.ours += item(*first) + (random.bounded(2) ? "," : ", ");
            }
            file.ours += item(row);
        }
        // A lone CR before an empty line would make the pair one CR LF.
        file.ours += ends[random.bounded(4)];
    }
    return file;
}

// The file the editor writes, over and over: what a file of the emulator's
// own layout costs.
VariedFile layoutFile(qint64 lines)
{
    VariedFile file;
    const QByteArray once = fullSettingsFile();
    const qint64 perCopy = once.count('\n');
    file.ours.reserve(once.size() * (lines / perCopy + 1));
    for (qint64 line = 0; line < lines; line += perCopy)
        file.ours += once;
    ModelHolders holders;
    SettingsParser parser(holders);
    parser.feed(once.constData(), std::size_t(once.size()));
    parser.finish();
    for (const Setting &row : settingsTable()) {
        switch (row.kind) {
        case HolderKind::List:
            for (const Choice &choice : row.choices) {
                if (holders.list(row.holder).text() == QLatin1StringView(choice.shown))
                    file.last[row.key] = choice.value;
            }
            break;
        case HolderKind::Flag: file.last[row.key].assign(1, holders.flag(row.holder).state() ? '1' : '0'); break;
        case HolderKind::Text: file.last[row.key] = holders.text(row.holder).bytes().toStdString(); break;
        }
    }
    return file;
}

bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file of the given size that is all zero bytes: no line ends at all. Sparse,
// so it costs no disk.
bool putSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// --- timing ---------------------------------------------------------------

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double elapsedMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return timer.nsecsElapsed() / 1e6;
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

// --- the window, as the user runs it --------------------------------------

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
    void show(const QString &, const QString &, Tone) override {}
    bool ask(const QString &, const QString &, const QString &) override { return false; }
};

// What the window's controls show for each key, as the file holds it.
std::map<std::string, std::string> windowValues(frmMain &window)
{
    std::map<std::string, std::string> values;
    for (const Setting &row : settingsTable()) {
        QWidget *control = window.findChild<QWidget *>(QLatin1StringView(row.holder));
        if (auto *list = qobject_cast<QComboBox *>(control)) {
            for (const Choice &choice : row.choices) {
                if (list->currentIndex() >= 0 && list->currentText() == QLatin1StringView(choice.shown))
                    values[row.key] = choice.value;
            }
        } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
            values[row.key].assign(1, box->isChecked() ? '1' : '0');
        } else if (auto *field = qobject_cast<QLineEdit *>(control)) {
            values[row.key] = field->text().toStdString();
        }
    }
    return values;
}

std::map<std::string, std::string> modelValues(ModelHolders &holders)
{
    std::map<std::string, std::string> values;
    for (const Setting &row : settingsTable()) {
        switch (row.kind) {
        case HolderKind::List:
            for (const Choice &choice : row.choices) {
                if (holders.list(row.holder).text() == QLatin1StringView(choice.shown))
                    values[row.key] = choice.value;
            }
            break;
        case HolderKind::Flag: values[row.key].assign(1, holders.flag(row.holder).state() ? '1' : '0'); break;
        case HolderKind::Text: values[row.key] = holders.text(row.holder).bytes().toStdString(); break;
        }
    }
    return values;
}

// --- child runs -----------------------------------------------------------

// A real window, shown, that has opened path as a user does.
struct OpenedWindow
{
    explicit OpenedWindow(const QString &path)
    {
        window.setDialog(std::make_unique<NoDialog>(path));
        window.setMessageBox(std::make_unique<NoMessage>());
        window.show();
        window.mnuOpen_Click();
    }
    frmMain window;
};

// Loads a file into a real window and prints the peak resident memory.
int peakRss(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    const OpenedWindow opened(path);
    std::printf("%ld\n", peakKb());
    return 0;
}

// Reports the time since the parent started this process at two moments:
// when the window gets its first paint event, before any of its controls
// draw, and when that first frame is done (every visible control painted and
// the frame flushed), which is when the user first sees it.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(qint64 spawnedNs) : spawnedNs(spawnedNs) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paintNs == 0) {
            paintNs = monotonicNs() - spawnedNs;
            // Runs once the paint pass that delivers this event has ended.
            QTimer::singleShot(0, [this] {
                const qint64 frameNs = monotonicNs() - spawnedNs;
                std::printf("%lld %lld %ld\n", static_cast<long long>(frameNs), static_cast<long long>(paintNs),
                            residentKb());
                std::fflush(stdout);
                _exit(0); // the figure is taken; tearing down is not measured
            });
        }
        return false;
    }

private:
    qint64 spawnedNs;
    qint64 paintNs = 0;
};

// The window as a plain Qt program would make it: the same menu, tabs and
// controls at the same places, with the platform's font and colours as they
// come, no icon, no fitting, no colours read.
QWidget *plainWindow()
{
    auto *window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("Quelt Velmora Config"));
    QMenu *file = window->menuBar()->addMenu(QStringLiteral("File"));
    for (const char *item : {"Open", "Save", "Revert"})
        file->addAction(QLatin1StringView(item));
    file->addSeparator();
    file->addAction(QStringLiteral("Exit"));
    auto *client = new QWidget(window);
    window->setCentralWidget(client);
    auto *tabs = new QTabBar(client);
    std::map<std::string, QWidget *, std::less<>> frames;
    for (const Page &page : pages()) {
        tabs->addTab(QLatin1StringView(page.caption));
        QWidget *frame = frames[page.frame] = new QWidget(client);
        frame->setGeometry(twips(180), twips(420), twips(4815), twips(3015));
        frame->setVisible(frames.size() == 1);
    }
    for (const Place &at : panelPlaces()) {
        QWidget *panel = frames.find(at.panel)->second;
        QWidget *control = nullptr;
        switch (at.kind) {
        case Control::Label: control = new QLabel(captionText(at), panel); break;
        case Control::List: {
            auto *list = new QComboBox(panel);
            for (const Choice &choice : findSetting(at.name)->choices)
                list->addItem(QLatin1StringView(choice.shown));
            list->setCurrentIndex(-1);
            control = list;
            break;
        }
        case Control::Flag: control = new QCheckBox(captionText(at), panel); break;
        case Control::Path: control = new QLineEdit(panel); break;
        case Control::Browse: control = new QPushButton(QStringLiteral("..."), panel); break;
        }
        control->setGeometry(twips(at.left), twips(at.top), twips(at.width), twips(at.height));
    }
    client->setFixedSize(twips(5100), twips(3555));
    return window;
}

// The plain window shown on the platform given, until it is killed: what the
// first frame seen from outside is compared with.
int showPlain(int argc, char **argv)
{
    QApplication app(argc, argv);
    plainWindow()->show();
    return app.exec();
}

int startup(int argc, char **argv, const QByteArray &which)
{
    const qint64 spawned = qgetenv("BENCH_SPAWNED_NS").toLongLong();
    QApplication app(argc, argv);
    FirstPaint probe(spawned);
    QWidget *window = nullptr;
    if (which == "frmMain") {
        Program::prepare(); // as the program does
        window = new frmMain;
    } else if (which == "plain") {
        window = plainWindow();
    } else {
        window = new QWidget;
        if (which == "label")
            new QLabel(QStringLiteral("Full Screen Resolution"), window);
    }
    window->installEventFilter(&probe);
    window->show();
    return app.exec();
}

// The longest gap between two processed events while the window loads path,
// in ms, and how many events came; from a timer ticking every millisecond.
std::pair<double, int> longestGap(const QString &path)
{
    frmMain window;
    window.setDialog(std::make_unique<NoDialog>(path));
    window.setMessageBox(std::make_unique<NoMessage>());
    window.show();
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (window.isLoading() && sinceTick.isValid()) {
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
            ++ticks;
        }
        sinceTick.start();
    });
    ticker.start();
    // Started as a posted event, the way a menu click arrives; Qt does not
    // fire timers inside a timer's own handler, so a timer must not start it.
    QEventLoop loop;
    QMetaObject::invokeMethod(&window, [&] {
        window.mnuOpen_Click();
        loop.quit();
    }, Qt::QueuedConnection);
    loop.exec();
    return {longestNs / 1e6, ticks};
}

QByteArray runChild(const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("BENCH_SPAWNED_NS", QString::number(monotonicNs()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(300000);
    return child.readAllStandardOutput().trimmed();
}

struct LoadRow
{
    LoadRow(const char *what, std::function<bool()> run) : what(what), run(std::move(run)) {}
    const char *what;
    std::function<bool()> run; // false: it did not find the keys
    std::vector<double> ms;
    bool found = true;
};

int inihHandler(void *user, const char *, const char *name, const char *value)
{
    auto &found = *static_cast<std::map<std::string, std::string> *>(user);
    found[name] = value;
    return 1;
}

} // namespace

// One load of path into a real window, in a process of its own: timed from
// outside, against --getline on the same file.
int openOnce(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    const OpenedWindow opened(path);
    std::printf("%s\n", opened.window.findChild<QComboBox *>(QStringLiteral("cmbSL"))->currentText().toLatin1().constData());
    return 0;
}

int getlineOnce(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    long long size = 0;
    while (std::getline(in, line))
        size += static_cast<long long>(line.size());
    std::printf("%lld\n", size);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--open")
        return openOnce(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--getline")
        return getlineOnce(argv[2]);
    if (argc == 3 && QByteArray(argv[1]) == "--peak-rss")
        return peakRss(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && QByteArray(argv[1]) == "--show-plain")
        return showPlain(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--startup")
        return startup(argc, argv, argv[2]);
    if (argc == 3 && QByteArray(argv[1]) == "--write-load-files") {
        // The load section's two files, for timing --open against --getline from outside.
        const QString folder = QString::fromLocal8Bit(argv[2]);
        return putFile(folder + "/layout.ini", layoutFile(2000000).ours)
                && putFile(folder + "/varied.ini", variedFile(2000000).ours)
                && putFile(folder + "/small.ini", fullSettingsFile())
            ? 0
            : 1;
    }

    // Sections may be named to run only those: load memory startup responsive.
    QStringList sections;
    for (int i = 1; i < argc; ++i)
        sections << QString::fromLocal8Bit(argv[i]);
    const auto wanted = [&](const char *section) { return sections.isEmpty() || sections.contains(section); };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int noArguments = 1;
    QApplication app(noArguments, argv);
    QTemporaryDir dir;
    const QString varied = dir.filePath("varied.ini");
    const QString keyValue = dir.filePath("varied-key-value.ini");
    const QString small = dir.filePath("small.ini");
    const QString big = dir.filePath("200mb.ini");
    const QString noLineEnds = dir.filePath("1gb-no-line-ends.ini");
    std::printf("Writing the test files...\n");
    const VariedFile file = variedFile(2000000);
    VariedFile bigFile = variedFile(200LL * 1000 * 1000 / 21);
    if (!putFile(varied, file.ours) || !putFile(keyValue, file.keyValue) || !putFile(small, fullSettingsFile())
        || !putFile(big, bigFile.ours) || !putSparse(noLineEnds, 1024LL * 1024 * 1024))
        return 1;
    bigFile = {};

    // Load: every row runs once per round, the rounds interleave.
    if (wanted("load")) {
    const QString layout = dir.filePath("layout.ini");
    const VariedFile layoutContent = layoutFile(2000000);
    if (!putFile(layout, layoutContent.ours))
        return 1;
    struct Content
    {
        const char *what;
        QString path;
        const VariedFile &file;
        bool peers; // with the key=value readers (the varied file's copy)
    };
    for (const Content &content : {Content{"the emulator's layout, repeated (2,000,000 lines)", layout, layoutContent, false},
                                   Content{"varied lines (2,000,000)", varied, file, true}}) {
    std::printf("Load: %s...\n", content.what);
    long long sink = 0; // what the floor rows read, so they cannot be left out
    frmMain window;
    window.setDialog(std::make_unique<NoDialog>(content.path));
    window.setMessageBox(std::make_unique<NoMessage>());
    window.show();
    const std::string native = QFile::encodeName(content.path).toStdString();
    int copy = 0;
    std::vector<LoadRow> rows = {
        {"read() + memchr line scan (the floor)", [&] {
             const int fd = ::open(native.c_str(), O_RDONLY);
             std::vector<char> buffer(64 * 1024);
             ssize_t got;
             while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                 for (const char *at = buffer.data(), *end = at + got;
                      (at = static_cast<const char *>(std::memchr(at, '\n', std::size_t(end - at)))); ++at)
                     ++sink;
             }
             ::close(fd);
             return sink > 0;
         }},
        {"std::getline", [&] {
             std::ifstream in(native, std::ios::binary);
             std::string line;
             while (std::getline(in, line))
                 sink += static_cast<long long>(line.size());
             return sink > 0;
         }},
        {"our reader, model holders", [&] {
             ModelHolders holders;
             const bool ok = readSettings(content.path, holders).ok;
             return ok && modelValues(holders) == content.file.last;
         }},
        {"the real window: Open into the widgets", [&] {
             window.mnuOpen_Click();
             return windowValues(window) == content.file.last;
         }},
    };
    if (content.peers) {
        rows.emplace_back("inih (key=value copy)", [&] {
            std::map<std::string, std::string> found;
            ini_parse(QFile::encodeName(keyValue).constData(), inihHandler, &found);
            for (const auto &[key, value] : content.file.lastRaw) {
                if (found[key] != value)
                    return false;
            }
            return true;
        });
        rows.emplace_back("QSettings INI (key=value copy)", [&] {
            // QSettings keeps what it parsed per path: each run reads its own copy.
            const QString path = dir.filePath(QStringLiteral("qsettings-%1.ini").arg(copy++));
            QFile::copy(keyValue, path);
            bool found = true;
            {
                QSettings ini(path, QSettings::IniFormat);
                for (const auto &[key, value] : content.file.lastRaw)
                    found = found && ini.value(QString::fromStdString(key)).toString().toStdString() == value;
            }
            QFile::remove(path);
            return found;
        });
    }
    for (int round = 0; round < 7; ++round) {
        for (LoadRow &row : rows) {
            bool found = true;
            row.ms.push_back(elapsedMs([&] { found = row.run(); }));
            row.found = row.found && found;
        }
    }
    const double floorMs = median(rows[0].ms), getlineMs = median(rows[1].ms);
    std::printf("\n%-44s %9s %13s %10s  %s\n", content.what, "ms", "/ getline", "/ floor", "read the keys");
    for (const LoadRow &row : rows) {
        const double ms = median(row.ms);
        std::printf("%-44s %9.1f %13.2f %10.2f  %s\n", row.what, ms, ms / getlineMs, ms / floorMs,
                    row.found ? "yes" : "NO");
    }
    const double windowRatio = median(rows[3].ms) / getlineMs;
    std::printf("goal: the real window's Open within 2.5x of std::getline, aiming at 2x: %.2fx, %s\n\n", windowRatio,
                !rows[3].found ? "MISSED (it read the keys wrong)"
                : windowRatio <= 2 ? "met, and the aim" : windowRatio <= 2.5 ? "met" : "MISSED");
    }
    }

    if (wanted("memory")) {
    std::printf("\nMemory...\n");
    const double bigKb = runChild({"--peak-rss", big}).toDouble();
    const double smallKb = runChild({"--peak-rss", small}).toDouble();
    std::printf("%-44s %9.1f MB vs %.1f MB for the 23-line file: %+.1f MB\n", "peak memory, window, 200 MB file",
                bigKb / 1024, smallKb / 1024, (bigKb - smallKb) / 1024);
    }

    if (wanted("startup")) {
    std::printf("\nStart-up...\n");
    struct Starts
    {
        std::vector<double> frameMs, paintMs, kb;
        bool add(const QByteArray &printed)
        {
            const QList<QByteArray> fields = printed.split(' ');
            if (fields.size() != 3)
                return false;
            frameMs.push_back(fields[0].toDouble() / 1e6);
            paintMs.push_back(fields[1].toDouble() / 1e6);
            kb.push_back(fields[2].toDouble());
            return true;
        }
    } ours, plain, label, bare;
    // Many rounds: a start takes some 20 ms, and the medians move less.
    for (int i = 0; i < 61; ++i) {
        if (!ours.add(runChild({"--startup", "frmMain"})) || !plain.add(runChild({"--startup", "plain"}))
            || !label.add(runChild({"--startup", "label"})) || !bare.add(runChild({"--startup", "bare"})))
            return 1;
    }
    const double oursFrame = median(ours.frameMs), oursPaint = median(ours.paintMs);
    std::printf("%-44s %9s %20s\n", "start to", "first frame", "first paint event");
    std::printf("%-44s %9.1f ms %17.1f ms\n", "frmMain", oursFrame, oursPaint);
    const auto against = [&](const char *what, const Starts &peer, const char *goal) {
        const double frame = median(peer.frameMs), paint = median(peer.paintMs);
        std::printf("%-44s %9.1f ms %6.2fx %10.1f ms %6.2fx%s\n", what, frame, oursFrame / frame, paint,
                    oursPaint / paint, goal);
    };
    // In this process, offscreen: what a display costs is not in it, so the
    // goal is judged on the figures seen from outside (scripts/bench.sh).
    against("  plain Qt window, the same controls", plain, "  (a figure: offscreen)");
    against("  QWidget holding one QLabel", label, "  (a figure)");
    against("  bare QWidget", bare, "  (a figure)");
    std::printf("%-44s %9.1f MB vs %.1f MB\n", "resident memory at first frame, frmMain vs QLabel",
                median(ours.kb) / 1024, median(label.kb) / 1024);
    }

    if (wanted("responsive")) {
    std::printf("\nResponsiveness...\n");
    for (const auto &[what, path] : {std::pair{"varied 1,000,000-line file", varied},
                                     std::pair{"1 GB file without line ends", noLineEnds}}) {
        const auto [gapMs, ticks] = longestGap(path);
        std::printf("%-44s %9.1f ms longest gap, %d timer events during the load\n", what, gapMs, ticks);
    }
    }
    return 0;
}
