#pragma once

#include "FileOutcome.h"

#include <QString>

#include <optional>

// Before the first Open the path is empty: loads and saves both refuse it
// here, and the window words that outcome its own way.
inline std::optional<FileOutcome> refuseEmptyPath(const QString &path)
{
    if (!path.isEmpty())
        return std::nullopt;
    FileOutcome outcome = FileOutcome::failure(QStringLiteral("no settings file is open"));
    outcome.noFileOpen = true;
    return outcome;
}
