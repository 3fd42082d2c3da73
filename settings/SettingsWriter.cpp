#include "SettingsWriter.h"

#include "SettingsTable.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <optional>

namespace {

const char *blockComment(Block block)
{
    switch (block) {
    case Block::Video: return "//Video Options";
    case Block::Sound: return "//Sound Options";
    case Block::Other: return "//Other Options";
    }
    return "";
}

void addLine(QByteArray &out, const QByteArray &line)
{
    out += line;
    out += "\r\n";
}

void addSetting(QByteArray &out, const char *key, const QByteArray &value)
{
    addLine(out, QByteArray(key) + ' ' + value);
}

// The save goes through a temporary file in the target's folder; for a link
// that must be the folder of the file the link points at, so the link stays.
QString replacementTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        return info.canonicalFilePath();
    return path;
}

// Qt keeps the errno of the failing call; its own text is the fallback.
FileOutcome failureOf(const QSaveFile &file)
{
    if (errno != 0)
        return FileOutcome::fromErrno(errno);
    QString text = file.errorString();
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return FileOutcome::failure(text);
}

} // namespace

RenderedSettings renderSettings(Holders &holders)
{
    QByteArray out;
    addLine(out, settingsHeader);

    std::optional<Block> block; // the block the last line belongs to
    for (const Setting &row : settingsTable()) {
        if (row.block != block) {
            addLine(out, {});
            addLine(out, blockComment(row.block));
            block = row.block;
        }
        switch (row.kind) {
        case HolderKind::List: {
            const QString picked = holders.list(row.holder).text();
            for (const Choice &choice : row.choices) {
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

FileOutcome writeSettings(const QString &path, Holders &holders)
{
    if (path.isEmpty())
        return FileOutcome::failure(QStringLiteral("no settings file is open"));

    const RenderedSettings rendered = renderSettings(holders);
    if (!rendered.outcome.ok)
        return rendered.outcome;

    const QString target = replacementTarget(path);
    const QFileInfo info(target);
    if (info.exists()) {
        if (info.isDir())
            return FileOutcome::fromErrno(EISDIR);
        if (!info.isFile())
            return FileOutcome::failure(QStringLiteral("is not a regular file"));
    }

    // Unbuffered, so that a failing write() shows here: a buffered QSaveFile
    // can let commit() put a cut-off file in place of the old one.
    QSaveFile file(target);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failureOf(file);
    errno = 0;
    if (file.write(rendered.text) != rendered.text.size()) {
        const FileOutcome failed = failureOf(file);
        file.cancelWriting();
        return failed;
    }
    errno = 0;
    if (!file.commit())
        return failureOf(file);
    return FileOutcome::success();
}
