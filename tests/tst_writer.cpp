// The saved layout: the bytes the writer gives, and what it refuses.
#include "ModelHolders.h"
#include "SettingsWriter.h"
#include "SettingsOracle.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Rendered settings are compared byte for byte with fixture files and with the oracle's table of
// holders, choices and lines, then the same output is checked on disk. Tests of the text alone go
// through render(), while those about files call writeSettings() on a path inside a temporary
// directory of their own. Each test function builds its own ModelHolders, so no setting leaks from
// one into the next. What they share is this constant, the layout of untouched holders, which also
// serves as the base for working out what a single change should add.
const QByteArray freshFile = fixtureFile("fresh.ini");

// A failed outcome becomes a marker text, so a comparison with the expected layout fails visibly
// instead of testing whatever text came with the failure.
QByteArray render(ModelHolders &holders)
{
    const RenderedSettings rendered = renderSettings(holders);
    return rendered.outcome.ok ? rendered.text : QByteArray("<failed>");
}

} // namespace

// Qt Test calls the private slots itself. A slot ending in _data runs first and fills a table, and
// the slot with the same name then runs once for each row, fetching the columns by name and type.
class tst_writer : public QObject
{
    Q_OBJECT

private slots:
    void freshHoldersGiveTheFreshLayout();
    void everythingSetGivesTheWholeLayout();
    void listChoiceLines_data();
    void listChoiceLines();
    void romPathWrittenUnchanged_data();
    void romPathWrittenUnchanged();

    void writesFileAndReplacesOldContent();
    void listTextComparedExactly_data();
    void listTextComparedExactly();
    void failures_data();
    void failures();
    void lineBreakInRomPathIsRefused();
};

void tst_writer::freshHoldersGiveTheFreshLayout()
{
    ModelHolders holders;
    const QByteArray written = render(holders);
    // QVERIFY2 with the first differing line is easier to read than a dump of two whole layouts.
    QVERIFY2(written == freshFile, qPrintable("against tests/fixtures/fresh.ini: " + firstLineApart(written, freshFile)));
}

// Every holder set as the oracle says "everything set" sets it: every list
// picked, so every line is there.
void tst_writer::everythingSetGivesTheWholeLayout()
{
    ModelHolders holders;
    for (const oracle::Setting &row : oracle::all()) {
        switch (row.kind) {
        case HolderKind::List: holders.list(row.holder).setText(QString::fromLatin1(row.everythingSet)); break;
        // Compares the characters with "1": that text gives state 1, and any other gives 0.
        case HolderKind::Flag: holders.flag(row.holder).setState(QByteArrayView(row.everythingSet) == "1"); break;
        case HolderKind::Text: holders.text(row.holder).setBytes(row.everythingSet); break;
        }
    }
    const QByteArray written = render(holders), expected = fixtureFile("everything-set.ini");
    QVERIFY2(written == expected, qPrintable("against tests/fixtures/everything-set.ini: " + firstLineApart(written, expected)));
}

// Every entry of every list, with the line or lines it must produce.
void tst_writer::listChoiceLines_data()
{
    QTest::addColumn<QByteArray>("holder");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("block"); // the comment line its block starts with
    for (const oracle::Setting &row : oracle::all()) {
        for (const oracle::Choice &choice : row.choices) {
            // The row name joins holder and entry, so a failure tells which choice broke. A
            // setting without choices adds no row.
            QTest::addRow("%s %s", row.holder, choice.shown) << QByteArray(row.holder) << QString::fromLatin1(choice.shown)
                                                            << oracle::linesOf(row, choice) << oracle::blockComment(row.block);
        }
    }
}

void tst_writer::listChoiceLines()
{
    QFETCH(QByteArray, holder);
    QFETCH(QString, shown);
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, block);

    ModelHolders holders;
    holders.list(holder.constData()).setText(shown);
    // Confirms that the list took the entry; otherwise a missing line below would be blamed on the
    // writer.
    QCOMPARE(holders.list(holder.constData()).text(), shown);
    const QByteArray text = render(holders);
    QVERIFY2(text.contains(lines), text.constData());
    // Only the picked list adds lines to the fresh layout.
    QCOMPARE(text.size(), freshFile.size() + lines.size());
    // A list sits right after its block's comment (the lists come first in each).
    QVERIFY(text.contains(block + "\r\n" + lines));
}

void tst_writer::romPathWrittenUnchanged_data()
{
    QTest::addColumn<QByteArray>("path");
    // Even an empty path keeps its line: the key, one blank, then the line break.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("spaces") << QByteArray("/home/me/My Roms/arcade set/");
    QTest::newRow("comma") << QByteArray("/games/arcade, old/");
    QTest::newRow("quotes") << QByteArray("/games/\"best\"/");
    QTest::newRow("utf-8") << QByteArray("/home/j\xC3\xBCrgen/roms/");
    // The lone byte FC is not valid UTF-8, so this path survives only if its bytes are never
    // decoded as UTF-8 and encoded again.
    QTest::newRow("windows-1252") << QByteArray("C:\\Spiele\\J\xFCrgen\\");
    QTest::newRow("leading and trailing blanks") << QByteArray("  /x/ ");
}

void tst_writer::romPathWrittenUnchanged()
{
    QFETCH(QByteArray, path);
    ModelHolders holders;
    holders.text("txtRP").setBytes(path);
    // The neighbouring lines pin both ends of the path, so a trimmed blank, an added quote or a
    // changed byte makes the match fail.
    QVERIFY(render(holders).contains("\r\n//Other Options\r\nszAppRomPath " + path + "\r\nbDrvSaveAll 0\r\n"));
}

