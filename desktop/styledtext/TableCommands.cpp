/*
 * Carries out the table commands of a styled-text view. A CWasteTable answers each command's
 * status from the current selection and performs the command by walking its rows. Each
 * CWasteTableRow edits its own cells, getting them from and returning them to the table through
 * MakeCell and DestroyCell. A caret makes a cell active without marking it, so merging and
 * deleting cells skip a caret cell. Columns are found as vertical strips inset one pixel from a
 * marked cell's sides, because neighbouring cells share an edge pixel. Most commands end with
 * Layout and UpdateHostObject, and ObeyCommand then passes every command on to LCommander.
 */
#include "desktop/styledtext/TableCommands.h"

#include "desktop/styledtext/CTextTable.h"

#include <algorithm>

namespace {

// Where a new item goes beside the first item that passes `test`, from the front (before it) or
// from the back (after it); false when none passes.
template <class Items, class Test>
bool InsertionPoint(const Items& items, bool fromFront, Test test, size_t& at)
{
    if (fromFront) {
        auto it = std::find_if(items.begin(), items.end(), test);
        at = size_t(it - items.begin());
        return it != items.end();
    }
    auto it = std::find_if(items.rbegin(), items.rend(), test);
    // From the back, rend() - it is one past the matching index: in three items where only the
    // last passes, at is 3, the slot after it. With no match, at is 0 from the back and the size
    // from the front, and the result is false.
    at = size_t(items.rend() - it);
    return it != items.rend();
}

}  // namespace

// --- Rows

bool CWasteTableRow::HasActiveCell() const
{
    return std::any_of(cells.begin(), cells.end(), [](const CWasteCell* c) { return c->IsActive(); });
}

bool CWasteTableRow::IsFullySelected() const
{
    // all_of makes a row with no cells count as fully selected.
    return std::all_of(cells.begin(), cells.end(), [](const CWasteCell* c) { return c->selected; });
}

std::vector<SInt32> CWasteTableRow::GetBoundaries() const
{
    std::vector<SInt32> boundaries;
    for (size_t i = 0; i < cells.size(); ++i)
        boundaries.push_back((cells[i]->GetLeft() - left + cells[i]->Width() + SInt32(i)) * 20);
    return boundaries;
}

bool CWasteTableRow::FirstActiveCellCorner(SInt32& outLeft, SInt32& outTop) const
{
    for (const CWasteCell* cell : cells)
        if (cell->IsActive()) {
            outLeft = cell->GetLeft();
            outTop = cell->GetTop();
            return true;
        }
    return false;
}

bool CWasteTableRow::LastActiveCellCorner(SInt32& outRight, SInt32& outBottom) const
{
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        if ((*it)->IsActive()) {
            // Right is left plus width, the same measure FindSelectedColumn uses for a cell.
            outRight = (*it)->GetLeft() + (*it)->Width();
            outBottom = (*it)->Bottom();
            return true;
        }
    return false;
}

void CWasteTableRow::MergeSelectedCells()
{
    auto first = std::find_if(cells.begin(), cells.end(), [](const CWasteCell* c) { return c->selected; });
    if (first == cells.end())
        return;
    // The first selected cell survives and grows. Every later selected cell in the row is folded
    // into it, whether adjacent or not.
    CWasteCell* keep = *first;
    const size_t at = size_t(first - cells.begin());
    // Walks from the back so that removing a destroyed cell shifts only entries already visited.
    for (size_t i = cells.size() - 1; i > at; --i) {
        CWasteCell* absorbed = cells[i];
        if (!absorbed->selected)
            continue;
        // Widths add less one shared pixel, so 40 and 50 make 89, and the taller height wins.
        keep->SetSize(std::max(keep->Height(), absorbed->Height()), keep->Width() + absorbed->Width() - 1);
        table->DestroyCell(absorbed);
    }
}

