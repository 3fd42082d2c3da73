// The window's commands (Open, Save, Revert, Exit, browse) as a user runs them.
#include "frmMain.h"

#include "Deadline.h"
#include "RunFor.h"
#include "TestFiles.h"
#include "WindowChild.h"
#include "WindowFakes.h"
#include "HolderControls.h"
#include "Dialogs.h"
#include "TabStrip.h"
#include "EventPump.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray fixture =
    "//Velmora INI Created using Quelt Velmora Config v0.113\r\n"
    "\r\n"
    "//Video Options\r\n"
    "nUseSysMemory -1\r\n"
    "nVidWidth 640\r\n"
    "nVidHeight 480\r\n"
    "nVidDepth 16\r\n"
    "bDtoStretch 0\r\n"
    "bVidScanlines 1\r\n"
    "szSomethingElse keep me?\r\n"
    "\r\n"
    "//Sound Options\r\n"
    "nDSoundSamRate 22050\r\n"
    "nDSoundSegCount 5\r\n"
    "\r\n"
    "//Other Options\r\n"
    "szAppRomPath /old/roms/\r\n";

// The fixture after the typical road: 800x600 picked, Stretch ticked and a
// ROM set chosen in "/home/me/My Roms/".
const QByteArray afterTypicalRoad = fixtureFile("typical-road.ini");

// Long enough that the load lets events through before it ends.
QByteArray longFileEndingWith(const QByteArray &last)
{
    QByteArray text;
    for (int i = 0; i < 200000; ++i)
        text += "// line " + QByteArray::number(i) + "\r\n";
    return text + last;
}

} // namespace

class tst_commands : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openLoadsTheFile();
    void openCancelledChangesNothing();
    void openFailures_data();
    void openFailures();
    void saveAndRevertBeforeOpen();
    void saveWritesTheLayout();
    void saveFailureKeepsTheFile();
    void revertRereadsTheFile();
    void browseSetsTheFolder_data();
    void browseSetsTheFolder();
    void browseCancelledKeepsThePath();
    void longRomPathShowsItsStart();
    void listPicksOnlyItsOwnEntries();
    void browseRefusesLineBreaks_data();
    void browseRefusesLineBreaks();
    void dialogsStartWhereTheFilesAre();
    void typicalRoad();
    void commandsWaitForALoad();
    void busyCursorDuringALongLoad_data();
    void busyCursorDuringALongLoad();
    void windowPumpBusyCursor_data();
    void windowPumpBusyCursor();
    void exitDuringALoadEndsAtOnce();
    void saveWaitsForALockWithTheWindowAlive_data();
    void saveWaitsForALockWithTheWindowAlive();
    void saveAsksBeforeOverwritingChanges_data();
    void saveAsksBeforeOverwritingChanges();
    void saveAsksOnlyAboutOthersChanges();
    void exitAndCloseBoxEndWithoutSaving();
    void exitEndsALoadOfAFileWithoutLineEnds();
    void commandsByTheirLetters_data();
    void commandsByTheirLetters();
    void eventPumpRhythm_data();
    void eventPumpRhythm();

    void realDialogListsAnyCase();
    void realMessageBox();
    void realQuestionBox();

private:
    template <typename T = QWidget>
    T *child(const char *name) { return ::child<T>(*window, name); }
    QAction *action(const char *name) { return window->findChild<QAction *>(QLatin1StringView(name)); }
    QString setting(const char *name);

};

void tst_commands::initTestCase()
{
    const QString mismatch = runMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_commands::init()
{
    QVERIFY(start(fixture));
}

void tst_commands::cleanup()
{
    stop();
}

// What a control shows: a list's text, "1"/"0" for a box, a field's text.
QString tst_commands::setting(const char *name)
{
    QWidget *widget = child(name);
    if (auto *list = qobject_cast<QComboBox *>(widget))
        return list->currentText();
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        return box->isChecked() ? "1" : "0";
    return qobject_cast<QLineEdit *>(widget)->text();
}

void tst_commands::openLoadsTheFile()
{
    dialog->answers << path;
    action("mnuOpen")->trigger();
    QCOMPARE(dialog->shown, (QList<QStringList>{{"*.INI", "Locate Velmora INI", ""}}));
    QCOMPARE(child<QLineEdit>("txtINIPath")->text(), path);
    QCOMPARE(messages->seen, QStringList{"Message!: Settings Loaded!"});
    QCOMPARE(setting("cmbDDS"), QStringLiteral("Auto Detect"));
    QCOMPARE(setting("cmbFSR"), QStringLiteral("640x480"));
    QCOMPARE(setting("cmbFSCD"), QStringLiteral("16 bpp"));
    QCOMPARE(setting("cmbRR"), QString());
    QCOMPARE(setting("chkSL"), QStringLiteral("1"));
    QCOMPARE(setting("cmbSSR"), QStringLiteral("22050 Hz"));
    QCOMPARE(setting("cmbSL"), QStringLiteral("5"));
    QCOMPARE(setting("txtRP"), QStringLiteral("/old/roms/"));
    QVERIFY(!window->isLoading());
}

void tst_commands::openCancelledChangesNothing()
{
    dialog->answers << path << QString();
    action("mnuOpen")->trigger();
    child<QCheckBox>("chkBASS")->setChecked(true);
    messages->seen.clear();
    action("mnuOpen")->trigger();
    QCOMPARE(dialog->shown.size(), 2);
    QCOMPARE(child<QLineEdit>("txtINIPath")->text(), path);
    QCOMPARE(setting("chkBASS"), QStringLiteral("1"));
    QCOMPARE(setting("cmbFSR"), QStringLiteral("640x480"));
    QVERIFY(messages->seen.isEmpty());
}

void tst_commands::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.ini" << "file not found";
    QTest::newRow("directory") << "folder.ini" << "is a directory";
}

