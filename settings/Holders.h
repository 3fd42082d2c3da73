#pragma once

#include <QByteArray>
#include <QString>

// The three kinds of control that hold a setting. The window's controls
// implement them and the file code uses nothing else of those controls, so the
// controls stay the one store of every setting value.

// A drop-down list with a fixed set of entries that the user can only pick from.
class ListHolder
{
public:
    virtual ~ListHolder() = default;
    // The picked entry's text, or an empty string when nothing is picked.
    virtual QString text() const = 0;
    // Picks the entry with exactly this text.
    virtual void setText(const QString &text) = 0;
};

// A check box: 0 unchecked, 1 checked.
class FlagHolder
{
public:
    virtual ~FlagHolder() = default;
    virtual int state() const = 0;
    virtual void setState(int state) = 0;
};

// A single-line text field. Its value is kept as the file's own bytes so that a
// path survives a load and a save unchanged whatever its encoding.
class TextHolder
{
public:
    virtual ~TextHolder() = default;
    virtual QByteArray bytes() const = 0;
    virtual void setBytes(const QByteArray &bytes) = 0;
};

// Finds the holder that the settings table names (e.g. "cmbFSR").
class Holders
{
public:
    virtual ~Holders() = default;
    virtual ListHolder &list(const char *name) = 0;
    virtual FlagHolder &flag(const char *name) = 0;
    virtual TextHolder &text(const char *name) = 0;
};
