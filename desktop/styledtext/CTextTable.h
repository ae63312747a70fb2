// Tables inside styled text. A table is one object character of its host text ('STBL'); it is a
// view inside the host view holding rows of cells, and every cell is a small styled-text view of
// its own. The host's object handlers place and draw the table where its character stands, for
// the editor and the printer alike; the table tells the host when its size changes.
#pragma once

#include "desktop/styledtext/CWasteView.h"
#include "desktop/styledtext/RTFObjectHooks.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CWasteTable;
class CWasteCell;

constexpr OSType kTableObjectType = MakeOSType("STBL");
constexpr OSType kTableScrapType = MakeOSType("STBs");

// A rectangle of the table's own coordinates (its top-left is 0, 0); bottom and right are
// outside it.
struct TableRect {
    SInt32 top = 0, left = 0, bottom = 0, right = 0;
    bool Crosses(const TableRect& o) const
    {
        return top < o.bottom && o.top < bottom && left < o.right && o.left < right && !IsEmpty() && !o.IsEmpty();
    }
    bool IsEmpty() const { return bottom <= top || right <= left; }
};

// One row of a table, left to right. The table owns its rows; the cells are the table's panes.
struct CWasteTableRow {
    explicit CWasteTableRow(CWasteTable* table) : table(table) {}
    // A row of cells 10 high whose right edges are `boundaries` in twips, as the table makes
    // its cells.
    CWasteTableRow(CWasteTable* table, const std::vector<SInt32>& boundaries);

    void AddCell(CWasteCell* cell);
    SInt32 Width() const;

    // --- Selection (table commands)
    bool HasActiveCell() const;
    bool IsFullySelected() const;
    // Each cell's right edge in twips, counted from the row's left.
    std::vector<SInt32> GetBoundaries() const;
    bool FirstActiveCellCorner(SInt32& left, SInt32& top) const;
    bool LastActiveCellCorner(SInt32& right, SInt32& bottom) const;
    void MergeSelectedCells();
    void SplitSelectedCells();
    void InsertCellAt(const TableRect& strip, bool before);
    void DeleteCellsInStrip(const TableRect& strip);
    void DeleteAllCells();
    void DeleteActiveCells();

    SInt32 left = 0;
    SInt32 top = 0;
    CWasteTable* table;
    std::vector<CWasteCell*> cells;
};

class CWasteCell : public CWasteView {
public:
    enum Side { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

    CWasteCell(CWasteTable* table, CWasteTableRow* row, Boolean layoutOnly, Boolean noDrawHooks, const Rect& frame);
    void InitEngineFeatures();

    void SetBorders(Boolean leftOn, SInt32 leftWidth, Boolean topOn, SInt32 topWidth, Boolean rightOn,
                    SInt32 rightWidth, Boolean bottomOn, SInt32 bottomWidth);
    void GetBorders(Boolean& leftOn, SInt32& leftWidth, Boolean& topOn, SInt32& topWidth, Boolean& rightOn,
                    SInt32& rightWidth, Boolean& bottomOn, SInt32& bottomWidth) const;

    SInt16 GetLeft() const { return SInt16(mFrameLocation.h); }
    SInt16 GetTop() const { return SInt16(mFrameLocation.v); }
    SInt32 Height() const { return mFrameSize.height; }
    SInt32 Width() const { return mFrameSize.width; }
    SInt32 Bottom() const { return mFrameLocation.v + mFrameSize.height; }
    TableRect Frame() const { return {GetTop(), GetLeft(), Bottom(), GetLeft() + Width()}; }
    // Height and width; the height never goes below the minimum. The engine keeps its rectangles
    // until the cell is placed again.
    void GetSize(SInt32& height, SInt32& width) const;
    void SetSize(SInt32 height, SInt32 width);
    void SetMinHeight(SInt32 height) { minHeight = height < 0 ? 0 : height; }

    // Moves the cell to (left, top) of the table and fits the engine's rectangles inside it, the
    // text lowered for bottom and centre alignment.
    void Place(SInt32 left, SInt32 top);
    // The height of the text as laid out in the cell.
    SInt32 TextHeight();
    // The text, then the grid and the borders, with the table's top-left at `origin`.
    void Draw(QPainter& painter, const QPointF& origin);
    // Marks the cell selected when its frame crosses the strip.
    void SelectIfIntersects(const TableRect& strip);
    // Selected, or the latent target of its table.
    bool IsMarked() const;
    // Marked, or the current target.
    bool IsActive() const;