void tst_commands::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(dir->path()).mkdir("folder.ini"));
    const QString chosen = dir->filePath(name);
    dialog->answers << chosen;
    action("mnuOpen")->trigger();
    QCOMPARE(messages->seen, QStringList{QStringLiteral("(warning) Message!: Settings could not be loaded from %1: %2.").arg(chosen, reason)});
    QCOMPARE(setting("cmbFSR"), QString());
}

void tst_commands::saveAndRevertBeforeOpen()
{
    const QStringList before = QDir::current().entryList(QDir::Files);
    action("mnuSave")->trigger();
    action("mnuRvrt")->trigger();
    QCOMPARE(messages->seen, (QStringList{"(warning) Message!: No settings file is open.", "(warning) Message!: No settings file is open."}));
    QCOMPARE(QDir::current().entryList(QDir::Files), before);
    QCOMPARE(setting("cmbFSR"), QString());
}

void tst_commands::saveWritesTheLayout()
{
    dialog->answers << path;
    action("mnuOpen")->trigger();
    action("mnuSave")->trigger();
    QCOMPARE(messages->seen.last(), QStringLiteral("Message!: Settings Saved!"));
    const QByteArray saved = fileBytes(path);
    QVERIFY(saved.startsWith("//Velmora INI Created using Quelt Velmora Config v0.113\r\n\r\n//Video Options\r\nnUseSysMemory -1\r\n"));
    QVERIFY(!saved.contains("szSomethingElse")); // only the editor's settings are kept
    // The fresh layout's lines, and one more for each of the six lists the file picks.
    QCOMPARE(saved.count("\r\n"), fixtureFile("fresh.ini").count("\r\n") + 6);
}

void tst_commands::saveFailureKeepsTheFile()
{
    dialog->answers << path;
    action("mnuOpen")->trigger();
    // The file turns into a folder behind the editor's back.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(dir->path()).mkdir("velmora.ini"));
    action("mnuSave")->trigger();
    QCOMPARE(messages->seen.last(), QStringLiteral("(warning) Message!: Settings could not be saved to %1: is a directory.").arg(path));
    QVERIFY(QFileInfo(path).isDir());

    // A ROM path with a line break is refused, and the file on disk stays.
    QVERIFY(QDir(dir->path()).rmdir("velmora.ini"));
    QVERIFY(putFile(path, fixture));
    child<PathField>("txtRP")->setBytes("/a\nnVidWidth 320\n");
    action("mnuSave")->trigger();
    QCOMPARE(messages->seen.last(),
             QStringLiteral("(warning) Message!: Settings could not be saved to %1: the ROM path contains a line break.").arg(path));
    QCOMPARE(fileBytes(path), fixture);
}

void tst_commands::revertRereadsTheFile()
{
    dialog->answers << path;
    action("mnuOpen")->trigger();
    child<QComboBox>("cmbFSR")->setCurrentIndex(4);      // in the file: reverts
    child<QCheckBox>("chkSL")->setChecked(false);        // in the file: reverts
    child<QComboBox>("cmbRR")->setCurrentIndex(2);       // not in the file: stays
    child<QCheckBox>("chkFlkr")->setChecked(true);       // not in the file: stays
    messages->seen.clear();
    action("mnuRvrt")->trigger();
    QCOMPARE(dialog->shown.size(), 1); // Revert asks for no file
    QCOMPARE(messages->seen, QStringList{"Message!: Settings Loaded!"});
    QCOMPARE(setting("cmbFSR"), QStringLiteral("640x480"));
    QCOMPARE(setting("chkSL"), QStringLiteral("1"));
    QCOMPARE(setting("cmbRR"), QStringLiteral("65 Hz"));
    QCOMPARE(setting("chkFlkr"), QStringLiteral("1"));

    // The file as it is now on disk; a ROM path of the same length as before.
    QVERIFY(putFile(path, "nVidWidth 1280\r\nszAppRomPath /new/roms/\r\n"));
    action("mnuRvrt")->trigger();
    QCOMPARE(setting("cmbFSR"), QStringLiteral("1280x1024"));
    QCOMPARE(setting("txtRP"), QStringLiteral("/new/roms/"));
    QCOMPARE(child<PathField>("txtRP")->bytes(), QByteArray("/new/roms/"));
}

void tst_commands::browseSetsTheFolder_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "/home/me/roms/sf2.zip" << "/home/me/roms/";
    QTest::newRow("spaces") << "/home/me/My Roms/old set/pacman.ZIP" << "/home/me/My Roms/old set/";
    QTest::newRow("comma") << "/games/arcade, old/a.zip" << "/games/arcade, old/";
    QTest::newRow("root") << "/a.zip" << "/";
    QTest::newRow("non-ascii") << "/home/j\u00FCrgen/\u00E9t\u00E9/b.zip" << "/home/j\u00FCrgen/\u00E9t\u00E9/";
}

void tst_commands::browseSetsTheFolder()
{
    QFETCH(QString, archive);
    QFETCH(QString, folder);
    dialog->answers << archive;
    child<QPushButton>("cmdRP")->click();
    QCOMPARE(dialog->shown, (QList<QStringList>{{"*.ZIP", "Locate a ROMset for ROM path", ""}}));
    QCOMPARE(setting("txtRP"), folder);
    // Kept in the file system's encoding, so the emulator can open it.
    QCOMPARE(child<PathField>("txtRP")->bytes(), QFile::encodeName(folder));
    QVERIFY(messages->seen.isEmpty());
}

