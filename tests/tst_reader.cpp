// The reader's rules, item by item, and files read from disk.
#include "ModelHolders.h"
#include "PathText.h"
#include "SettingsOracle.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "CountingPump.h"
#include "FailCalls.h"
#include "TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Applies text to fresh holders: once whole without a pump, once whole and
// once a byte at a time with a pump that runs after every piece, and in two
// pieces cut at every place (at some 256 places in a long text). Where a
// read() happens to split the file must never change the result, nor the
// number of items the reader finds (given in items, when asked for); nor may
// the pump's runs.
QString readText(const QByteArray &text, std::span<const Setting> table = settingsTable(), int *items = nullptr)
{
    // The parser accepts a table only as a CheckedTable, so the check comes first. A refused table
    // comes back as a text in angle brackets, which the caller's comparison then shows together
    // with the rule that was broken.
    QString problem;
    const std::optional<CheckedTable> checked = CheckedTable::check(table, &problem);
    if (!checked)
        return QStringLiteral("<table refused: %1>").arg(problem);
    // cut: 0 reads the text whole, -1 a byte at a time, else in two pieces there.
    const auto read = [&](qsizetype cut, EveryPiecePump *pump, std::size_t *found = nullptr) {
        // New holders for each reading, so that the result shows what this one reading set and
        // nothing left over from the reading before.
        ModelHolders holders(table);
        SettingsParser parser(holders, pump, *checked);
        // One parser takes the same bytes in three ways. Cut 5 of a text of 12 bytes, for example,
        // is fed as 5 bytes and then 7, through the same feed() that a load uses for its pieces.
        if (cut < 0) {
            for (char c : text)
                parser.feed(&c, 1);
        } else if (cut > 0) {
            parser.feed(text.constData(), std::size_t(cut));
            parser.feed(text.constData() + cut, std::size_t(text.size() - cut));
        } else {
            parser.feed(text.constData(), text.size());
        }
        // Ends the item still open at the end of the text. Without it "nVidWidth 640" with no line
        // end would set nothing. The count is taken afterwards, so that it includes this last
        // item.
        parser.finish();
        if (found)
            *found = parser.items();
        // The comparison is on text: the changed holders as "holder=value", in the table's order
        // and joined by "; ", or an empty string when the reading changed nothing.
        return changedHolders(holders);
    };
    // A pump for each reading, because the pump counts its runs and pieces and those counts must
    // start from nought.
    EveryPiecePump wholePump;
    EveryPiecePump bytewisePump;
    std::size_t wholeItems = 0, bytewiseItems = 0;
    // The reading without a pump is the reference. The pumped one differs from it by the pump
    // alone, the bytewise one also by the size of its pieces, and both must give the same text.
    const QString result = read(0, nullptr);
    const QString pumped = read(0, &wholePump, &wholeItems);
    const QString bytewise = read(-1, &bytewisePump, &bytewiseItems);
    // A difference is returned as text and not checked here, so that the calling test's QCOMPARE
    // fails and prints the three readings side by side.
    if (pumped != result || bytewise != result)
        return QStringLiteral("<depends on the split or the pump: %1 | %2 | %3>").arg(result, pumped, bytewise);
    // The counts are compared on their own, because an item with an unknown key changes no holder:
    // a reading that saw it twice, or not at all, would still give the same result text.
    if (bytewiseItems != wholeItems)
        return QStringLiteral("<items depend on the split: %1 | %2>").arg(wholeItems).arg(bytewiseItems);
    // Up to 511 bytes the step is 1 and every place is cut. A text of 65,536 bytes has a step of
    // 256 and is cut at 1, 257, 513 and so on, 256 times. The lower bound of 1 matters below 256
    // bytes, where the division gives 0 and the loop would stand still.
    const qsizetype step = std::max<qsizetype>(1, text.size() / 256);
    // Starts at 1 because 0 means a whole reading to read(), and ends before the size because a
    // cut there would leave the second piece empty.
    for (qsizetype cut = 1; cut < text.size(); cut += step) {
        EveryPiecePump twoPump;
        std::size_t cutItems = 0;
        // Both the holders and the count must match the whole reading. The message names the cut,
        // so that a failing split can be fed again by hand.
        if (const QString inTwo = read(cut, &twoPump, &cutItems); inTwo != result || cutItems != wholeItems)
            return QStringLiteral("<depends on the split: %1 whole, %2 cut at %3 (%4 and %5 items)>")
                .arg(result, inTwo)
                .arg(cut)
                .arg(wholeItems)
                .arg(cutItems);
    }
    // Handed over only after all readings agree. On a mismatch the caller's variable keeps the
    // value it had.
    if (items)
        *items = int(wholeItems);
    return result;
}

// Rows the program's table does not have: a key of three bytes, a value of
// twenty, two long keys that differ only in their middle, a text row of its own.
constexpr Choice otherChoices[] = {{"Twenty", "value-of-twenty-byte"}, {"One", "1"}};
// The two Sound keys have 20 bytes and differ only at bytes 6 to 9, so a comparison that looked at
// their starts and ends alone would take one for the other. The rows cover the three kinds of
// holder and three blocks, which anyTableRowWrites() relies on for its section headings.
constexpr Setting otherTable[] = {
    {"abc", "cmbAbc", "Abc", "", HolderKind::List, Block::Video, otherChoices},
    {"bSoundAAAAEveryFrame", "chkA", "A", "", HolderKind::Flag, Block::Sound, {}},
    {"bSoundBBBBEveryFrame", "chkB", "B", "", HolderKind::Flag, Block::Sound, {}},
    {"pathText", "txtP", "P", "", HolderKind::Text, Block::Other, {}},
};

// Rows for every comparison the reader makes, from the oracle's keys and
// values: the item that matches, then the same item missed by one byte at its
// first, its middle and its last place, one byte short and one byte long.
// A key is missed by its letter in the other case; a value text by an 'x'.
void addNearMisses()
{
    const auto places = [](qsizetype size) {
        std::vector<qsizetype> at{0, size / 2, size - 1};
        at.erase(std::unique(at.begin(), at.end()), at.end());
        return at;
    };
    const auto changed = [](QByteArray text, qsizetype at, char by) {
        text[at] = by;
        return text;
    };
    const auto add = [](const QByteArray &name, const QByteArray &text, const QString &holders) {
        QTest::addRow("near miss: %s", name.constData()) << text << holders;
    };

    for (const oracle::Setting &row : oracle::all()) {
        const QByteArray key = row.key;
        const QString holder = QString::fromLatin1(row.holder);
        // A value the row takes, and what the holders show with it and without.
        QByteArray value;
        QString matched;
        QString missed;
        switch (row.kind) {
        case HolderKind::List:
            value = QByteArray(" ") + std::prev(row.choices.end())->value;
            matched = holder + "=" + QString::fromLatin1(std::prev(row.choices.end())->shown);
            break;
        case HolderKind::Flag:
            value = " 1";
            matched = holder + "=1";
            break;
        case HolderKind::Text:
            // A missed text key no longer holds the comma: what follows is an item.
            value = " /a,bDtoStretch 1";
            matched = holder + "=/a,bDtoStretch 1";
            missed = QStringLiteral("chkStretch=1");
            break;
        }
        add(key + " matches", key + value, matched);
        for (qsizetype at : places(key.size()))
            add(key + " key byte " + QByteArray::number(at), changed(key, at, char(key[at] ^ 0x20)) + value, missed);
        add(key + " key one short", key.chopped(1) + value, missed);

        if (row.kind == HolderKind::List) {
            std::vector<QByteArray> texts;
            for (const oracle::Choice &choice : row.choices)
                texts.push_back(QByteArray(" ") + choice.value);
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const QByteArray &text = texts[i];
                const QByteArray name = key + text;
                add(name + " matches", key + text, holder + "=" + QString::fromLatin1(std::data(row.choices)[i].shown));
                for (qsizetype at : places(text.size()))
                    add(name + " value byte " + QByteArray::number(at), key + changed(text, at, 'x'), QString());
                // " 10" one short is " 1", a value of its own.
                if (std::find(texts.begin(), texts.end(), text.chopped(1)) == texts.end())
                    add(name + " value one short", key + text.chopped(1), QString());
                add(name + " value one long", key + text + "x", QString());
            }
        }
        if (row.kind == HolderKind::Flag) {
            // Only " 0" unchecks: each near miss of it leaves the box checked.
            const QByteArray checked = key + " 1\r\n";
            add(key + " 0 matches", checked + key + " 0", QString());
            add(key + " 0 byte 0", checked + key + "x0", matched);
            add(key + " 0 byte 1", checked + key + " x", matched);
            add(key + " 0 one short", checked + key + " ", matched);
            add(key + " 0 one long", checked + key + " 0x", matched);
        }
    }
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named like a test plus _data first, to
// fill its rows. The tests share no fields: each makes its own holders and, where it needs one,
// its own temporary folder. Those about the text rules go through readText(), which repeats a
// reading under different splits, and those about files go through readSettings().
class tst_reader : public QObject
{
    Q_OBJECT

private slots:
    void items_data();
    void items();
    void itemEnds_data();
    void itemEnds();
    void anyTableRow_data();
    void anyTableRow();
    void anyTableRowWrites();
    void tableContract_data();
    void tableContract();
    void shortestKeyAlone();
    void keysAndValuesOfAnyLength_data();
    void keysAndValuesOfAnyLength();
    void everyListChoiceReadsBack_data();
    void everyListChoiceReadsBack();
    void missingKeysKeepTheirValues();
    void laterItemsWin();
    void overlongItems_data();
    void overlongItems();
    void pumpCanStopTheLoad();
    void pumpRunsAfterEveryPiece();
    void pumpStopsAfterAPiece();
    void userChangesDuringALoadStay();
    void partOfTheProgramsTable();
    void settingsFoundByHolder();

