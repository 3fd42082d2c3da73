#pragma once

#include "SettingsReader.h"

#include <functional>

// A pump that is due after every item (never after a piece alone) and
// counts; onRun says whether the load goes on.
class EveryItemPump : public LoadPump
{
public:
    explicit EveryItemPump(std::function<bool()> onRun = [] { return true; }) : onRun(std::move(onRun)) {}
    bool dueAfterItem() override
    {
        ++items;
        return true;
    }
    bool dueAfterPiece() override { return false; }
    bool run() override { return onRun(); }

    int items = 0;
    std::function<bool()> onRun;
};