void CWasteTableRow::SplitSelectedCells()
{
    // Walking backwards lets each twin go in after its cell without being visited itself.
    for (size_t i = cells.size(); i-- > 0;) {
        CWasteCell* cell = cells[i];
        // Covered cells, the lower parts of a vertical merge, are not split.
        if (!cell->selected || cell->covered)
            continue;
        // The halves share a pixel, so (w + 1) / 2 keeps the total: 41 becomes 21 and 21, which
        // again span 41.
        const SInt32 width = (cell->Width() + 1) / 2;
        cell->SetSize(cell->Height(), width);
        CWasteCell* twin = table->MakeCell(this, cell->Height(), width, false, false);
        twin->SetMinHeight(cell->minHeight);
        cells.insert(cells.begin() + std::ptrdiff_t(i + 1), twin);
    }
}

void CWasteTableRow::InsertCellAt(const TableRect& strip, bool before)
{
    size_t at;
    // Before puts the new cell in front of the first cell crossing the strip; after puts it behind
    // the last one. A row with no crossing cell is left alone.
    if (!InsertionPoint(cells, before, [&](const CWasteCell* c) { return c->Frame().Crosses(strip); }, at))
        return;
    // The model is the matched cell itself, so the new cell copies its size.
    const CWasteCell* model = cells[before ? at : at - 1];
    CWasteCell* cell = table->MakeCell(this, model->Height(), model->Width(), false, false);
    cells.insert(cells.begin() + std::ptrdiff_t(at), cell);
}

void CWasteTableRow::DeleteCellsInStrip(const TableRect& strip)
{
    // Backwards, for the same reason as in MergeSelectedCells.
    for (size_t i = cells.size(); i-- > 0;)
        if (cells[i]->Frame().Crosses(strip))
            table->DestroyCell(cells[i]);
}

void CWasteTableRow::DeleteAllCells()
{
    // The loop ends only because each DestroyCell removes the cell from cells.
    while (!cells.empty())
        table->DestroyCell(cells.back());
}

void CWasteTableRow::DeleteActiveCells()
{
    // Uses IsMarked, not IsActive, so a cell holding only a caret survives.
    for (size_t i = cells.size(); i-- > 0;)
        if (cells[i]->IsMarked())
            table->DestroyCell(cells[i]);
}

// --- Table

bool CWasteTable::HasActiveRow() const
{
    return std::any_of(mRows.begin(), mRows.end(), [](const auto& r) { return r->HasActiveCell(); });
}

bool CWasteTable::HasFullySelectedRow() const
{
    return std::any_of(mRows.begin(), mRows.end(), [](const auto& r) { return r->IsFullySelected(); });
}

bool CWasteTable::IsStripFullySelected(const TableRect& strip) const
{
    // True only if at least one cell crosses the strip and every crossing cell is selected. A
    // strip that crosses nothing is not a selected column.
    bool any = false;
    for (const auto& row : mRows)
        for (const CWasteCell* cell : row->cells)
            if (cell->Frame().Crosses(strip)) {
                if (!cell->selected)
                    return false;
                any = true;
            }
    return any;
}

bool CWasteTable::FindSelectedColumn(TableRect& strip) const
{
    for (const auto& row : mRows)
        for (const CWasteCell* cell : row->cells) {
            if (!cell->IsMarked())
                continue;
            // The strip spans the table's full height and is inset one pixel on each side, so
            // cells that only share the marked cell's edge pixels do not count. A wider cell that
            // does cross the strip must be selected too.
            const TableRect candidate{0, cell->GetLeft() + 1, mFrameSize.height, cell->GetLeft() + cell->Width() - 1};
            if (IsStripFullySelected(candidate)) {
                strip = candidate;
                return true;
            }
        }
    return false;
}

bool CWasteTable::WidestSelectedColumn(TableRect& strip) const
{
    if (!FindSelectedColumn(strip))
        return false;
    // Grows the right side one pixel at a time while the strip stays fully selected, then backs
    // off the one step that broke it. The left side stays where FindSelectedColumn put it.
    while (strip.right < mFrameSize.width && IsStripFullySelected(strip))
        ++strip.right;
    if (!IsStripFullySelected(strip))
        --strip.right;
    return true;
}

