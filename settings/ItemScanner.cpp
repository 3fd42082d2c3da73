// The reader's item scanner: whole items first, the item states for the rest.
#include "ItemScanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Text is looked at a word (eight bytes) at a time: one load and a few
// operations instead of eight loads and eight compares.
using Word = std::uint64_t;
constexpr std::size_t wordSize = sizeof(Word);
constexpr Word everyByte = 0x0101010101010101ULL; // times a byte: that byte in all eight

// The characters that end a run of a state, as a table for single bytes and
// as words of eight copies.
template <std::size_t count>
struct Stops
{
    std::array<bool, 256> stop{};
    std::array<Word, count> words{};
    constexpr explicit Stops(const char (&chars)[count + 1])
    {
        for (std::size_t i = 0; i < count; ++i) {
            stop[static_cast<unsigned char>(chars[i])] = true;
            words[i] = everyByte * static_cast<unsigned char>(chars[i]);
        }
    }
};
template <std::size_t size>
Stops(const char (&)[size]) -> Stops<size - 1>;

constexpr Stops plainStops(",\r\n");
constexpr Stops quotedStops("\"\r\n");
constexpr Stops lineEndStops("\r\n");

// The bytes of word that are zero, as their top bits: the lowest one set is
// the first zero byte (the classic bit trick; higher ones may be false).
constexpr Word zeroBytes(Word word)
{
    return (word - everyByte) & ~word & (everyByte * 0x80);
}

// The bytes of the word at data that are stops, marked as zeroBytes marks.
template <std::size_t count>
Word stopBytes(const char *data, const Stops<count> &stops)
{
    Word word;
    std::memcpy(&word, data, wordSize);
    Word found = 0;
    for (const Word stop : stops.words)
        found |= zeroBytes(word ^ stop);
    return found;
}

// The fuzzer's build keeps the word-at-a-time scans out of line, so that its
// coverage leaves them out (fuzz/coverage-ignore.txt): inlined, their
// compares would be counted as their callers'.
#ifdef QVC_FUZZ_COVERAGE
#define QVC_SCAN_OUT_OF_LINE __attribute__((noinline))
#else
#define QVC_SCAN_OUT_OF_LINE
#endif

