#pragma once

#include "SettingsReader.h"

#include <functional>

// A pump that is due after every piece of text; it counts the pieces it was
// asked after and its runs, and onRun says whether the load goes on.
class EveryPiecePump : public LoadPump
{
public:
    explicit EveryPiecePump(std::function<bool()> onRun = [] { return true; }) : onRun(std::move(onRun)) {}
    bool due() override
    {
        ++pieces;
        return true;
    }
    bool run() override
    {
        ++runs;
        return onRun();
    }

    int pieces = 0;
    int runs = 0;
    std::function<bool()> onRun;
};
