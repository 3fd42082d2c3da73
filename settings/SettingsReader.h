#pragma once

#include "FileOutcome.h"
#include "Holders.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

// Called after every item the reader applies, so the window can keep
// repainting and taking input during a long load. It must be cheap. Returning
// false stops the load there (the program is ending).
using AfterItem = std::function<bool()>;

// Reads settings file text item by item into the holders. Text can arrive in
// pieces of any size; memory stays bounded however long the lines are.
//
// Items: blanks (spaces, tabs) before an item are skipped; an item starting
// with a double quote runs to the next quote (what follows it up to the next
// comma or line end is dropped); any other item runs to the next comma or line
// end. CR LF, LF and a lone CR each end a line. The ROM path item alone runs to
// the end of its line, commas included. A UTF-8 byte order mark at the very
// start is skipped.
class SettingsParser
{
public:
    explicit SettingsParser(Holders &holders, AfterItem afterItem = {});
    ~SettingsParser();
    SettingsParser(const SettingsParser &) = delete;
    SettingsParser &operator=(const SettingsParser &) = delete;

    void feed(const char *data, std::size_t size);
    // Whether the after-item hook asked to stop; later text is ignored.
    bool stopped() const;
    // The end of the text: applies an item the last line left open.
    void finish();

    // No item longer than this is kept; the rest of its line is passed over.
    static constexpr qsizetype maxItemLength = 64 * 1024;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Loads the settings file at path into the holders. Settings the file lacks
// keep their values; items applied before a failure or a stop stay applied.
FileOutcome readSettings(const QString &path, Holders &holders, AfterItem afterItem = {});
