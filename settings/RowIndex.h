// The reader's row lookup: which row of a table an item belongs to, and which
// of a list's values it gives.
#pragma once

#include "SettingsTable.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// A key or value text with its compare worked out once, when the table is
// indexed: every item of a file is compared with a few of these, so they are
// compared a word (eight bytes) at a time, one load and one compare each.
// A text of a word or more is its words at 0, 8, 16, ... and its last word,
// which overlaps the one before: any length takes whole words. A shorter text
// is one word made of its bytes.
class PreparedText
{
public:
    using Word = std::uint64_t;
    static constexpr qsizetype wordSize = sizeof(Word);

    explicit PreparedText(QByteArrayView text);

    qsizetype size() const { return length; }
    // Whether the bytes at start (at least size() of them) begin with this text.
    bool isStartOf(const char *start) const
    {
        if (length < wordSize)
            return shortWordOf(start, length) == first;
        return loadWord(start) == first && (middle.empty() || middleIsAt(start))
            && loadWord(start + length - wordSize) == last;
    }
    bool equals(QByteArrayView bytes) const { return bytes.size() == length && isStartOf(bytes.data()); }
    // A text shorter than a word as one word (shortWordOf).
    Word shortWord() const { return first; }

    // A word from bytes at any address (memcpy: no alignment needed).
    static Word loadWord(const char *at)
    {
        Word word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    // size bytes (fewer than a word) as one word: two overlapping four-byte
    // loads, or the first, middle and last byte below four. For texts of the
    // same length, equal words mean equal bytes.
    static Word shortWordOf(const char *bytes, qsizetype size)
    {
        const auto byte = [&](qsizetype at) { return Word(static_cast<unsigned char>(bytes[at])); };
        if (size >= 4) {
            std::uint32_t low, high;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + size - 4, 4);
            return low | Word(high) << 32;
        }
        return size > 0 ? byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16 : 0;
    }

private:
    bool middleIsAt(const char *start) const;

    qsizetype length = 0;
    Word first = 0;           // the first word, or the short word of a text shorter than a word
    Word last = 0;            // the last word, at length - 8
    std::vector<Word> middle; // the words at 8, 16, ... before the last, for a text over two words
};

// A table's rows, grouped by the first bytes that every key has (up to a
// word's worth), so an item is compared whole with the one key, or the few,
// that can match it. Works for any table that keeps the table's contract.
class RowIndex
{
public:
    explicit RowIndex(std::span<const Setting> table);

    // The row whose key the item begins with, or -1. No key is the start of
    // another, so there is at most one. (Here, so the scanner's calls inline:
    // it runs for every item.)
    int rowOf(QByteArrayView item) const
    {
        if (item.size() < prefix) // shorter than every key
            return -1;
        const std::size_t bucket = bucketOf(item.data());
        for (std::size_t at = bucketStart[bucket]; at < bucketStart[bucket + 1]; ++at) {
            const int row = bucketRows[at];
            const PreparedText &key = keys[std::size_t(row)];
            if (item.size() >= key.size() && key.isStartOf(item.data()))
                return row;
        }
        return -1;
    }

    HolderKind kind(int row) const { return rows[std::size_t(row)].kind; }
    qsizetype keyLength(int row) const { return keys[std::size_t(row)].size(); }
    // Whether the row is a text row: its item runs to the end of its line,
    // commas included, since a path may hold them.
    bool isText(int row) const { return row >= 0 && kind(row) == HolderKind::Text; }
    // The choice of a list row whose value text (a blank and the value) this
    // is, or -1.
    int choiceOf(int row, QByteArrayView value) const;

private:
    struct Row
    {
        HolderKind kind;
        std::size_t firstValue; // its choices' value texts in valueTexts
        std::size_t valueCount;
    };

    // 256 buckets, picked by the top byte of the hash.
    static constexpr int bucketBits = 8;
    // 2^64 divided by the golden ratio: multiplying by it spreads every byte
    // of a word into the top bits (Fibonacci hashing), which pick the bucket.
    static constexpr PreparedText::Word fibonacciMultiplier = 0x9E3779B97F4A7C15ULL;
    std::size_t bucketOf(const char *start) const
    {
        const PreparedText::Word head = prefix == PreparedText::wordSize ? PreparedText::loadWord(start)
                                                                         : PreparedText::shortWordOf(start, prefix);
        return std::size_t((head * fibonacciMultiplier) >> (64 - bucketBits));
    }

    static constexpr std::size_t bucketCount = std::size_t(1) << bucketBits;

    // A short value text (under a word, as most are) of one row's choice.
    struct ShortValue
    {
        int row = -1; // -1: a free slot
        int choice = 0;
        qsizetype size = 0;
        PreparedText::Word word = 0;
    };
    std::size_t slotOf(int row, qsizetype size, PreparedText::Word word) const;
    void addShortValue(const ShortValue &value);

    std::vector<PreparedText> keys; // per row, apart from the rest: what every lookup reads
    std::vector<Row> rows;
    std::vector<PreparedText> valueTexts; // " " + value, per choice, row after row
    qsizetype prefix = PreparedText::wordSize; // the bytes of an item its bucket is picked by
    // The rows of bucket b are bucketRows[bucketStart[b]] up to, not
    // including, bucketRows[bucketStart[b + 1]], in table order.
    std::array<std::size_t, bucketCount + 1> bucketStart{};
    std::vector<int> bucketRows;
    // Every row's short value texts in one table, looked up by a hash of the
    // row and the text: a value is found in a probe or two whichever choice
    // it is, instead of a compare per choice. At most half full, so a probe
    // ends at a free slot soon; its size is a power of two.
    std::vector<ShortValue> shortValues;
};
