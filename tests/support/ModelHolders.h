#pragma once

#include "Holders.h"
#include "SettingsTable.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstring>
#include <span>

// Plain holders without widgets, for the tests, the benchmark and the fuzzer.
// They behave as the window's controls do: a list holds one of its entries or
// nothing, and a flag is 0 or 1. Flat and cheap to make, so the fuzzer can
// afford a fresh set for every input.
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

// One model holder for every row of the settings table, at the row's index;
// each list offers its table entries.
class ModelHolders : public Holders
{
public:
    static constexpr std::size_t rows = settingsCount;

    ModelHolders()
    {
        for (std::size_t i = 0; i < rows; ++i)
            lists[i].choices = settingsTable()[i].choices;
    }

    ListHolder &list(const char *name) override { return lists[rowOf(name)]; }
    FlagHolder &flag(const char *name) override { return flags[rowOf(name)]; }
    TextHolder &text(const char *name) override { return texts[rowOf(name)]; }

    static std::size_t rowOf(const char *name) { return std::size_t(findSetting(name) - settingsTable().data()); }

    std::array<ModelList, rows> lists;
    std::array<ModelFlag, rows> flags;
    std::array<ModelText, rows> texts;
};