void tst_commands::browseCancelledKeepsThePath()
{
    dialog->answers << "/roms/a.zip" << QString();
    child<QPushButton>("cmdRP")->click();
    child<QPushButton>("cmdRP")->click();
    QCOMPARE(setting("txtRP"), QStringLiteral("/roms/"));
}

// Either line end would split the ROM path's line in the file.
void tst_commands::browseRefusesLineBreaks_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("LF") << "/bad\nfolder/";
    QTest::newRow("CR") << "/bad\rfolder/";
    QTest::newRow("CR at the end") << "/bad folder\r/";
}

void tst_commands::browseRefusesLineBreaks()
{
    QFETCH(QString, folder);
    dialog->answers << "/roms/a.zip" << folder + "a.zip";
    child<QPushButton>("cmdRP")->click();
    child<QPushButton>("cmdRP")->click();
    QCOMPARE(setting("txtRP"), QStringLiteral("/roms/"));
    QCOMPARE(messages->seen,
             QStringList{"(warning) Message!: The folder " + folder + " cannot be the ROM path: its name holds a line break."});
}

// A ROM path longer than its field shows from its start, where the folders
// that tell it apart are, whether it was read from the file or browsed for.
void tst_commands::longRomPathShowsItsStart()
{
    const QString folder = "/media/usb-stick/" + QString(100, 'x') + "/roms/";
    auto *field = child<PathField>("txtRP");
    // The first character drawn at the field's left edge, once it is drawn.
    const auto firstShown = [&] {
        (void)field->grab();
        return field->cursorPositionAt(QPoint(field->contentsRect().left() + 1, field->height() / 2));
    };
    window->findChild<TabStrip *>("TabStrip1")->tabBar()->setCurrentIndex(2);
    QVERIFY(field->isVisible());
    QVERIFY(putFile(path, "szAppRomPath " + folder.toUtf8() + "\r\n"));
    dialog->answers << path << "/b" + folder + "sf2.zip";
    action("mnuOpen")->trigger();
    QCOMPARE(field->text(), folder);
    QVERIFY(field->fontMetrics().horizontalAdvance(folder) > field->width());
    QCOMPARE(firstShown(), 0);
    child<QPushButton>("cmdRP")->click();
    QCOMPARE(field->text(), "/b" + folder);
    QCOMPARE(firstShown(), 0);
}

// A list takes a text only when it is one of its entries, whole and in its
// case; any other leaves the pick as it was.
void tst_commands::listPicksOnlyItsOwnEntries()
{
    auto *list = child<ListBox>("cmbFSR");
    ListHolder &holder = *list;
    holder.setText("800x600");
    QCOMPARE(list->currentText(), QStringLiteral("800x600"));
    for (const char *near : {"800", "800x60", "800x6000", "800X600", " 800x600", "x600", ""}) {
        holder.setText(QString::fromLatin1(near));
        QVERIFY2(list->currentText() == "800x600", near);
    }
    QCOMPARE(holder.text(), QStringLiteral("800x600"));
}

// Open starts in the folder of the file in use; the browse button in the ROM
// path's folder, when there is one (else where the dialog was last).
void tst_commands::dialogsStartWhereTheFilesAre()
{
    const QString roms = dir->filePath("roms");
    QVERIFY(QDir().mkdir(roms));
    dialog->answers << path << QString() << roms + "/a.zip" << QString();
    action("mnuOpen")->trigger();
    action("mnuOpen")->trigger();
    child<PathField>("txtRP")->setBytes("/no/such/folder/");
    child<QPushButton>("cmdRP")->click();
    child<QPushButton>("cmdRP")->click();
    QCOMPARE(dialog->shown.size(), 4);
    QCOMPARE(dialog->shown[0].value(2), QString());
    QCOMPARE(dialog->shown[1].value(2), dir->path());
    QCOMPARE(dialog->shown[2].value(2), QString());
    QCOMPARE(dialog->shown[3].value(2), roms + "/");
}

void tst_commands::typicalRoad()
{
    dialog->answers << path << "/home/me/My Roms/sf2.zip";
    action("mnuOpen")->trigger();
    auto *resolution = child<QComboBox>("cmbFSR");
    resolution->setCurrentIndex(resolution->findText("800x600"));
    QTest::mouseClick(child<QCheckBox>("chkStretch"), Qt::LeftButton);
    child<QPushButton>("cmdRP")->click();
    action("mnuSave")->trigger();
    QCOMPARE(messages->seen, (QStringList{"Message!: Settings Loaded!", "Message!: Settings Saved!"}));
    QCOMPARE(fileBytes(path), afterTypicalRoad);
}

void tst_commands::commandsWaitForALoad()
{
    const QByteArray big = longFileEndingWith("nVidWidth 1152\r\n");
    QVERIFY(putFile(path, big));

    bool checked = false;
    QTimer::singleShot(0, window, [&] {
        QVERIFY(window->isLoading());
        QVERIFY(!action("mnuOpen")->isEnabled());
        QVERIFY(!action("mnuSave")->isEnabled());
        QVERIFY(!action("mnuRvrt")->isEnabled());
        QVERIFY(!child<QPushButton>("cmdRP")->isEnabled());
        QVERIFY(action("mnuExit")->isEnabled());
        // The handlers themselves, not only the disabled menu items: none is
        // taken while a load runs (a save would write a half-read file).
        window->mnuSave_Click();
        window->mnuRvrt_Click();
        window->mnuOpen_Click();
        window->cmdRP_Click();
        checked = true;
    });
    dialog->answers << path << dir->filePath("other.ini") << "/roms/a.zip";
    action("mnuOpen")->trigger();
    QVERIFY(checked);
    QCOMPARE(dialog->shown.size(), 1); // neither Open nor the browse button showed a dialog
    QCOMPARE(child<QLineEdit>("txtINIPath")->text(), path);
    QCOMPARE(setting("txtRP"), QString());
    QCOMPARE(messages->seen, QStringList{"Message!: Settings Loaded!"});
    QCOMPARE(fileBytes(path), big);
    QCOMPARE(setting("cmbFSR"), QStringLiteral("1152x864"));
    QVERIFY(action("mnuOpen")->isEnabled());
    QVERIFY(child<QPushButton>("cmdRP")->isEnabled());
}

