// A table checked at compile time as the program's is (SettingsTable.cpp):
// the one that TABLE_CASE names. A fine one must compile; each other must
// fail with a message that names its row, rule and choices.
#include "SettingsTable.h"

namespace {

#if TABLE_CASE == 0 // fine: one value per choice
constexpr Choice choices[] = {{"640x480", "640", "480"}, {"800x600", "800", "600"}};
#elif TABLE_CASE == 1 // two choices of one value (the reader's key), among others
constexpr Choice choices[] = {{"640x480", "640", "480"}, {"800x600", "800", "600"}, {"Also 640", "640", "400"}};
#endif

constexpr Setting table[] = {
    {"bFlag", "chkF", "F", "", HolderKind::Flag, Block::Video, {}},
    {"nVidWidth", "cmbFSR", "R", "", HolderKind::List, Block::Video, choices, "nVidHeight"},
};

constexpr TableBreach breach = tableBreach(table);
static_assert(keepsTheContract<breach.row, breach.rule, ChoiceName(breach.otherShown), ChoiceName(breach.shown)>());

} // namespace
