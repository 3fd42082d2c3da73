// Feeds any bytes to the settings reader the way the program reads a file,
// and checks more than "no crash". The input's last bytes steer the run (see
// LLVMFuzzerTestOneInput); the bytes before them are the file's text.
//  - With the program's table the file is read through readSettings, as the
//    window reads it; with a table the input makes (one that keeps the
//    table's contract) through the parser with that table.
//  - A pump stops the load at a point the input chooses: it ends with
//    exactly what the pump had been shown by then, and says it stopped.
//  - Where the text is split into pieces never changes the result, nor do the
//    pump's runs.
//  - The holders only ever hold values their table allows.
//  - Read, write, read again gives the same holders: the reader takes back
//    what the writer writes.
//  - The text can grow past the 64 KiB item cap: the input may ask for a run
//    of one byte, some 64 KiB long, in the middle of it.
// The holders are made once and reset for every input (they allocate
// nothing then); what the reader and the writer allocate is their own.
// Every few seconds the run prints its rate, the product's edges and
// features (edges by how often one input takes them, as libFuzzer counts
// them) reached so far, and how often each of the paths above was taken.

#include "SettingsReader.h"
#include "SettingsWriter.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

// The product's coverage counters, one byte per edge (only the product is
// instrumented); libFuzzer clears them before every input.
extern "C" {
__attribute__((weak, visibility("hidden"))) extern std::uint8_t __start___sancov_cntrs[];
__attribute__((weak, visibility("hidden"))) extern std::uint8_t __stop___sancov_cntrs[];
}

namespace {

// The table of the input at hand, when the input made it: a failure shows it.
std::span<const Setting> madeTable;

void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_reader: %s\n", what);
    for (const Setting &row : madeTable) {
        std::fprintf(stderr, "  row %s: kind %d, key \"%s\"", row.holder, int(row.kind), row.key);
        if (row.key2)
            std::fprintf(stderr, ", second key \"%s\"", row.key2);
        for (const Choice &choice : row.choices)
            std::fprintf(stderr, ", \"%s\"", choice.value);
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

// Room for the program's table as it grows (checked when the run starts),
// and the size of a table the input makes.
constexpr std::size_t maxRows = 64;
constexpr std::size_t maxEntries = 64; // of a list, in the program's table
constexpr std::size_t maxMadeRows = 15;
constexpr std::size_t maxChoices = 4; // in a table the input makes
constexpr std::size_t itemCap = 64 * 1024; // the longest item the reader keeps
constexpr std::size_t readPiece = 64 * 1024; // what readSettings reads at a time

// The shown texts of a made table's lists, made once.
const char *const madeShown[maxChoices] = {"s0", "s1", "s2", "s3"};
const char *const madeHolders[maxMadeRows] = {"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7",
                                          "h8", "h9", "h10", "h11", "h12", "h13", "h14"};

class FuzzList : public ListHolder
{
public:
    QString text() const override { return picked < 0 ? QString() : shown[picked]; }
    void setText(const QString &text) override
    {
        for (int i = 0; i < count; ++i) {
            if (text == shown[i]) {
                picked = i;
                return;
            }
        }
        check(false, "a list was given a text that is no entry");
    }

    const QString *shown = nullptr; // the entries, made once per table
    int count = 0;
    int picked = -1;
};

class FuzzFlag : public FlagHolder
{
public:
    int state() const override { return value; }
    void setState(int state) override
    {
        check(state == 0 || state == 1, "a flag was given a state other than 0 or 1");
        value = state;
    }

    int value = 0;
};

class FuzzText : public TextHolder
{
public:
    QByteArray bytes() const override { return value; }
    void setBytes(const QByteArray &bytes) override { value = bytes; } // shared, not copied

    QByteArray value;
};

// What the holders hold, to compare two reads by.
struct State
{
    std::array<std::int8_t, maxRows> lists{};
    std::array<std::int8_t, maxRows> flags{};
    std::array<std::size_t, maxRows> texts{};
    bool operator==(const State &) const = default;
};

class FuzzHolders : public Holders
{
public:
    // Fresh holders for a table; shown holds each row's entries as texts.
    void reset(std::span<const Setting> rows, const std::array<std::array<QString, maxEntries>, maxRows> &shown)
    {
        table = rows;
        asked = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            lists[i].shown = shown[i].data();
            lists[i].count = int(rows[i].choices.size());
            lists[i].picked = -1;
            flags[i].value = 0;
            texts[i].value = QByteArray();
        }
    }

    ListHolder &list(const char *name) override { return lists[rowOf(name)]; }
    FlagHolder &flag(const char *name) override { return flags[rowOf(name)]; }
    TextHolder &text(const char *name) override { return texts[rowOf(name)]; }

    State state() const
    {
        State now;
        for (std::size_t i = 0; i < table.size(); ++i) {
            now.lists[i] = std::int8_t(lists[i].picked);
            now.flags[i] = std::int8_t(flags[i].value);
            now.texts[i] = qHash(QByteArrayView(texts[i].value)) ^ std::size_t(texts[i].value.size());
        }
        return now;
    }

private:
    std::size_t rowOf(const char *name)
    {
        // The reader asks with the table's own names, row after row: the row
        // after the last one asked for first.
        for (std::size_t n = 0; n < table.size(); ++n) {
            const std::size_t i = (asked + n) % table.size();
            if (table[i].holder == name) {
                asked = i + 1;
                return i;
            }
        }
        check(false, "the reader asked for a holder by a name other than its table's");
        return 0;
    }

    std::span<const Setting> table;
    std::size_t asked = 0;
    std::array<FuzzList, maxRows> lists;
    std::array<FuzzFlag, maxRows> flags;
    std::array<FuzzText, maxRows> texts;
};

// Due after every piece. At the run stopAt (0: none) it notes what the
// holders show, and stops the load there.
class FuzzPump : public LoadPump
{
public:
    FuzzPump(const FuzzHolders &holders, int stopAt) : holders(holders), stopAt(stopAt) {}
    bool due() override { return true; }
    bool run() override
    {
        if (++runs != stopAt)
            return true;
        shown = holders.state();
        return false;
    }

