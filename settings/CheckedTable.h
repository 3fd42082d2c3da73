// A settings table that keeps the table's contract, with the reader's row
// lookup made for it: what the reader and the writer take. A unit of its own,
// above the table and the lookup, so that neither includes the other.
#pragma once

#include "SettingsTable.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

class RowIndex;

// A table that keeps the contract: the only kind the reader and the writer
// take. The program's own, or one that check() let through. The reader's row
// lookup for it is made once, with it, and shared by its copies.
class CheckedTable
{
public:
    // The program's table, checked when it was compiled.
    CheckedTable();
    // The table when it keeps the contract; else nothing, and problem (when
    // given) says which row breaks which rule.
    static std::optional<CheckedTable> check(std::span<const Setting> table, QString *problem = nullptr);

    std::span<const Setting> rows() const { return table; }
    const RowIndex &index() const { return *lookup; }

private:
    CheckedTable(std::span<const Setting> table, std::shared_ptr<const RowIndex> lookup);
    std::span<const Setting> table;
    std::shared_ptr<const RowIndex> lookup;
};