    void fileFailures_data();
    void fileFailures();
    void fileCallFailures_data();
    void fileCallFailures();
    void fifoIsRefusedAtOnce();
    void readsAFileFromDisk();

    void roundTrip_data();
    void roundTrip();
    void romPathSurvivesOpenThenSave();

    void pathDisplay_data();
    void pathDisplay();
};

void tst_reader::items_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("holders");

    QTest::newRow("width alone") << QByteArray("nVidWidth 800\r\n") << "cmbFSR=800x600";
    QTest::newRow("height ignored") << QByteArray("nVidWidth 800\r\nnVidHeight 480\r\n") << "cmbFSR=800x600";
    QTest::newRow("height alone") << QByteArray("nVidHeight 600\r\n") << "";
    QTest::newRow("two spaces") << QByteArray("nVidWidth  800\r\n") << "";
    // Blanks after a list or flag value are dropped, quoted or not.
    QTest::newRow("list trailing blank") << QByteArray("nVidWidth 800 \r\n") << "cmbFSR=800x600";
    QTest::newRow("list trailing tab") << QByteArray("nVidDepth 32\t\r\n") << "cmbFSCD=32 bpp";
    QTest::newRow("list trailing blanks and tabs") << QByteArray("nDSoundSegCount 1 \t \t,x") << "cmbSL=1";
    QTest::newRow("list quoted trailing blank") << QByteArray("\"nVidRefresh 0 \"") << "cmbRR=Do Not Specify";
    QTest::newRow("list blank inside value") << QByteArray("nVidDepth 3 2\r\n") << "";
    QTest::newRow("lower-case key") << QByteArray("nvidwidth 800\r\n") << "";
    QTest::newRow("unknown value") << QByteArray("nVidWidth 801\r\n") << "";
    QTest::newRow("sound lag 16") << QByteArray("nDSoundSegCount 16\r\n") << "";
    QTest::newRow("no final line end") << QByteArray("nVidWidth 640") << "cmbFSR=640x480";
    QTest::newRow("LF only") << QByteArray("nVidWidth 640\nbDtoStretch 1\n") << "cmbFSR=640x480; chkStretch=1";
    QTest::newRow("CR only") << QByteArray("nVidWidth 640\rbDtoStretch 1\r") << "cmbFSR=640x480; chkStretch=1";
    QTest::newRow("mixed line ends") << QByteArray("nVidWidth 640\r\rbDtoStretch 1\n\r\nbVidScanlines 1") << "cmbFSR=640x480; chkStretch=1; chkSL=1";
    QTest::newRow("leading blanks") << QByteArray("   \t nVidWidth 640\r\n") << "cmbFSR=640x480";
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFnVidWidth 640\r\n") << "cmbFSR=640x480";
    QTest::newRow("BOM-like start") << QByteArray("\xEF\xBBnVidWidth 640\r\nbDtoStretch 1\r\n") << "chkStretch=1";
    QTest::newRow("BOM on a later line") << QByteArray("\r\n\xEF\xBB\xBFnVidWidth 640\r\n") << "";
    // Also where a read() ends just before it (the split at every place shows).
    QTest::newRow("BOM after a first line") << QByteArray("nVidWidth 640\r\n\xEF\xBB\xBFnVidWidth 800\r\n")
                                            << "cmbFSR=640x480";
    QTest::newRow("comment") << QByteArray("//nVidWidth 640\r\n// bDtoStretch 1\r\n") << "";
    QTest::newRow("unknown keys") << QByteArray("nVidFoo 1\r\nszOther x\r\n\r\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("only commas") << QByteArray(",,,,\r\n,,") << "";
    QTest::newRow("only quotes") << QByteArray("\"\"\"\"\"\r\n\"") << "";

    QTest::newRow("auto detect") << QByteArray("nUseSysMemory -1") << "cmbDDS=Auto Detect";
    QTest::newRow("system memory") << QByteArray("nUseSysMemory 0") << "cmbDDS=System Memory";
    QTest::newRow("video memory") << QByteArray("nUseSysMemory 1") << "cmbDDS=Video Memory";
    QTest::newRow("do not specify") << QByteArray("nVidRefresh 0") << "cmbRR=Do Not Specify";

    QTest::newRow("flag 1") << QByteArray("bDtoStretch 1") << "chkStretch=1";
    QTest::newRow("flag 2") << QByteArray("bDtoStretch 2") << "chkStretch=1";
    QTest::newRow("flag word") << QByteArray("bDtoStretch yes") << "chkStretch=1";
    QTest::newRow("flag bare key") << QByteArray("bDtoStretch") << "chkStretch=1";
    QTest::newRow("flag 0 with blank") << QByteArray("bDtoStretch 1\r\nbDtoStretch 0 ") << "";
    QTest::newRow("flag 0 with tab") << QByteArray("bDtoStretch 1\r\nbDtoStretch 0\t\r\n") << "";
    QTest::newRow("flag 0 quoted with blanks") << QByteArray("bDtoStretch 1\r\n\"bDtoStretch 0 \t \"") << "";
    QTest::newRow("flag 1 with blank") << QByteArray("bDtoStretch 1 \r\n") << "chkStretch=1";
    QTest::newRow("flag 00") << QByteArray("bDtoStretch 00") << "chkStretch=1";
    QTest::newRow("flag two blanks then 0") << QByteArray("bDtoStretch  0") << "chkStretch=1";
    QTest::newRow("flag tab then 0") << QByteArray("bDtoStretch\t0") << "chkStretch=1";
    QTest::newRow("flag key and blank") << QByteArray("bDtoStretch ") << "chkStretch=1";
    QTest::newRow("flag key with more letters") << QByteArray("bDtoStretchMore 0") << "chkStretch=1";
    QTest::newRow("flag set then cleared") << QByteArray("bDtoStretch 1\r\nbDtoStretch 0\r\n") << "";
    QTest::newRow("long key spelled apart in its middle") << QByteArray("bReadInpXXXXeryFrame 1\r\n") << "";
    QTest::newRow("scanline keys spelled apart")
        << QByteArray("bVidScanLines 1\r\nbVidScanhalf 1\r\nbVidScanHalf 1\r\nbVidScanDelay 1\r\n") << "chkLowInt=1; chkFlkr=1";

    QTest::newRow("rom path") << QByteArray("szAppRomPath /home/me/roms/\r\n") << "txtRP=/home/me/roms/";
    QTest::newRow("rom path with spaces") << QByteArray("szAppRomPath /My Roms/a b/\r\n") << "txtRP=/My Roms/a b/";
    QTest::newRow("rom path keeps trailing blanks") << QByteArray("szAppRomPath /roms/ \t \r\n") << "txtRP=/roms/ \t ";
    QTest::newRow("rom path of blanks") << QByteArray("szAppRomPath   \r\n") << "txtRP=  ";
    QTest::newRow("rom path with comma") << QByteArray("szAppRomPath /games/arcade, old/\r\nbDtoStretch 1") << "chkStretch=1; txtRP=/games/arcade, old/";
    QTest::newRow("rom path with commas") << QByteArray("szAppRomPath /a,b, c,/\r\nnVidWidth 800") << "cmbFSR=800x600; txtRP=/a,b, c,/";
    QTest::newRow("key after comma is no rom path") << QByteArray("bDtoStretch 1,szAppRomPath /a,b/") << "chkStretch=1; txtRP=/a,b/";
    QTest::newRow("rom path key after a comma in an item") << QByteArray("x,szAppRomPathy,z") << "txtRP=,z";
    QTest::newRow("rom path any separator") << QByteArray("szAppRomPath=/x/") << "txtRP=/x/";
    QTest::newRow("rom path keeps quotes") << QByteArray("szAppRomPath \"/x/\"") << "txtRP=\"/x/\"";
    QTest::newRow("quoted rom path item") << QByteArray("\"szAppRomPath /a,b/\"") << "txtRP=/a,b/";
    QTest::newRow("rom path then empty") << QByteArray("szAppRomPath /x/\r\nszAppRomPath \r\n") << "";
    QTest::newRow("bare rom path key goes on")
        << QByteArray("szAppRomPath /x/\r\nszAppRomPath\r\nbDtoStretch 1\r\n") << "chkStretch=1";

    QTest::newRow("comma in a line's last bytes") << QByteArray("bDtoStretch 1\r\nbDtoStretch 0,x\r\n") << "";
    QTest::newRow("comma splits") << QByteArray("nVidWidth 800,bDtoStretch 1") << "cmbFSR=800x600; chkStretch=1";
    // A byte that differs from a comma, quote, CR or LF in its top bit alone is
    // no stop, however the search for one goes.
    QTest::newRow("top-bit twins of stops in a plain item")
        << QByteArray("nVidWidth 800\xAC\x8D\x8A,bDtoStretch 1") << "chkStretch=1";
    QTest::newRow("top-bit twins of stops in a quoted item")
        << QByteArray("\"nVidWidth 800\xA2\x8D\x8A\",bDtoStretch 1") << "chkStretch=1";
    QTest::newRow("top-bit twins of stops in a rom path") << QByteArray("szAppRomPath /a,\x8D\x8A\xAC/\r\nbDtoStretch 1")
                                                          << QString::fromLatin1("chkStretch=1; txtRP=/a,\x8D\x8A\xAC/");
    QTest::newRow("blank after comma skipped") << QByteArray("nVidWidth 800, bDtoStretch 1") << "cmbFSR=800x600; chkStretch=1";
    QTest::newRow("quoted item") << QByteArray("\"bDtoStretch 1\"") << "chkStretch=1";
    QTest::newRow("quoted item holds comma") << QByteArray("\"nVidWidth 800,x\",bDtoStretch 1") << "chkStretch=1";
    QTest::newRow("text after closing quote dropped") << QByteArray("\"nVidWidth 800\"junk,bDtoStretch 1") << "cmbFSR=800x600; chkStretch=1";
    QTest::newRow("unclosed quote ends with its line") << QByteArray("\"nVidWidth 800\r\nbDtoStretch 1") << "cmbFSR=800x600; chkStretch=1";
    QTest::newRow("quote inside plain item") << QByteArray("bDtoStretch \"0\"") << "chkStretch=1";

    QTest::newRow("last occurrence wins") << QByteArray("nVidWidth 800\r\nnVidWidth 320\r\n") << "cmbFSR=320x240";
    QTest::newRow("unknown value keeps earlier") << QByteArray("nVidWidth 800\r\nnVidWidth 999\r\n") << "cmbFSR=800x600";
    QTest::newRow("NUL bytes") << QByteArray("nVid\0Width 800\r\nbDtoStretch 1\0\r\n", 31) << "chkStretch=1";
    // A byte order mark missed at its first, middle or last byte is the start of the first item.
    QTest::newRow("BOM first byte") << QByteArray("\xEE\xBB\xBFnVidWidth 640\r\nbDtoStretch 1") << "chkStretch=1";
    QTest::newRow("BOM middle byte") << QByteArray("\xEF\xBA\xBFnVidWidth 640\r\nbDtoStretch 1") << "chkStretch=1";
    QTest::newRow("BOM last byte") << QByteArray("\xEF\xBB\xBEnVidWidth 640\r\nbDtoStretch 1") << "chkStretch=1";
    QTest::newRow("BOM alone") << QByteArray("\xEF\xBB\xBF") << "";
    QTest::newRow("BOM then flag bare key") << QByteArray("\xEF\xBB\xBF" "bDtoStretch") << "chkStretch=1";
    addNearMisses();
}