void tst_commands::busyCursorDuringALongLoad_data()
{
    QTest::addColumn<int>("firstEventTakes"); // ms the test's clock moves in the load's first event
    QTest::addColumn<bool>("busy");
    QTest::newRow("a load past the moment") << 300 << true;
    QTest::newRow("a load within the moment") << 0 << false;
}

// A load that runs past a moment shows the busy cursor while it runs, and
// takes it away when it ends; a shorter one never shows it. The load runs on
// a clock of the test's, whatever the machine's speed: each look at it is a
// millisecond on, so the load's own work moves it (a few dozen ms for this
// file), and the first event of the load moves it as far as the row says.
// Each event of the load looks at the cursor the window shows.
void tst_commands::busyCursorDuringALongLoad()
{
    QFETCH(int, firstEventTakes);
    QFETCH(bool, busy);
    QVERIFY(putFile(path, longFileEndingWith("nVidWidth 1152\r\n")));
    qint64 ms = 0;
    window->setPumpClock([&] { return ++ms; });
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    int looks = 0; // events of the load after the first
    bool busySeen = false;
    QList<int> otherShapes;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, window, [&] {
        if (!window->isLoading())
            return;
        const QCursor *cursor = QApplication::overrideCursor();
        if (looks++ == 0) {
            // The load has only begun: no cursor yet.
            QVERIFY2(!cursor, "the busy cursor showed at the load's start");
            ms += firstEventTakes;
        } else if (cursor && cursor->shape() == Qt::BusyCursor) {
            busySeen = true;
        } else if (cursor) {
            otherShapes << cursor->shape();
        }
    });
    ticker.start(0);
    dialog->answers << path;
    action("mnuOpen")->trigger();
    ticker.stop();
    QVERIFY2(looks >= 3, qPrintable(QStringLiteral("the load let events through %1 times").arg(looks)));
    if (!busy)
        QVERIFY2(ms <= WindowPump::busyCursorAfterMs,
                 qPrintable(QStringLiteral("the load took %1 ms on the test's clock").arg(ms)));
    QCOMPARE(busySeen, busy);
    QCOMPARE(otherShapes, QList<int>());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(messages->seen, QStringList{"Message!: Settings Loaded!"});
    QCOMPARE(setting("cmbFSR"), QStringLiteral("1152x864"));
}

void tst_commands::windowPumpBusyCursor_data()
{
    QTest::addColumn<int>("firstRunAfter"); // ms on the pump's clock from its making to its first run
    QTest::addColumn<int>("eventsTake"); // ms the clock moves while each run's events run
    QTest::addColumn<int>("busyFrom"); // the first run after which the busy cursor shows; 0: none
    QTest::newRow("a short load") << 0 << 5 << 0;
    QTest::newRow("ending at the moment, not past it") << 30 << 30 << 0;
    QTest::newRow("a millisecond past the moment") << 31 << 30 << 4;
    QTest::newRow("past it before the first run") << 151 << 0 << 1;
    QTest::newRow("past it while the first events run") << 100 << 60 << 1;
}

