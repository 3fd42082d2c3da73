#pragma once

#include <QByteArray>
#include <QString>

// A ROM path is kept as the settings file's bytes. To show it, take it as UTF-8
// when it is valid UTF-8 and as Windows-1252 (what older files were written in)
// otherwise.
QString pathForDisplay(const QByteArray &bytes);