void tst_reader::items()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, holders);
    QCOMPARE(readText(text), holders);
}

// Every kind of item ends at each line end and at the end of the file, and the
// line after it is read; the reader counts each item once (a CR LF is one line
// end, not two).
void tst_reader::itemEnds_data()
{
    // The items column holds the count for the whole text. It catches what the holders cannot
    // show, such as an empty line counted twice.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("holders");
    QTest::addColumn<int>("items");

    struct Kind
    {
        const char *name;
        QByteArray item;
        const char *holders;
        int items; // in its own line
    };
    // An item over the cap still counts as one. The overlong item followed by a comma counts as
    // one too, and not two, because the rest of its line is dropped with it.
    const Kind kinds[] = {
        {"plain", "nVidWidth 800", "cmbFSR=800x600", 1},
        {"plain with trailing blanks", "nVidWidth 800 \t", "cmbFSR=800x600", 1},
        {"quoted", "\"nVidWidth 800\"", "cmbFSR=800x600", 1},
        {"quoted, text after the quote", "\"nVidWidth 800\" x", "cmbFSR=800x600", 1},
        {"unclosed quote", "\"nVidWidth 800", "cmbFSR=800x600", 1},
        {"text row", "szAppRomPath /a/", "txtRP=/a/", 1},
        {"text row with commas", "szAppRomPath /a,b,/", "txtRP=/a,b,/", 1},
        {"blanks only", " \t ", "", 1},
        {"plain, comma, plain", "bDtoStretch 1,nVidWidth 800", "cmbFSR=800x600; chkStretch=1", 2},
        {"overlong plain", QByteArray(65537, 'x'), "", 1},
        {"overlong plain, comma, plain", QByteArray(65537, 'x') + ",nVidWidth 800", "", 1},
        {"overlong quoted", "\"" + QByteArray(65537, 'x') + "\"", "", 1},
    };
    const std::pair<const char *, QByteArray> ends[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
    for (const Kind &kind : kinds) {
        // The next line's key is the table's last, so it is listed last.
        const QString next = QString::fromLatin1(kind.holders).isEmpty() ? QStringLiteral("chkInp=1")
                                                                        : kind.holders + QStringLiteral("; chkInp=1");
        // The added line is one more item than the kind has by itself, hence the plus one. Its
        // flag shows that the line end was found and the item before it did not run on.
        for (const auto &[name, end] : ends) {
            QTest::addRow("%s, %s", kind.name, name)
                << kind.item + end + "bReadInputEveryFrame 1" << next << kind.items + 1;
        }
        // Blanks alone at the end of the file make no item.
        QTest::addRow("%s, end of file", kind.name)
            << kind.item << QString::fromLatin1(kind.holders) << (kind.item == " \t " ? 0 : kind.items);
    }
    QTest::newRow("empty file") << QByteArray() << "" << 0;
    // An empty line counts as an item, so the line end and the flag make two.
    QTest::newRow("empty line, CR LF") << QByteArray("\r\nbReadInputEveryFrame 1") << "chkInp=1" << 2;
    QTest::newRow("empty line, CR") << QByteArray("\rbReadInputEveryFrame 1") << "chkInp=1" << 2;
    // The first CR is a line end by itself, the second forms one with the LF. That makes two empty
    // items and the flag, three in all.
    QTest::newRow("CR CR LF is two line ends") << QByteArray("\r\r\nbReadInputEveryFrame 1") << "chkInp=1" << 3;
    QTest::newRow("LF CR is two line ends") << QByteArray("\n\rbReadInputEveryFrame 1") << "chkInp=1" << 3;
    QTest::newRow("BOM alone") << QByteArray("\xEF\xBB\xBF") << "" << 0;
    // The mark is no item and is no part of the empty line after it, which counts as one.
    QTest::newRow("BOM, then a line end") << QByteArray("\xEF\xBB\xBF\r\n") << "" << 1;
    // The bytes may turn out to be the beginning of a mark, which is known only when the text
    // ends. They are then an ordinary item and must be counted, not lost.
    QTest::newRow("first byte of a BOM alone") << QByteArray("\xEF") << "" << 1;
    QTest::newRow("two bytes of a BOM alone") << QByteArray("\xEF\xBB") << "" << 1;
    QTest::newRow("two bytes of a BOM, then a line end") << QByteArray("\xEF\xBB\n") << "" << 1;
}

void tst_reader::itemEnds()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, holders);
    QFETCH(int, items);
    int counted = -1;
    // Compared before the count: when readings differ, readText() leaves the count at -1 and its
    // returned text says what differed.
    QCOMPARE(readText(text, settingsTable(), &counted), holders);
    QCOMPARE(counted, items);
}