// The window's pump on a clock the test moves, also while the events run:
// the busy cursor shows once the load, counted from the pump's making, has run
// past the moment, and goes with the pump; a pump whose program is ending
// shows none.
void tst_commands::windowPumpBusyCursor()
{
    QFETCH(int, firstRunAfter);
    QFETCH(int, eventsTake);
    QFETCH(int, busyFrom);
    constexpr int runs = 4;
    // Whatever fails, no cursor is left for the next row.
    const auto noCursor = qScopeGuard([] {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    });
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    qint64 ms = 5000;
    QObject context;
    for (const bool ending : {false, true}) {
        {
            WindowPump pump(ending, [&] { return ms; });
            ms += firstRunAfter;
            for (int run = 1; run <= runs; ++run) {
                QMetaObject::invokeMethod(&context, [&] { ms += eventsTake; }, Qt::QueuedConnection);
                QCOMPARE(pump.run(), !ending);
                const bool busy = !ending && busyFrom && run >= busyFrom;
                const QCursor *cursor = QApplication::overrideCursor();
                QVERIFY2(busy ? cursor && cursor->shape() == Qt::BusyCursor : !cursor,
                         qPrintable(QStringLiteral("%1after run %2, %3 ms after the pump was made, the cursor is %4")
                                        .arg(ending ? "ending: " : "").arg(run)
                                        .arg(firstRunAfter + run * eventsTake)
                                        .arg(cursor ? QString::number(cursor->shape()) : QStringLiteral("none"))));
            }
        }
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
}

void tst_commands::exitDuringALoadEndsAtOnce()
{
    const QByteArray big = longFileEndingWith("nVidWidth 1152\r\n");
    QVERIFY(putFile(path, big));
    QSignalSpy ending(window, &frmMain::programEnding);
    QTimer::singleShot(0, window, [&] { action("mnuExit")->trigger(); });
    dialog->answers << path;
    action("mnuOpen")->trigger();
    QCOMPARE(ending.size(), 1);
    QVERIFY(messages->seen.isEmpty());
    QCOMPARE(setting("cmbFSR"), QString()); // the load stopped before the end
    QVERIFY(!window->isVisible());
}

void tst_commands::saveWaitsForALockWithTheWindowAlive_data()
{
    QTest::addColumn<QString>("end"); // what ends the wait: let go, Exit, close box, runs out
    QTest::newRow("the lock let go") << "let go";
    QTest::newRow("Exit") << "Exit";
    QTest::newRow("the close box") << "close box";
    QTest::newRow("the wait runs out") << "runs out";
}

// Another program holds the file's flock when Save is chosen: the window
// lets its events through while the save waits (busy cursor, commands
// refused as during a load, Exit taken); Exit and the close box end the wait
// at once and write nothing; a lock let go is saved; a wait that runs out
// says so.
void tst_commands::saveWaitsForALockWithTheWindowAlive()
{
    QFETCH(QString, end);
    dialog->answers << path;
    action("mnuOpen")->trigger();
    messages->seen.clear();
    const bool runsOut = end == "runs out";
    // Twenty looks, or far longer than the test waits.
    window->setLockWait(runsOut ? LockWait{200, 10} : LockWait{600000, 10});
    int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    const auto closed = qScopeGuard([&] {
        if (other >= 0)
            ::close(other);
    });
    QCOMPARE(::flock(other, LOCK_EX), 0);
    QSignalSpy ending(window, &frmMain::programEnding);

    bool waiting = false, refused = false, busySeen = false;
    const auto endTheWait = [&] {
        if (end == "let go") {
            ::close(std::exchange(other, -1));
        } else if (end == "Exit") {
            action("mnuExit")->trigger();
        } else if (end == "close box") {
            window->close();
        }
    };
    std::function<void()> look = [&] {
        const QCursor *cursor = QApplication::overrideCursor();
        busySeen = cursor && cursor->shape() == Qt::BusyCursor;
        if (!busySeen && window->isSaving())
            QTimer::singleShot(0, window, look);
        else if (busySeen)
            endTheWait();
    };
    QTimer::singleShot(0, window, [&] {
        waiting = window->isSaving();
        refused = !action("mnuOpen")->isEnabled() && !action("mnuSave")->isEnabled()
            && !action("mnuRvrt")->isEnabled() && !child<QPushButton>("cmdRP")->isEnabled()
            && action("mnuExit")->isEnabled();
        // The handlers themselves too: a second save or a load now would
        // run inside this one.
        dialog->answers << path << "/roms/a.zip";
        window->mnuSave_Click();
        window->mnuRvrt_Click();
        window->mnuOpen_Click();
        window->cmdRP_Click();
        if (!runsOut)
            look();
    });
    {
        // Let go and ended: a wait that neither ends goes on to save.
        const Deadline deadline(std::chrono::seconds(10), "the save's wait for the lock to end", [&, held = other] {
            ::flock(held, LOCK_UN);
            Deadline::onEventLoop([&] { action("mnuExit")->trigger(); });
        });
        action("mnuSave")->trigger();
        QVERIFY2(!deadline.passed(), qPrintable(deadline.what()));
    }
    QVERIFY2(waiting, "no event came while the save waited");
    QVERIFY2(refused, "the commands were not refused while the save waited");
    QVERIFY(!window->isSaving());
    QVERIFY2(action("mnuOpen")->isEnabled() && action("mnuSave")->isEnabled() && action("mnuRvrt")->isEnabled()
                 && child<QPushButton>("cmdRP")->isEnabled(),
             "the commands were not taken again after the save");
    QCOMPARE(dialog->shown.size(), 1); // only the first Open showed one
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(busySeen || runsOut);
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"}); // no temporary file
    if (end == "let go") {
        QCOMPARE(messages->seen, QStringList{"Message!: Settings Saved!"});
        QVERIFY(fileBytes(path).startsWith(settingsHeader));
        QCOMPARE(ending.size(), 0);
        return;
    }
    QCOMPARE(fileBytes(path), fixture);
    if (runsOut) {
        QCOMPARE(messages->seen, QStringList{QStringLiteral("(warning) Message!: Settings could not be saved to %1: "
                                                            "another program keeps the file locked.").arg(path)});
        QCOMPARE(ending.size(), 0);
    } else {
        QVERIFY(messages->seen.isEmpty());
        QCOMPARE(ending.size(), 1);
        QVERIFY(!window->isVisible());
    }
}

void tst_commands::saveAsksBeforeOverwritingChanges_data()
{
    // in place (another length), in place at the same length (its change
    // time alone tells), by rename (at the same length)
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("since"); // what read or wrote the file last: Open, Save, Revert
    QTest::addColumn<bool>("saveAnyway");
    for (const char *change : {"in place", "in place at the same length", "by rename"}) {
        for (const char *since : {"Open", "Save", "Revert"})
            QTest::addRow("rewritten %s since %s, Cancel", change, since) << QString::fromLatin1(change) << since << false;
        QTest::addRow("rewritten %s since Open, Save anyway", change) << QString::fromLatin1(change) << "Open" << true;
    }
}

// Another program rewrites the file between Open and Save: Save asks before
// it overwrites those changes. Cancel keeps the file and the window's
// values; Save anyway saves, and the next Save asks nothing.
void tst_commands::saveAsksBeforeOverwritingChanges()
{
    QFETCH(QString, change);
    QFETCH(QString, since);
    QFETCH(bool, saveAnyway);
    dialog->answers << path;
    action("mnuOpen")->trigger();
    if (since == "Save")
        action("mnuSave")->trigger();
    if (since == "Revert")
        action("mnuRvrt")->trigger();
    child<QCheckBox>("chkBASS")->setChecked(true);
    const QByteArray before = fileBytes(path);
    const QByteArray theirs = change == "in place" ? QByteArray("nVidWidth 1280\r\n// another program's\r\n")
                                                   : QByteArray(before).replace("nVidWidth 640", "nVidWidth 320");
    QCOMPARE(theirs.size() == before.size(), change != "in place");
    if (change.startsWith("in place")) {
        // Until the file's change time has moved on: within one tick of its
        // clock, a rewrite of the same length cannot be told (what the
        // question is not for).
        struct stat before {}, now {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        do {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(0) && file.write(theirs) == theirs.size());
            file.close();
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &now), 0);
        } while (now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    } else {
        const QString other = dir->filePath("theirs.ini");
        QVERIFY(putFile(other, theirs));
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    }
    messages->seen.clear();
    messages->answers << saveAnyway;
    action("mnuSave")->trigger();
    const QString question = QStringLiteral("(question) Message!: The settings file %1 was changed by another program "
                                            "since it was opened.\n\nSave anyway, replacing those changes? "
                                            "[Save anyway/Cancel]").arg(path);
    QCOMPARE(messages->seen.value(0), question);
    QCOMPARE(setting("chkBASS"), QStringLiteral("1"));
    QCOMPARE(setting("cmbFSR"), QStringLiteral("640x480"));
    QCOMPARE(entries(dir->path()), QStringList{"velmora.ini"});
    if (!saveAnyway) {
        QCOMPARE(messages->seen, QStringList{question});
        QCOMPARE(fileBytes(path), theirs);
        return;
    }
    QCOMPARE(messages->seen, (QStringList{question, "Message!: Settings Saved!"}));
    const QByteArray saved = fileBytes(path);
    QVERIFY(saved.startsWith(settingsHeader));
    QVERIFY(saved.contains("nVidWidth 640\r\n") && saved.contains("bAppBassFilter 1\r\n"));
    action("mnuSave")->trigger();
    QCOMPARE(messages->seen, (QStringList{question, "Message!: Settings Saved!", "Message!: Settings Saved!"}));
}

