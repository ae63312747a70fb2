/*
 * Embeds tables in styled text: rows of cells, each cell its own styled-text view, sized, laid
 * out, drawn and streamed for a host view. The table owns its rows through unique_ptr, while rows
 * hold raw cell pointers that the table deletes itself. Each cell registers the table as its
 * listener, and a msg_TextHeightChanged from a cell runs CellTextChanged, which resizes the
 * affected cells, calls Layout and then UpdateHostObject so the host's object character takes the
 * new size. Object handlers installed into the host engine turn the object's data handle back into
 * the table pointer to size, draw and stream it. Pasted scrap objects are first rebuilt from RTF
 * by AdoptStreamedTable.
 */
#include "desktop/styledtext/CTextTable.h"

#include "desktop/styledtext/RTFException.h"
#include "platform/base/MacErrors.h"
#include "platform/base/MacMemory.h"
#include "platform/gui/LWindow.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace textengine;

namespace {

// Frame coordinates and sizes are stored as SInt16, so 32767 is the largest value Clip16 lets
// through.
constexpr SInt32 kMaxFrame = 32767;

// Clamps to 0..32767, so -5 becomes 0 and 40000 becomes 32767.
SInt16 Clip16(SInt32 v) { return SInt16(std::clamp<SInt32>(v, 0, kMaxFrame)); }

}  // namespace

// --- Rows

CWasteTableRow::CWasteTableRow(CWasteTable* table, const std::vector<SInt32>& boundaries) : table(table)
{
    SInt32 previous = 0;
    for (size_t i = 0; i < boundaries.size(); ++i) {
        // Boundaries are cumulative right edges in twips, and each width is the difference divided
        // by 20; {1440, 2880} gives two cells 72 wide.
        const SInt32 width = i == 0 ? boundaries[0] / 20 : (boundaries[i] - previous) / 20;
        previous = boundaries[i];
        // Every cell starts 10 high with the table's own layout and draw-hook flags; MakeCell does
        // not add it to the row, AddCell does.
        AddCell(table->MakeCell(this, 10, width, table->IsLayoutOnly(), table->HasNoDrawHooks()));
    }
}

void CWasteTableRow::AddCell(CWasteCell* cell)
{
    // Sets the back pointer that DestroyCell uses to find the cell's row.
    cell->row = this;
    cells.push_back(cell);
}

SInt32 CWasteTableRow::Width() const
{
    SInt32 width = 0;
    for (const CWasteCell* cell : cells)
        width += cell->Width();
    // Neighbouring cells share one column of pixels (Layout steps x by width - 1), so three cells
    // 50 wide make a row 148 wide.
    return cells.empty() ? 0 : width - SInt32(cells.size() - 1);
}

// --- Cells

CWasteCell::CWasteCell(CWasteTable* table, CWasteTableRow* row, Boolean layoutOnly, Boolean noDrawHooks,
                       const Rect& frame)
    : CWasteView(layoutOnly, noDrawHooks, &frame, nullptr, table, table), table(table), row(row)
{
    // Lets the table's ListenToMessage hear this cell's text-height messages.
    AddListener(table);
}

void CWasteCell::InitEngineFeatures()
{
    // MakeCell calls this right after construction, once the cell's engine can be reached.
    GetEngine()->Feature(kFeatureDragAndDrop, kBitClear);
    GetEngine()->Feature(kFeatureOutlineHilite, kBitClear);
    GetEngine()->Feature(kFeatureAutoScroll, kBitClear);
}

void CWasteCell::SetBorders(Boolean leftOn, SInt32 leftWidth, Boolean topOn, SInt32 topWidth, Boolean rightOn,
                            SInt32 rightWidth, Boolean bottomOn, SInt32 bottomWidth)
{
    // Both arrays follow the Side enum order, left, top, right, bottom; widths are in twips, as
    // BorderPenFor expects.
    borderOn = {leftOn, topOn, rightOn, bottomOn};
    borderWidth = {leftWidth, topWidth, rightWidth, bottomWidth};
}

void CWasteCell::GetBorders(Boolean& leftOn, SInt32& leftWidth, Boolean& topOn, SInt32& topWidth, Boolean& rightOn,
                            SInt32& rightWidth, Boolean& bottomOn, SInt32& bottomWidth) const
{
    leftOn = borderOn[kLeft], topOn = borderOn[kTop], rightOn = borderOn[kRight], bottomOn = borderOn[kBottom];
    leftWidth = borderWidth[kLeft], topWidth = borderWidth[kTop];
    rightWidth = borderWidth[kRight], bottomWidth = borderWidth[kBottom];
}

