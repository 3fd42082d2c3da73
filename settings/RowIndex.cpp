// The reader's row lookup, its compares prepared when a table is indexed.
#include "RowIndex.h"

#include <algorithm>
#include <bit>

PreparedText::PreparedText(QByteArrayView text) : length(text.size())
{
    if (length < wordSize) {
        first = shortWordOf(text.data(), length);
        return;
    }
    first = loadWord(text.data());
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
    for (const Setting &setting : table)
        prefix = std::min(prefix, std::max<qsizetype>(1, qsizetype(std::strlen(setting.key))));
    std::array<std::vector<int>, bucketCount> buckets;
    for (const Setting &setting : table) {
        Row row{setting.kind, {}, {}};
        for (const Choice &choice : setting.choices) {
            row.valueTexts.emplace_back(QByteArray(" ") + choice.value);
            row.shownTexts.push_back(QString::fromLatin1(choice.shown));
        }
        keys.emplace_back(setting.key);
        if (keys.back().size() >= prefix)
            buckets[bucketOf(setting.key)].push_back(int(rows.size()));
        rows.push_back(std::move(row));
    }
    for (std::size_t b = 0; b < bucketCount; ++b) {
        bucketStart[b] = bucketRows.size();
        bucketRows.insert(bucketRows.end(), buckets[b].begin(), buckets[b].end());
    }
    bucketStart[bucketCount] = bucketRows.size();

    std::size_t values = 0;
    for (const Row &row : rows)
        values += row.valueTexts.size();
    shortValues.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * values)));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].valueTexts.size(); ++c) {
            if (const PreparedText &text = rows[r].valueTexts[c]; text.size() < PreparedText::wordSize)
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

std::size_t RowIndex::slotOf(int row, qsizetype size, PreparedText::Word word) const
{
    const PreparedText::Word mixed = (word ^ PreparedText::Word(size) << 56 ^ PreparedText::Word(row) << 48) * fibonacciMultiplier;
    return std::size_t(mixed >> 32) & (shortValues.size() - 1);
}

const RowIndex &RowIndex::program()
{
    static const RowIndex index(settingsTable());
    return index;
}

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
    const std::vector<PreparedText> &texts = rows[std::size_t(row)].valueTexts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].equals(value))
            return int(i);
    }
    return -1;
}
