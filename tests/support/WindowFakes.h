// A real window with its file dialog and message box faked.
#pragma once

#include "Dialogs.h"
#include "frmMain.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A file dialog that answers from a script: each ShowOpen takes the next
// answer (a full path, or an empty string for Cancel) and records what the
// command set before showing it.
class FakeDialog : public CommonDialog
{
public:
    bool ShowOpen() override
    {
        shown << QStringList{FileName, DialogTitle, InitDir};
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        FileName = answer;
        FileTitle = answer.isEmpty() ? QString() : answer.section(QLatin1Char('/'), -1);
        return !answer.isEmpty();
    }

    QStringList answers;
    QList<QStringList> shown; // {FileName, DialogTitle, InitDir} at each ShowOpen
};

// Records each message as "title: prompt", a warning as "(warning) title: prompt".
class FakeMessages : public MessageBox
{
public:
    void show(const QString &prompt, const QString &title, Tone tone) override
    {
        seen << (tone == Tone::Warning ? QStringLiteral("(warning) ") : QString()) + title + QStringLiteral(": ") + prompt;
        if (onShow)
            onShow();
    }

    // Records a question as "(question) title: prompt [doIt/Cancel]" and
    // answers from answers (true: doIt), Cancel once they run out.
    bool ask(const QString &prompt, const QString &title, const QString &doIt) override
    {
        seen << QStringLiteral("(question) ") + title + QStringLiteral(": ") + prompt + QStringLiteral(" [") + doIt
                + QStringLiteral("/Cancel]");
        if (onShow)
            onShow();
        return !answers.isEmpty() && answers.takeFirst();
    }

    QStringList seen;
    QList<bool> answers;
    std::function<void()> onShow;
};

// A shown window whose file dialog and message box are the fakes above.
struct FakedWindow
{
    FakedWindow()
    {
        // What Qt's dialogs keep (their last folder, history and view) goes
        // to a test folder, never to the user's ~/.config, however the suite
        // is started.
        QStandardPaths::setTestModeEnabled(true);
        auto fakeDialog = std::make_unique<FakeDialog>();
        auto fakeMessages = std::make_unique<FakeMessages>();
        dialog = fakeDialog.get();
        messages = fakeMessages.get();
        window.setDialog(std::move(fakeDialog));
        window.setMessageBox(std::move(fakeMessages));
        window.show();
    }

    frmMain window;
    FakeDialog *dialog = nullptr;
    FakeMessages *messages = nullptr;
};

// What a window test starts from: the settings file with the given text in a
// fresh folder, and a faked window. Made anew for every test function.
struct WindowFixture
{
    bool start(const QByteArray &settings)
    {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath(QStringLiteral("velmora.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
            return false;
        faked = std::make_unique<FakedWindow>();
        window = &faked->window;
        dialog = faked->dialog;
        messages = faked->messages;
        return true;
    }
    void stop()
    {
        faked.reset();
        dir.reset();
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    std::unique_ptr<FakedWindow> faked;
    frmMain *window = nullptr;
    FakeDialog *dialog = nullptr;
    FakeMessages *messages = nullptr;
};