    const FuzzHolders &holders;
    int stopAt;
    int runs = 0;
    State shown; // at the run stopAt
};

// The input's steering bytes, taken from its end, so that the text before
// them keeps its place when they change.
class Steering
{
public:
    Steering(const std::uint8_t *data, std::size_t size) : data(data), size(size) {}
    std::uint8_t next() { return size > 0 ? data[--size] : 0; }
    std::size_t left() const { return size; }

private:
    const std::uint8_t *data;
    std::size_t size;
};

// A table the input makes: up to maxMadeRows rows of any kind, keys of letters
// that the program's keys share (so that buckets and first bytes collide),
// values of digits and a few others, both with blanks and tabs inside. A row
// that would break the table's contract is left out, and the reader's own
// check of the contract must let the table through.
class MadeTable
{
public:
    std::span<const Setting> make(Steering &steer)
    {
        used = 0;
        size = 0;
        const std::size_t wanted = 1 + steer.next() % maxMadeRows;
        bool textRow = false;
        for (std::size_t r = 0; r < wanted; ++r) {
            Setting &row = rows[size];
            row = Setting{};
            row.holder = madeHolders[size];
            row.caption = "";
            row.description = "";
            const std::uint8_t how = steer.next();
            row.kind = HolderKind(how % 3);
            if (row.kind == HolderKind::Text && std::exchange(textRow, true))
                row.kind = HolderKind::Flag; // one text row at most
            row.block = Block(how / 3 % 3);
            row.key = word(steer, keyAlphabet, 1 + steer.next() % 24);
            if (row.kind == HolderKind::List) {
                const std::size_t count = 1 + steer.next() % maxChoices;
                const bool second = how & 0x80; // a second key, as the resolution's
                if (second)
                    row.key2 = word(steer, keyAlphabet, 1 + steer.next() % 12);
                for (std::size_t c = 0; c < count; ++c) {
                    Choice &choice = choices[size][c];
                    choice.shown = madeShown[c];
                    choice.value = word(steer, valueAlphabet, 1 + steer.next() % 12);
                    choice.value2 = second ? word(steer, valueAlphabet, 1 + steer.next() % 4) : nullptr;
                }
                row.choices = std::span<const Choice>(choices[size].data(), count);
            }
            if (!row.key || !keepsContract(row))
                continue;
            ++size;
        }
        return std::span<const Setting>(rows.data(), size);
    }

private:
    static constexpr std::string_view keyAlphabet = "nVidWthDpRfrshbSUeycAlToTBuHamMPvgI\xE9_01 \t/";
    static constexpr std::string_view valueAlphabet = "0123456789-x \t";

