#pragma once

#include "Dialogs.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// A file dialog that answers from a script: each ShowOpen takes the next
// answer (a full path, or an empty string for Cancel) and records what the
// command set before showing it.
class FakeDialog : public CommonDialog
{
public:
    bool ShowOpen() override
    {
        shown << QStringList{FileName, DialogTitle};
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        FileName = answer;
        FileTitle = answer.isEmpty() ? QString() : answer.section(QLatin1Char('/'), -1);
        return !answer.isEmpty();
    }

    QStringList answers;
    QList<QStringList> shown; // {FileName, DialogTitle} at each ShowOpen
};

// Records each message as "title: prompt".
class FakeMessages : public MessageBox
{
public:
    void show(const QString &prompt, const QString &title) override
    {
        seen << title + QStringLiteral(": ") + prompt;
        if (onShow)
            onShow();
    }

    QStringList seen;
    std::function<void()> onShow;
};
