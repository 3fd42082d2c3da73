// The settings: keys, holders, captions, descriptions and list entries.
#include "SettingsTable.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Holds the one table that ties each settings key to its control, and answers look-ups in it. A
// list row points at one of the choice arrays, whose entries pair the text in the drop-down with
// the value that goes in the file. The table is checked as it is compiled, so a row that breaks
// the contract stops the build, and describeBreach puts such a breach into words. It is all
// constant data: nothing here changes between calls.
constexpr Choice ddsChoices[] = {
    {"Auto Detect", "-1"},
    {"System Memory", "0"},
    {"Video Memory", "1"},
};

// Each entry serves two keys: picking 640x480 writes 640 after nVidWidth and 480 after nVidHeight.
// The reader looks at the width alone, so two entries of the same width would be refused as
// SameValue.
constexpr Choice resolutionChoices[] = {
    {"320x240", "320", "240"},
    {"640x480", "640", "480"},
    {"800x600", "800", "600"},
    {"1152x864", "1152", "864"},
    {"1280x1024", "1280", "1024"},
};

constexpr Choice depthChoices[] = {
    {"16 bpp", "16"},
    {"24 bpp", "24"},
    {"32 bpp", "32"},
};

// Picking the first entry still writes a line, "nVidRefresh 0"; a list with nothing picked writes
// none.
constexpr Choice refreshChoices[] = {
    {"Do Not Specify", "0"},
    {"60 Hz", "60"},
    {"65 Hz", "65"},
    {"70 Hz", "70"},
    {"75 Hz", "75"},
    {"80 Hz", "80"},
};

constexpr Choice sampleRateChoices[] = {
    {"8000 Hz", "8000"},
    {"11025 Hz", "11025"},
    {"12000 Hz", "12000"},
    {"16000 Hz", "16000"},
    {"22050 Hz", "22050"},
    {"24000 Hz", "24000"},
    {"32000 Hz", "32000"},
    {"44100 Hz", "44100"},
    {"48000 Hz", "48000"},
};

constexpr Choice soundLagChoices[] = {
    {"1", "1"},   {"2", "2"},   {"3", "3"},   {"4", "4"},   {"5", "5"},
    {"6", "6"},   {"7", "7"},   {"8", "8"},   {"9", "9"},   {"10", "10"},
    {"11", "11"}, {"12", "12"}, {"13", "13"}, {"14", "14"}, {"15", "15"},
};

using enum HolderKind;
using enum Block;

// Keep the rows of a block together: the writer starts a heading at each change of block, so a
// Video row below the Sound rows would give a second "//Video Options". bVidScanlines and
// bVidScanHalf can stand side by side because neither is the start of the other, but a key
// bVidScan would break the contract.
constexpr Setting table[] = {
    {"nUseSysMemory", "cmbDDS", "DirectDraw Surface",
     "Where the emulator draws its frames.", List, Video, ddsChoices},
    {"nVidWidth", "cmbFSR", "Full Screen Resolution",
     "The screen mode in full screen, from 320x240 to 1280x1024.", List, Video, resolutionChoices, "nVidHeight"},
    {"nVidDepth", "cmbFSCD", "Full Screen Color Depth",
     "The color depth in full screen: 16, 24 or 32 bits per pixel.", List, Video, depthChoices},
    {"nVidRefresh", "cmbRR", "Refresh Rate",
     "The monitor's refresh rate in full screen, or none to leave it as it is.", List, Video, refreshChoices},
    {"bDtoStretch", "chkStretch", "Stretch",
     "Stretch the picture to fill the screen.", Flag, Video, {}},
    {"bDtoTripleBuffer", "chk3Buffer", "Triple Buffer",
     "Draw with a third buffer, for smoother motion.", Flag, Video, {}},
    {"bVidScanlines", "chkSL", "ScanLines",
     "Draw dark lines between the picture's lines, like an arcade monitor.", Flag, Video, {}},
    {"bVidScanHalf", "chkLowInt", "Low Intensity Scanlines",
     "Make those scan lines half dark.", Flag, Video, {}},
    {"bVidScanDelay", "chkFlkr", "Flicker Reduction",
     "Blend frames to reduce flicker.", Flag, Video, {}},
    {"nDSoundSamRate", "cmbSSR", "Sample Rate",
     "The sound's sample rate, from 8000 to 48000 Hz.", List, Sound, sampleRateChoices},
    {"nDSoundSegCount", "cmbSL", "Sound Lag",
     "Sound buffer segments, 1 to 15: more is steadier but later.", List, Sound, soundLagChoices},
    {"bAppBassFilter", "chkBASS", "Sound Filter (Higher Bass Output)",
     "Boost the bass of the sound.", Flag, Sound, {}},
    {"szAppRomPath", "txtRP", "Rom Path",
     "The folder that holds the ROM sets (ZIP archives).", Text, Other, {}},
    {"bDrvSaveAll", "chkASS", "Always Save State",
     "Save the game's state on every exit.", Flag, Other, {}},
    {"bReadInputEveryFrame", "chkInp", "Read Input Every Frame",
     "Read the controls on every frame.", Flag, Other, {}},
};

