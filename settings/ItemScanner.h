// The reader's item scanner: settings text, in pieces, to the items that
// begin with a row's key.
#pragma once

#include "RowIndex.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

// Splits settings text into items (the rules are the reader's, in
// SettingsReader.h) and hands each item that begins with a row's key to its
// sink, with that row. Text can arrive in pieces of any size; memory stays
// bounded however long the lines are.
//
// An item the piece holds whole is found with one search for its end and
// taken straight from the piece, looked up once. Only an item that the piece
// cuts goes through the item states, one function each.
class ItemScanner
{
public:
    class Sink
    {
    public:
        // item begins with the key of row; its bytes last until take returns.
        virtual void take(int row, QByteArrayView item) = 0;

    protected:
        ~Sink() = default;
    };

    ItemScanner(const RowIndex &index, Sink &sink) : index(index), sink(sink) {}

    // The next piece of text.
    void scan(const char *data, std::size_t size);
    // The end of the text: takes an item the last line left open.
    void finish();
    // How many items the text has held so far, empty ones and those no key
    // begins included: how it was split, whatever the pieces.
    std::size_t items() const { return itemCount; }

    // No item longer than this is kept; the rest of its line is passed over.
    static constexpr qsizetype maxItemLength = 64 * 1024;

private:
    enum class State { LineStart, BeforeItem, Plain, Quoted, AfterQuote, SkipLine };
    static constexpr int notLookedUp = -2; // -1 is no row

    void run(const char *data, std::size_t size);
    // One function per state: each goes on from at and may end an item.
    void lineStart();
    void beforeItem();
    void plain();
    void quoted();
    void afterQuote();
    void skipLine();

    std::size_t left() const { return std::size_t(end - at); }
    void append(QByteArrayView text);
    void take(QByteArrayView last, int row);
    void takeWhole(QByteArrayView item, int row);
    void endItem(char stop);

    const RowIndex &index;
    Sink &sink;

    State state = State::LineStart;
    // The piece being scanned.
    const char *at = nullptr;
    const char *end = nullptr;
    // The part of an item read so far when it did not end in the same piece;
    // an item that does is taken straight from the piece, uncopied.
    QByteArray item;
    bool overlong = false;
    int textRow = -1;          // the text row whose item this is: it runs to its line's end
    bool skipLineFeed = false; // the last line ended with a CR
    QByteArray head;           // the first bytes, until it is known whether they are a BOM
    bool headDone = false;
    std::size_t itemCount = 0;
};