void CWasteTable::BecomeTarget() { SwitchTarget(this); }

void CWasteTable::MergeCells()
{
    // Rows merge across first. Then the topmost marked cell grows down over the first marked cell
    // of every lower row.
    for (auto& row : mRows)
        row->MergeSelectedCells();
    CWasteCell* top = nullptr;
    size_t topRow = 0;
    for (size_t r = 0; r < mRows.size() && !top; ++r)
        for (CWasteCell* cell : mRows[r]->cells)
            if (cell->IsMarked()) {
                top = cell;
                topRow = r;
                break;
            }
    if (top) {
        SInt32 height = top->Height(), absorbed = 0;
        // Counts down from the last row to the one below the top cell. Each absorbed cell adds its
        // height less one shared pixel and is marked covered. Three 24-pixel rows give 24 + 23 +
        // 23 = 70 and a min height of 10 + 9 * 2 = 28.
        for (size_t r = mRows.size(); r-- > topRow + 1;)
            for (CWasteCell* cell : mRows[r]->cells)
                if (cell->IsMarked()) {
                    height += cell->Height() - 1;
                    cell->covered = true;
                    ++absorbed;
                    break;
                }
        if (absorbed > 0) {
            top->SetMinHeight(10 + 9 * absorbed);
            top->SetSize(height, top->Width());
        }
    }
    if (mHost)
        mHost->Refresh();
}

void CWasteTable::ToggleGrid()
{
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            cell->showGrid = !cell->showGrid;
    Layout();
    UpdateHostObject();
}

void CWasteTable::InsertColumn(bool before)
{
    TableRect strip;
    // Each row gets a cell beside the strip. Layout and UpdateHostObject run even when there is no
    // selected column.
    if (WidestSelectedColumn(strip))
        for (auto& row : mRows)
            row->InsertCellAt(strip, before);
    Layout();
    UpdateHostObject();
}

void CWasteTable::InsertRow(bool above)
{
    size_t at;
    // Above places the row before the first row with an active cell; below places it after the
    // last. The matched row lends its cell boundaries to the new row.
    if (!InsertionPoint(mRows, above, [](const auto& r) { return r->HasActiveCell(); }, at))
        return;
    const CWasteTableRow& reference = *mRows[above ? at : at - 1];
    // No Layout here; ObeyCommand lays the table out after this.
    InsertRowAt(at, new CWasteTableRow(this, reference.GetBoundaries()));
}

void CWasteTable::DeleteColumns()
{
    TableRect strip;
    if (!WidestSelectedColumn(strip))
        return;
    for (auto& row : mRows)
        row->DeleteCellsInStrip(strip);
    Layout();
    UpdateHostObject();
}

void CWasteTable::DeleteRows()
{
    // Backwards, so erasing a row leaves the unvisited indices in place. The cells are destroyed
    // before the row leaves mRows.
    for (size_t r = mRows.size(); r-- > 0;)
        if (mRows[r]->IsFullySelected()) {
            mRows[r]->DeleteAllCells();
            mRows.erase(mRows.begin() + std::ptrdiff_t(r));
        }
    Layout();
    UpdateHostObject();
}

void CWasteTable::DeleteCells()
{
    // No Layout here either; ObeyCommand does it after this call.
    for (auto& row : mRows)
        row->DeleteActiveCells();
}

void CWasteTable::SelectAllCells()
{
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            cell->selected = true;
    Layout();
    UpdateHostObject();
    BecomeTarget();
}