// A breach of the contract fails the build here, its row (from 0), rule and
// choices named in the compiler's message.
constexpr TableBreach programBreach = tableBreach(table);
// A string_view cannot be a template argument, so the choices' names are copied into ChoiceName,
// which keeps their first 47 characters. Only the first breach is reported; another may show up
// once it is mended.
static_assert(keepsTheContract<programBreach.row, programBreach.rule, ChoiceName(programBreach.otherShown),
                               ChoiceName(programBreach.shown)>());

} // namespace

std::span<const Setting> settingsTable()
{
    // The span views a static array, so it stays valid for the whole run.
    return table;
}

// The name must not be null, since strcmp reads it. The row returned lives as long as the program.
const Setting *findSetting(const char *holder)
{
    // The file code asks with the table's own names: look for the very
    // pointer first, then for the text.
    for (const Setting &row : table) {
        if (row.holder == holder)
            return &row;
    }
    // Equal names can lie at different addresses, so a miss by pointer does not prove that the row
    // is absent.
    for (const Setting &row : table) {
        if (std::strcmp(row.holder, holder) == 0)
            return &row;
    }
    return nullptr;
}

QString describeBreach(const TableBreach &breach)
{
    // A string_view need not end in a null character, so its length is passed along.
    const auto latin1 = [](std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); };
    QString rule;
    // There is no default case, so a compiler that warns of unhandled enumerators points here when
    // a rule is added.
    switch (breach.rule) {
    case TableRule::None: return {};
    case TableRule::EmptyKey: rule = QStringLiteral("the key is empty or begins with a blank"); break;
    case TableRule::KeyLikeComment: rule = QStringLiteral("the key begins with a slash, as the writer's comment lines do"); break;
    case TableRule::KeyStartsAnother:
        // The key goes in last, so a percent sign in it is not taken for a placeholder.
        rule = QStringLiteral("the key is the start of row %1's key \"%2\"").arg(breach.otherRow + 1).arg(latin1(breach.otherKey));
        break;
    case TableRule::KeyCharacter: rule = QStringLiteral("the key holds a comma, a quote, a CR or an LF"); break;
    case TableRule::ValueCharacter:
        rule = QStringLiteral("the value of \"%1\" holds a comma, a quote, a CR or an LF").arg(latin1(breach.shown));
        break;
    case TableRule::ValueBlank:
        rule = QStringLiteral("the value of \"%1\" is empty or ends in a blank").arg(latin1(breach.shown));
        break;
    case TableRule::SameValue:
        // Both texts go in with one call, which fills the placeholders in a single pass: a "%2"
        // inside the first text stays as it is.
        rule = QStringLiteral("the choices \"%1\" and \"%2\" have the same value").arg(latin1(breach.otherShown), latin1(breach.shown));
        break;
    case TableRule::SecondTextRow: rule = QStringLiteral("a second text row (the first is row %1)").arg(breach.otherRow + 1); break;
    }
    // Rows are counted from 0 in the breach and from 1 here, so row 0 reads "row 1".
    return QStringLiteral("row %1, key \"%2\": %3").arg(breach.row + 1).arg(latin1(breach.key), rule);
}
