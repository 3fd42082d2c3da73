// The reader: items of a settings file matched against the table's rows.
#include "SettingsReader.h"

#include "SettingsTable.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the first size bytes of one and other are the same: eight at a
// time, the last eight overlapping, since this runs for every item.
bool sameBytes(const char *one, const char *other, std::size_t size)
{
    if (size < 8) { // values mostly: a few bytes, not worth a call
        for (std::size_t at = 0; at < size; ++at) {
            if (one[at] != other[at])
                return false;
        }
        return true;
    }
    const auto word = [](const char *at) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, 8);
        return bytes;
    };
    for (std::size_t at = 0; at + 8 < size; at += 8) {
        if (word(one + at) != word(other + at))
            return false;
    }
    return word(one + size - 8) == word(other + size - 8);
}

// What the reader compares an item with, for one table row.
struct RowTexts
{
    QByteArray key;
    HolderKind kind = HolderKind::Flag;
    std::vector<QByteArray> valueTexts; // " " + value, per choice
    std::vector<QString> shownTexts;

    // The choice whose value text this is, or -1.
    int choiceOf(QByteArrayView value) const
    {
        for (std::size_t i = 0; i < valueTexts.size(); ++i) {
            const QByteArray &text = valueTexts[i];
            if (value.size() == text.size() && sameBytes(value.data(), text.constData(), std::size_t(text.size())))
                return int(i);
        }
        return -1;
    }
};

// A table's rows, grouped by the first bytes that every key has (up to
// eight), so that an item is compared whole with the one key, or the few,
// that can match it.
struct RowIndex
{
    std::vector<RowTexts> rows;
    std::size_t prefix = 8; // bytes of an item its bucket is chosen by
    std::array<std::vector<int>, 256> buckets;

    explicit RowIndex(std::span<const Setting> table)
    {
        for (const Setting &setting : table)
            prefix = std::min(prefix, std::max<std::size_t>(1, std::strlen(setting.key)));
        for (const Setting &setting : table) {
            RowTexts row;
            row.key = setting.key;
            row.kind = setting.kind;
            for (const Choice &choice : setting.choices) {
                row.valueTexts.push_back(QByteArray(" ") + choice.value);
                row.shownTexts.push_back(QString::fromLatin1(choice.shown));
            }
            if (std::size_t(row.key.size()) >= prefix)
                buckets[bucketOf(row.key.constData())].push_back(int(rows.size()));
            rows.push_back(std::move(row));
        }
    }

    // The program's own table, indexed once.
    static const RowIndex &program()
    {
        static const RowIndex index(settingsTable());
        return index;
    }

    // The row whose key the item begins with, or -1. No key is the start of
    // another, so there is at most one.
    int rowOf(QByteArrayView item) const
    {
        if (std::size_t(item.size()) < prefix)
            return -1;
        for (int i : buckets[bucketOf(item.data())]) {
            const QByteArray &key = rows[std::size_t(i)].key;
            if (item.size() >= key.size() && sameBytes(item.data(), key.constData(), std::size_t(key.size())))
                return i;
        }
        return -1;
    }

    // Whether the row is a text row: its item runs to the end of its line,
    // commas included, since a path may hold them.
    bool isText(int row) const { return row >= 0 && rows[std::size_t(row)].kind == HolderKind::Text; }

private:
    std::size_t bucketOf(const char *start) const
    {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, start, prefix);
        return std::size_t((bytes * 0x9E3779B97F4A7C15ULL) >> 56);
    }
};

// One row's holder, and the last value read for it that the holder does not
// show yet. Widgets are slow to change, so a load keeps only the latest value
// per setting and hands it over when the window is about to be seen.
struct BoundRow
{
    ListHolder *list = nullptr;
    FlagHolder *flag = nullptr;
    TextHolder *text = nullptr;
    int pendingChoice = -1;
    int pendingFlag = -1;
    bool hasPendingText = false;
    QByteArray pendingText;
};