// How many bytes from data on hold none of the stop characters.
template <std::size_t count>
QVC_SCAN_OUT_OF_LINE std::size_t runLength(const char *data, std::size_t size, const Stops<count> &stops)
{
    std::size_t n = 0;
    for (; n + wordSize <= size; n += wordSize) {
        if (const Word found = stopBytes(data + n, stops)) {
            if constexpr (std::endian::native == std::endian::little)
                return n + std::size_t(std::countr_zero(found)) / 8;
            break; // the bytes below find it
        }
    }
    while (n < size && !stops.stop[static_cast<unsigned char>(data[n])])
        ++n;
    return n;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

void ItemScanner::scan(const char *data, std::size_t size)
{
    // A UTF-8 byte order mark at the very start is no part of the first item;
    // its bytes may come one piece at a time.
    static constexpr char bom[] = "\xEF\xBB\xBF";
    if (!headDone && head.isEmpty() && size >= 3) { // the whole mark or none of it: told at once
        headDone = true;
        if (std::memcmp(data, bom, 3) == 0) {
            data += 3;
            size -= 3;
        }
    }
    while (!headDone && size > 0) {
        head.append(*data++);
        --size;
        const bool stillBom = std::memcmp(head.constData(), bom, std::size_t(head.size())) == 0;
        if (stillBom && head.size() < 3)
            continue;
        headDone = true;
        if (!stillBom)
            run(head.constData(), std::size_t(head.size()));
    }
    run(data, size);
}

void ItemScanner::finish()
{
    if (!headDone) {
        headDone = true;
        run(head.constData(), std::size_t(head.size()));
    }
    if (state == State::Plain || state == State::Quoted || state == State::AfterQuote)
        take({}, textRow >= 0 ? textRow : notLookedUp);
    endItem('\n');
}

void ItemScanner::run(const char *data, std::size_t size)
{
    at = data;
    end = data + size;
    while (at < end) {
        switch (state) {
        case State::LineStart: lineStart(); break;
        case State::BeforeItem: beforeItem(); break;
        case State::Plain: plain(); break;
        case State::Quoted: quoted(); break;
        case State::AfterQuote: afterQuote(); break;
        case State::SkipLine: skipLine(); break;
        }
    }
}

// Items the piece holds whole are taken here, one after the other, straight
// from the piece: each is one search for its end. An item the piece cuts is
// left to the item states, from its start.
void ItemScanner::lineStart()
{
    if (skipLineFeed) {
        skipLineFeed = false;
        if (*at == '\n') {
            ++at;
            return;
        }
    }
    // In locals, not members: a member would be read again after every call
    // of the sink, which might have changed it.
    const char *next = at;
    const char *const last = end;
    const RowIndex &rows = index;
    Sink &taker = sink;
    std::size_t items = 0;
    for (;;) {
        const char *start = next;
        while (start < last && isBlank(*start))
            ++start;
        if (start == last) {
            next = last;
            break;
        }
        // The item and the character that ends it (a comma, CR or LF); with
        // none in the piece, the item states go on from where the search
        // ended, with what it found.
        QByteArrayView item;
        const char *stop;
        int row = notLookedUp;
        State cut = State::Plain;
        if (*start == '"') { // to the closing quote, then dropped up to the end
            const char *close = start + 1 + runLength(start + 1, std::size_t(last - start - 1), quotedStops);
            stop = close + runLength(close, std::size_t(last - close), plainStops);
            item = QByteArrayView(start + 1, close - start - 1);
            cut = close == last ? State::Quoted : State::AfterQuote;
        } else {
            stop = start + runLength(start, std::size_t(last - start), plainStops);
            item = QByteArrayView(start, stop - start);
            if (stop < last && *stop == ',' && item.size() <= maxItemLength) {
                row = rows.rowOf(item);
                if (rows.isText(row)) {
                    stop += runLength(stop, std::size_t(last - stop), lineEndStops); // a path runs to its line's end
                    item = QByteArrayView(start, stop - start);
                }
            }
        }
        if (stop == last) {
            append(item);
            at = end;
            itemCount += items;
            state = cut;
            return;
        }
        ++items;
        next = stop + 1;
        if (item.size() > maxItemLength) { // dropped, with the rest of its line
            if (*stop == ',') {
                at = next;
                itemCount += items;
                state = State::SkipLine;
                return;
            }
        } else {
            if (row == notLookedUp)
                row = rows.rowOf(item);
            if (row >= 0)
                taker.take(row, item);
        }
        if (*stop == '\r') {
            if (next == last) {
                skipLineFeed = true;
                break;
            }
            if (*next == '\n')
                ++next;
        }
    }
    // The piece is done, at an item's start (blanks before an item are
    // passed over the same at a line's start).
    at = next;
    itemCount += items;
}

void ItemScanner::beforeItem()
{
    while (at < end && isBlank(*at))
        ++at;
    if (at == end)
        return;
    const char c = *at;
    if (c == ',' || isLineEnd(c)) { // an empty item, which no key begins
        ++itemCount;
        ++at;
        endItem(c);
    } else if (c == '"') {
        ++at;
        state = State::Quoted;
    } else {
        state = State::Plain;
    }
}

// An item runs to the next comma or line end; at a comma its row is looked up
// once, and a text row's item runs on to its line's end, commas and all.
void ItemScanner::plain()
{
    const std::size_t n = textRow >= 0 ? runLength(at, left(), lineEndStops) : runLength(at, left(), plainStops);
    const QByteArrayView run(at, qsizetype(n));
    at += n;
    if (at == end) { // the item goes on in the next piece
        append(run);
        return;
    }
    const char stop = *at++;
    QByteArrayView last = run; // what of the item the buffer does not hold yet
    int row = textRow >= 0 ? textRow : notLookedUp;
    if (stop == ',' && textRow < 0 && !overlong) {
        // Looked up whole: straight from the piece, or once gathered.
        if (!item.isEmpty()) {
            append(run);
            last = {};
        }
        row = overlong ? notLookedUp : index.rowOf(item.isEmpty() ? run : QByteArrayView(item));
        if (index.isText(row)) {
            append(last);
            append(",");
            textRow = row;
            return;
        }
    }
    take(last, row);
    endItem(stop);
}

// A quoted item runs to the next quote, or to its line's end when no quote
// closes it there: a stray quote never swallows later lines.
void ItemScanner::quoted()
{
    const std::size_t n = runLength(at, left(), quotedStops);
    append(QByteArrayView(at, qsizetype(n)));
    at += n;
    if (at < end)
        state = State::AfterQuote; // which drops the closing quote, or sees the line end of an unclosed one
}

// The closing quote and whatever follows it, up to the end of the item, are
// dropped.
void ItemScanner::afterQuote()
{
    at += runLength(at, left(), plainStops);
    if (at == end)
        return;
    const char stop = *at++;
    take({}, notLookedUp);
    endItem(stop);
}

// The rest of the line of an item too long to keep.
void ItemScanner::skipLine()
{
    at += runLength(at, left(), lineEndStops);
    if (at == end)
        return;
    endItem(*at++);
}

void ItemScanner::append(QByteArrayView text)
{
    if (overlong)
        return;
    const qsizetype size = item.size() + text.size();
    if (size > maxItemLength) {
        overlong = true;
        item.resize(0);
        return;
    }
    // Grown as usual, but never past the cap: the buffer would double to
    // twice the longest item.
    if (size > item.capacity())
        item.reserve(std::min(maxItemLength, std::max(2 * size, qsizetype(64))));
    item.append(text);
}

// Takes the item that last completes: straight from the piece when nothing of
// it came before, else with the part gathered so far.
void ItemScanner::take(QByteArrayView last, int row)
{
    ++itemCount;
    if (item.isEmpty() && !overlong) {
        takeWhole(last, row);
        return;
    }
    append(last);
    if (!overlong)
        takeWhole(item, row);
}

void ItemScanner::takeWhole(QByteArrayView whole, int row)
{
    if (whole.size() > maxItemLength) {
        overlong = true; // its line's end, or a comma, comes next: see endItem
        return;
    }
    if (row == notLookedUp)
        row = index.rowOf(whole);
    if (row >= 0)
        sink.take(row, whole);
}

// The character that ended an item: a comma, CR or LF. An item too long to
// keep takes the rest of its line with it.
void ItemScanner::endItem(char stop)
{
    const bool skipRest = overlong && stop == ',';
    if (!item.isEmpty())
        item.resize(0); // keeps the buffer for the next item
    overlong = false;
    textRow = -1;
    skipLineFeed = stop == '\r';
    state = skipRest ? State::SkipLine : stop == ',' ? State::BeforeItem : State::LineStart;
}
