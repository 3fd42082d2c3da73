// The settings as the tests expect them, typed out by hand apart from the
// program's table (settings/SettingsTable.cpp): the suites compare what the
// program does with these, never with its own table, so a fault in the table
// cannot pass its own check. tst_table compares the two both ways and names
// any setting that one has and the other lacks: a new setting is added here
// too.
#pragma once

#include "SettingsTable.h" // HolderKind and Block only: the words, not the rows

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <span>

namespace oracle {

struct Choice
{
    const char *shown;
    const char *value;
    const char *value2 = nullptr; // the second key's, for a row with two keys
};

struct Setting
{
    const char *key;
    const char *key2; // or nullptr
    const char *holder;
    HolderKind kind;
    Block block;
    const char *caption;  // the label beside it or the check box's caption
    const char *sentence; // what it does: its tooltip, and the README's table
    std::initializer_list<Choice> choices; // a list's entries, in order
    // What tests/fixtures/everything-set.ini gives it: a list's entry, a
    // flag's "0" or "1", the ROM path.
    const char *everythingSet;
};

using enum HolderKind;
using enum Block;

// In the order the reader tests the keys and the writer writes them.
inline const Setting settings[] = {
    {"nUseSysMemory", nullptr, "cmbDDS", List, Video, "DirectDraw Surface",
     "Where the emulator draws its frames.",
     {{"Auto Detect", "-1"}, {"System Memory", "0"}, {"Video Memory", "1"}}, "Video Memory"},
    {"nVidWidth", "nVidHeight", "cmbFSR", List, Video, "Full Screen Resolution",
     "The screen mode in full screen, from 320x240 to 1280x1024.",
     {{"320x240", "320", "240"}, {"640x480", "640", "480"}, {"800x600", "800", "600"},
      {"1152x864", "1152", "864"}, {"1280x1024", "1280", "1024"}},
     "1152x864"},
    {"nVidDepth", nullptr, "cmbFSCD", List, Video, "Full Screen Color Depth",
     "The color depth in full screen: 16, 24 or 32 bits per pixel.",
     {{"16 bpp", "16"}, {"24 bpp", "24"}, {"32 bpp", "32"}}, "32 bpp"},
    {"nVidRefresh", nullptr, "cmbRR", List, Video, "Refresh Rate",
     "The monitor's refresh rate in full screen, or none to leave it as it is.",
     {{"Do Not Specify", "0"}, {"60 Hz", "60"}, {"65 Hz", "65"}, {"70 Hz", "70"}, {"75 Hz", "75"}, {"80 Hz", "80"}},
     "Do Not Specify"},
    {"bDtoStretch", nullptr, "chkStretch", Flag, Video, "Stretch", "Stretch the picture to fill the screen.", {}, "1"},
    {"bDtoTripleBuffer", nullptr, "chk3Buffer", Flag, Video, "Triple Buffer",
     "Draw with a third buffer, for smoother motion.", {}, "0"},
    {"bVidScanlines", nullptr, "chkSL", Flag, Video, "ScanLines",
     "Draw dark lines between the picture's lines, like an arcade monitor.", {}, "1"},
    {"bVidScanHalf", nullptr, "chkLowInt", Flag, Video, "Low Intensity Scanlines", "Make those scan lines half dark.",
     {}, "0"},
    {"bVidScanDelay", nullptr, "chkFlkr", Flag, Video, "Flicker Reduction", "Blend frames to reduce flicker.", {}, "1"},
    {"nDSoundSamRate", nullptr, "cmbSSR", List, Sound, "Sample Rate", "The sound's sample rate, from 8000 to 48000 Hz.",
     {{"8000 Hz", "8000"}, {"11025 Hz", "11025"}, {"12000 Hz", "12000"}, {"16000 Hz", "16000"}, {"22050 Hz", "22050"},
      {"24000 Hz", "24000"}, {"32000 Hz", "32000"}, {"44100 Hz", "44100"}, {"48000 Hz", "48000"}},
     "44100 Hz"},
    {"nDSoundSegCount", nullptr, "cmbSL", List, Sound, "Sound Lag",
     "Sound buffer segments, 1 to 15: more is steadier but later.",
     {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}, {"9", "9"},
      {"10", "10"}, {"11", "11"}, {"12", "12"}, {"13", "13"}, {"14", "14"}, {"15", "15"}},
     "15"},
    {"bAppBassFilter", nullptr, "chkBASS", Flag, Sound, "Sound Filter (Higher Bass Output)",
     "Boost the bass of the sound.", {}, "1"},
    {"szAppRomPath", nullptr, "txtRP", Text, Other, "Rom Path", "The folder that holds the ROM sets (ZIP archives).", {},
     "/home/me/roms/"},
    {"bDrvSaveAll", nullptr, "chkASS", Flag, Other, "Always Save State", "Save the game's state on every exit.", {}, "0"},
    {"bReadInputEveryFrame", nullptr, "chkInp", Flag, Other, "Read Input Every Frame",
     "Read the controls on every frame.", {}, "1"},
};

// The row of this holder, or nullptr.
inline const Setting *settingOf(QByteArrayView holder)
{
    for (const Setting &row : settings) {
        if (holder == row.holder)
            return &row;
    }
    return nullptr;
}

inline std::span<const Setting> all()
{
    return settings;
}

// The line or lines a list's entry is written as, each ended by CR LF.
inline QByteArray linesOf(const Setting &row, const Choice &choice)
{
    QByteArray lines = QByteArray(row.key) + ' ' + choice.value + "\r\n";
    if (row.key2)
        lines += QByteArray(row.key2) + ' ' + choice.value2 + "\r\n";
    return lines;
}

// A block's comment line, as the writer heads the block with it.
inline QByteArray blockComment(Block block)
{
    switch (block) {
    case Video: return "//Video Options";
    case Sound: return "//Sound Options";
    case Other: return "//Other Options";
    }
    return "//?";
}

} // namespace oracle
