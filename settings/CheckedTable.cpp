// A table checked against the contract, and its row lookup, made once.
#include "CheckedTable.h"

#include "RowIndex.h"

#include <utility>

// Checks nothing itself; the span only points at the rows, so they must outlive this object and
// its copies.
CheckedTable::CheckedTable(std::span<const Setting> table, std::shared_ptr<const RowIndex> lookup)
    : table(table), lookup(std::move(lookup))
{
}

CheckedTable::CheckedTable()
{
    // Built once, through the other constructor so that this one never calls itself; later calls
    // copy it and share its lookup.
    static const CheckedTable program(settingsTable(), std::make_shared<const RowIndex>(settingsTable()));
    *this = program;
}

std::optional<CheckedTable> CheckedTable::check(std::span<const Setting> table, QString *problem)
{
    const TableBreach breach = tableBreach(table);
    if (breach.rule == TableRule::None)
        return CheckedTable(table, std::make_shared<const RowIndex>(table));
    // A table that passes leaves problem untouched.
    if (problem)
        *problem = describeBreach(breach);
    return std::nullopt;
}
