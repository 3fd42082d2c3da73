#pragma once

#include <QString>

class QWidget;

// The open-file dialog as the commands use it: set FileName (a wildcard that
// limits the listed files), DialogTitle and InitDir (the folder it starts in;
// empty: where the dialog was last), ShowOpen, then read FileName (the chosen
// file's full path) and FileTitle (its name alone).
class CommonDialog
{
public:
    virtual ~CommonDialog() = default;
    // False when the user cancelled; FileName and FileTitle are then empty.
    virtual bool ShowOpen() = 0;

    QString FileName;
    QString DialogTitle;
    QString InitDir;
    QString FileTitle;
};

// Qt's own file dialog: the same on every desktop, and it matches the
// wildcard regardless of case, so "*.INI" lists settings.ini.
class FileDialog : public CommonDialog
{
public:
    explicit FileDialog(QWidget *parent) : parent(parent) {}
    bool ShowOpen() override;

private:
    QWidget *parent;
};

// A message with a prompt, a title and one OK button; returns once closed.
// A failure carries the warning icon, so it never looks like a success.
// A question has two buttons, the one that does it (named by doIt) and
// "Cancel", which is the default (Enter, Escape and the close box take it);
// true when the user chose the first.
class MessageBox
{
public:
    enum class Tone { Plain, Warning };
    virtual ~MessageBox() = default;
    virtual void show(const QString &prompt, const QString &title, Tone tone) = 0;
    virtual bool ask(const QString &prompt, const QString &title, const QString &doIt) = 0;
};

class PlainMessageBox : public MessageBox
{
public:
    explicit PlainMessageBox(QWidget *parent) : parent(parent) {}
    void show(const QString &prompt, const QString &title, Tone tone) override;
    bool ask(const QString &prompt, const QString &title, const QString &doIt) override;

private:
    QWidget *parent;
};
