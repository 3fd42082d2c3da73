#pragma once

#include "Version.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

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

// The table's contract: what the reader and the writer rely on, so that what
// is written is read back and every row can be read at all.
//  - No key is empty or begins with a blank: blanks before an item are
//    skipped, so such a key would never be matched.
//  - No key begins with a slash: the comment lines the writer writes do
//    ("//Video Options"), and would be read as that key's items.
//  - No key (a second key included) is the start of another: an item goes to
//    the one row whose key it begins with, so the longer key's row would
//    never be read.
//  - No key or value holds a comma, a double quote, a CR or an LF: they end or
//    split an item or a line.
//  - No value is empty or ends in a blank: the reader drops blanks after a
//    value, so it would be written but not read back.
//  - No two choices of a list have the same value (its first key's, the one
//    the reader looks at): the later one would be written and read back as
//    the earlier.
//  - One text row at most: the ROM path is the one value the user gives, and
//    the writer names it so when it cannot be written.
// The program's table is checked when it is compiled (a breach names its row,
// rule and choices in the compiler's message: keepsTheContract below); any
// other when it is handed to the reader or the writer, which take only a
// CheckedTable (CheckedTable.h).

enum class TableRule { None, EmptyKey, KeyLikeComment, KeyStartsAnother, KeyCharacter, ValueCharacter, ValueBlank, SameValue, SecondTextRow };

// The first place where a table breaks its contract, or rule None.
struct TableBreach
{
    std::size_t row = 0;        // from 0
    TableRule rule = TableRule::None;
    std::string_view key{};     // the row's key (or second key) concerned
    std::size_t otherRow = 0;   // KeyStartsAnother: the longer key's row; SecondTextRow: the first
    std::string_view otherKey{}; // KeyStartsAnother: that key
    std::string_view shown{};   // ValueCharacter, ValueBlank, SameValue: the choice, by its shown text
    std::string_view otherShown{}; // SameValue: the earlier choice of that value
};

namespace tableContract {

constexpr std::string_view text(const char *chars)
{
    return chars ? std::string_view(chars) : std::string_view();
}

constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr bool holdsSeparator(std::string_view text)
{
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

// A row's keys: its own and, for a row with two, the second.
constexpr std::size_t keysOf(const Setting &row, std::string_view (&keys)[2])
{
    keys[0] = text(row.key);
    keys[1] = text(row.key2);
    return row.key2 ? 2 : 1;
}

// Key `own` of row i (0: its key, 1: its second key).
constexpr TableBreach keyBreach(std::span<const Setting> table, std::size_t i, std::size_t own, std::string_view key)
{
    if (key.empty() || isBlank(key.front()))
        return {.row = i, .rule = TableRule::EmptyKey, .key = key};
    if (key.front() == '/')
        return {.row = i, .rule = TableRule::KeyLikeComment, .key = key};
    if (holdsSeparator(key))
        return {.row = i, .rule = TableRule::KeyCharacter, .key = key};
    for (std::size_t j = 0; j < table.size(); ++j) {
        std::string_view others[2];
        for (std::size_t k = 0, count = keysOf(table[j], others); k < count; ++k) {
            if ((j != i || k != own) && others[k].starts_with(key))
                return {.row = i, .rule = TableRule::KeyStartsAnother, .key = key, .otherRow = j, .otherKey = others[k]};
        }
    }
    return {};
}

constexpr TableBreach valueBreach(std::size_t i, const Setting &row, const Choice &choice)
{
    const std::string_view values[2] = {text(choice.value), text(choice.value2)};
    std::string_view keys[2];
    for (std::size_t k = 0, count = keysOf(row, keys); k < count; ++k) {
        if (holdsSeparator(values[k]))
            return {.row = i, .rule = TableRule::ValueCharacter, .key = keys[k], .shown = text(choice.shown)};
        if (values[k].empty() || isBlank(values[k].back()))
            return {.row = i, .rule = TableRule::ValueBlank, .key = keys[k], .shown = text(choice.shown)};
    }
    return {};
}

// Two choices of a list row with the same value for its first key.
constexpr TableBreach sameValueBreach(std::size_t i, const Setting &row)
{
    for (std::size_t later = 1; later < row.choices.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (text(row.choices[later].value) == text(row.choices[earlier].value))
                return {.row = i, .rule = TableRule::SameValue, .key = text(row.key),
                        .shown = text(row.choices[later].shown), .otherShown = text(row.choices[earlier].shown)};
        }
    }
    return {};
}

} // namespace tableContract

constexpr TableBreach tableBreach(std::span<const Setting> table)
{
    std::optional<std::size_t> textRow;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Setting &row = table[i];
        std::string_view keys[2];
        for (std::size_t k = 0, count = tableContract::keysOf(row, keys); k < count; ++k) {
            if (const TableBreach breach = tableContract::keyBreach(table, i, k, keys[k]); breach.rule != TableRule::None)
                return breach;
        }
        for (const Choice &choice : row.choices) {
            if (const TableBreach breach = tableContract::valueBreach(i, row, choice); breach.rule != TableRule::None)
                return breach;
        }
        if (const TableBreach breach = tableContract::sameValueBreach(i, row); breach.rule != TableRule::None)
            return breach;
        if (row.kind == HolderKind::Text && textRow)
            return {.row = i, .rule = TableRule::SecondTextRow, .key = keys[0], .otherRow = *textRow};
        if (row.kind == HolderKind::Text)
            textRow = i;
    }
    return {};
}

// A choice's shown text as a template argument, so that the compiler's
// message spells it out (a longer one is cut).
struct ChoiceName
{
    char text[48]{};
    constexpr ChoiceName() = default;
    constexpr explicit ChoiceName(std::string_view shown)
    {
        for (std::size_t i = 0; i < shown.size() && i + 1 < sizeof text; ++i)
            text[i] = shown[i];
    }
};

// Fails the build for a breach, which its arguments name in the compiler's
// message: the row (from 0), the rule and the choices concerned. Used as
//     constexpr TableBreach breach = tableBreach(table);
//     static_assert(keepsTheContract<breach.row, breach.rule, ChoiceName(breach.otherShown),
//                                    ChoiceName(breach.shown)>());
template <std::size_t row, TableRule rule, ChoiceName choice = ChoiceName(), ChoiceName otherChoice = ChoiceName()>
constexpr bool keepsTheContract()
{
    static_assert(rule == TableRule::None, "the settings table breaks its contract: see the row, the rule and the "
                                           "choices above");
    return true;
}

// What a breach means, for a person: "row 2, key "abc": the key is the start
// of row 3's key "abcd"" (rows counted from 1).
QString describeBreach(const TableBreach &breach);