// No question where only this window wrote the file since it was read, nor
// after a Revert read another program's changes, nor where the file is gone.
void tst_commands::saveAsksOnlyAboutOthersChanges()
{
    dialog->answers << path;
    action("mnuOpen")->trigger();
    action("mnuSave")->trigger();
    action("mnuSave")->trigger();
    QCOMPARE(messages->seen, (QStringList{"Message!: Settings Loaded!", "Message!: Settings Saved!",
                                          "Message!: Settings Saved!"}));
    // Another program's changes, read again by Revert.
    QVERIFY(putFile(path, "nVidWidth 1280\r\n"));
    action("mnuRvrt")->trigger();
    QCOMPARE(setting("cmbFSR"), QStringLiteral("1280x1024"));
    action("mnuSave")->trigger();
    QVERIFY(QFile::remove(path));
    action("mnuSave")->trigger();
    QCOMPARE(messages->seen.mid(3), (QStringList{"Message!: Settings Loaded!", "Message!: Settings Saved!",
                                                 "Message!: Settings Saved!"}));
    QVERIFY(fileBytes(path).contains("nVidWidth 1280\r\n"));
}

void tst_commands::exitAndCloseBoxEndWithoutSaving()
{
    dialog->answers << path;
    action("mnuOpen")->trigger();
    child<QCheckBox>("chkBASS")->setChecked(true);
    QSignalSpy ending(window, &frmMain::programEnding);
    action("mnuExit")->trigger();
    QCOMPARE(ending.size(), 1);
    QVERIFY(!window->isVisible());
    window->show();
    QVERIFY(window->close());
    QCOMPARE(ending.size(), 2);
    QCOMPARE(fileBytes(path), fixture);
    QCOMPARE(messages->seen, QStringList{"Message!: Settings Loaded!"});
}

void tst_commands::commandsByTheirLetters_data()
{
    QTest::addColumn<int>("letter");
    QTest::addColumn<int>("dialogs"); // Open dialogs shown
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<int>("endings");
    QTest::newRow("O: Open") << int(Qt::Key_O) << 1 << QStringList{"Message!: Settings Loaded!"} << 0;
    QTest::newRow("S: Save") << int(Qt::Key_S) << 0 << QStringList{"Message!: Settings Saved!"} << 0;
    QTest::newRow("R: Revert") << int(Qt::Key_R) << 0 << QStringList{"Message!: Settings Loaded!"} << 0;
    QTest::newRow("X: Exit") << int(Qt::Key_X) << 0 << QStringList() << 1;
}

// With the keyboard alone, as on every desktop: Alt+F opens the File menu,
// and an item's letter runs its command (after a first Open by the menu).
void tst_commands::commandsByTheirLetters()
{
    QFETCH(int, letter);
    QFETCH(int, dialogs);
    QFETCH(QStringList, said);
    QFETCH(int, endings);
    dialog->answers << path << path;
    action("mnuOpen")->trigger();
    dialog->shown.clear();
    messages->seen.clear();
    QSignalSpy ending(window, &frmMain::programEnding);
    QApplication::setActiveWindow(window);
    QVERIFY(window->focusWidget());
    QTest::keyClick(window->focusWidget(), Qt::Key_F, Qt::AltModifier);
    QVERIFY2(QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }, 2000),
             "Alt+F opened no menu within 2 s");
    QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // Whatever fails below, the menu goes, so the next row starts without it.
    const auto closeMenu = qScopeGuard([menu] { menu->close(); });
    QCOMPARE(menu->objectName(), QStringLiteral("mnuFile"));
    QTest::keyClick(menu, Qt::Key(letter));
    (void)QTest::qWaitFor([&] { return messages->seen == said && ending.size() == endings; }, 2000);
    QCOMPARE(messages->seen, said);
    QCOMPARE(dialog->shown.size(), dialogs);
    if (dialogs)
        QCOMPARE(dialog->shown.constFirst().at(1), QStringLiteral("Locate Velmora INI"));
    QCOMPARE(ending.size(), endings);
    QVERIFY(!menu->isVisible());
}