// The reader compares whole keys and values, of any length, from the table
// it is given.
void tst_reader::anyTableRow_data()
{
    // These rows use otherTable, whose key and value lengths the program's own table does not
    // have.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("holders");
    QTest::newRow("three-byte key, twenty-byte value") << QByteArray("abc value-of-twenty-byte\r\n") << "cmbAbc=Twenty";
    QTest::newRow("one-byte value") << QByteArray("abc 1") << "cmbAbc=One";
    QTest::newRow("value one byte short") << QByteArray("abc value-of-twenty-byt\r\n") << "";
    QTest::newRow("value one byte long") << QByteArray("abc value-of-twenty-bytes\r\n") << "";
    QTest::newRow("value differing in its middle") << QByteArray("abc value-oX-twenty-byte\r\n") << "";
    // An 'x' in place of the blank. A list wants the blank, unlike a text row, which skips
    // whatever byte stands there.
    QTest::newRow("value differing in its first byte") << QByteArray("abcxvalue-of-twenty-byte\r\n") << "";
    QTest::newRow("value differing in its second word") << QByteArray("abc value-of-twXnty-byte\r\n") << "";
    QTest::newRow("value differing in its last byte") << QByteArray("abc value-of-twenty-bytx\r\n") << "";
    QTest::newRow("short key, first byte") << QByteArray("Abc 1") << "";
    QTest::newRow("short key, middle byte") << QByteArray("aBc 1") << "";
    QTest::newRow("short key, last byte") << QByteArray("abC 1") << "";
    QTest::newRow("short key, one short") << QByteArray("ab 1") << "";
    // A list key without a value names no choice and sets nothing, where a bare flag key would
    // check its box.
    QTest::newRow("short key alone") << QByteArray("abc") << "";
    QTest::newRow("first of two long keys") << QByteArray("bSoundAAAAEveryFrame 1") << "chkA=1";
    QTest::newRow("long key, first byte") << QByteArray("BSoundBBBBEveryFrame 1") << "";
    QTest::newRow("long key, last byte") << QByteArray("bSoundBBBBEveryFramE 1") << "";
    QTest::newRow("long key, one short") << QByteArray("bSoundBBBBEveryFram 1") << "";
    QTest::newRow("second of two long keys") << QByteArray("bSoundBBBBEveryFrame 1") << "chkB=1";
    // CCCC stands where the table has AAAA and BBBB. Start and end fit both keys, and the item
    // must match neither.
    QTest::newRow("long key spelled apart in its middle") << QByteArray("bSoundCCCCEveryFrame 1") << "";
    QTest::newRow("its own text row") << QByteArray("pathText /a, b/\r\nabc 1") << "cmbAbc=One; txtP=/a, b/";
    QTest::newRow("the program's keys mean nothing here") << QByteArray("nVidWidth 800\r\nszAppRomPath /x/") << "";
}

void tst_reader::anyTableRow()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, holders);
    QCOMPARE(readText(text, otherTable), holders);
}

// An item as long as the table's shortest key is long enough to be that key.
void tst_reader::shortestKeyAlone()
{
    // Keys of two and four bytes, as flags, so that the bare key is enough to show a match. "a"
    // and "b" are shorter than the shortest key, while "wxy" is longer than that one and still a
    // byte short of its own.
    constexpr Setting table[] = {
        {"ab", "chkAb", "Ab", "", HolderKind::Flag, Block::Video, {}},
        {"wxyz", "chkW", "W", "", HolderKind::Flag, Block::Video, {}},
    };
    QCOMPARE(readText("ab", table), QStringLiteral("chkAb=1"));
    QCOMPARE(readText("a\r\nb\r\nwxy", table), QString());
    QCOMPARE(readText("wxyz", table), QStringLiteral("chkW=1"));
}

// Tables that break the contract, one rule each (and the places a rule
// covers): the reader and the writer take only a checked table, and the
// check names the row and the rule.
namespace breaches {
constexpr Choice one[] = {{"One", "1"}};
constexpr Choice two[] = {{"Two", "2", "22"}};
const auto list = [](const char *key, std::span<const Choice> choices, const char *key2 = nullptr) {
    return Setting{key, "cmbL", "L", "", HolderKind::List, Block::Video, choices, key2};
};
const auto flag = [](const char *key) { return Setting{key, "chkF", "F", "", HolderKind::Flag, Block::Video, {}}; };
const auto text = [](const char *key) { return Setting{key, "txtT", "T", "", HolderKind::Text, Block::Other, {}}; };
constexpr Choice comma[] = {{"Comma", "1,2"}};
constexpr Choice quote[] = {{"Quote", "\"1\""}};
constexpr Choice cr[] = {{"CR", "1\r"}};
constexpr Choice lf[] = {{"LF", "\n1"}};
constexpr Choice blank[] = {{"One", "1"}, {"Blank", "2 "}};
constexpr Choice tab[] = {{"Tab", "2\t"}};
constexpr Choice empty[] = {{"Empty", ""}};
constexpr Choice commaInSecond[] = {{"Second", "2", "2,2"}};
constexpr Choice blankInSecond[] = {{"Second", "2", "22 "}};
constexpr Choice sameValue[] = {{"One", "1"}, {"Two", "2"}, {"Also one", "1"}};
// The first key's values alike: the reader looks at that one alone.
constexpr Choice sameFirstValue[] = {{"640x480", "640", "480"}, {"640x400", "640", "400"}};
// Two keys of one value each are two choices still.
constexpr Choice sameSecondValue[] = {{"640x480", "640", "480"}, {"800x480", "800", "480"}};
} // namespace breaches

void tst_reader::tableContract_data()
{
    using namespace breaches;
    QTest::addColumn<std::vector<Setting>>("table");
    QTest::addColumn<QString>("problem");
    const QString none;
    QTest::newRow("the program's") << std::vector<Setting>(settingsTable().begin(), settingsTable().end()) << none;
    QTest::newRow("the tests' other") << std::vector<Setting>(std::begin(otherTable), std::end(otherTable)) << none;
    QTest::newRow("empty key") << std::vector{flag("a"), flag("")} << R"(row 2, key "": the key is empty or begins with a blank)";
    QTest::newRow("key after a blank") << std::vector{flag(" a")} << R"(row 1, key " a": the key is empty or begins with a blank)";
    // The writer's comment lines ("//Video Options", ...) would be that key's items.
    QTest::newRow("key beginning with a slash") << std::vector{flag("a/"), flag("/")}
                                                << R"(row 2, key "/": the key begins with a slash, as the writer's comment lines do)";
    QTest::newRow("second key beginning with a slash") << std::vector{list("w", two, "//V")}
                                                       << R"(row 1, key "//V": the key begins with a slash, as the writer's comment lines do)";
    QTest::newRow("key the start of a later one") << std::vector{flag("ab"), flag("x"), flag("abc")}
                                                  << R"(row 1, key "ab": the key is the start of row 3's key "abc")";
    QTest::newRow("key the start of an earlier one") << std::vector{flag("abc"), flag("ab")}
                                                     << R"(row 2, key "ab": the key is the start of row 1's key "abc")";
    QTest::newRow("the same key twice") << std::vector{flag("ab"), flag("ab")}
                                        << R"(row 1, key "ab": the key is the start of row 2's key "ab")";
    QTest::newRow("key the start of a second key") << std::vector{flag("nVid"), list("nVidWidth", two, "nVidHeight")}
                                                   << R"(row 1, key "nVid": the key is the start of row 2's key "nVidWidth")";
    QTest::newRow("second key the start of a key") << std::vector{list("w", two, "bFlag"), flag("bFlagMore")}
                                                   << R"(row 1, key "bFlag": the key is the start of row 2's key "bFlagMore")";
    QTest::newRow("second key the start of its own key") << std::vector{list("wide", two, "w")}
                                                         << R"(row 1, key "w": the key is the start of row 1's key "wide")";
    QTest::newRow("comma in a key, before the text row") << std::vector{flag("a,b"), text("a,bPath")}
                                                         << R"(row 1, key "a,b": the key holds a comma, a quote, a CR or an LF)";
    QTest::newRow("quote in a key") << std::vector{flag("a\"b")} << R"(row 1, key "a"b": the key holds a comma, a quote, a CR or an LF)";
    QTest::newRow("CR in a key") << std::vector{flag("ab\r")} << "row 1, key \"ab\r\": the key holds a comma, a quote, a CR or an LF";
    QTest::newRow("LF in a second key") << std::vector{list("w", two, "h\n")}
                                        << "row 1, key \"h\n\": the key holds a comma, a quote, a CR or an LF";
    QTest::newRow("comma in a value") << std::vector{list("a", one), list("b", comma)}
                                      << R"(row 2, key "b": the value of "Comma" holds a comma, a quote, a CR or an LF)";
    QTest::newRow("quote in a value") << std::vector{list("a", quote)}
                                      << R"(row 1, key "a": the value of "Quote" holds a comma, a quote, a CR or an LF)";
    QTest::newRow("CR in a value") << std::vector{list("a", cr)}
                                   << R"(row 1, key "a": the value of "CR" holds a comma, a quote, a CR or an LF)";
    QTest::newRow("LF in a value") << std::vector{list("a", lf)}
                                   << R"(row 1, key "a": the value of "LF" holds a comma, a quote, a CR or an LF)";
    QTest::newRow("comma in a second value") << std::vector{list("w", commaInSecond, "h")}
                                             << R"(row 1, key "h": the value of "Second" holds a comma, a quote, a CR or an LF)";
    QTest::newRow("value ending in a blank") << std::vector{list("a", blank)}
                                             << R"(row 1, key "a": the value of "Blank" is empty or ends in a blank)";
    QTest::newRow("value ending in a tab") << std::vector{list("a", tab)}
                                           << R"(row 1, key "a": the value of "Tab" is empty or ends in a blank)";
    QTest::newRow("empty value") << std::vector{list("a", empty)}
                                 << R"(row 1, key "a": the value of "Empty" is empty or ends in a blank)";
    QTest::newRow("second value ending in a blank") << std::vector{list("w", blankInSecond, "h")}
                                                    << R"(row 1, key "h": the value of "Second" is empty or ends in a blank)";
    // The later would be written, and read back as the earlier.
    QTest::newRow("two choices of one value") << std::vector{flag("f"), list("a", sameValue)}
                                              << R"(row 2, key "a": the choices "One" and "Also one" have the same value)";
    QTest::newRow("two choices of one first value") << std::vector{list("w", sameFirstValue, "h")}
                                                    << R"(row 1, key "w": the choices "640x480" and "640x400" have the same value)";
    QTest::newRow("two choices of one second value") << std::vector{list("w", sameSecondValue, "h")} << none;
    QTest::newRow("a second text row") << std::vector{text("pathA"), flag("b"), text("pathC")}
                                       << R"(row 3, key "pathC": a second text row (the first is row 1))";
}