    // count bytes of the alphabet, from the arena; nullptr when it is full.
    const char *word(Steering &steer, std::string_view alphabet, std::size_t count)
    {
        if (used + count + 1 > arena.size())
            return nullptr;
        char *start = arena.data() + used;
        for (std::size_t i = 0; i < count; ++i)
            start[i] = alphabet[steer.next() % alphabet.size()];
        start[count] = '\0';
        used += count + 1;
        return start;
    }

    // The row against those made before it: no key or second key that
    // begins with a blank or a slash or is the start of another, no value
    // that is empty or ends in a blank, no two choices of one value.
    bool keepsContract(const Setting &row) const
    {
        const auto clash = [](std::string_view one, std::string_view other) {
            return one.starts_with(other) || other.starts_with(one);
        };
        std::array<std::string_view, 2> keys{row.key, row.key2 ? row.key2 : ""};
        if (!keys[1].empty() && clash(keys[0], keys[1]))
            return false;
        for (std::string_view key : keys) {
            if (!key.empty() && (key.front() == ' ' || key.front() == '\t' || key.front() == '/'))
                return false; // never found (blanks before an item are passed over), or a comment line's
        }
        for (std::size_t i = 0; i < size; ++i) {
            for (std::string_view key : keys) {
                if (key.empty())
                    continue;
                if (clash(key, rows[i].key) || (rows[i].key2 && clash(key, rows[i].key2)))
                    return false;
            }
        }
        for (const Choice &choice : row.choices) {
            for (const char *value : {choice.value, choice.value2}) {
                if (row.key2 && !value)
                    return false;
                if (!value)
                    continue;
                const std::string_view text = value;
                if (text.empty() || text.back() == ' ' || text.back() == '\t')
                    return false;
            }
        }
        // No two choices of one (first) value: the later would read back as the earlier.
        for (std::size_t later = 1; later < row.choices.size(); ++later) {
            for (std::size_t earlier = 0; earlier < later; ++earlier) {
                if (std::string_view(row.choices[later].value) == std::string_view(row.choices[earlier].value))
                    return false;
            }
        }
        return true;
    }

    std::array<Setting, maxMadeRows> rows{};
    std::array<std::array<Choice, maxChoices>, maxMadeRows> choices{};
    std::array<char, 2048> arena{};
    std::size_t used = 0;
    std::size_t size = 0;
};

// The entries of each row's list, as the holders compare them.
void shownTexts(std::span<const Setting> table, std::array<std::array<QString, maxEntries>, maxRows> &shown)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        check(table[i].choices.size() <= shown[i].size(), "a list with more entries than the holders keep");
        for (std::size_t c = 0; c < table[i].choices.size(); ++c)
            shown[i][c] = QString::fromLatin1(table[i].choices[c].shown);
    }
}

// The file readSettings reads: a memory file, named through /proc.
struct MemoryFile
{
    MemoryFile() : fd(::memfd_create("fuzz_reader", MFD_CLOEXEC)), path(QStringLiteral("/proc/self/fd/%1").arg(fd))
    {
        check(fd >= 0, "no memory file");
    }
    void put(const char *data, std::size_t size)
    {
        check(::pwrite(fd, data, size, 0) == ssize_t(size), "the memory file cannot be written");
        if (size < length)
            check(::ftruncate(fd, off_t(size)) == 0, "the memory file cannot be cut");
        length = size;
    }
    int fd;
    std::size_t length = 0;
    QString path;
};