// A gigabyte of zero bytes holds no line end, so it is one endless item: the
// load must still let events in, so a timer fires and Exit ends it there.
void tst_commands::exitEndsALoadOfAFileWithoutLineEnds()
{
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(qint64(1) << 30)); // sparse: no disk is used
        QVERIFY(file.seek(qint64(1) << 30));
        QVERIFY(file.write("\r\nnVidWidth 1152\r\n") > 0);
    }
    QSignalSpy ending(window, &frmMain::programEnding);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, window, [&] {
        if (window->isLoading() && ++ticks == 3)
            action("mnuExit")->trigger();
    });
    ticker.start(0);
    dialog->answers << path;
    action("mnuOpen")->trigger();
    QCOMPARE(ticks, 3);
    QCOMPARE(ending.size(), 1);
    QVERIFY(messages->seen.isEmpty());
    QCOMPARE(setting("cmbFSR"), QString()); // ended long before the file did
}

void tst_commands::eventPumpRhythm_data()
{
    QTest::addColumn<int>("usPerPiece"); // how far the test's clock moves for a piece of text
    QTest::addColumn<int>("usPerRun"); // how far it moves while the events run
    QTest::newRow("the clock stands") << 0 << 0;
    QTest::newRow("a thousand pieces a millisecond") << 1 << 0;
    QTest::newRow("a millisecond a piece") << 1000 << 0;
    QTest::newRow("pieces slower than the interval") << 25000 << 0;
    QTest::newRow("events take part of the interval") << 1 << 6000;
    QTest::newRow("events take longer than the interval") << 1000 << 25000;
}

// When the window lets events through during a load, on a clock the test
// moves: the reader asks after every piece of text; the first look is due at
// once, never two within the interval, counted from the end of the last
// events, and once the interval has passed the next ask is due; what the
// events say decides whether the load goes on.
void tst_commands::eventPumpRhythm()
{
    QFETCH(int, usPerPiece);
    QFETCH(int, usPerRun);
    constexpr int pieces = 20000;
    constexpr int goOnFor = pieces + 1; // runs the events let the load go on for
    qint64 us = 1'000'000;
    int runs = 0;
    EventPump pump([&] { us += usPerRun; return ++runs < goOnFor; }, [&] { return us / 1000; });
    qint64 lastEnd = -1; // ms on the clock when the last events ended
    qint64 longestWait = 0; // ms of reading between two looks
    for (int piece = 1; piece <= pieces; ++piece) {
        us += usPerPiece;
        const qint64 ms = us / 1000;
        const bool intervalPassed = lastEnd < 0 || ms - lastEnd >= EventPump::intervalMs;
        QVERIFY2(pump.due() == intervalPassed,
                 qPrintable(QStringLiteral("piece %1, %2 ms after the last events ended: due is %3")
                                .arg(piece).arg(lastEnd < 0 ? -1 : ms - lastEnd)
                                .arg(intervalPassed ? "false" : "true")));
        if (!intervalPassed)
            continue;
        if (lastEnd >= 0)
            longestWait = std::max(longestWait, ms - lastEnd);
        QVERIFY(pump.run());
        lastEnd = us / 1000;
    }
    QVERIFY(runs >= 1);
    // Where pieces come quicker than a frame, events wait for a frame (16 ms
    // at 60 Hz) at most, so the window keeps drawing and Exit is taken.
    if (usPerPiece > 0 && usPerPiece <= 1000)
        QVERIFY2(longestWait <= 16, qPrintable(QStringLiteral("events waited %1 ms").arg(longestWait)));

    runs = goOnFor - 1;
    QVERIFY(!pump.run());
}

// Qt's own dialog behind the Open command: "*.INI" lists files whatever the
// case of their names, and the chosen file comes back with its name.
void tst_commands::realDialogListsAnyCase()
{
    QVERIFY(putFile(dir->filePath("settings.ini"), "nVidWidth 320\r\n"));
    QVERIFY(putFile(dir->filePath("Other.Ini"), ""));
    QVERIFY(putFile(dir->filePath("notes.txt"), ""));
    QFile::remove(path);

    FileDialog real(window);
    real.FileName = "*.INI";
    real.DialogTitle = "Locate Velmora INI";
    real.InitDir = dir->path();
    QStringList listed;
    QString title, startedIn;
    QTimer::singleShot(0, window, [&] {
        auto *shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(shown);
        // Whatever fails below, the dialog closes, so ShowOpen returns.
        const auto closeAtEnd = qScopeGuard([&] {
            if (shown->isVisible())
                shown->close();
        });
        title = shown->windowTitle();
        startedIn = shown->directory().absolutePath();
        QCOMPARE(startedIn, dir->path()); // else the names below are not there
        auto *view = shown->findChild<QListView *>("listView");
        QVERIFY2(view, "the dialog shown is not Qt's own: it has no list of files");
        (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 2; });
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        // As a user would: type the name and press Enter. A name that is
        // not there is refused, and the dialog stays.
        auto *name = shown->findChild<QLineEdit *>("fileNameEdit");
        QString refusal;
        QTimer::singleShot(0, shown, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                refusal = box->text();
                box->close();
            }
        });
        name->setText("missing.ini");
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(shown->isVisible());
        QVERIFY2(refusal.contains("missing.ini") && refusal.contains("not found", Qt::CaseInsensitive),
                 qPrintable(refusal));
        name->setText("settings.ini");
        QTest::keyClick(name, Qt::Key_Return);
    });
    {
        const Deadline deadline(std::chrono::seconds(10), "the file dialog to close", Deadline::closeModalDialogs);
        QVERIFY(real.ShowOpen());
        QVERIFY2(!deadline.passed(), qPrintable(deadline.what()));
    }
    listed.sort();
    QCOMPARE(listed, (QStringList{"Other.Ini", "settings.ini"}));
    QCOMPARE(title, QStringLiteral("Locate Velmora INI"));
    QCOMPARE(startedIn, dir->path());
    QCOMPARE(real.FileName, dir->filePath("settings.ini"));
    QCOMPARE(real.FileTitle, QStringLiteral("settings.ini"));

    // A file picked, then Cancel: nothing is chosen.
    QTimer::singleShot(0, window, [&] {
        auto *shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!shown)
            return;
        shown->selectFile(dir->filePath("settings.ini"));
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    {
        const Deadline deadline(std::chrono::seconds(10), "the file dialog to close", Deadline::closeModalDialogs);
        QVERIFY(!real.ShowOpen());
        QVERIFY2(!deadline.passed(), qPrintable(deadline.what()));
    }
    QVERIFY(real.FileName.isEmpty());
    QVERIFY(real.FileTitle.isEmpty());
}