void tst_reader::tableContract()
{
    QFETCH(std::vector<Setting>, table);
    QFETCH(QString, problem);
    // A text that the check would not give itself, so that the comparison below can tell an
    // untouched message from one that was emptied.
    QString said = QStringLiteral("(untouched)");
    const std::optional<CheckedTable> checked = CheckedTable::check(table, &said);
    QCOMPARE(checked.has_value(), problem.isEmpty());
    if (checked) {
        QCOMPARE(said, QStringLiteral("(untouched)"));
        // The same address, not just equal rows: the checked table refers to the caller's rows and
        // does not copy them. The table must therefore outlive it.
        QCOMPARE(checked->rows().data(), table.data());
        QCOMPARE(checked->rows().size(), table.size());
    } else {
        QCOMPARE(said, problem);
        // Refused the same without anyone to tell.
        QVERIFY(!CheckedTable::check(table));
    }
    // A table with no breach has nothing to say.
    QCOMPARE(describeBreach(tableBreach(table)), problem);
}

// A key and a value of five words, and values of seven and eight bytes (the
// longest that is compared as one word, and the shortest that is not).
constexpr Choice lengthChoices[] = {
    {"Seven", "123456"}, {"Eight", "1234567"}, {"Forty", "a-value-that-runs-on-for-forty-bytes-ok!"},
};
constexpr Setting lengthTable[] = {
    {"aKeyThatRunsOnForFortyBytesAndThenSome_x", "cmbLong", "Long", "", HolderKind::List, Block::Video, lengthChoices},
};

void tst_reader::keysAndValuesOfAnyLength_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("holders");
    const QByteArray key = lengthTable[0].key;
    const QByteArray forty = lengthChoices[2].value;
    const auto changed = [](QByteArray text, qsizetype at) {
        text[at] = 'X';
        return text;
    };
    QTest::newRow("seven bytes") << key + " 123456" << "cmbLong=Seven";
    QTest::newRow("eight bytes") << key + " 1234567" << "cmbLong=Eight";
    QTest::newRow("eight bytes, first byte missed") << key + "X1234567" << "";
    QTest::newRow("eight bytes, middle byte missed") << key + " 123X567" << "";
    QTest::newRow("eight bytes, last byte missed") << key + " 123456X" << "";
    QTest::newRow("forty bytes") << key + " " + forty << "cmbLong=Forty";
    for (qsizetype at : {0, 9, 17, 25, 33, 39})
        QTest::addRow("forty bytes, byte %lld missed", qlonglong(at)) << key + " " + changed(forty, at) << "";
    for (qsizetype at : {0, 9, 17, 25, 33, 39})
        QTest::addRow("forty-byte key, byte %lld missed", qlonglong(at)) << changed(key, at) + " 123456" << "";
}

void tst_reader::keysAndValuesOfAnyLength()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, holders);
    QCOMPARE(readText(text, lengthTable), holders);
}

// The writer, too, works from the table it is given. It is called here without a file, and the
// reader then takes the rendered text back.
void tst_reader::anyTableRowWrites()
{
    ModelHolders holders(otherTable);
    holders.list("cmbAbc").setText(QStringLiteral("Twenty"));
    holders.flag("chkB").setState(1);
    holders.text("txtP").setBytes("/a, b/");
    const std::optional<CheckedTable> checked = CheckedTable::check(otherTable);
    QVERIFY(checked);
    const RenderedSettings rendered = renderSettings(holders, *checked);
    QVERIFY(rendered.outcome.ok);
    // The rows are written block by block, each block under its comment line with an empty line
    // before it. A flag that was not set is written as 0 and not left out.
    QCOMPARE(rendered.text, QByteArray(settingsHeader) + "\r\n"
                                "\r\n//Video Options\r\nabc value-of-twenty-byte\r\n"
                                "\r\n//Sound Options\r\nbSoundAAAAEveryFrame 0\r\nbSoundBBBBEveryFrame 1\r\n"
                                "\r\n//Other Options\r\npathText /a, b/\r\n");
    // And it reads back as it was.
    QCOMPARE(readText(rendered.text, otherTable), QStringLiteral("cmbAbc=Twenty; chkB=1; txtP=/a, b/"));
}

// Every entry of every list, and every check box, from its line alone.
void tst_reader::everyListChoiceReadsBack_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("holders");
    const auto add = [](const QByteArray &line, const QString &holders) { QTest::newRow(line.constData()) << line << holders; };
    for (const oracle::Setting &row : oracle::all()) {
        const QString holder = QString::fromLatin1(row.holder);
        for (const oracle::Choice &choice : row.choices)
            add(QByteArray(row.key) + ' ' + choice.value, holder + '=' + QString::fromLatin1(choice.shown));
        if (row.kind == HolderKind::Flag)
            add(QByteArray(row.key) + " 1", holder + "=1");
    }
}

void tst_reader::everyListChoiceReadsBack()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, holders);
    QCOMPARE(readText(line + "\r\n"), holders);
}

// Uses a parser directly, because readText() would start from fresh holders and could not show
// values that were there before.
void tst_reader::missingKeysKeepTheirValues()
{
    ModelHolders holders;
    holders.list("cmbDDS").setText("Video Memory");
    holders.flag("chkBASS").setState(1);
    holders.text("txtRP").setBytes("/first/");
    const QByteArray second = "nVidWidth 800\r\nbDtoStretch 1\r\n";
    SettingsParser parser(holders);
    parser.feed(second.constData(), second.size());
    parser.finish();
    // The text names two keys. The other holders keep what they had, so a load adds to the present
    // values and does not reset them first.
    QCOMPARE(changedHolders(holders),
             QStringLiteral("cmbDDS=Video Memory; cmbFSR=800x600; chkStretch=1; chkBASS=1; txtRP=/first/"));
}

// The box starts checked and the first item checks it again, so the final 0 can come only from the
// second item, which follows a comma on the same line.
void tst_reader::laterItemsWin()
{
    ModelHolders holders;
    holders.flag("chkStretch").setState(1);
    const QByteArray text = "bDtoStretch 1,bDtoStretch 0\r\n";
    SettingsParser parser(holders);
    parser.feed(text.constData(), text.size());
    parser.finish();
    QCOMPARE(holders.flag("chkStretch").state(), 0);
}

