// Reading a settings file into the holders, item by item.
#pragma once

#include "FileOutcome.h"
#include "Holders.h"
#include "CheckedTable.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <span>

// How a long load lets the window repaint and take input. The reader asks
// after every piece of text it is fed (readSettings feeds 64 KiB at a time,
// well under a millisecond of reading) whether it is time; when it is, it
// first hands every holder the last value read for it, so the window shows
// the file as read so far, then runs.
class LoadPump
{
public:
    virtual ~LoadPump() = default;
    // Asked after every piece: must be cheap.
    virtual bool due() = 0;
    // Lets pending events through. False stops the load (the program is ending).
    virtual bool run() = 0;
};

// Reads settings file text item by item into the holders. Text can arrive in
// pieces of any size; memory stays bounded however long the lines are.
//
// Items: blanks (spaces, tabs) before an item are skipped; an item starting
// with a double quote runs to the next quote on its line, or to the line's end
// when no quote closes it there (a stray quote never swallows later lines);
// what follows a closing quote up to the next comma or line end is dropped.
// Any other item runs to the next comma or line end. CR LF, LF and a lone CR
// each end a line. An item of a text row (the ROM path) runs to the end of its
// line, commas included. A UTF-8 byte order mark at the very start is skipped.
// No item over 64 KiB is kept: it is dropped with the rest of its line.
//
// Values: an item that begins with a row's key, compared whole and
// case-sensitively, gives that setting a value. Blanks after a list or flag
// value are dropped; a list takes only one of its file values; a flag is
// unchecked by exactly " 0" and checked by anything else; a text value is the
// item less the key and one separating character, its bytes unchanged. When a
// key comes more than once, the last value wins. The bare key of the text row
// gives an empty path.
//
// Values reach the holders when the pump runs and at the end (finish, a stop
// or abandon), never one by one: the holders are read only then.
class SettingsParser
{
public:
    // The table is the program's, unless a test hands in one of its own.
    explicit SettingsParser(Holders &holders, LoadPump *pump = nullptr, CheckedTable table = {});
    ~SettingsParser();
    SettingsParser(const SettingsParser &) = delete;
    SettingsParser &operator=(const SettingsParser &) = delete;

    // The next piece of text; the pump is asked after it.
    void feed(const char *data, std::size_t size);
    // Whether the pump asked to stop; later text is ignored.
    bool stopped() const;
    // The end of the text: takes an item the last line left open.
    void finish();
    // The text breaks off: what was read stays applied, an open item is dropped.
    void abandon();
    // How many items the text has held so far (empty ones included).
    std::size_t items() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Loads the settings file at path into the holders. Settings the file lacks
// keep their values; items read before a failure or a stop stay applied.
// Only regular files are read; an empty path is refused (no file is open).
// Once the file is open, the outcome carries what it was then (identity).
FileOutcome readSettings(const QString &path, Holders &holders, LoadPump *pump = nullptr);