void CWasteCell::GetSize(SInt32& height, SInt32& width) const
{
    height = Height();
    width = Width();
}

void CWasteCell::SetSize(SInt32 height, SInt32 width)
{
    // The minimum is applied before clipping, so with minHeight 30, SetSize(5, 100) gives a frame
    // 30 high and 100 wide.
    LPane::ResizeFrameTo(Clip16(width), Clip16(std::max(height, minHeight)), false);
}

void CWasteCell::Place(SInt32 left, SInt32 top)
{
    PlaceInSuperFrameAt(left, top, false);
    TextEngine& engine = *GetEngine();
    const SInt32 h = Height(), w = Width();
    // The text area is inset 2 at top and bottom and 3 at left and right, but never collapses
    // below those insets: a 40 by 100 cell gives {2, 3, 38, 97}.
    const LongRect inner{2, 3, std::max(h - 2, SInt32(2)), std::max(w - 3, SInt32(3))};
    engine.SetViewRect(inner);
    engine.SetDestRect(inner);
    // Recalc must run after the new destination width is set, so that GetTextHeight measures the
    // text as wrapped in this cell.
    engine.Recalc();
    // The text is lowered inside the cell's text area, so that bottom-aligned text keeps its last
    // line whole.
    const SInt32 room = std::max(inner.Height() - engine.GetTextHeight(), SInt32(0));
    // Worked example: inner height 36 and text height 20 leave room 16, so bottom alignment lowers
    // the text by 16 and centre by 8. Room is clamped at 0, so text taller than the area is never
    // raised.
    const SInt32 offset = verticalAlignment == 1 ? room : verticalAlignment == 2 ? room / 2 : 0;
    LongRect dest = inner;
    dest.top += offset;
    dest.bottom += offset;
    // Only the destination rectangle moves; the view rectangle stays at the inner area.
    engine.SetDestRect(dest);
}

SInt32 CWasteCell::TextHeight()
{
    // Recalculates first, so the height matches the current text and width.
    GetEngine()->Recalc();
    return GetEngine()->GetTextHeight();
}

BorderPen BorderPenFor(SInt32 w, Boolean layoutOnly, Boolean grid)
{
    BorderPen pen;
    // Widths are clamped to 0..2000 twips.
    w = std::clamp<SInt32>(w, 0, 20 * 100);
    if (layoutOnly) {
        // Printed lines use the width in points: 30 twips gives 1.5.
        pen.printWidth = w / 20.0;
    } else if (w < 20) {
        // Thin screen lines are paler the thinner they are: 10 twips gives grey 32768, and 0 twips
        // gives white.
        const UInt16 grey = UInt16(65535 - (w * 65535) / 20);
        pen.color = {grey, grey, grey};
    } else {
        // A 60-twip line becomes a 4-pixel square pen shifted 1 pixel up and left.
        pen.size = w / 20 + 1;
        pen.shift = w / 40;
    }
    // Grid lines keep the grey or width of their pen but take a full red channel.
    if (grid)
        pen.color.red = 65535;
    return pen;
}