// The cap is 65,536 bytes an item, key included: an item of that length is
// kept, one byte more and it is dropped with the rest of its line.
void tst_reader::overlongItems_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("holders");
    // The length is that of the whole item, the start included, and must be at least as long as
    // the start.
    const auto filled = [](const QByteArray &start, qsizetype length, char fill) {
        return start + QByteArray(length - start.size(), fill);
    };
    const QByteArray path = filled("szAppRomPath /", 65536, 'd');
    // The first 13 bytes are the key and its separator. Of the 65,536 the path therefore gets
    // 65,523: the slash and 65,522 times 'd'.
    QTest::newRow("rom path item of 65,536 kept") << path + "\r\nbDtoStretch 1"
                                                  << "chkStretch=1; txtRP=" + QString::fromLatin1(path.mid(13));
    QTest::newRow("rom path item of 65,537 dropped") << path + "d\r\nbDtoStretch 1" << "chkStretch=1";
    QTest::newRow("flag item of 65,536 kept") << filled("bDtoStretch", 65536, 'y') << "chkStretch=1";
    QTest::newRow("flag item of 65,537 dropped") << filled("bDtoStretch", 65537, 'y') << "";
    // The same lengths on a later line, so that the cap is seen to count from the start of the
    // item and not from the start of the text.
    QTest::newRow("flag line of 65,536 kept") << "//\r\n" + filled("bDtoStretch", 65536, 'y') + "\r\n" << "chkStretch=1";
    QTest::newRow("flag line of 65,537 dropped") << "//\r\n" + filled("bDtoStretch", 65537, 'y') + "\r\nbVidScanlines 1\r\n"
                                                 << "chkSL=1";
    // The cap holds for an item, not for a line: this line is longer than 65,536 bytes, and its
    // second item is still read.
    QTest::newRow("item of 65,536, comma, item") << QByteArray(65536, 'x') + ",bDtoStretch 1\r\nnVidWidth 800"
                                                 << "cmbFSR=800x600; chkStretch=1";
    // With one byte more, the drop runs to the end of the line and takes the flag after the comma
    // with it. The next line is read again.
    QTest::newRow("item of 65,537, comma, item") << QByteArray(65537, 'x') + ",bDtoStretch 1\r\nnVidWidth 800"
                                                 << "cmbFSR=800x600";
    // With CR alone ending lines, the line after the dropped one still counts.
    QTest::newRow("CR only: item of 65,537, comma, item") << QByteArray(65537, 'x') + ",bDtoStretch 1\rnVidWidth 800\r"
                                                          << "cmbFSR=800x600";
    QTest::newRow("CR only: item of 65,536, comma, item") << QByteArray(65536, 'x') + ",bDtoStretch 1\rnVidWidth 800\r"
                                                          << "cmbFSR=800x600; chkStretch=1";
    QTest::newRow("junk after the cap holds commas")
        << "// first line\r\n" + QByteArray(70000, 'x') + ",x,bDtoStretch 1,\"a,b\"\r\nnVidWidth 800\r\n"
        << "cmbFSR=800x600";
    QTest::newRow("quoted item of 65,537 dropped") << "\"" + filled("bDtoStretch", 65537, 'q') + "\",bDtoStretch 1"
                                                   << "";
}

void tst_reader::overlongItems()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, holders);
    QCOMPARE(readText(text), holders);
}

// The file is read in pieces of 64 KiB, the pump asked after each: this one
// stops the load after the second, which the third line starts.
void tst_reader::pumpCanStopTheLoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    // Adds whole lines of 11 bytes until the size is reached, so the text may be up to 10 bytes
    // longer than asked for and still ends with a line end.
    const auto filledTo = [](QByteArray text, qsizetype size) {
        while (text.size() < size)
            text += "// filler\r\n";
        return text;
    };
    // A piece is 65,536 bytes. Stretch lies in the first, Scanlines just after byte 70,000 in the
    // second, and the last two settings after byte 140,000 in the third, which begins at 131,072.
    const QByteArray text = filledTo(filledTo("bDtoStretch 1\r\n", 70000) + "bVidScanlines 1\r\n", 140000)
        + "nVidWidth 800\r\nbAppBassFilter 1";
    QVERIFY(putFile(path, text));
    ModelHolders holders;
    EveryPiecePump pump;
    // Set after the pump exists, since the function reads the pump's own count. The piece just
    // read is already in that count: it is 1 at the first run, which goes on, and 2 at the second,
    // which stops.
    pump.onRun = [&] { return pump.pieces < 2; };
    const FileOutcome outcome = readSettings(path, holders, &pump);
    // A stopped load counts as a failed one, with a reason of its own, although part of the file
    // has been applied.
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, QStringLiteral("the load was stopped"));
    QCOMPARE(pump.pieces, 2);
    // What was applied stays; nothing after the stop is.
    QCOMPARE(changedHolders(holders), QStringLiteral("chkStretch=1; chkSL=1"));
}

// The pump runs after every piece, even one that ends no item, and sees what
// the pieces so far hold; an item still open waits for its end.
void tst_reader::pumpRunsAfterEveryPiece()
{
    ModelHolders holders;
    QStringList seen;
    // Notes the state of the holders at each run. Returning true lets the load go on.
    EveryPiecePump pump([&] {
        seen << changedHolders(holders);
        return true;
    });
    SettingsParser parser(holders, &pump);
    for (const QByteArray &piece : {QByteArray("bDtoStretch 1\r\nnVidWi"), QByteArray("dth 800"),
                                    QByteArray("\r\nszAppRomPath /a,"), QByteArray("b/")})
        parser.feed(piece.constData(), piece.size());
    parser.finish();
    // The second piece completes "nVidWidth 800" but not its line, so the width shows after the
    // third piece, whose CR LF ends it. The path is still open after the fourth and appears only
    // once finish() has run.
    QCOMPARE(seen, (QStringList{"chkStretch=1", "chkStretch=1", "cmbFSR=800x600; chkStretch=1",
                                "cmbFSR=800x600; chkStretch=1"}));
    QCOMPARE(changedHolders(holders), QStringLiteral("cmbFSR=800x600; chkStretch=1; txtRP=/a,b/"));
}

// A stop after a piece ends the load there: the item it left open is dropped,
// at the end of the text too, and later text is not read.
void tst_reader::pumpStopsAfterAPiece()
{
    // The first piece leaves "nVidWidth 800" open, and the later one begins with the line end that
    // would complete it. If a stopped parser still took bytes, cmbFSR would show.
    ModelHolders holders;
    EveryPiecePump pump([] { return false; });
    SettingsParser parser(holders, &pump);
    const QByteArray first = "bDtoStretch 1\r\nnVidWidth 800";
    const QByteArray later = "\r\nbVidScanlines 1\r\n";
    parser.feed(first.constData(), first.size());
    QVERIFY(parser.stopped());
    parser.feed(later.constData(), later.size());
    parser.finish();
    // Neither the second feed() nor finish() asks the pump again after the stop.
    QCOMPARE(pump.runs, 1);
    QCOMPARE(changedHolders(holders), QStringLiteral("chkStretch=1"));
}

// What the user changes while the pump runs stays, unless a later item sets
// it again: a value once handed over is not handed over again.
void tst_reader::userChangesDuringALoadStay()
{
    ModelHolders holders;
    EveryPiecePump pump([&] {
        // At the first run the first piece has been applied, and the function now plays the user
        // and overwrites its values. It acts once, so that the second run cannot cover up what the
        // parser does afterwards.
        if (pump.runs == 1) {
            holders.list("cmbFSR").setText(QStringLiteral("640x480"));
            holders.flag("chkStretch").setState(0);
            holders.text("txtRP").setBytes("/mine/");
            holders.list("cmbFSCD").setText(QStringLiteral("16 bpp"));
        }
        return true;
    });
    SettingsParser parser(holders, &pump);
    for (const QByteArray &piece : {QByteArray("nVidWidth 800\r\nbDtoStretch 1\r\nszAppRomPath /file/\r\nnVidDepth 24\r\n"),
                                    QByteArray("bVidScanlines 1\r\nnVidDepth 32\r\n")})
        parser.feed(piece.constData(), piece.size());
    parser.finish();
    // The depth goes from 24 in the file to the user's 16 and then to 32, because the second piece
    // has an item for it. Width, Stretch and path have no later item, so the user's values stand.
    QCOMPARE(changedHolders(holders), QStringLiteral("cmbFSR=640x480; cmbFSCD=32 bpp; chkSL=1; txtRP=/mine/"));
}

// The first rows of the program's table are a table of their own: the keys
// of the rows left out mean nothing.
void tst_reader::partOfTheProgramsTable()
{
    // The first five rows have the width and Stretch in them, but neither the triple buffer nor
    // the path, whose lines are therefore unknown keys.
    const std::span<const Setting> firstFive = settingsTable().first(5);
    QCOMPARE(readText("nVidWidth 800\r\nbDtoTripleBuffer 1\r\nbDtoStretch 1\r\nszAppRomPath /x/\r\n", firstFive),
             QStringLiteral("cmbFSR=800x600; chkStretch=1"));
}

