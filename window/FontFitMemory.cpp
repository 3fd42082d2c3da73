#include "FontFitMemory.h"

#include "Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The key goes on one line, whatever its names hold.
QByteArray keyLine(const QString &key)
{
    return key.toUtf8().toPercentEncoding();
}

} // namespace

FontFitMemory::FontFitMemory(QString path) : path(std::move(path)) {}

QString FontFitMemory::defaultPath()
{
    // No cache folder known: nothing is kept (rather than a folder made at /).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/" QVC_DESKTOP_ID "/font-fit");
}

std::optional<FontFit> FontFitMemory::recall(const QString &key) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Three lines: the key, the size in points, the widths.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    if (lines.size() != 4 || !lines[3].isEmpty() || lines[0] != keyLine(key))
        return std::nullopt;
    FontFit fit;
    bool ok = false;
    fit.points = lines[1].toDouble(&ok);
    if (!ok)
        return std::nullopt;
    for (const QByteArray &width : lines[2].split(' ')) {
        fit.widths << width.toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return fit;
}

void FontFitMemory::remember(const QString &key, const FontFit &fit) const
{
    if (path.isEmpty())
        return;
    QByteArray record = keyLine(key) + '\n' + QByteArray::number(fit.points) + '\n';
    for (qsizetype i = 0; i < fit.widths.size(); ++i)
        record += (i ? " " : "") + QByteArray::number(fit.widths[i]);
    record += '\n';
    // A cache: every read is checked whole, so a torn write costs only a
    // search, and the start need not wait for the disk.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(record);
}
