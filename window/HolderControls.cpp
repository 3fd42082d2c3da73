// The window's lists, check boxes and path field as the file code's holders.
#include "HolderControls.h"

#include "PathText.h"

ListBox::ListBox(const char *name, const QStringList &entries, QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QLatin1StringView(name));
    setEditable(false);
    addItems(entries);
    setCurrentIndex(-1);
}

QString ListBox::text() const
{
    return currentIndex() < 0 ? QString() : currentText();
}

void ListBox::setText(const QString &text)
{
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A text that is no entry leaves the pick as it is.
    if (index >= 0 && index != currentIndex())
        setCurrentIndex(index);
}

FlagBox::FlagBox(const char *name, const QString &caption, QWidget *parent)
    : QCheckBox(caption, parent)
{
    setObjectName(QLatin1StringView(name));
}

int FlagBox::state() const
{
    return isChecked() ? 1 : 0;
}

void FlagBox::setState(int state)
{
    if (isChecked() != (state != 0))
        setChecked(state != 0);
}

PathField::PathField(const char *name, QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QLatin1StringView(name));
    setReadOnly(true);
}

QByteArray PathField::bytes() const
{
    return held;
}

void PathField::setBytes(const QByteArray &bytes)
{
    // Laying out the text again is the costly part: skip it when nothing changes.
    if (bytes == held)
        return;
    held = bytes;
    setText(pathForDisplay(bytes));
    setCursorPosition(0);
}
