// The reader's row lookup, its compares prepared when a table is indexed.
#include "RowIndex.h"

#include <algorithm>
#include <bit>

// Turns a settings table into lookups that compare whole words. PreparedText cuts a key or value
// text into words once, and RowIndex's constructor builds from these the key buckets that rowOf
// reads and the value tables that choiceOf reads. The constructor's steps depend on each other:
// prefix must be final before a key is hashed, and valueTexts filled before the short values are
// entered.
PreparedText::PreparedText(QByteArrayView text) : length(text.size())
{
    if (length < wordSize) {
        first = shortWordOf(text.data(), length);
        return;
    }
    first = loadWord(text.data());
    // At 20 bytes the first word is at 0, one middle word at 8, and the last at 12, overlapping
    // it; at 16 there is no middle word.
    for (qsizetype at = wordSize; at + wordSize < length; at += wordSize)
        middle.push_back(loadWord(text.data() + at));
    last = loadWord(text.data() + length - wordSize);
}

bool PreparedText::middleIsAt(const char *start) const
{
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (loadWord(start + wordSize * qsizetype(i + 1)) != middle[i])
            return false;
    }
    return true;
}

RowIndex::RowIndex(std::span<const Setting> table)
{
    std::size_t values = 0;
    for (const Setting &setting : table) {
        // Starts at 8 and drops to the shortest key's length, so hashing that many bytes never
        // reads past a key.
        prefix = std::min(prefix, qsizetype(std::strlen(setting.key))); // no key is empty
        values += setting.choices.size();
    }
    keys.reserve(table.size());
    rows.reserve(table.size());
    valueTexts.reserve(values);
    QByteArray valueText; // one buffer for every " " + value
    for (const Setting &setting : table) {
        // Taken before the row's choices are added, so valueTexts.size() is the index of its first
        // one.
        rows.push_back({setting.kind, valueTexts.size(), setting.choices.size()});
        for (const Choice &choice : setting.choices) {
            valueText.resize(0); // keeps the buffer
            valueText.append(' ').append(choice.value);
            valueTexts.emplace_back(valueText);
        }
        keys.emplace_back(setting.key);
    }

    // Counted, then placed: each bucket's rows in table order. Every key is
    // at least prefix long, so every row is in a bucket.
    for (const Setting &setting : table)
        ++bucketStart[bucketOf(setting.key) + 1];
    // Bucket counts of 2, 0 and 1 become starts of 0, 2, 2 and 3.
    for (std::size_t b = 0; b < bucketCount; ++b)
        bucketStart[b + 1] += bucketStart[b];
    bucketRows.resize(table.size());
    std::array<std::size_t, bucketCount> placed{};
    for (std::size_t r = 0; r < table.size(); ++r) {
        const std::size_t b = bucketOf(table[r].key);
        bucketRows[bucketStart[b] + placed[b]++] = int(r);
    }

    // 20 values ask for 40 slots and get 64. The free slots are what end a probe.
    shortValues.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * values)));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].valueCount; ++c) {
            if (const PreparedText &text = valueTexts[rows[r].firstValue + c]; text.size() < PreparedText::wordSize)
                addShortValue({int(r), int(c), text.size(), text.shortWord()});
        }
    }
}

void RowIndex::addShortValue(const ShortValue &value)
{
    std::size_t at = slotOf(value.row, value.size, value.word);
    for (; shortValues[at].row >= 0; at = (at + 1) & (shortValues.size() - 1)) {
        const ShortValue &slot = shortValues[at];
        if (slot.row == value.row && slot.size == value.size && slot.word == value.word)
            return; // the first of two equal choices is the one taken, as a compare per choice would
    }
    shortValues[at] = value;
}

// Gives only where a probe begins; different entries can share a slot, so callers compare row,
// size and word themselves.
std::size_t RowIndex::slotOf(int row, qsizetype size, PreparedText::Word word) const
{
    const PreparedText::Word mixed = (word ^ PreparedText::Word(size) << 56 ^ PreparedText::Word(row) << 48) * fibonacciMultiplier;
    return std::size_t(mixed >> 32) & (shortValues.size() - 1);
}

// row must be a real row, not -1. Equal texts have equal lengths, so a short value is sought only
// among the short ones.
int RowIndex::choiceOf(int row, QByteArrayView value) const
{
    if (value.size() < PreparedText::wordSize) {
        const PreparedText::Word word = PreparedText::shortWordOf(value.data(), value.size());
        for (std::size_t at = slotOf(row, value.size(), word);; at = (at + 1) & (shortValues.size() - 1)) {
            const ShortValue &slot = shortValues[at];
            if (slot.row < 0)
                return -1;
            if (slot.row == row && slot.size == value.size() && slot.word == word)
                return slot.choice;
        }
    }
    const Row &of = rows[std::size_t(row)];
    // Goes in table order, so the first of equal choices wins here too.
    for (std::size_t i = 0; i < of.valueCount; ++i) {
        if (valueTexts[of.firstValue + i].equals(value))
            return int(i);
    }
    return -1;
}
