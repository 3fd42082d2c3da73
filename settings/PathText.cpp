// A ROM path's bytes as text to show: UTF-8 when valid, else Windows-1252.
#include "PathText.h"

#include <QStringDecoder>

QString pathForDisplay(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Qt takes Windows-1252 from ICU; its five unassigned bytes come out as
    // the C1 controls of the same numbers, as Latin-1 would show them.
    QStringDecoder windows1252("windows-1252", QStringDecoder::Flag::Stateless);
    return windows1252.isValid() ? windows1252.decode(bytes) : QString::fromLatin1(bytes);
}
