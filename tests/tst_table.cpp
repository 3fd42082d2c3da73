// The tests' own account of the settings and the window (tests/support's
// oracles) against what they stand for: the program's table, the fixtures,
// the README, the man page and the fuzzer's dictionary. A setting or a tab
// added to one and not to another is named here.
#include "ModelHolders.h"
#include "SettingsOracle.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "TestFiles.h"
#include "WindowOracle.h"

#include <QRegularExpression>
#include <QTest>

namespace {

QString latin1(const char *text)
{
    return text ? QString::fromLatin1(text) : QStringLiteral("(none)");
}

QByteArray sourceFile(const char *path)
{
    return fileBytes(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../") + QLatin1StringView(path));
}

// The keys of the lines of a settings file, "key value" each.
QStringList keysOfLines(const QByteArray &text)
{
    QStringList keys;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith("//"))
            keys << QString::fromLatin1(trimmed.split(' ').constFirst());
    }
    return keys;
}

// Every key of the oracle's settings, a row's second key too.
QStringList oracleKeys(bool lists = true)
{
    QStringList keys;
    for (const oracle::Setting &row : oracle::all()) {
        if (row.kind == HolderKind::List && !lists)
            continue;
        keys << QLatin1StringView(row.key);
        if (row.key2)
            keys << QLatin1StringView(row.key2);
    }
    return keys;
}

// What of wanted is not in present, as "a, b", or nothing.
QString missingFrom(const QStringList &wanted, const QStringList &present)
{
    QStringList missing;
    for (const QString &one : wanted) {
        if (!present.contains(one))
            missing << one;
    }
    return missing.join(QStringLiteral(", "));
}

// The caption of the tab whose panel holds this holder.
QString tabOfHolder(const char *holder)
{
    const oracle::Place *at = oracle::placeOf(holder);
    const int tab = at ? oracle::tabOf(at->parent) : 0;
    return tab > 0 ? QString::fromLatin1(oracle::tabs[tab - 1].caption) : QStringLiteral("(no tab)");
}

} // namespace

class tst_table : public QObject
{
    Q_OBJECT

private slots:
    void oracleIsTheProgramsTable();
    void fixturesHoldEverySetting();
    void readmeSampleIsAWholeLayout();
    void readmeTableNamesEverySetting();
    void manPageNamesTheTabs();
    void fuzzDictionaryHasEveryKey();
};

// The oracle and the program's table have the same settings, in the same
// order, each the same in every part; a setting one of them lacks is named.
void tst_table::oracleIsTheProgramsTable()
{
    QStringList program, typed;
    for (const Setting &row : settingsTable())
        program << QLatin1StringView(row.holder);
    for (const oracle::Setting &row : oracle::all())
        typed << QLatin1StringView(row.holder);
    const QString notTyped = missingFrom(program, typed), notInProgram = missingFrom(typed, program);
    QVERIFY2(notTyped.isEmpty(), qPrintable("settings/SettingsTable.cpp has settings tests/support/SettingsOracle.h lacks: " + notTyped));
    QVERIFY2(notInProgram.isEmpty(),
             qPrintable("tests/support/SettingsOracle.h has settings settings/SettingsTable.cpp lacks: " + notInProgram));
    QCOMPARE(program, typed); // the same order

    for (const Setting &row : settingsTable()) {
        const oracle::Setting &expected = *oracle::settingOf(row.holder);
        const auto same = [&](const char *what, const QString &got, const QString &wanted) {
            if (got != wanted)
                QTest::qFail(qPrintable(QStringLiteral("%1's %2: the program has \"%3\", the oracle \"%4\"")
                                            .arg(latin1(row.holder), QLatin1StringView(what), got, wanted)),
                             __FILE__, __LINE__);
            return got == wanted;
        };
        if (!same("key", latin1(row.key), latin1(expected.key)) || !same("second key", latin1(row.key2), latin1(expected.key2))
            || !same("kind", QString::number(int(row.kind)), QString::number(int(expected.kind)))
            || !same("block", QString::number(int(row.block)), QString::number(int(expected.block)))
            || !same("caption", latin1(row.caption), latin1(expected.caption))
            || !same("sentence", latin1(row.description), latin1(expected.sentence))
            || !same("number of entries", QString::number(row.choices.size()), QString::number(expected.choices.size())))
            return;
        std::size_t i = 0;
        for (const oracle::Choice &choice : expected.choices) {
            const Choice &got = row.choices[i++];
            if (!same("entry", latin1(got.shown), latin1(choice.shown))
                || !same(choice.shown, latin1(got.value), latin1(choice.value))
                || !same(choice.shown, latin1(got.value2), latin1(choice.value2)))
                return;
        }
    }
}