// The window finds a row by its holder's name, given as the table's own text
// or as a copy of it; a name that no row has, or only begins, finds none.
void tst_reader::settingsFoundByHolder()
{
    for (const Setting &row : settingsTable()) {
        // The address is compared: the row found must be the one in the table itself, not an equal
        // copy.
        QCOMPARE(findSetting(row.holder), &row);
        // The copy has the same letters at another address, so the lookup must compare the names
        // and not their pointers.
        const QByteArray copy = row.holder;
        QCOMPARE(findSetting(copy.constData()), &row);
    }
    // "cmbFS" is the start of a holder's name and "cmbFSRx" runs one letter past it, so both ends
    // of the comparison are covered.
    for (const char *name : {"", "cmbNone", "cmbFS", "cmbFSRx", "Label7", "cmdRP"})
        QVERIFY2(!findSetting(name), name);
}

void tst_reader::fileFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no path") << "none" << "no settings file is open";
    QTest::newRow("missing") << "missing" << "file not found";
    QTest::newRow("directory") << "dir" << "is a directory";
    QTest::newRow("parent is a file") << "parentfile" << "a part of the path is not a folder";
    QTest::newRow("device") << "device" << "is not a regular file";
}

void tst_reader::fileFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Serves as the plain file that stands where a folder should be. It unchecks Stretch, which
    // would show if it were read.
    QVERIFY(putFile(dir.filePath("file"), "bDtoStretch 0\r\n"));
    // Stays empty for the kind "none", which none of the branches below handles.
    QString path;
    if (kind == "missing")
        path = dir.filePath("nothing.ini");
    else if (kind == "dir")
        path = dir.path();
    else if (kind == "parentfile")
        path = dir.filePath("file/velmora.ini");
    else if (kind == "device")
        path = "/dev/zero";

    ModelHolders holders;
    // Set beforehand, so that a failing load that cleared or changed the holders would be noticed
    // at the end.
    holders.flag("chkStretch").setState(1);
    // No piece is to be read; should one be, the load stops there (the
    // device would give zeros without end).
    EveryPiecePump pump([] { return false; });
    const FileOutcome outcome = readSettings(path, holders, &pump);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(pump.pieces, 0);
    QCOMPARE(changedHolders(holders), QStringLiteral("chkStretch=1"));
}

// Each way the load's calls fail, in a child (the helper) that loads the file
// as a given user, with few descriptors, while another program holds a lease,
// or with the shim breaking a call; the whole reason, and what was applied.
void tst_reader::fileCallFailures_data()
{
    // Each row names how the file is prepared, who loads it and which call is broken, then the
    // first two lines that the helper prints.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("runner"); // self, nobody (uid 65534), fds=N (N more open files), lease
    QTest::addColumn<QString>("fail");   // what failcalls breaks (see breakCalls), or nothing
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("holders"); // what the load changed

    const QString all = QStringLiteral("cmbFSR=800x600; chkStretch=1");
    QTest::newRow("plain file") << "plain" << "self" << "" << "loaded" << all;
    QTest::newRow("as another user") << "plain" << "nobody" << "" << "loaded" << all;
    // Real failures.
    QTest::newRow("missing") << "missing" << "self" << "" << "file not found" << "";
    QTest::newRow("not readable") << "unreadable" << "nobody" << "" << "permission denied" << "";
    QTest::newRow("folder not searchable") << "closed-folder" << "nobody" << "" << "permission denied" << "";
    QTest::newRow("symbolic link loop") << "loop" << "self" << "" << "too many symbolic links" << "";
    QTest::newRow("a name of 256 bytes") << "toolong" << "self" << "" << "file name too long" << "";
    QTest::newRow("parent is a file") << "parentfile" << "self" << "" << "a part of the path is not a folder" << "";
    QTest::newRow("directory") << "directory" << "self" << "" << "is a directory" << "";
    QTest::newRow("socket") << "socket" << "self" << "" << "is not a regular file" << "";
    QTest::newRow("no file may be opened") << "plain" << "fds=0" << "" << "too many open files" << "";
    // One free descriptor is enough for a load, so it has no more than one open at a time.
    QTest::newRow("one file may be opened") << "plain" << "fds=1" << "" << "loaded" << all;
    QTest::newRow("a write lease held by another program") << "plain" << "lease" << ""
                                                           << "resource temporarily unavailable" << "";
    // The shim's, where nothing here makes the call fail.
    QTest::newRow("open fails") << "plain" << "self" << "open/EIO" << "input/output error" << "";
    QTest::newRow("open: out of memory") << "plain" << "self" << "open/ENOMEM" << "cannot allocate memory" << "";
    QTest::newRow("open: system file table full") << "plain" << "self" << "open/ENFILE"
                                                  << "too many open files in system" << "";
    QTest::newRow("open: stale file handle") << "plain" << "self" << "open/ESTALE" << "stale file handle" << "";
    // Opening a socket fails with "no such device or address". The status is what lets the reader
    // say "is not a regular file", as in the plain socket row. When that fails as well, the reason
    // given is the one from the open.
    QTest::newRow("socket, its status fails") << "socket" << "self" << "stat/EIO" << "no such device or address" << "";
    QTest::newRow("status fails") << "plain" << "self" << "fstat/EIO" << "input/output error" << "";
    QTest::newRow("read fails") << "plain" << "self" << "read/EIO" << "input/output error" << "";
    QTest::newRow("read: stale file handle") << "plain" << "self" << "read/ESTALE" << "stale file handle" << "";
    // What the first piece gave stays applied when the second read fails.
    QTest::newRow("second read fails") << "long" << "self" << "read/EIO@2" << "input/output error" << "cmbFSR=800x600";
    // An interrupted read is tried again and is not taken for a failure or for the end of the
    // file.
    QTest::newRow("read interrupted once") << "long" << "self" << "read/EINTR:1" << "loaded" << all;
    QTest::newRow("read interrupted each time") << "plain" << "self" << "read/EINTR:20" << "loaded" << all;
    // A read may give fewer bytes than were asked for. That is not the end of the file, and the
    // text after it must still be read.
    QTest::newRow("reads of half the bytes") << "long" << "self" << "read/short" << "loaded" << all;
    // The last read gives one byte, the value's last.
    QTest::newRow("a last read of one byte") << "one-byte-tail" << "self" << "" << "loaded" << "cmbFSR=800x600";
}

void tst_reader::fileCallFailures()
{
    QFETCH(QString, situation);
    QFETCH(QString, runner);
    QFETCH(QString, fail);
    QFETCH(QString, outcome);
    QFETCH(QString, holders);
    const bool root = ::geteuid() == 0;
    if (runner == "nobody" && !root)
        QSKIP("running as another user needs root; this case runs in CI, which runs as root");

    QTemporaryDir scratch(scratchForAnyone());
    const QString folder = scratch.filePath("folder");
    QVERIFY(makeFolderForAnyone(scratch, folder));
    const auto searchable = qScopeGuard([&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    QString path = folder + "/velmora.ini";
    // Longer than one read: the Stretch line comes in the second piece.
    QByteArray text = situation == "long"
        ? "nVidWidth 800\r\n//" + QByteArray(100 * 1024, '-') + "\r\nbDtoStretch 1\r\n"
        : QByteArray("nVidWidth 800\r\nbDtoStretch 1\r\n");
    if (situation == "one-byte-tail") // 64 KiB and one byte, the reader's piece and one
        text = "//" + QByteArray(64 * 1024 - 16, '-') + "\r\nnVidWidth 800";
    if (situation == "one-byte-tail")
        QCOMPARE(text.size(), 64 * 1024 + 1);
    QVERIFY(putFile(path, text));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    if (situation == "missing") {
        path = folder + "/nothing.ini";
    } else if (situation == "unreadable") {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    } else if (situation == "closed-folder") {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (situation == "loop") {
        path = folder + "/loop-a";
        QVERIFY(QFile::link("loop-b", path) && QFile::link("loop-a", folder + "/loop-b"));
    } else if (situation == "toolong") {
        path = folder + "/" + QString(252, QLatin1Char('n')) + ".ini";
    } else if (situation == "parentfile") {
        path += "/velmora.ini";
    } else if (situation == "directory") {
        path = folder;
    } else if (situation == "socket") {
        path = folder + "/socket";
        QVERIFY(makeSpecial(Special::Socket, path));
    }

    QStringList command;
    if (runner == "nobody")
        command << "setpriv" << "--reuid=65534" << "--regid=65534" << "--clear-groups";
    command << SAVE_HELPER << path << "load";
    if (runner.startsWith("fds="))
        command << runner;
    // Another program holds a write lease on the file: an open that will not
    // wait is refused until the lease is given up.
    // Given up as soon as the helper ends: this test's own reads would wait for it.
    Lease lease;
    if (runner == "lease")
        QVERIFY(lease.take(path, F_WRLCK));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString mark = scratch.filePath("failcalls.mark");
    if (!fail.isEmpty()) {
        QVERIFY(putFile(mark, {}));
        breakCalls(environment, FAIL_CALLS, fail, scratch.path(), mark);
    }
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.setWorkingDirectory(scratch.path());
    helper.start(command.takeFirst(), command);
    QVERIFY2(helper.waitForFinished(20000), "the load did not end in 20 s");
    lease.giveUp();
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    const QStringList said = QString::fromLocal8Bit(helper.readAllStandardOutput()).split('\n');
    if (said.value(0) != outcome)
        qInfo("%s", qPrintable(QString::fromLocal8Bit(helper.readAllStandardError())));
    QCOMPARE(said.value(0), outcome);
    QCOMPARE(said.value(1), holders);
    if (!fail.isEmpty())
        QVERIFY2(unbrokenCall(fail, mark).isEmpty(), qPrintable(unbrokenCall(fail, mark) + " was never called"));
    // A load changes no file.
    if (situation == "plain" || situation == "long")
        QCOMPARE(fileBytes(folder + "/velmora.ini"), text);
}

void tst_reader::fifoIsRefusedAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would wait here
    // without end.
    QVERIFY(makeSpecial(Special::Fifo, path));
    ModelHolders holders;
    // Read on a thread of its own, so that a reader that blocks on the FIFO
    // fails here in seconds: a writer opened then lets it go on.
    std::future<FileOutcome> reading = std::async(std::launch::async, [&] { return readSettings(path, holders); });
    // Opening and closing the write end releases a reader that is stuck. With O_NONBLOCK this open
    // cannot itself wait when no reader is there.
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
        // The thread uses path and holders by reference, so it must be done before QFAIL leaves
        // the function and destroys them.
        reading.wait();
        QFAIL("the reader waited on the FIFO");
    }
    const FileOutcome outcome = reading.get();
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, QStringLiteral("is not a regular file"));
}