std::vector<BoundRow> bindRows(Holders &holders, std::span<const Setting> table)
{
    std::vector<BoundRow> bound(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Setting &setting = table[i];
        switch (setting.kind) {
        case HolderKind::List: bound[i].list = &holders.list(setting.holder); break;
        case HolderKind::Flag: bound[i].flag = &holders.flag(setting.holder); break;
        case HolderKind::Text: bound[i].text = &holders.text(setting.holder); break;
        }
    }
    return bound;
}

// Blanks after a list or flag value are what hand editing leaves; they never
// make another value. (A ROM path keeps its blanks: they may be its own.)
QByteArrayView withoutTrailingBlanks(QByteArrayView tail)
{
    while (!tail.isEmpty() && (tail.back() == ' ' || tail.back() == '\t'))
        tail.chop(1);
    return tail;
}

// Notes the value an item gives its setting (row i of the index: the one its
// key begins), if it gives one.
void takeItem(QByteArrayView item, int i, const RowIndex &index, std::vector<BoundRow> &bound)
{
    if (i < 0)
        return;
    const RowTexts &row = index.rows[std::size_t(i)];
    BoundRow &target = bound[std::size_t(i)];
    const QByteArrayView tail = item.sliced(row.key.size());
    switch (row.kind) {
    case HolderKind::List:
        if (const int choice = row.choiceOf(withoutTrailingBlanks(tail)); choice >= 0)
            target.pendingChoice = choice;
        break;
    case HolderKind::Flag: {
        const QByteArrayView value = withoutTrailingBlanks(tail);
        target.pendingFlag = value == QByteArrayView(" 0", 2) ? 0 : 1;
        break;
    }
    case HolderKind::Text:
        // The key, then one separating character, then the path. The bare
        // key means an empty path.
        target.hasPendingText = true;
        target.pendingText.resize(0); // keeps the buffer
        if (!tail.isEmpty())
            target.pendingText.append(tail.sliced(1));
        break;
    }
}

// Hands every pending value to its holder.
void flush(const RowIndex &index, std::vector<BoundRow> &bound)
{
    for (std::size_t i = 0; i < bound.size(); ++i) {
        BoundRow &row = bound[i];
        if (row.pendingChoice >= 0)
            row.list->setText(index.rows[i].shownTexts[std::size_t(row.pendingChoice)]);
        if (row.pendingFlag >= 0)
            row.flag->setState(row.pendingFlag);
        if (row.hasPendingText)
            row.text->setBytes(row.pendingText);
        row.pendingChoice = -1;
        row.pendingFlag = -1;
        row.hasPendingText = false;
    }
}

// The characters that end a run of each state (up to three; a list of two
// repeats one), as a table for single bytes and as broadcast words for
// scanning eight bytes at a time: what keeps long files fast.
struct Stops
{
    std::array<bool, 256> stop{};
    std::array<std::uint64_t, 3> words{};
    constexpr Stops(char a, char b, char c)
    {
        const char chars[] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            stop[static_cast<unsigned char>(chars[i])] = true;
            words[i] = 0x0101010101010101ULL * static_cast<unsigned char>(chars[i]);
        }
    }
};
constexpr Stops plainStops{',', '\r', '\n'};
constexpr Stops quotedStops{'"', '\r', '\n'};
constexpr Stops lineStops{'\r', '\n', '\n'};

// Whether any byte of word is zero (the classic bit trick).
constexpr std::uint64_t zeroByte(std::uint64_t word)
{
    return (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
}

// How many bytes from data on hold none of the stop characters.
std::size_t runLength(const char *data, std::size_t size, const Stops &stops)
{
    std::size_t n = 0;
    for (; n + 8 <= size; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + n, 8);
        if (zeroByte(word ^ stops.words[0]) | zeroByte(word ^ stops.words[1]) | zeroByte(word ^ stops.words[2]))
            break;
    }
    while (n < size && !stops.stop[static_cast<unsigned char>(data[n])])
        ++n;
    return n;
}

} // namespace

