#pragma once

#include <QList>
#include <QString>

#include <optional>

// The font size the window chose at its last start, kept in the user's cache
// folder with what it was chosen for. Finding the largest size at which every
// caption fits measures three sizes; a start that finds the same font, room and
// widths again measures one. Losing the file costs only that search.
struct FontFit
{
    qreal points = 0;
    QList<int> widths; // every caption's at that size, then the line height
};

class FontFitMemory
{
public:
    explicit FontFitMemory(QString path = defaultPath());
    static QString defaultPath();

    // What was kept for key, if the file holds a whole record for it.
    std::optional<FontFit> recall(const QString &key) const;
    // Best effort: a cache folder that cannot be written is no error.
    void remember(const QString &key, const FontFit &fit) const;

private:
    QString path;
};