void tst_reader::readsAFileFromDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    // Longer than one read() so the load crosses buffer boundaries.
    QByteArray text;
    // The 20,000 lines and the settings after them make 568,944 bytes. The settings stand at the
    // very end, so they are applied only if each piece before them was read through.
    for (int i = 0; i < 20000; ++i)
        text += "// filler line number " + QByteArray::number(i) + "\r\n";
    text += "nVidWidth 1280\r\nbVidScanDelay 1\r\nszAppRomPath /roms/\r\n";
    QVERIFY(putFile(path, text));

    ModelHolders holders;
    EveryPiecePump pump;
    const FileOutcome outcome = readSettings(path, holders, &pump);
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    // Divides and rounds up: 568,944 bytes are eight full pieces and a part, so the pump must have
    // been asked nine times.
    QCOMPARE(pump.pieces, (text.size() + 65535) / 65536); // 64 KiB a piece
    QCOMPARE(changedHolders(holders), QStringLiteral("cmbFSR=1280x1024; chkFlkr=1; txtRP=/roms/"));
}

// Holders set in a pattern, written and read back: every setting of the
// oracle, each list at an entry the pattern picks or at none.
void tst_reader::roundTrip_data()
{
    QTest::addColumn<int>("lists");     // the entry list i (from 0, of n) picks: see below
    QTest::addColumn<QString>("flags"); // the check boxes' states, in table order, repeated as far as they go
    QTest::addColumn<QByteArray>("romPath");
    QTest::newRow("fresh") << 0 << "0" << QByteArray();
    QTest::newRow("all set") << 1 << "1" << QByteArray("/home/me/roms/");
    QTest::newRow("mixed") << 2 << "10" << QByteArray("/My Roms/set, two/");
    QTest::newRow("other mix") << 3 << "01" << QByteArray("C:\\Spiele\\J\xFC" "rgen\\");
    QTest::newRow("quotes and blanks in path") << 4 << "1100" << QByteArray(" \"/a b\"/ ");
}

void tst_reader::roundTrip()
{
    QFETCH(int, lists);
    QFETCH(QString, flags);
    QFETCH(QByteArray, romPath);
    // 0: none; 1: entry i (mod n); 2: the last entry of every other list, from
    // the first; 3: the first of every other, from the second; 4: the middle one.
    const auto pick = [&](int i, int n) {
        switch (lists) {
        case 1: return i % n;
        case 2: return i % 2 == 0 ? n - 1 : -1;
        case 3: return i % 2 == 1 ? 0 : -1;
        case 4: return n / 2;
        }
        return -1;
    };

    ModelHolders source;
    int list = 0, flag = 0;
    for (const oracle::Setting &row : oracle::all()) {
        switch (row.kind) {
        case HolderKind::List:
            if (const int entry = pick(list++, int(row.choices.size())); entry >= 0) {
                const QString shown = QString::fromLatin1(std::data(row.choices)[entry].shown);
                source.list(row.holder).setText(shown);
                QCOMPARE(source.list(row.holder).text(), shown);
            }
            break;
        case HolderKind::Flag: source.flag(row.holder).setState(flags[flag++ % flags.size()] == '1'); break;
        case HolderKind::Text: source.text(row.holder).setBytes(romPath); break;
        }
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    QVERIFY(writeSettings(path, source).ok);
    ModelHolders target;
    QVERIFY(readSettings(path, target).ok);
    QCOMPARE(changedHolders(target), changedHolders(source));
    QCOMPARE(target.text("txtRP").bytes(), romPath);

    // And writing what was read gives the same file again.
    const QByteArray first = fileBytes(path);
    QVERIFY(writeSettings(path, target).ok);
    QCOMPARE(fileBytes(path), first);
}

// Loads a file that was not written by this program, with other line order and an unknown key, and
// saves it over itself.
void tst_reader::romPathSurvivesOpenThenSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.ini");
    // A Windows-1252 byte, 0x80 and UTF-8 letters in one path: no single encoding fits it, so a
    // conversion on the way would alter some of it. The comma checks that the path is not cut.
    const QByteArray romPath = "/spiele/J\xFCrgen \x80 \xC3\xA9t\xC3\xA9, alt/";
    QVERIFY(putFile(path, "nVidDepth 24\r\nszAppRomPath " + romPath + "\r\nbDtoStretch 1\r\nszUnknown 5\r\n"));
    ModelHolders holders;
    QVERIFY(readSettings(path, holders).ok);
    QVERIFY(writeSettings(path, holders).ok);
    const QByteArray saved = fileBytes(path);
    // The line ends on both sides make sure that the path fills its line, with nothing in front
    // and nothing lost or added at the end.
    QVERIFY(saved.contains("\r\nszAppRomPath " + romPath + "\r\n"));
    QVERIFY(saved.contains("\r\nnVidDepth 24\r\n"));
    // A save renders the rows of the table and does not edit the old text, so a key the table does
    // not know is gone afterwards.
    QVERIFY(!saved.contains("szUnknown"));
}

// Bytes that are valid UTF-8 are shown as such. Otherwise the whole path is read as Windows-1252,
// one character for each byte.
void tst_reader::pathDisplay_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("/home/me/roms/") << QStringLiteral("/home/me/roms/");
    QTest::newRow("utf-8") << QByteArray("/home/j\xC3\xBCrgen/") << QStringLiteral("/home/j\u00FCrgen/");
    // 0xFC followed by 'r' is not UTF-8, so the fallback applies to the whole path: 0x80 becomes
    // the euro sign and 0x93 an opening quotation mark.
    QTest::newRow("windows-1252") << QByteArray("C:\\J\xFCrgen\\\x80\x93") << QStringLiteral("C:\\J\u00FCrgen\\\u20AC\u201C");
    // Windows-1252 assigns nothing to 0x81. It is shown as the code point of the same number, so
    // no byte disappears from the display.
    QTest::newRow("unassigned byte") << QByteArray("a\x81\xE9") << QStringLiteral("a\u0081\u00E9");
    // A path cut off inside a UTF-8 character is no UTF-8: all of it shows.
    QTest::newRow("UTF-8 cut off at the end") << QByteArray("/J\xC3\xBCrgen/\xC3") << QStringLiteral("/J\u00C3\u00BCrgen/\u00C3");
    // Every byte where Windows-1252 is not Latin-1, the unassigned five included.
    QByteArray high;
    // Counted in an int, since a signed char cannot hold 0x80. These 32 bytes can only continue a
    // UTF-8 character and not begin one, so together they are not UTF-8 and take the Windows-1252
    // path.
    for (int byte = 0x80; byte <= 0x9F; ++byte)
        high += char(byte);
    QTest::newRow("windows-1252 0x80 to 0x9f")
        << high
        << QString::fromUtf16(u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F"
                              u"\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178");
}

void tst_reader::pathDisplay()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(pathForDisplay(bytes), shown);
}

// Runs with a QCoreApplication and no window system, so these tests need no display.
QTEST_GUILESS_MAIN(tst_reader)
#include "tst_reader.moc"
