// The fixed layout of a saved file, and saving it.
#include "SettingsWriter.h"

#include "EmptyPath.h"
#include "SettingsTable.h"

#include "SafeFile.h"

#include <optional>

namespace {

// Turns the holders' current values into the text of a settings file and saves it. The rows are
// rendered in table order, with an empty line and a heading wherever the block changes. The whole
// text is built in memory before the file is touched, so a value that cannot be written stops the
// save early.
const char *blockComment(Block block)
{
    switch (block) {
    case Block::Video: return "//Video Options";
    case Block::Sound: return "//Sound Options";
    case Block::Other: return "//Other Options";
    }
    return "";
}

void addLine(QByteArray &out, QByteArrayView line)
{
    out += line;
    out += "\r\n";
}

// Exactly one space separates key and value, as in "nVidDepth 16": the reader takes one character
// off a text value, so a second space would become part of the path.
void addSetting(QByteArray &out, const char *key, QByteArrayView value)
{
    out += key;
    out += ' ';
    addLine(out, value);
}

} // namespace

RenderedSettings renderSettings(Holders &holders, CheckedTable table)
{
    QByteArray out;
    out.reserve(512); // the whole layout, with a ROM path of some length
    addLine(out, settingsHeader);

    // Starts empty, which equals no block, so the first row gets its heading too.
    std::optional<Block> block; // the block the last line belongs to
    for (const Setting &row : table.rows()) {
        if (row.block != block) {
            addLine(out, {});
            addLine(out, blockComment(row.block));
            block = row.block;
        }
        switch (row.kind) {
        case HolderKind::List: {
            const QString picked = holders.list(row.holder).text();
            for (const Choice &choice : row.choices) {
                // When no entry matches, neither key is written, and loading the file later leaves
                // that setting as it was.
                if (picked == QLatin1StringView(choice.shown)) {
                    addSetting(out, row.key, choice.value);
                    if (row.key2)
                        addSetting(out, row.key2, choice.value2);
                    break;
                }
            }
            break;
        }
        case HolderKind::Flag:
            // Any state but 0 is written as 1.
            addSetting(out, row.key, holders.flag(row.holder).state() == 0 ? "0" : "1");
            break;
        case HolderKind::Text: {
            const QByteArray value = holders.text(row.holder).bytes();
            // A line break in a value would start a line of its own in the file.
            if (value.contains('\r') || value.contains('\n'))
                return {FileOutcome::failure(QStringLiteral("the ROM path contains a line break")), {}};
            addSetting(out, row.key, value);
            break;
        }
        }
    }
    return {FileOutcome::success(), out};
}

FileOutcome writeSettings(const QString &path, Holders &holders, const SaveOptions &options)
{
    // Comes first, so an empty path is refused before any holder is read.
    if (const auto refused = refuseEmptyPath(path))
        return *refused;

    const RenderedSettings rendered = renderSettings(holders);
    if (!rendered.outcome.ok)
        return rendered.outcome;

    return writeFileSafely(path, rendered.text, options);
}