// "Everything set" has a line for every key (what it gives them
// tst_writer checks); the fresh layout one for every flag and text, and none
// for a list, which nothing is picked in.
void tst_table::fixturesHoldEverySetting()
{
    const QStringList everything = keysOfLines(fixtureFile("everything-set.ini"));
    QString missing = missingFrom(oracleKeys(), everything);
    QVERIFY2(missing.isEmpty(), qPrintable("tests/fixtures/everything-set.ini has no line for " + missing));
    QCOMPARE(everything, oracleKeys()); // in the table's order, each once

    const QStringList fresh = keysOfLines(fixtureFile("fresh.ini"));
    missing = missingFrom(oracleKeys(false), fresh);
    QVERIFY2(missing.isEmpty(), qPrintable("tests/fixtures/fresh.ini has no line for " + missing));
    QCOMPARE(fresh, oracleKeys(false));
}

// The README's sample file is one the program writes: read and written again
// it is itself, byte for byte, and it gives every setting a value.
void tst_table::readmeSampleIsAWholeLayout()
{
    QByteArray sample;
    bool inSample = false;
    for (const QByteArray &line : sourceFile("README.md").split('\n')) {
        const bool indented = line.startsWith("    ") || (inSample && line.isEmpty());
        if (!inSample && line.startsWith("    //Velmora INI"))
            inSample = true;
        else if (inSample && !indented)
            break;
        if (inSample)
            sample += line.mid(4) + "\r\n";
    }
    while (sample.endsWith("\r\n\r\n"))
        sample.chop(2);
    QVERIFY2(!sample.isEmpty(), "the README has no sample file (an indented block from \"//Velmora INI\" on)");
    const QString missing = missingFrom(oracleKeys(), keysOfLines(sample));
    QVERIFY2(missing.isEmpty(), qPrintable("the README's sample file has no line for " + missing));
    ModelHolders holders;
    SettingsParser parser(holders);
    parser.feed(sample.constData(), std::size_t(sample.size()));
    parser.finish();
    const RenderedSettings written = renderSettings(holders);
    QVERIFY(written.outcome.ok);
    const QString apart = firstLineApart(written.text, sample);
    QVERIFY2(apart.isEmpty(), qPrintable("written again, the README's sample differs: " + apart));
}

// The README's table of options has a row for every setting, and no other:
// its caption and tab, its key, and the sentence the window shows.
void tst_table::readmeTableNamesEverySetting()
{
    // The table the first setting's row is in: its lines from the first
    // that begins with "|" to the last, the header and its rule left out.
    const QStringList lines = QString::fromUtf8(sourceFile("README.md")).split(u'\n');
    const oracle::Setting &first = oracle::all().front();
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith(QStringLiteral("| %1 (").arg(latin1(first.caption))))
        ++at;
    QVERIFY2(at < lines.size(), qPrintable(QStringLiteral("the README has no table with a row for %1").arg(latin1(first.caption))));
    while (at > 0 && lines[at - 1].startsWith(u'|'))
        --at;
    QStringList rows;
    for (; at < lines.size() && lines[at].startsWith(u'|'); ++at) {
        if (lines[at].contains(u'`'))
            rows << lines[at];
    }
    QStringList unmatched = rows;
    for (const oracle::Setting &row : oracle::all()) {
        const QString start = QStringLiteral("| %1 (%2) | `%3`").arg(latin1(row.caption), tabOfHolder(row.holder), latin1(row.key));
        const QString end = QStringLiteral("| %1 |").arg(latin1(row.sentence));
        const qsizetype found = unmatched.indexOf(QRegularExpression(
            QStringLiteral("^%1.*%2$").arg(QRegularExpression::escape(start), QRegularExpression::escape(end))));
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("the README's table has no row \"%1 ... %2\"").arg(start, end)));
        unmatched.removeAt(found);
    }
    QVERIFY2(unmatched.isEmpty(), qPrintable("the README's table has rows for no setting: " + unmatched.join(" / ")));
}

// The man page names the tabs, in order.
void tst_table::manPageNamesTheTabs()
{
    const QString page = QString::fromUtf8(sourceFile("packaging/quelt-velmora-config.1.in")).simplified();
    QStringList captions = oracle::tabCaptions();
    const QString last = captions.takeLast();
    const QString named = captions.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    QVERIFY2(page.contains(QStringLiteral("the tabs ") + named),
             qPrintable("packaging/quelt-velmora-config.1.in does not say \"the tabs " + named + "\""));
}

// The fuzzer tries every key.
void tst_table::fuzzDictionaryHasEveryKey()
{
    QStringList entries;
    for (const QByteArray &line : sourceFile("fuzz/settings.dict").split('\n')) {
        if (line.startsWith('"') && line.endsWith('"'))
            entries << QString::fromLatin1(line.mid(1, line.size() - 2));
    }
    const QString missing = missingFrom(oracleKeys(), entries);
    QVERIFY2(missing.isEmpty(), qPrintable("fuzz/settings.dict has no entry for " + missing));
}

QTEST_GUILESS_MAIN(tst_table)
#include "tst_table.moc"
