#pragma once

#include "Version.h"

#include <cstddef>
#include <span>

// The settings the editor understands, in the order the reader tests them and
// the writer writes them. The reader and the writer work from this table alone,
// so a new setting is one more row.

enum class HolderKind { List, Flag, Text };

struct Choice
{
    const char *shown;   // the entry's text in the drop-down list
    const char *value;   // the value written after the key (without the space)
    const char *value2 = nullptr; // the second key's value, for a row with two keys
};

enum class Block { Video, Sound, Other };

struct Setting
{
    const char *key;
    const char *holder;          // the control's name, as Holders looks it up
    const char *caption;         // the check box's caption or the label beside the holder
    const char *description;     // what the option does, in a sentence: its tooltip and accessible description
    HolderKind kind;
    Block block;
    std::span<const Choice> choices; // list holders only, in list order
    const char *key2 = nullptr;  // written after key with Choice::value2; never read
};

// All rows, in table order.
std::span<const Setting> settingsTable();

// The row whose holder has this name, or nullptr.
const Setting *findSetting(const char *holder);

// The first line of every file the program writes.
inline constexpr const char *settingsHeader = "//Velmora INI Created using " QVC_APP_NAME " v" QVC_VERSION_MAJOR_MINOR;
