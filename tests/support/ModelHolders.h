// Widget-free holders for any settings table.
#pragma once

#include "Holders.h"
#include "SettingsTable.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

// Plain holders without widgets, for the tests and the benchmark. They behave
// as the window's controls do: a list holds one of its entries or nothing, and
// a flag is 0 or 1. (The fuzzer has holders of its own, made once for the
// whole run.)
class ModelList : public ListHolder
{
public:
    QString text() const override
    {
        return picked < 0 ? QString() : QString::fromLatin1(choices[std::size_t(picked)].shown);
    }
    void setText(const QString &text) override
    {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (text == QLatin1StringView(choices[i].shown)) {
                picked = int(i);
                return;
            }
        }
        ++foreignTexts;
    }

    std::span<const Choice> choices; // the entries, from the settings table
    int picked = -1;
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
    QByteArray bytes() const override { return value; }
    void setBytes(const QByteArray &bytes) override { value = bytes; }

    QByteArray value;
};

// One model holder for every row of a settings table (the program's, unless
// a test hands in its own), at the row's index; each list offers its entries.
class ModelHolders : public Holders
{
public:
    explicit ModelHolders(std::span<const Setting> table = settingsTable())
        : table(table), lists(table.size()), flags(table.size()), texts(table.size())
    {
        for (std::size_t i = 0; i < table.size(); ++i)
            lists[i].choices = table[i].choices;
    }

    ListHolder &list(const char *name) override { return lists[rowOf(name)]; }
    FlagHolder &flag(const char *name) override { return flags[rowOf(name)]; }
    TextHolder &text(const char *name) override { return texts[rowOf(name)]; }

    std::size_t rowOf(const char *name) const
    {
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (std::strcmp(table[i].holder, name) == 0)
                return i;
        }
        std::abort(); // a name no row has: the test itself is wrong
    }

    std::span<const Setting> table;
    std::vector<ModelList> lists;
    std::vector<ModelFlag> flags;
    std::vector<ModelText> texts;
};
