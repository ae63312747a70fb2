/*
 * Hooks into an RTF reader and writer so that tables in styled text are written from, and rebuilt
 * into, CWasteTable objects. Graphics and objects go to a next set of hooks, which is created here
 * when none is given. While reading, TableWord receives each table control word. Row definitions
 * create cells with widths and borders, in-table paragraphs point the reader's target engine at
 * each cell in turn, and a row end hands the open row to the table. The finished table stays
 * pending until InsertPendingTable wraps it in a handle and inserts it into the main text as an
 * object.
 */
#include "desktop/styledtext/TableRTFHooks.h"

#include "desktop/styledtext/CTextTable.h"
#include "desktop/styledtext/EmbeddedObjects.h"
#include "desktop/styledtext/RTFException.h"
#include "platform/base/MacMemory.h"

using namespace textengine;

namespace styledtext {

// A cell holds no table of its own: the words of a table read into a cell are its text.
TableRTFHooks::TableRTFHooks(CWasteView* host, RTFObjectHooks* next)
    : mHost(dynamic_cast<CWasteCell*>(host) ? nullptr : host), mNext(next)
{
    // Without a given next, the hooks own a GraphicObjectHooks, which is layout-only when the host
    // is.
    if (!mNext) {
        mOwnNext = std::make_unique<GraphicObjectHooks>(host && host->IsLayoutOnly());
        mNext = mOwnNext.get();
    }
}

TableRTFHooks::~TableRTFHooks()
{
    // A row or table the input never finished is not inserted: its cells go with it.
    if (mRow && mTable)
        for (CWasteCell* cell : std::vector<CWasteCell*>(mRow->cells))
            mTable->DestroyCell(cell);
}

// --- Passed on

bool TableRTFHooks::PictureBytes(TextObject& o, std::string& out) { return mNext && mNext->PictureBytes(o, out); }

void TableRTFHooks::WriteGraphic(TextObject& o, bool exportForm, std::string& out)
{
    if (mNext)
        mNext->WriteGraphic(o, exportForm, out);
}

void TableRTFHooks::BeginGraphic()
{
    if (mNext)
        mNext->BeginGraphic();
}

void TableRTFHooks::Picture(RTFPictureSite site, SInt16 resolution, RTFPicture& picture)
{
    if (mNext)
        mNext->Picture(site, resolution, picture);
}

void TableRTFHooks::BeginObject(const std::string& className, const std::string& type)
{
    if (mNext)
        mNext->BeginObject(className, type);
}

void TableRTFHooks::ObjectData(std::string& data)
{
    if (mNext)
        mNext->ObjectData(data);
}

void TableRTFHooks::EndGraphic(TextEngine& target, SInt32 alignment)
{
    if (mNext)
        mNext->EndGraphic(target, alignment);
}

// --- Writing

bool TableRTFHooks::Table(TextObject& o, RTFTable& out)
{
    // A table object is described by its own table; anything else is offered to the next hooks.
    if (CWasteTable* table = TableOfObject(o)) {
        table->Describe(out);
        return true;
    }
    return mNext && mNext->Table(o, out);
}

// --- Reading

SInt32 TableRTFHooks::CountCells() const
{
    // Counts the open row, which is not yet in the table, plus every finished row, for comparing
    // against kMaxCells.
    SInt32 count = mRow ? SInt32(mRow->cells.size()) : 0;
    if (mTable)
        for (const auto& row : mTable->Rows())
            count += SInt32(row->cells.size());
    return count;
}

void TableRTFHooks::NewRow()
{
    // mHost is non-null here, because TableWord returns early without one.
    if (!mTable)
        mTable = std::make_unique<CWasteTable>(mHost, mHost->IsLayoutOnly(), mHost->IsLayoutOnly());
    // A row left open keeps its cells.
    if (mRow && !mRow->cells.empty() && SInt32(mTable->Rows().size()) < kMaxRows)
        mTable->AddRow(mRow.release());
    else if (mRow)
        for (CWasteCell* cell : std::vector<CWasteCell*>(mRow->cells))
            mTable->DestroyCell(cell);
    mColumn = 0;
    mRow = std::make_unique<CWasteTableRow>(mTable.get());
    mRowOpen = true;
    // Pending marks the table for InsertPendingTable and lets a later in-table paragraph copy the
    // last row's layout.
    mTablePending = true;
}

void TableRTFHooks::CopyLastRow()
{
    if (!mTable || mTable->Rows().empty() || mTable->Rows().back()->cells.empty())
        throw RTFException(kRTFErrNoRowToCopy);
    const CWasteTableRow& last = *mTable->Rows().back();
    mRow = std::make_unique<CWasteTableRow>(mTable.get());
    // Only size and borders are copied, and copying stops early at kMaxCells.
    for (CWasteCell* model : last.cells) {
        if (CountCells() >= kMaxCells)
            break;
        CWasteCell* cell = mTable->MakeCell(mRow.get(), model->Height(), model->Width(), mTable->IsLayoutOnly(),
                                            mTable->HasNoDrawHooks());
        mRow->AddCell(cell);
        cell->borderOn = model->borderOn;
        cell->borderWidth = model->borderWidth;
        // Each copied cell counts as defined, so the in-table paragraphs that follow can fill it.
        ++mCellsDefined;
    }
    mRowOpen = true;
    mTablePending = true;
}

void TableRTFHooks::StartCell(TextEngine*& target)
{
    // Callers make sure mCellsFilled is below both the defined count and the row's size.
    CWasteCell* cell = mRow->cells[size_t(mCellsFilled)];
    // Redraw stays off while the reader writes into the cell; EndCellTarget turns it back on.
    cell->EnableRedraw(false, false);
    target = cell->GetEngine();
}

void TableRTFHooks::EndCellTarget(TextEngine*& target)
{
    if (target && mRow)
        for (CWasteCell* cell : mRow->cells)
            if (cell->GetEngine() == target)
                cell->EnableRedraw(true, false);
    // Cleared even when no cell matched, so later text does not go to a finished cell.
    target = nullptr;
}

bool TableRTFHooks::TableWord(RTFTableWord word, SInt32 n, TextEngine*& target)
{
    // Returning false leaves every table word to the reader, as when the hooks serve a cell.
    if (!mHost)
        return false;
    // A table inside a cell is not rebuilt: its rows are read as lines of the cell's text, its
    // cells separated by tabs.
    if (word == RTFTableWord::RowDefaults && (target || mNested > 0)) {
        ++mNested;
        return true;
    }
    if (mNested > 0) {
        if (word == RTFTableWord::Row)
            --mNested;
        // Inside a nested table, cell and row ends return false for the reader to handle as text,
        // and every other word is swallowed.
        return word != RTFTableWord::Cell && word != RTFTableWord::Row;
    }
    switch (word) {
    case RTFTableWord::RowDefaults:
        std::fill(std::begin(mBorderMark), std::end(mBorderMark), false);
        // Row defaults repeated after cells have been filled keep the current row.
        if (mCellsFilled > 0)
            break;
        NewRow();
        break;
    case RTFTableWord::LeftEdge:
        // Positions are divided by 20, so 1440 gives 72.
        mColumn = n / 20;
        if (mTable)
            mTable->leftIndent = n / 20;
        break;
    case RTFTableWord::BorderLeft:
    case RTFTableWord::BorderTop:
    case RTFTableWord::BorderRight:
    case RTFTableWord::BorderBottom:
        // The side comes from the enum's order: BorderLeft to BorderBottom give 0 to 3.
        mLastSide = int(word) - int(RTFTableWord::BorderLeft);
        mBorderMark[mLastSide] = true;
        break;
    case RTFTableWord::BorderWidth:
        // A width applies to the side named last. Only the marks are cleared between cells, not
        // the widths.
        if (mLastSide >= 0)
            mBorderWidth[mLastSide] = n;
        break;
    case RTFTableWord::CellEdge: {
        // Cells are defined only before any is filled, and only up to the per-row and total
        // limits.
        if (!mRow || mCellsFilled > 0)
            break;
        if (SInt32(mRow->cells.size()) >= kMaxCellsPerRow || CountCells() >= kMaxCells)
            break;
        // Width is the edge minus the running column, at least 1. A left edge of 0 and an edge of
        // 800 give width 40 and leave mColumn at 39, since neighbouring cells share a pixel.
        const SInt32 width = std::clamp<SInt32>(n / 20 - mColumn, 1, 32767);
        CWasteCell* cell = mTable->MakeCell(mRow.get(), 24, width, mTable->IsLayoutOnly(), mTable->HasNoDrawHooks());
        mColumn += width - 1;
        mRow->AddCell(cell);
        cell->SetBorders(mBorderMark[0], mBorderWidth[0], mBorderMark[1], mBorderWidth[1], mBorderMark[2],
                         mBorderWidth[2], mBorderMark[3], mBorderWidth[3]);
        std::fill(std::begin(mBorderMark), std::end(mBorderMark), false);
        // The merge flags apply to this one cell and are then cleared; a merged continuation is
        // also marked covered.
        if (mMergeFirst)
            cell->mergeFirst = true;
        else if (mMerged)
            cell->mergeContinuation = cell->covered = true;
        mMergeFirst = mMerged = false;
        // The vertical alignment is not reset, so it carries over to later cells until another
        // word changes it.
        cell->verticalAlignment = mVerticalAlignment;
        ++mCellsDefined;
        break;
    }
    case RTFTableWord::InTable:
        mInTablePara = true;
        // An in-table paragraph with no open row reuses the last row's layout when a table is
        // pending; otherwise it starts a new row.
        if (!mRowOpen) {
            if (mTablePending)
                CopyLastRow();
            else
                NewRow();
        }
        // Paragraphs beyond the defined cells get no target.
        if (mCellsFilled >= mCellsDefined || mCellsFilled >= SInt32(mRow->cells.size()))
            break;
        StartCell(target);
        break;
    case RTFTableWord::Cell:
        if (!mRow)
            break;
        EndCellTarget(target);
        ++mCellsFilled;
        // Moves the target straight on to the next cell while one remains.
        if (mCellsFilled < mCellsDefined && mCellsFilled < SInt32(mRow->cells.size()))
            StartCell(target);
        break;
    case RTFTableWord::Row:
        EndCellTarget(target);
        if (mRow && mTable) {
            mInTablePara = false;
            // Rows past kMaxRows are dropped along with their cells.
            if (SInt32(mTable->Rows().size()) < kMaxRows)
                mTable->AddRow(mRow.release());
            else
                for (CWasteCell* cell : std::vector<CWasteCell*>(mRow->cells))
                    mTable->DestroyCell(cell);
            mRow.reset();
        }
        mRowOpen = false;
        // The counters reset so that CellEdge accepts the next row's definitions.
        mCellsDefined = mCellsFilled = 0;
        break;
    case RTFTableWord::MergeFirst: mMergeFirst = true; break;
    case RTFTableWord::Merged: mMerged = true; break;
    case RTFTableWord::AlignLeft:
    case RTFTableWord::AlignCentre:
    case RTFTableWord::AlignRight:
        if (mTable)
            mTable->alignment = word == RTFTableWord::AlignLeft ? 1 : word == RTFTableWord::AlignCentre ? 0 : 2;
        break;
    // Top maps to 0, centre to 2 and bottom to 1.
    case RTFTableWord::VAlignTop: mVerticalAlignment = 0; break;
    case RTFTableWord::VAlignCentre: mVerticalAlignment = 2; break;
    case RTFTableWord::VAlignBottom: mVerticalAlignment = 1; break;
    }
    return true;
}

void TableRTFHooks::InsertPendingTable(TextEngine& main)
{
    // Waits until the table is complete, with no row or table paragraph still open.
    if (!mTablePending || mRowOpen || mInTablePara || !mTable || !mHost)
        return;
    // Ownership leaves mTable here, so a later NewRow starts a fresh table.
    CWasteTable* table = mTable.release();
    mTablePending = false;
    Handle h = NewTableHandle(table);
    table->AttachToView(mHost);
    table->CondenseAllCells();
    table->Layout();
    table->ApplyVerticalMerges();
    table->FitAllCells();
    if (!h || main.InsertObject(kTableObjectType, h, table->GetObjectSize()) != noErr)
        DisposeHandle(h);
}

}  // namespace styledtext
