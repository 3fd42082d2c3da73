// The reader's row lookup, its compares prepared when a table is indexed.
#include "RowIndex.h"

#include <algorithm>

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
}

const RowIndex &RowIndex::program()
{
    static const RowIndex index(settingsTable());
    return index;
}

int RowIndex::choiceOf(int row, QByteArrayView value) const
{
    const std::vector<PreparedText> &texts = rows[std::size_t(row)].valueTexts;
    if (value.size() < PreparedText::wordSize) { // most values: made into a word once, for all choices
        const PreparedText::Word word = PreparedText::shortWordOf(value.data(), value.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].equalsShort(value.size(), word))
                return int(i);
        }
        return -1;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].equals(value))
            return int(i);
    }
    return -1;
}