struct SettingsParser::Private
{
    enum class State { BeforeItem, Plain, Quoted, AfterQuote, SkipLine };

    std::unique_ptr<const RowIndex> ownIndex; // for a table other than the program's
    const RowIndex *index = nullptr;
    std::vector<BoundRow> rows;
    LoadPump *pump = nullptr;
    State state = State::BeforeItem;
    // The part of an item read so far when it did not end in the same piece of
    // text; an item that does is applied straight from the piece, uncopied.
    QByteArray item;
    bool overlong = false;
    bool textItem = false; // a plain item of a text row, which runs to its line end
    bool skipLineFeed = false; // the last character was a CR
    QByteArray head;           // the first bytes, until it is known whether they are a BOM
    bool headDone = false;
    bool stopped = false;

    static constexpr int rowNotLookedUp = -2; // -1 is no row

    // Takes a whole item, unless it is longer than the cap (however it
    // arrived: whole, or gathered across pieces); its row, when it has been
    // looked up already, is given.
    void apply(QByteArrayView text, int row = rowNotLookedUp)
    {
        if (text.size() > maxItemLength)
            overlong = true;
        if (!overlong)
            takeItem(text, row == rowNotLookedUp ? index->rowOf(text) : row, *index, rows);
        if (pump && pump->dueAfterItem())
            letEventsThrough();
    }

    void letEventsThrough()
    {
        flush(*index, rows);
        if (!pump->run())
            stopped = true;
    }

    void append(QByteArrayView text)
    {
        if (overlong)
            return;
        if (item.size() + text.size() > maxItemLength) {
            overlong = true;
            item.resize(0);
            return;
        }
        item.append(text);
    }

    // The character that ended an item: a comma, CR or LF. An item too long to
    // keep takes the rest of its line with it.
    void endItem(char stop)
    {
        const bool skipRest = overlong && stop == ',';
        if (!item.isEmpty())
            item.resize(0); // keeps the buffer for the next item
        overlong = false;
        textItem = false;
        state = skipRest ? State::SkipLine : State::BeforeItem;
        skipLineFeed = stop == '\r';
    }

    static bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

