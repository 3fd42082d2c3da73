#pragma once

#include "Holders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

// The window's controls that hold a setting. The settings file code reads and
// writes them through the holder interfaces; there is no other copy.

// A drop-down list that offers only its entries and accepts no typing.
class ListBox : public QComboBox, public ListHolder
{
    Q_OBJECT
public:
    ListBox(const char *name, const QStringList &entries, QWidget *parent);
    QString text() const override;
    void setText(const QString &text) override;
};

class FlagBox : public QCheckBox, public FlagHolder
{
    Q_OBJECT
public:
    FlagBox(const char *name, const QString &caption, QWidget *parent);
    int state() const override;
    void setState(int state) override;
};

// The ROM path: read-only to the user. It keeps the file's bytes and shows
// them decoded, so a path in any encoding is saved back unchanged.
class PathField : public QLineEdit, public TextHolder
{
    Q_OBJECT
public:
    PathField(const char *name, QWidget *parent);
    QByteArray bytes() const override;
    void setBytes(const QByteArray &bytes) override;

private:
    QByteArray held;
};
