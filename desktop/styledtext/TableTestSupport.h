// Tables made in code for the table tests.
#pragma once

#include "desktop/styledtext/CTextTable.h"

#include <vector>

// A table in `host`: one row per entry of `heights`, each row of cells of `widths`.
inline CWasteTable* BuildTable(CWasteView& host, const std::vector<SInt32>& heights, const std::vector<SInt32>& widths)
{
    auto* table = new CWasteTable(&host, false, false);
    table->AttachToView(&host);
    for (SInt32 height : heights) {
        auto* row = new CWasteTableRow(table);
        for (SInt32 width : widths)
            row->AddCell(table->MakeCell(row, height, width, false, false));
        table->AddRow(row);
    }
    table->Layout();
    return table;
}

inline CWasteCell* CellAt(CWasteTable& table, size_t row, size_t cell) { return table.Rows().at(row)->cells.at(cell); }
