#pragma once

#include "Holders.h"
#include "SettingsTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

// Plain holders without widgets, for the tests, the benchmarks and the fuzzer.
// They behave as the window's controls do: a list holds one of its entries or
// nothing, and a flag is 0 or 1.
class ModelList : public ListHolder
{
public:
    explicit ModelList(QStringList entries = {}) : entries(std::move(entries)) {}
    QString text() const override { return picked; }
    void setText(const QString &text) override
    {
        if (entries.contains(text))
            picked = text;
        else
            ++foreignTexts;
    }

    QStringList entries;
    QString picked;
    int foreignTexts = 0; // set-text calls with a text that is no entry
};

class ModelFlag : public FlagHolder
{
public:
    int state() const override { return value; }
    void setState(int state) override
    {
        if (state == 0 || state == 1)
            value = state;
        else
            ++foreignStates;
    }

    int value = 0;
    int foreignStates = 0;
};

class ModelText : public TextHolder
{
public:
    QByteArray text() const override { return value; }
    void setText(const QByteArray &text) override { value = text; }

    QByteArray value;
};

// One model holder for every row of the settings table, each list with its
// table entries.
class ModelHolders : public Holders
{
public:
    ModelHolders()
    {
        for (const Setting &row : settingsTable()) {
            if (row.kind != HolderKind::List)
                continue;
            QStringList entries;
            for (const Choice &choice : row.choices)
                entries << QString::fromLatin1(choice.shown);
            lists[row.holder] = ModelList(entries);
        }
    }

    ListHolder &list(const char *name) override { return lists.at(name); }
    FlagHolder &flag(const char *name) override { return flags[name]; }
    TextHolder &text(const char *name) override { return texts[name]; }

    std::map<std::string, ModelList> lists;
    std::map<std::string, ModelFlag> flags;
    std::map<std::string, ModelText> texts;
};