void CWasteTable::SelectColumns()
{
    SInt32 left = 0, top = 0, right = 0, bottom = 0;
    bool first = false, last = false;
    for (auto& row : mRows)
        if ((first = row->FirstActiveCellCorner(left, top)))
            break;
    for (auto it = mRows.rbegin(); it != mRows.rend(); ++it)
        if ((last = (*it)->LastActiveCellCorner(right, bottom)))
            break;
    const TableRect strip{0, left + 1, mFrameSize.height, right - 1};
    // Nothing changes if no cell is active, if the strip inset from those corners is empty, or if
    // the height is not positive.
    if (!first || !last || strip.IsEmpty() || bottom <= top)
        return;
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            cell->SelectIfIntersects(strip);
    Layout();
    UpdateHostObject();
    BecomeTarget();
}

void CWasteTable::SelectRows()
{
    for (auto& row : mRows)
        if (row->HasActiveCell())
            for (CWasteCell* cell : row->cells)
                cell->selected = true;
    Layout();
    UpdateHostObject();
    BecomeTarget();
}

void CWasteTable::SelectTargetCell()
{
    // The target cell is read before BecomeTarget, after which GetTarget is the table.
    auto* cell = dynamic_cast<CWasteCell*>(GetTarget());
    if (!cell)
        return;
    BecomeTarget();
    cell->selected = true;
}

void CWasteTable::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                    Str255 outName)
{
    TableRect strip;
    switch (command) {
    case cmd_TableCommand1149:
    case cmd_TableCommand1153:
    case cmd_TableDelete:
    case cmd_TableSelectAll: outEnabled = true; break;
    case cmd_TableCommand1154: outEnabled = false; break;
    case cmd_TableMergeCells:
    case cmd_TableSplitCells:
    case cmd_TableDeleteCells:
    case cmd_TableSelectColumns:
    // These need an active cell, which a caret alone provides.
    case cmd_TableSelectRows: outEnabled = HasActiveRow(); break;
    case cmd_TableInsertColumnBefore:
    case cmd_TableInsertColumnAfter:
    // Column commands need a fully selected column under some marked cell; row commands need a
    // fully selected row.
    case cmd_TableDeleteColumns: outEnabled = FindSelectedColumn(strip); break;
    case cmd_TableInsertRowAbove:
    case cmd_TableInsertRowBelow:
    case cmd_TableDeleteRows: outEnabled = HasFullySelectedRow(); break;
    case cmd_TableSelectCell: outEnabled = dynamic_cast<CWasteCell*>(GetTarget()) != nullptr; break;
    // Commands not listed here, cmd_TableShowGrid among them, get LCommander's answer.
    default: LCommander::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName); break;
    }
}

Boolean CWasteTable::ObeyCommand(CommandT command, void* ioParam)
{
    // Set only for commands whose own method leaves layout to this function.
    bool relayout = false;
    switch (command) {
    case cmd_TableMergeCells: MergeCells(); break;
    case cmd_TableSplitCells:
        for (auto& row : mRows)
            row->SplitSelectedCells();
        relayout = true;
        break;
    case cmd_TableShowGrid: ToggleGrid(); break;
    case cmd_TableInsertColumnBefore:
    case cmd_TableInsertColumnAfter: InsertColumn(command == cmd_TableInsertColumnBefore); break;
    case cmd_TableInsertRowAbove:
    case cmd_TableInsertRowBelow:
        InsertRow(command == cmd_TableInsertRowAbove);
        relayout = true;
        break;
    case cmd_TableDeleteColumns: DeleteColumns(); break;
    case cmd_TableDeleteRows: DeleteRows(); break;
    case cmd_TableDeleteCells:
        DeleteCells();
        relayout = true;
        break;
    case cmd_TableSelectAll: SelectAllCells(); break;
    case cmd_TableSelectColumns: SelectColumns(); break;
    case cmd_TableSelectRows: SelectRows(); break;
    case cmd_TableSelectCell:
        // Decided before SelectTargetCell makes the table the target, since this cast would then
        // fail.
        relayout = dynamic_cast<CWasteCell*>(GetTarget()) != nullptr;
        SelectTargetCell();
        break;
    default: break;
    }
    if (relayout) {
        Layout();
        UpdateHostObject();
    }
    // The host and the window see every command too.
    return LCommander::ObeyCommand(command, ioParam);
}