void tst_writer::writesFileAndReplacesOldContent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    // The old content has a setting, an unknown key and a comment; none of them may survive the
    // write.
    QVERIFY(putFile(path, "nVidWidth 800\r\nszSomethingElse 7\r\n// a comment of another program\r\n"));

    ModelHolders holders;
    const FileOutcome outcome = writeSettings(path, holders);
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(fileBytes(path), freshFile);
    // The target must be the only entry, so a helper file left behind by the write would show
    // here.
    QCOMPARE(entries(dir.path()), QStringList{"velmora.ini"});

    // A file that does not exist yet is created.
    const QString fresh = dir.filePath("new.ini");
    QVERIFY(writeSettings(fresh, holders).ok);
    QCOMPARE(fileBytes(fresh), freshFile);
}

void tst_writer::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // No branch in failures() handles "none", so the path stays empty.
    QTest::newRow("no path") << "none" << "no settings file is open";
    QTest::newRow("target is a directory") << "dir" << "is a directory";
    QTest::newRow("parent is a file") << "parentfile" << "a part of the path is not a folder";
    QTest::newRow("folder missing") << "nofolder" << "file not found";
    QTest::newRow("fifo") << "fifo" << "is not a regular file";
    QTest::newRow("socket") << "socket" << "is not a regular file";
    QTest::newRow("device node") << "device" << "is not a regular file";
}

void tst_writer::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // This file has two uses: it is the false parent folder in the "parentfile" case, and in every
    // case its content must come through unchanged.
    QVERIFY(putFile(dir.filePath("file"), "old\r\n"));
    QString path;
    if (kind == "dir") {
        path = dir.filePath("settings.ini");
        QVERIFY(QDir(dir.path()).mkdir("settings.ini"));
    } else if (kind == "parentfile") {
        path = dir.filePath("file/settings.ini");
    } else if (kind == "nofolder") {
        path = dir.filePath("missing/settings.ini");
    } else if (kind == "fifo") {
        path = dir.filePath("pipe");
        QVERIFY(makeSpecial(Special::Fifo, path));
    } else if (kind == "socket") {
        path = dir.filePath("socket");
        QVERIFY(makeSpecial(Special::Socket, path));
    } else if (kind == "device") {
        path = dir.filePath("zero");
        if (!makeSpecial(Special::Device, path))
            QSKIP("no device node can be made here (needs root); CI, which runs as root, makes one");
    }
    // Taken after the setup, so the list already holds the directory, pipe, socket or device just
    // made. The same list afterwards means the refused write added and removed no entry, such as
    // the missing folder.
    const QStringList before = entries(dir.path());

    ModelHolders holders;
    // Gives the holders a state to lose; it is read back after the failure.
    holders.flag("chkStretch").setState(1);
    const FileOutcome outcome = writeSettings(path, holders);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(fileBytes(dir.filePath("file")), QByteArray("old\r\n"));
    QCOMPARE(holders.flag("chkStretch").state(), 1);
}

void tst_writer::lineBreakInRomPathIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    QVERIFY(putFile(path, "previous\r\n"));
    // Covers CR LF, LF alone and CR alone. Written as it is, the first path would end its line
    // early and put "bDtoStretch 1" on a line of its own, to be read as a setting.
    for (const QByteArray &romPath : {QByteArray("/a\r\nbDtoStretch 1\r\n/"), QByteArray("/a\n/"), QByteArray("/a\r/")}) {
        ModelHolders holders;
        holders.text("txtRP").setBytes(romPath);
        const FileOutcome outcome = writeSettings(path, holders);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.reason, QStringLiteral("the ROM path contains a line break"));
        QCOMPARE(fileBytes(path), QByteArray("previous\r\n"));
        QCOMPARE(entries(dir.path()), QStringList{"velmora.ini"});
    }
}

void tst_writer::listTextComparedExactly_data()
{
    QTest::addColumn<QString>("shown"); // what the resolution list says it holds
    QTest::addColumn<bool>("written");
    QTest::newRow("its entry") << "800x600" << true;
    QTest::newRow("another case") << "800X600" << false;
    QTest::newRow("a blank after") << "800x600 " << false;
    QTest::newRow("a blank before") << " 800x600" << false;
    // A beginning of "800x600", which a prefix match would wrongly accept.
    QTest::newRow("part of it") << "800x60" << false;
}

// A list's text is compared with its entries exactly, case and all: a text
// that is none of them writes no line.
void tst_writer::listTextComparedExactly()
{
    QFETCH(QString, shown);
    QFETCH(bool, written);
    // Reports whatever text the test puts in it, entry or not, and ignores setText(), so the
    // writer meets exactly the row's text.
    struct SaysList : ListHolder
    {
        QString shown;
        QString text() const override { return shown; }
        void setText(const QString &) override {}
    };
    struct Holding : ModelHolders
    {
        SaysList resolution;
        // Replaces just the resolution list; every other name still reaches the base class, so the
        // rest of the layout stays fresh.
        ListHolder &list(const char *name) override
        {
            return qstrcmp(name, "cmbFSR") == 0 ? resolution : ModelHolders::list(name);
        }
    } holders;
    holders.resolution.shown = shown;
    QByteArray expected = freshFile;
    // Picking 800x600 puts two lines, 31 bytes with their breaks, before bDtoStretch. For the four
    // other rows the fresh layout itself is expected.
    if (written)
        expected.replace("bDtoStretch", "nVidWidth 800\r\nnVidHeight 600\r\nbDtoStretch");
    QCOMPARE(render(holders), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_writer)
#include "tst_writer.moc"
