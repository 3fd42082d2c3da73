#pragma once

#include "FileOutcome.h"
#include "Holders.h"
#include "CheckedTable.h"
#include "SafeFile.h"

#include <QByteArray>
#include <QString>

#include <span>

// The file text for the holders' current values, in the fixed layout the
// emulator reads: every line ends with CR LF; list lines only for lists with an
// entry picked. Fails (and gives no text) when a value would break a line.
struct RenderedSettings
{
    FileOutcome outcome;
    QByteArray text;
};
// The table is the program's, unless a test hands in one of its own.
RenderedSettings renderSettings(Holders &holders, CheckedTable table = {});

// Replaces the settings file at path with the rendering of the holders, in
// the safe way writeFileSafely describes: saved means on the disk, and a
// failure leaves the previous file as it was or says so.
FileOutcome writeSettings(const QString &path, Holders &holders, const SaveOptions &options = {});
