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
    setChecked(state != 0);
}

PathField::PathField(const char *name, QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QLatin1StringView(name));
    setReadOnly(true);
}

QByteArray PathField::text() const
{
    return bytes;
}

void PathField::setText(const QByteArray &text)
{
    bytes = text;
    QLineEdit::setText(pathForDisplay(text));
    setCursorPosition(0);
}