    CWasteTable* table;
    CWasteTableRow* row;
    SInt32 minHeight = 0;
    Boolean selected = false;
    Boolean showGrid = false;
    std::array<Boolean, 4> borderOn{};
    std::array<SInt32, 4> borderWidth{};
    Boolean covered = false;
    Boolean mergeFirst = false;
    Boolean mergeContinuation = false;
    SInt32 verticalAlignment = 0;  // 0 top, 1 bottom, 2 centre

    void DrawSelf(QPainter&) override {}
    Boolean HandleKeyPress(char16_t ch, UInt16 modifiers) override;
    void ClickSelf(const QPointF& point, UInt16 modifiers, int clickCount, Boolean mouseMoved = false) override;

protected:
    void BeTarget() override;
    void DontBeTarget() override;
};

// How one border line is drawn. On screen a line of w twips is a square pen of w / 20 + 1
// pixels, or a 1-pixel grey line below 20 twips, moved up and left by w / 40; the printer
// draws a 1-pixel line as w / 20 points wide.
struct BorderPen {
    SInt32 size = 1;  // pixels, square
    RGBColor color{0, 0, 0};
    SInt32 shift = 0;          // up and left, pixels
    double printWidth = 1.0;   // points, for layout-only cells
};
BorderPen BorderPenFor(SInt32 widthTwips, Boolean layoutOnly, Boolean grid = false);

class CWasteTable : public LView, public LCommander, public LListener, public LBroadcaster {
public:
    CWasteTable(LCommander* superCommander, Boolean layoutOnly, Boolean noDrawHooks);
    ~CWasteTable() override;

    // --- Structure
    void AddRow(CWasteTableRow* row);
    void InsertRowAt(size_t index, CWasteTableRow* row);
    const std::vector<std::unique_ptr<CWasteTableRow>>& Rows() const { return mRows; }
    CWasteCell* MakeCell(CWasteTableRow* row, SInt32 height, SInt32 width, Boolean layoutOnly, Boolean noDrawHooks);
    // Takes the cell out of its row and the table, and deletes it.
    void DestroyCell(CWasteCell* cell);
    Boolean IsLayoutOnly() const { return mLayoutOnly; }
    Boolean HasNoDrawHooks() const { return mNoDrawHooks; }

    // --- Host
    void AttachToView(CWasteView* host);
    CWasteView* GetHost() const { return mHost; }
    void CondenseAllCells();
    void Layout();
    void ApplyVerticalMerges();
    void FitAllCells();
    // Height: table height + 2; width: the host's text width.
    textengine::ObjectSize GetObjectSize() const;
    // The table's left in its object's line: by its alignment and left indent.
    SInt32 LeftInObject(SInt32 hostWidth) const;
    void PlaceInObjectRect(const QRectF& objectRect);
    void DrawCells(QPainter& painter, const QPointF& origin);
    void UpdateHostObject();
    // The RTF of the one character that holds the table; -50 without a host or that character.
    OSErr StreamAsRTF(std::string& out);
    void EnableRedraw(Boolean on, Boolean refresh);
    void EnableRecalc(Boolean on, Boolean refresh);
    // Fills the writer's description of the table.
    void Describe(styledtext::RTFTable& out) const;

    // Text of a cell changed height; true when cells were resized.
    Boolean CellTextChanged(CWasteCell* cell);
    void ListenToMessage(MessageT message, void* ioParam) override;

    // --- Table commands
    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;
    void MergeCells();
    void ToggleGrid();
    void InsertColumn(bool before);
    void InsertRow(bool above);
    void DeleteColumns();
    void DeleteRows();
    void DeleteCells();
    void SelectAllCells();
    void SelectColumns();
    void SelectRows();
    void SelectTargetCell();
    bool HasActiveRow() const;
    bool HasFullySelectedRow() const;
    // The first fully selected column strip of a marked cell, and the widest one from it.
    bool FindSelectedColumn(TableRect& strip) const;
    bool WidestSelectedColumn(TableRect& strip) const;
    bool IsStripFullySelected(const TableRect& strip) const;

    SInt32 leftIndent = 0;
    SInt32 alignment = 1;  // 1 left, 0 centre, 2 right

private:
    void ChangeHeights(const std::vector<CWasteCell*>& cells, SInt32 d);
    void BecomeTarget();

    std::vector<std::unique_ptr<CWasteTableRow>> mRows;
    Boolean mLayoutOnly;
    Boolean mNoDrawHooks;
    CWasteView* mHost = nullptr;
};

// The table an object character names, or null.
CWasteTable* TableOfObject(const textengine::TextObject& object);
// A handle that holds the table's address, for an object's data.
Handle NewTableHandle(CWasteTable* table);
// Installs the handlers of table objects ('STBL' and its scrap form 'STBs') into a view's engine.
OSErr InstallTableHandlers(CWasteView& view);