// How often each path was taken, and the product's edges reached, printed
// every few seconds.
struct Progress
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    Clock::time_point lastPrint = start;
    // Every input is written and read back, and those not read with a table
    // of their own go through readSettings: both counts follow from these.
    std::uint64_t inputs = 0, ownTable = 0, stopped = 0, overCap = 0;
    // Per edge of the product, which of libFuzzer's count classes (1, 2, 3,
    // 4-7, 8-15, 16-31, 32-127, 128-255 times in one input) any input gave it.
    std::array<std::uint8_t, 1 << 16> reached{};
    std::array<std::uint8_t, 256> classOf = [] {
        std::array<std::uint8_t, 256> bits{};
        for (int count = 1; count < 256; ++count) {
            const int bit = count < 4 ? count - 1 : count < 8 ? 3 : count < 16 ? 4 : count < 32 ? 5 : count < 128 ? 6 : 7;
            bits[std::size_t(count)] = std::uint8_t(1u << bit);
        }
        return bits;
    }();

    // Most counters are zero: eight are looked at at a time. Unchecked: it
    // runs for every input and is no part of what is tested.
    __attribute__((no_sanitize("address", "undefined"))) void note()
    {
        const std::size_t edges = std::min(std::size_t(__stop___sancov_cntrs - __start___sancov_cntrs), reached.size());
        std::uint8_t *const seen = reached.data();
        const std::uint8_t *const classes = classOf.data();
        std::size_t at = 0;
        for (; at + 8 <= edges; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, __start___sancov_cntrs + at, 8);
            for (std::size_t i = at; word != 0; ++i, word >>= 8)
                seen[i] |= classes[word & 0xFF];
        }
        for (; at < edges; ++at)
            seen[at] |= classes[__start___sancov_cntrs[at]];
        if (++inputs % 1024 != 0)
            return;
        const Clock::time_point now = Clock::now();
        if (now - lastPrint < std::chrono::seconds(5))
            return;
        lastPrint = now;
        std::size_t covered = 0, features = 0;
        for (std::size_t i = 0; i < edges; ++i) {
            covered += reached[i] != 0;
            features += std::size_t(__builtin_popcount(reached[i]));
        }
        const double seconds = std::chrono::duration<double>(now - start).count();
        std::fprintf(stderr,
                     "fuzz_reader: %.0f s, %llu inputs, %.0f/s; product edges %zu of %zu, features %zu; through "
                     "readSettings %llu, own table %llu, stopped %llu, over 64 KiB %llu, round trips %llu\n",
                     seconds, (unsigned long long)inputs, double(inputs) / seconds, covered, edges, features,
                     (unsigned long long)(inputs - ownTable), (unsigned long long)ownTable, (unsigned long long)stopped,
                     (unsigned long long)overCap, (unsigned long long)inputs);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    static MemoryFile file;
    static Progress progress;
    static MadeTable made;
    // Every row of a made table has the same entries, s0 to s3.
    static std::array<std::array<QString, maxEntries>, maxRows> programShown, madeShownTexts;
    static std::array<FuzzHolders, 3> holders;
    static std::array<char, 256 * 1024> grown; // the text with its long run
    static const bool once = [] {
        check(settingsTable().size() <= maxRows, "the program's table has more rows than the holders keep: raise maxRows");
        shownTexts(settingsTable(), programShown);
        for (auto &row : madeShownTexts) {
            for (std::size_t c = 0; c < maxChoices; ++c)
                row[c] = QString::fromLatin1(madeShown[c]);
        }
        return true;
    }();
    (void)once;

    // Steering, from the end: the table, where the pump stops the load,
    // where the text is split, and the long run.
    Steering steer(bytes, size);
    const std::uint8_t mode = steer.next();
    // After piece 1, 2 or 3, or (five times in eight) never: a stop costs a
    // read more, of the text up to it.
    const int stopAt = std::max(0, steer.next() % 8 - 4);
    const std::size_t split1 = std::size_t(steer.next()) << 8 | steer.next();
    const std::size_t split2 = std::size_t(steer.next()) << 8 | steer.next();
    std::size_t runAt = 0, runLength = 0;
    char runByte = 0;
    if ((mode & 0x7E) == 0x7E) { // one input in 64, at random: a long run costs a hundred short inputs
        runAt = std::size_t(steer.next()) << 8 | steer.next();
        // A byte an item of any kind can hold. (Commas, line ends and quotes
        // would make an item of each, and blanks before an item are passed
        // over one by one: tens of thousands of steps for nothing new.)
        runByte = "x0\xE9"[steer.next() % 3];
        runLength = itemCap - 128 + steer.next(); // either side of the cap
    }
    CheckedTable table;
    const std::array<std::array<QString, maxEntries>, maxRows> *shown = &programShown;
    if (mode & 1) {
        if (const std::span<const Setting> own = made.make(steer); !own.empty()) {
            madeTable = own;
            QString problem;
            const std::optional<CheckedTable> checked = CheckedTable::check(own, &problem);
            if (!checked)
                check(false, qPrintable("a table that keeps the contract was refused: " + problem));
            table = *checked;
            shown = &madeShownTexts;
        }
    }
    const bool ownTable = table.rows().data() != settingsTable().data();
    if (!ownTable)
        madeTable = {};

    const char *text = reinterpret_cast<const char *>(bytes);
    std::size_t length = steer.left();
    if (length + runLength > grown.size())
        runLength = 0;
    if (runLength > 0) {
        runAt %= length + 1;
        std::memcpy(grown.data(), text, runAt);
        std::memset(grown.data() + runAt, runByte, runLength);
        std::memcpy(grown.data() + runAt + runLength, text + runAt, length - runAt);
        text = grown.data();
        length += runLength;
    }

    // The pieces of a read: at the split points the input chose, or those
    // readSettings reads (64 KiB; none empty).
    const std::size_t firstEnd = split1 % (length + 1);
    const std::array<std::size_t, 3> splitAt{firstEnd, std::max(firstEnd, split2 % (length + 1)), length};
    const std::span<const std::size_t> splitEnds(splitAt);
    std::size_t filePieces = 0;
    std::array<std::size_t, 4> fileEnds{};
    for (std::size_t at = 0; at < length && filePieces < fileEnds.size(); ++filePieces)
        fileEnds[filePieces] = at = std::min(length, at + readPiece);

    // Reads the text into holders, through readSettings (the program's table
    // only) or the parser in the given pieces; with stopAfter pieces, the
    // parser abandons the text there instead.
    enum class Way { File, Parser };
    const auto read = [&](FuzzHolders &into, LoadPump *pump, Way way, std::span<const std::size_t> pieceEnds,
                          std::size_t stopAfter = 0) -> FileOutcome {
        into.reset(table.rows(), *shown);
        if (way == Way::File) {
            file.put(text, length);
            return readSettings(file.path, into, pump);
        }
        SettingsParser parser(into, pump, table);
        std::size_t from = 0, fed = 0;
        for (std::size_t end : pieceEnds) {
            if (parser.stopped() || (stopAfter && fed == stopAfter))
                break;
            parser.feed(text + from, end - from);
            from = end;
            ++fed;
        }
        if (parser.stopped() || stopAfter) {
            parser.abandon();
            return FileOutcome::failure(QStringLiteral("the load was stopped"));
        }
        parser.finish();
        return FileOutcome::success();
    };

    // The load as the window makes it: through readSettings (for the
    // program's table; a made table in the pieces the input chose), with a
    // pump that stops it after the piece the input chose. Stopped, it holds
    // what the text up to there gave (its open item dropped), what the pump
    // was shown then, and says it stopped. Not stopped, it gives what the
    // text in the other pieces gives (those the input chose, or those
    // readSettings reads), read with a pump that never stops.
    const std::span<const std::size_t> fileSplit(fileEnds.data(), filePieces);
    const std::span<const std::size_t> windowEnds = ownTable ? splitEnds : fileSplit;
    const std::span<const std::size_t> otherEnds = ownTable ? fileSplit : splitEnds;
    FuzzHolders &window = holders[0];
    FuzzPump stopper(window, stopAt);
    const FileOutcome outcome = read(window, &stopper, ownTable ? Way::Parser : Way::File, windowEnds);
    if (stopAt != 0 && std::size_t(stopAt) <= windowEnds.size()) {
        check(!outcome.ok && outcome.reason == QLatin1StringView("the load was stopped"), "a stopped load did not say so");
        check(stopper.runs == stopAt, "the pump ran after it stopped the load");
        check(window.state() == stopper.shown, "a stopped load holds more than the pump was shown");
        FuzzHolders &cut = holders[1];
        (void)read(cut, nullptr, Way::Parser, windowEnds, std::size_t(stopAt));
        check(window.state() == cut.state(), "a stopped load holds other than the text up to the stop gave");
        ++progress.stopped;
    } else {
        check(outcome.ok, "a load that nothing stopped failed");
        FuzzHolders &split = holders[1];
        FuzzPump pump(split, 0);
        check(read(split, &pump, Way::Parser, otherEnds).ok, "a load that nothing stopped failed");
        check(pump.runs == int(otherEnds.size()), "the pump was not asked after every piece");
        check(window.state() == split.state(), "the result depends on where the text was split");
    }
    const State read1 = window.state();

    // Written and read back: the same holders.
    const RenderedSettings first = renderSettings(window, table);
    check(first.outcome.ok, "the holders of a read file cannot be written");
    FuzzHolders &again = holders[2];
    again.reset(table.rows(), *shown);
    {
        SettingsParser parser(again, nullptr, table);
        parser.feed(first.text.constData(), std::size_t(first.text.size()));
        parser.finish();
    }
    // (The same holders write the same text again: the writer reads nothing else.)
    check(again.state() == read1, "what the writer wrote reads back as other values");

    for (FuzzHolders &set : holders)
        set.reset(table.rows(), *shown); // the texts they hold go with this input
    progress.ownTable += ownTable;
    progress.overCap += runLength > itemCap; // an item over the cap, for certain
    progress.note();
    return 0;
}