namespace {

// Takes the high byte of each 16-bit channel, so 65535 becomes 255.
QColor ToQColor(const RGBColor& c) { return QColor::fromRgb(c.red >> 8, c.green >> 8, c.blue >> 8); }

// A horizontal or vertical line from (x1, y1) to (x2, y2) as the pen paints it: below and right
// of the points.
void DrawBorderLine(QPainter& painter, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2, const BorderPen& pen,
                    Boolean layoutOnly)
{
    // Saves and restores the painter so that the pen set here does not carry over to later
    // drawing.
    painter.save();
    if (layoutOnly) {
        QPen line(ToQColor(pen.color), pen.printWidth, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(line);
        painter.drawLine(QPointF(x1, y1 + 0.5), QPointF(x2 + 1, y2 + 0.5));
        if (x1 == x2)
            painter.drawLine(QPointF(x1 + 0.5, y1), QPointF(x2 + 0.5, y2 + 1));
    } else {
        x1 -= pen.shift, y1 -= pen.shift, x2 -= pen.shift, y2 -= pen.shift;
        // On screen the line is a filled rectangle one pen size thick. A horizontal line from (0,
        // 10) to (99, 10) with size 4 and shift 1 fills x -1, y 9, 103 wide and 4 high.
        painter.fillRect(QRect(x1, y1, x2 - x1 + pen.size, y2 - y1 + pen.size), ToQColor(pen.color));
    }
    painter.restore();
}

}  // namespace

void CWasteCell::Draw(QPainter& painter, const QPointF& origin)
{
    painter.save();
    // The engine's rectangles are in the cell's own coordinates, so the painter is moved to the
    // cell's top-left within the table.
    painter.translate(origin + QPointF(GetLeft(), GetTop()));
    GetEngine()->Update(&painter);
    painter.restore();

    painter.save();
    painter.translate(origin);
    const SInt32 l = GetLeft(), t = GetTop(), r = l + Width(), b = t + Height();
    // The lines are indexed by Side. Right and bottom sit on the last pixel inside the frame,
    // because a frame's right and bottom lie outside it.
    const SInt32 lines[4][4] = {{l, t, l, b - 1}, {l, t, r - 1, t}, {r - 1, t, r - 1, b - 1}, {l, b - 1, r - 1, b - 1}};
    const Boolean layoutOnly = IsLayoutOnly();
    // The grid is drawn before the borders so that the borders paint over it; it uses a 3-twip
    // pen.
    if (showGrid)
        for (const auto& line : lines)
            DrawBorderLine(painter, line[0], line[1], line[2], line[3], BorderPenFor(3, layoutOnly, true), layoutOnly);
    for (int side = 0; side < 4; ++side)
        if (borderOn[size_t(side)]) {
            const auto& line = lines[side];
            DrawBorderLine(painter, line[0], line[1], line[2], line[3],
                           BorderPenFor(borderWidth[size_t(side)], layoutOnly), layoutOnly);
        }
    painter.restore();
}

void CWasteCell::SelectIfIntersects(const TableRect& strip)
{
    // Only ever sets the mark; BeTarget is what clears it.
    if (Frame().Crosses(strip))
        selected = true;
}

bool CWasteCell::IsMarked() const
{
    // The latent target: the cell the table returns to while something else has the keys.
    return selected || (table->GetLatentSub() == this && !IsOnDuty() && !table->IsOnDuty());
}

bool CWasteCell::IsActive() const { return IsMarked() || IsTarget(); }

Boolean CWasteCell::HandleKeyPress(char16_t ch, UInt16 modifiers)
{
    // Keys are refused unless the engine is active and the cell is editable.
    if (!GetEngine()->IsActive() || !IsEditable())
        return false;
    return CWasteView::HandleKeyPress(ch, modifiers);
}

void CWasteCell::ClickSelf(const QPointF& point, UInt16 modifiers, int clickCount, Boolean mouseMoved)
{
    // The cell takes the target before the base click, so the click works on an active engine.
    if (!IsTarget())
        SwitchTarget(this);
    CWasteView::ClickSelf(point, modifiers, clickCount, mouseMoved);
    // Flags command status for updating, since the click may change which table commands apply.
    sCommandsNeedUpdate = true;
}

void CWasteCell::BeTarget()
{
    // The selection highlight belongs to the host's drawing of the table, so it is the host that
    // is refreshed once the mark is cleared.
    if (selected) {
        selected = false;
        if (CWasteView* host = table->GetHost())
            host->Refresh();
    }
    CWasteView::BeTarget();
}

void CWasteCell::DontBeTarget() { CWasteView::DontBeTarget(); }

// --- Table

CWasteTable::CWasteTable(LCommander* superCommander, Boolean layoutOnly, Boolean noDrawHooks)
    : LView(SPaneInfo{}), LCommander(superCommander), mLayoutOnly(layoutOnly), mNoDrawHooks(noDrawHooks)
{
}

CWasteTable::~CWasteTable()
{
    // The cells go while the table is whole: they are its panes and its commanders.
    for (auto& row : mRows) {
        // Copies the list and empties the row before deleting, so no code run during a cell's
        // deletion finds that cell still listed in its row.
        const std::vector<CWasteCell*> cells = row->cells;
        row->cells.clear();
        for (CWasteCell* cell : cells)
            delete cell;
    }
    // Destroys the rows, which the unique_ptrs own.
    mRows.clear();
}

void CWasteTable::AddRow(CWasteTableRow* row) { InsertRowAt(mRows.size(), row); }

void CWasteTable::InsertRowAt(size_t index, CWasteTableRow* row)
{
    row->table = this;
    // An index past the end appends the row; the table takes ownership of the raw pointer.
    mRows.insert(mRows.begin() + std::ptrdiff_t(std::min(index, mRows.size())), std::unique_ptr<CWasteTableRow>(row));
}

CWasteCell* CWasteTable::MakeCell(CWasteTableRow* row, SInt32 height, SInt32 width, Boolean layoutOnly,
                                  Boolean noDrawHooks)
{
    // The Rect is top, left, bottom, right, so this is a frame of height by width at the origin.
    const Rect frame{0, 0, Clip16(height), Clip16(width)};
    auto* cell = new CWasteCell(this, row, layoutOnly, noDrawHooks, frame);
    cell->InitEngineFeatures();
    // Cells made before a host is attached get their popup container in AttachToView instead.
    if (mHost)
        if (LWindow* window = mHost->GetContainingWindow())
            cell->SetPopupContainer(window);
    return cell;
}

void CWasteTable::DestroyCell(CWasteCell* cell)
{
    if (cell->row) {
        auto& cells = cell->row->cells;
        // Removes every occurrence of the cell from its row.
        cells.erase(std::remove(cells.begin(), cells.end(), cell), cells.end());
    }
    // Hands the target to the table before deleting, so the target never refers to a deleted cell.
    if (cell->IsTarget())
        SwitchTarget(this);
    delete cell;
}

void CWasteTable::AttachToView(CWasteView* host)
{
    mHost = host;
    // Makes the table a subpane of the host.
    PutInside(host);
    // A null host clears mHost and leaves the cells' popup containers as they were.
    if (LWindow* window = host ? host->GetContainingWindow() : nullptr)
        for (auto& row : mRows)
            for (CWasteCell* cell : row->cells)
                cell->SetPopupContainer(window);
}

void CWasteTable::CondenseAllCells()
{
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            cell->SetCondensed(0, 32767, true);
}

void CWasteTable::Layout()
{
    if (mRows.empty())
        return;
    SInt32 y = 0, width = 0;
    for (size_t k = 0; k < mRows.size(); ++k) {
        CWasteTableRow& row = *mRows[k];
        // Rows overlap by one pixel, like cells. Heights 20 then 30 put row 0 at 0 and row 1 at
        // 19, and leave y at 50.
        row.top = y - SInt32(k);
        row.left = 0;
        // A merged cell spans the rows below it: the row's other cells give its height.
        SInt32 x = row.left, height = 0, mergedHeight = 0;
        bool allCovered = true;
        for (CWasteCell* cell : row.cells) {
            // Place also recalculates each cell's text, so every Layout rewraps all cells.
            cell->Place(x, row.top);
            x += cell->Width() - 1;
            if (cell->covered)
                continue;
            allCovered = false;
            if (cell->minHeight > 0)
                mergedHeight = std::max(mergedHeight, cell->Height());
            else
                height = std::max(height, cell->Height());
        }
        // A row with any plain cell takes the tallest plain cell; merged-first cells (minHeight >
        // 0) count only when the row has no plain cell. An all-covered row adds 1, which the next
        // row's extra -1 cancels, so it takes no height.
        y += allCovered ? 1 : height > 0 ? height : mergedHeight;
        width = std::max(width, row.Width());
    }
    const CWasteTableRow& last = *mRows.back();
    // The table's height ends at the bottom of the last row's first cell, or at that row's top if
    // the row is empty.
    const SInt32 bottom = last.cells.empty() ? last.top : last.cells.front()->Bottom();
    ResizeFrameTo(Clip16(width), Clip16(bottom - mRows.front()->top), false);
}

void CWasteTable::ApplyVerticalMerges()
{
    // Uses the frame size set by Layout, so Layout must run first.
    const SInt32 tableBottom = mFrameSize.height;
    for (auto& mergeRow : mRows)
        for (CWasteCell* merge : mergeRow->cells) {
            if (!merge->mergeFirst)
                continue;
            // The band runs from the merge cell's bottom to the table's bottom. It is inset one
            // pixel at each side, so neighbours sharing the cell's edge columns do not cross it.
            const TableRect band{merge->Bottom(), merge->GetLeft() + 1, tableBottom, merge->GetLeft() + merge->Width() - 1};
            SInt32 height = merge->Height(), minimum = 0, absorbed = 0;
            bool done = false;
            for (auto& row : mRows) {
                for (CWasteCell* cell : row->cells) {
                    // Rows are scanned top to bottom, and the first crossing cell that is not a
                    // continuation ends the merge.
                    if (!cell->Frame().Crosses(band))
                        continue;
                    if (!cell->mergeContinuation) {
                        done = true;
                        break;
                    }
                    // Each absorbed cell adds its height less the one shared pixel. A 20-high
                    // merge over continuation cells of 15 and 25 becomes 58 high, with a minimum
                    // of 20.
                    height += cell->Height() - 1;
                    minimum += 10;
                    ++absorbed;
                }
                if (done)
                    break;
            }
            if (absorbed > 0) {
                // The minimum is set before SetSize, because SetSize clamps the height to it. A
                // nonzero minHeight is also what Layout and Describe treat as merge-first.
                merge->SetMinHeight(minimum);
                merge->SetSize(height, merge->Width());
            }
        }
}

void CWasteTable::ChangeHeights(const std::vector<CWasteCell*>& cells, SInt32 d)
{
    for (CWasteCell* cell : cells)
        cell->SetSize(cell->Height() + d, cell->Width());
}

Boolean CWasteTable::CellTextChanged(CWasteCell* cell)
{
    // Adds 4 for the 2-pixel top and bottom insets that Place leaves: text 30 high needs 34, so a
    // 40-high cell gets d = -6.
    const SInt32 needed = cell->TextHeight() + 4;
    const SInt32 d = needed - cell->Height();
    if (d == 0)
        return false;
    std::vector<CWasteCell*> moving;
    if (cell->minHeight == 0) {
        // The band starts one pixel below the cell's top and ends one pixel above the lower of its
        // bottom and its needed height. This skips the row above, whose bottoms overlap this top
        // by one pixel, and the row below. It spans every column, so the whole row moves.
        const TableRect band{cell->GetTop() + 1, INT_MIN / 2, std::min(cell->GetTop() + needed, cell->Bottom()) - 1,
                             INT_MAX / 2};
        for (auto& row : mRows)
            for (CWasteCell* c : row->cells)
                if (c->Frame().Crosses(band))
                    moving.push_back(c);
    } else {
        // A merged cell moves together with every cell sharing its bottom edge.
        for (auto& row : mRows)
            for (CWasteCell* c : row->cells)
                if (c->Bottom() == cell->Bottom())
                    moving.push_back(c);
    }
    // A shrink is refused outright if any moving cell's text would no longer fit.
    if (d < 0)
        for (CWasteCell* c : moving)
            if (c->TextHeight() + 4 > c->Height() + d)
                return false;
    std::vector<SInt32> before;
    for (CWasteCell* c : moving)
        before.push_back(c->Height());
    ChangeHeights(moving, d);
    bool changed = false;
    // Change is judged by comparing heights, since clamping in SetSize can leave every height as
    // it was.
    for (size_t i = 0; i < moving.size(); ++i)
        changed = changed || moving[i]->Height() != before[i];
    if (changed)
        Layout();
    return changed;
}

void CWasteTable::FitAllCells()
{
    bool changed = false;
    for (size_t r = 0; r < mRows.size(); ++r)
        for (size_t c = 0; c < mRows[r]->cells.size(); ++c)
            changed = CellTextChanged(mRows[r]->cells[c]) || changed;
    if (changed) {
        Layout();
        UpdateHostObject();
    }
}

void CWasteTable::ListenToMessage(MessageT message, void* ioParam)
{
    if (message != msg_TextHeightChanged || !ioParam)
        return;
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            if (static_cast<CWasteView*>(cell) == ioParam) {
                if (CellTextChanged(cell))
                    UpdateHostObject();
                return;
            }
}

ObjectSize CWasteTable::GetObjectSize() const
{
    const SInt32 hostWidth = mHost ? mHost->GetEngine()->GetDestRect().Width() : mFrameSize.width;
    // A table 100 high in a host 500 wide reports a size of 102 by 500.
    return {Clip16(mFrameSize.height + 2), Clip16(hostWidth)};
}

SInt32 CWasteTable::LeftInObject(SInt32 hostWidth) const
{
    switch (alignment) {
    case 1: return leftIndent;
    // In a host 500 wide, a table 300 wide starts at 200 when right-aligned and at 100 when
    // centred. It goes negative when the table is wider than the host.
    case 2: return hostWidth - mFrameSize.width;
    default: return hostWidth / 2 - mFrameSize.width / 2;
    }
}

void CWasteTable::PlaceInObjectRect(const QRectF& objectRect)
{
    const SInt32 hostWidth = mHost ? mHost->GetEngine()->GetDestRect().Width() : SInt32(objectRect.width());
    PlaceInSuperFrameAt(SInt32(objectRect.left()) + LeftInObject(hostWidth), SInt32(objectRect.top()), false);
}

void CWasteTable::DrawCells(QPainter& painter, const QPointF& origin)
{
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            cell->Draw(painter, origin);
}

void CWasteTable::UpdateHostObject()
{
    if (!mHost)
        return;
    std::shared_ptr<TextObject> object;
    TextEngine& engine = *mHost->GetEngine();
    // FindNextObject returns a negative position once no object remains; only the first object
    // naming this table is resized, but the host is refreshed in every case.
    for (SInt32 at = engine.FindNextObject(0, &object); at >= 0; at = engine.FindNextObject(at + 1, &object))
        if (object && TableOfObject(*object) == this) {
            object->SetSize(GetObjectSize());
            break;
        }
    mHost->Refresh();
}

OSErr CWasteTable::StreamAsRTF(std::string& out)
{
    if (!mHost)
        return paramErr;
    TextEngine& engine = *mHost->GetEngine();
    std::shared_ptr<TextObject> object;
    for (SInt32 at = engine.FindNextObject(0, &object); at >= 0; at = engine.FindNextObject(at + 1, &object)) {
        if (!object || TableOfObject(*object) != this)
            continue;
        try {
            // Streams the one-character range that holds the table, and turns any exception into
            // paramErr.
            out = mHost->GetRTF(at, at + 1);
            return noErr;
        } catch (...) {
            return paramErr;
        }
    }
    return paramErr;
}

void CWasteTable::EnableRedraw(Boolean on, Boolean refresh)
{
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            cell->EnableRedraw(on, refresh);
}

void CWasteTable::EnableRecalc(Boolean on, Boolean refresh)
{
    for (auto& row : mRows)
        for (CWasteCell* cell : row->cells)
            cell->EnableRecalc(on, refresh);
}

void CWasteTable::Describe(styledtext::RTFTable& out) const
{
    const SInt32 hostWidth = mHost ? mHost->GetEngine()->GetDestRect().Width() : mFrameSize.width;
    out.frameLeft = LeftInObject(hostWidth);
    out.hasView = false;
    out.alignment = SInt16(alignment);
    out.rows.clear();
    for (const auto& row : mRows) {
        auto& cells = out.rows.emplace_back();
        for (const CWasteCell* cell : row->cells) {
            styledtext::RTFTableCell c;
            c.engine = cell->GetEngine();
            // Cell lefts are given in host coordinates by adding the table's left offset.
            c.left = out.frameLeft + cell->GetLeft();
            c.width = cell->Width();
            // Merge-first is taken from minHeight, which ApplyVerticalMerges sets, not from the
            // mergeFirst flag.
            c.mergeFirst = cell->minHeight != 0;
            c.covered = cell->covered;
            c.verticalAlignment = SInt16(cell->verticalAlignment);
            for (int side = 0; side < 4; ++side) {
                c.border[side] = cell->borderOn[size_t(side)];
                c.borderWidth[side] = cell->borderWidth[size_t(side)];
            }
            cells.push_back(c);
        }
    }
}

// --- Objects

CWasteTable* TableOfObject(const TextObject& object)
{
    Handle h = object.Data();
    // The data must be a handle at least pointer-sized and of the table type, as NewTableHandle
    // makes it; anything else gives null.
    if (object.Type() != kTableObjectType || !h || GetHandleSize(h) < Size(sizeof(CWasteTable*)))
        return nullptr;
    CWasteTable* table = nullptr;
    std::memcpy(&table, *h, sizeof table);
    return table;
}

Handle NewTableHandle(CWasteTable* table)
{
    // May return null, which callers must check.
    Handle h = NewHandle(sizeof table);
    if (h)
        std::memcpy(*h, &table, sizeof table);
    return h;
}

namespace {

// A table comes back from its scrap form through a view of its own, then moves to the owner.
OSErr AdoptStreamedTable(TextObject& object, CWasteView& owner)
{
    std::string rtf = object.StreamedForm();
    // Falls back to the raw bytes of the data handle when the object has no streamed form.
    if (rtf.empty() && object.Data())
        rtf.assign(*object.Data(), size_t(GetHandleSize(object.Data())));
    const Rect frame{0, 0, 32767, 32767};
    // The scratch view is layout-only, without draw hooks and without a commander, and its frame
    // is the largest that Clip16 allows.
    CWasteView scratch(true, true, &frame, nullptr, nullptr, nullptr);
    try {
        scratch.InsertRTF(rtf);
    } catch (const styledtext::RTFException& e) {
        // RTF error codes within the negative OSErr range are passed on; any other code becomes
        // -1708.
        return OSErr(e.Code() >= -32768 && e.Code() < 0 ? e.Code() : -1708);
    }
    const auto& panes = scratch.GetSubPanes();
    // The rebuilt table must be the scratch view's first subpane.
    auto* table = panes.empty() ? nullptr : dynamic_cast<CWasteTable*>(panes.front());
    if (!table)
        return -1708;
    // The handle is made before the table is moved, so memFullErr leaves the table and the object
    // as they were.
    Handle h = NewTableHandle(table);
    if (!h)
        return memFullErr;
    table->SetSuperCommander(&owner);
    table->AttachToView(&owner);
    object.SetType(kTableObjectType);
    if (object.Data())
        DisposeHandle(object.Data());
    // The old data handle is disposed of and the object becomes an 'STBL' that names the adopted
    // table.
    object.SetData(h);
    return noErr;
}

}  // namespace

OSErr InstallTableHandlers(CWasteView& view)
{
    ObjectHandlers handlers;
    handlers.newSize = [](TextObject& object, ObjectSize& size) -> OSErr {
        if (object.Type() == kTableScrapType) {
            // The owning view is read from its engine's reference constant. A cell as owner is
            // refused, so tables never nest inside cells.
            auto* owner = object.Owner() ? static_cast<CWasteView*>(object.Owner()->Info<void*>(kInfoRefCon)) : nullptr;
            if (!owner || dynamic_cast<CWasteCell*>(owner))
                return -1708;
            if (OSErr err = AdoptStreamedTable(object, *owner))
                return err;
        }
        CWasteTable* table = TableOfObject(object);
        if (!table)
            return -1;
        size = table->GetObjectSize();
        return noErr;
    };
    handlers.draw = [](TextObject& object, QPainter& painter, const QRectF& rect) -> OSErr {
        CWasteTable* table = TableOfObject(object);
        if (!table)
            return -1;
        // Moves the table pane to the line's position before painting. The cells' origin uses the
        // same LeftInObject offset as that placement.
        table->PlaceInObjectRect(rect);
        const SInt32 hostWidth = object.Owner() ? object.Owner()->GetDestRect().Width() : SInt32(rect.width());
        table->DrawCells(painter, rect.topLeft() + QPointF(table->LeftInObject(hostWidth), 0));
        return noErr;
    };
    // Reports every click as handled without acting on it.
    handlers.click = [](TextObject&, const QPointF&, UInt32, int) { return true; };
    // The table is a pane of its view and goes with it; only the handle naming it is ours.
    handlers.free = [](TextObject& object) {
        if (object.Data())
            DisposeHandle(object.Data());
        // Clears the data, so later lookups through TableOfObject find no table.
        object.SetData(nullptr);
    };
    handlers.stream = [](TextObject& object, OSType& flavor, std::string& out) -> OSErr {
        CWasteTable* table = TableOfObject(object);
        if (!table)
            return -1708;
        // Streams under the scrap type, so pasted copies go through AdoptStreamedTable in newSize.
        flavor = kTableScrapType;
        return table->StreamAsRTF(out);
    };
    // Both types share one handler set; only newSize tells them apart.
    view.GetEngine()->SetObjectHandlers(kTableObjectType, handlers);
    view.GetEngine()->SetObjectHandlers(kTableScrapType, handlers);
    return noErr;
}