    void takeAll(const char *data, std::size_t size)
    {
        std::size_t i = 0;
        while (i < size && !stopped) {
            const char c = data[i];
            if (skipLineFeed) {
                skipLineFeed = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            switch (state) {
            case State::BeforeItem:
                if (c == ' ' || c == '\t') {
                    ++i;
                } else if (c == ',' || isLineEnd(c)) {
                    apply({}); // an empty item
                    endItem(c);
                    ++i;
                } else if (c == '"') {
                    state = State::Quoted;
                    ++i;
                } else {
                    state = State::Plain;
                }
                break;
            case State::Plain: {
                const std::size_t run = runLength(data + i, size - i, plainStops);
                const QByteArrayView piece(data + i, qsizetype(run));
                if (i + run == size) { // the item goes on in the next piece
                    append(piece);
                    i = size;
                    break;
                }
                const char stop = data[i + run];
                i += run + 1;
                // At a comma the item's row is looked up once: a text row's
                // value runs to the end of its line, commas and all.
                int row = rowNotLookedUp;
                if (stop == ',' && !textItem)
                    row = item.isEmpty() ? index->rowOf(piece) : index->rowOf(QByteArray(item).append(piece));
                if (stop == ',' && (textItem || index->isText(row))) {
                    append(piece);
                    append(QByteArrayView(&stop, 1));
                    textItem = true;
                    break;
                }
                if (item.isEmpty() && !overlong) {
                    apply(piece, row); // ended in this piece: no copy
                } else {
                    append(piece);
                    apply(item, row);
                }
                endItem(stop);
                break;
            }
            case State::Quoted: {
                const std::size_t run = runLength(data + i, size - i, quotedStops);
                append(QByteArrayView(data + i, qsizetype(run)));
                i += run;
                if (i == size)
                    break;
                if (data[i] == '"')
                    ++i;
                // An unclosed quote ends with its line, which AfterQuote sees next.
                state = State::AfterQuote;
                break;
            }
            case State::AfterQuote: {
                // Whatever follows the closing quote, up to the end of the item, is dropped.
                const std::size_t run = runLength(data + i, size - i, plainStops);
                i += run;
                if (i == size)
                    break;
                apply(item);
                endItem(data[i]);
                ++i;
                break;
            }
            case State::SkipLine: {
                const std::size_t run = runLength(data + i, size - i, lineStops);
                i += run;
                if (i == size)
                    break;
                endItem(data[i]);
                ++i;
                break;
            }
            }
        }
    }
};

SettingsParser::SettingsParser(Holders &holders, LoadPump *pump, std::span<const Setting> table)
    : d(std::make_unique<Private>())
{
    if (table.data() == settingsTable().data() && table.size() == settingsTable().size()) {
        d->index = &RowIndex::program();
    } else {
        d->ownIndex = std::make_unique<RowIndex>(table);
        d->index = d->ownIndex.get();
    }
    d->rows = bindRows(holders, table);
    d->pump = pump;
}

SettingsParser::~SettingsParser() = default;

void SettingsParser::feed(const char *data, std::size_t size)
{
    static constexpr char bom[] = "\xEF\xBB\xBF";
    while (!d->headDone && size > 0) {
        d->head.append(*data++);
        --size;
        const bool stillBom = std::memcmp(d->head.constData(), bom, d->head.size()) == 0;
        if (stillBom && d->head.size() < 3)
            continue;
        d->headDone = true;
        if (!stillBom)
            d->takeAll(d->head.constData(), d->head.size());
    }
    if (!d->stopped)
        d->takeAll(data, size);
    // A piece may end no item at all (a line without end): ask all the same.
    if (d->pump && !d->stopped && d->pump->dueAfterPiece())
        d->letEventsThrough();
}

bool SettingsParser::stopped() const
{
    return d->stopped;
}

void SettingsParser::finish()
{
    if (!d->headDone) {
        d->headDone = true;
        d->takeAll(d->head.constData(), d->head.size());
    }
    if (d->stopped) {
        flush(*d->index, d->rows);
        return;
    }
    if (d->state == Private::State::Plain || d->state == Private::State::Quoted
        || d->state == Private::State::AfterQuote)
        d->apply(d->item);
    d->endItem('\n');
    flush(*d->index, d->rows);
}

void SettingsParser::abandon()
{
    d->stopped = true;
    flush(*d->index, d->rows);
}

FileOutcome readSettings(const QString &path, Holders &holders, LoadPump *pump)
{
    if (const auto refused = FileOutcome::refuseEmptyPath(path))
        return *refused;

    // Non-blocking, so that opening a FIFO cannot hang the window; anything but
    // a regular file is refused before a byte is read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all; say what it is, not ENXIO.
        struct stat info {};
        if (::stat(native.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            return FileOutcome::failure(QStringLiteral("is not a regular file"));
        return FileOutcome::fromErrno(error);
    }
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (S_ISDIR(info.st_mode))
        return FileOutcome::fromErrno(EISDIR);
    if (!S_ISREG(info.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));

    SettingsParser parser(holders, pump);
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            parser.abandon();
            return FileOutcome::fromErrno(error);
        }
        if (got == 0)
            break;
        parser.feed(buffer.data(), static_cast<std::size_t>(got));
        if (parser.stopped()) {
            parser.abandon();
            return FileOutcome::failure(QStringLiteral("the load was stopped"));
        }
    }
    parser.finish();
    return FileOutcome::success();
}
