#include "SettingsReader.h"

#include "SettingsTable.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char romPathKey[] = "szAppRomPath";

// A table row with its holder looked up once per load, not once per item.
struct BoundRow
{
    QByteArray key;
    HolderKind kind = HolderKind::Flag;
    ListHolder *list = nullptr;
    FlagHolder *flag = nullptr;
    TextHolder *text = nullptr;
    std::vector<QByteArray> valueTexts; // " " + value, per choice
    std::vector<QString> shownTexts;
};

// The rows grouped by the first two characters of their keys, so an item is
// compared with the two or three keys that can match it, in table order.
struct BoundRows
{
    std::vector<BoundRow> rows;
    std::array<std::vector<int>, 64> buckets;

    static std::size_t bucketOf(char first, char second)
    {
        return (static_cast<unsigned char>(first) * 31u + static_cast<unsigned char>(second)) & 63u;
    }
};

BoundRows bindRows(Holders &holders)
{
    BoundRows bound;
    std::vector<BoundRow> &rows = bound.rows;
    for (const Setting &setting : settingsTable()) {
        BoundRow row;
        row.key = setting.key;
        row.kind = setting.kind;
        switch (setting.kind) {
        case HolderKind::List:
            row.list = &holders.list(setting.holder);
            for (const Choice &choice : setting.choices) {
                row.valueTexts.push_back(QByteArray(" ") + choice.value);
                row.shownTexts.push_back(QString::fromLatin1(choice.shown));
            }
            break;
        case HolderKind::Flag:
            row.flag = &holders.flag(setting.holder);
            break;
        case HolderKind::Text:
            row.text = &holders.text(setting.holder);
            break;
        }
        rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto &bucket = bound.buckets[BoundRows::bucketOf(rows[i].key[0], rows[i].key[1])];
        bucket.push_back(static_cast<int>(i));
    }
    return bound;
}

// Keys are short: comparing in line costs less than a call to memcmp.
bool startsWith(QByteArrayView item, const QByteArray &key)
{
    if (item.size() < key.size())
        return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (item[i] != key[i])
            return false;
    }
    return true;
}

void applyItem(QByteArrayView item, BoundRows &bound)
{
    if (item.size() < 2)
        return;
    for (int index : bound.buckets[BoundRows::bucketOf(item[0], item[1])]) {
        BoundRow &row = bound.rows[index];
        if (!startsWith(item, row.key))
            continue;
        const QByteArrayView tail = item.sliced(row.key.size());
        switch (row.kind) {
        case HolderKind::List:
            for (std::size_t i = 0; i < row.valueTexts.size(); ++i) {
                if (tail == row.valueTexts[i]) {
                    row.list->setText(row.shownTexts[i]);
                    break;
                }
            }
            break;
        case HolderKind::Flag:
            row.flag->setState(tail == " 0" ? 0 : 1);
            break;
        case HolderKind::Text:
            // The key, then one separating character, then the path. The bare
            // key means an empty path.
            row.text->setText(tail.isEmpty() ? QByteArray() : tail.sliced(1).toByteArray());
            break;
        }
        return; // no key is the start of another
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

    BoundRows rows;
    AfterItem afterItem;
    State state = State::BeforeItem;
    // The part of an item read so far when it did not end in the same piece of
    // text; an item that does is applied straight from the piece, uncopied.
    QByteArray item;
    bool overlong = false;
    bool romPathItem = false; // a plain item that began with the ROM path key
    bool skipLineFeed = false; // the last character was a CR
    QByteArray head;           // the first bytes, until it is known whether they are a BOM
    bool headDone = false;
    bool stopped = false;

    // Applies a whole item, unless it is longer than the cap (however it
    // arrived: whole, or gathered across pieces).
    void apply(QByteArrayView text)
    {
        if (text.size() > maxItemLength)
            overlong = true;
        if (overlong)
            return;
        applyItem(text, rows);
        if (afterItem && !afterItem())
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

    // Whether the item that ends with piece (item holding what came before it)
    // begins with the ROM path key.
    bool beginsWithRomPathKey(QByteArrayView piece) const
    {
        if (item.isEmpty())
            return piece.startsWith(romPathKey);
        QByteArray start = item.left(sizeof romPathKey);
        start.append(piece.first(std::min(piece.size(), qsizetype(sizeof romPathKey))));
        return start.startsWith(romPathKey);
    }

    // The character that ended an item: a comma, CR or LF. An item too long to
    // keep takes the rest of its line with it.
    void endItem(char stop)
    {
        const bool skipRest = overlong && stop == ',';
        if (!item.isEmpty())
            item.resize(0); // keeps the buffer for the next item
        overlong = false;
        romPathItem = false;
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
                if (stop == ',' && (romPathItem || beginsWithRomPathKey(piece))) {
                    // The ROM path runs to the end of its line, commas and all.
                    append(piece);
                    append(QByteArrayView(&stop, 1));
                    romPathItem = true;
                    break;
                }
                if (item.isEmpty() && !overlong) {
                    apply(piece); // ended in this piece: no copy
                } else {
                    append(piece);
                    apply(item);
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

SettingsParser::SettingsParser(Holders &holders, AfterItem afterItem)
    : d(std::make_unique<Private>())
{
    d->rows = bindRows(holders);
    d->afterItem = std::move(afterItem);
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
    if (d->stopped)
        return;
    if (d->state == Private::State::Plain || d->state == Private::State::Quoted
        || d->state == Private::State::AfterQuote)
        d->apply(d->item);
    d->endItem('\n');
}

FileOutcome readSettings(const QString &path, Holders &holders, AfterItem afterItem)
{
    if (path.isEmpty())
        return FileOutcome::failure(QStringLiteral("no settings file is open"));

    // Non-blocking, so that opening a FIFO cannot hang the window; anything but
    // a regular file is refused before a byte is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileOutcome::fromErrno(errno);
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (S_ISDIR(info.st_mode))
        return FileOutcome::fromErrno(EISDIR);
    if (!S_ISREG(info.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));

    SettingsParser parser(holders, std::move(afterItem));
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return FileOutcome::fromErrno(errno);
        }
        if (got == 0)
            break;
        parser.feed(buffer.data(), static_cast<std::size_t>(got));
        if (parser.stopped())
            return FileOutcome::failure(QStringLiteral("the load was stopped"));
    }
    parser.finish();
    return FileOutcome::success();
}