void tst_commands::realMessageBox()
{
    PlainMessageBox real(window);
    // What the box shown says, read while it is open; then its OK button closes it.
    struct Shown { QString text, title; int buttons = 0; QMessageBox::Icon icon = QMessageBox::NoIcon; Qt::TextFormat format = Qt::AutoText; bool picture = false; QWindow *over = nullptr; };
    const auto showAndRead = [&](const QString &prompt, MessageBox::Tone tone) {
        Shown shown;
        QTimer::singleShot(0, window, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = {box->text(), box->windowTitle(), int(box->buttons().size()), box->icon(), box->textFormat(),
                     !box->iconPixmap().isNull(), box->windowHandle()->transientParent()};
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
        });
        const Deadline deadline(std::chrono::seconds(10), "the message box to close", Deadline::closeModalDialogs);
        real.show(prompt, "Message!", tone);
        if (deadline.passed())
            shown.text = deadline.what();
        return shown;
    };
    const Shown plain = showAndRead("Settings Saved!", MessageBox::Tone::Plain);
    QCOMPARE(plain.text, QStringLiteral("Settings Saved!"));
    QCOMPARE(plain.title, QStringLiteral("Message!"));
    QCOMPARE(plain.buttons, 1);
    QCOMPARE(plain.icon, QMessageBox::NoIcon);
    QCOMPARE(plain.format, Qt::PlainText); // a file name like "<b>x" shows as typed
    // The desktop keeps it over the window: its transient parent.
    QCOMPARE(plain.over, window->windowHandle());
    // A failure shows the warning icon, and its picture.
    const Shown warning = showAndRead("Settings could not be saved to /x: permission denied.", MessageBox::Tone::Warning);
    QCOMPARE(warning.text, QStringLiteral("Settings could not be saved to /x: permission denied."));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QVERIFY(warning.picture);
}

// Qt's box behind the question: its text as given, its title, the question
// icon, the two buttons named, Cancel the default for Enter and Escape.
void tst_commands::realQuestionBox()
{
    PlainMessageBox real(window);
    const QString prompt = QStringLiteral("The settings file /x/<b>velmora.ini was changed by another program.");
    struct Shown { QString text, title; QStringList buttons; QString byDefault, byEscape; QMessageBox::Icon icon = QMessageBox::NoIcon; Qt::TextFormat format = Qt::AutoText; };
    // Reads the box while it is open, then answers with key (or a click on
    // the named button).
    const auto askAndAnswer = [&](int key, const QString &button, Shown &shown) {
        QTimer::singleShot(0, window, [&, key, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown.text = box->text();
            shown.title = box->windowTitle();
            for (QAbstractButton *each : box->buttons())
                shown.buttons << each->text();
            shown.buttons.sort();
            shown.byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            shown.byEscape = box->escapeButton() ? box->escapeButton()->text() : QString();
            shown.icon = box->icon();
            shown.format = box->textFormat();
            for (QAbstractButton *each : box->buttons()) {
                if (each->text() == button) {
                    each->click();
                    return;
                }
            }
            QTest::keyClick(box, Qt::Key(key));
        });
        const Deadline deadline(std::chrono::seconds(10), "the question box to close", Deadline::closeModalDialogs);
        const bool said = real.ask(prompt, "Message!", "Save anyway");
        if (deadline.passed())
            shown.text = deadline.what();
        return said;
    };
    Shown shown;
    QVERIFY(!askAndAnswer(Qt::Key_Return, {}, shown));
    QCOMPARE(shown.text, prompt);
    QCOMPARE(shown.title, QStringLiteral("Message!"));
    QCOMPARE(shown.buttons, (QStringList{"Cancel", "Save anyway"}));
    QCOMPARE(shown.byDefault, QStringLiteral("Cancel"));
    QCOMPARE(shown.byEscape, QStringLiteral("Cancel"));
    QCOMPARE(shown.icon, QMessageBox::Question);
    QCOMPARE(shown.format, Qt::PlainText);
    Shown escaped;
    QVERIFY(!askAndAnswer(Qt::Key_Escape, {}, escaped));
    QCOMPARE(escaped.text, prompt);
    Shown clicked;
    QVERIFY(askAndAnswer(0, "Save anyway", clicked));
    QCOMPARE(clicked.text, prompt);
}

QTEST_MAIN(tst_commands)
#include "tst_commands.moc"
