/*
 * Drives a CWasteTable through its command-status and command paths, then checks cell sizes,
 * marks, rows and the target. The fixture builds a 400 by 400 host view whose super commander
 * records every command handed up to it. It resets the target after each test so that one test's
 * caret cannot reach the next. Tables come from BuildTable, given row heights and column widths.
 * Neighbouring cells share a pixel, which is why merged widths and later lefts fall one short per
 * join.
 */
#include "desktop/styledtext/TableCommands.h"

#include "desktop/styledtext/TableTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The host's super commander: sees every command the table passes on.
struct Window : LCommander {
    std::vector<CommandT> obeyed;
    Boolean ObeyCommand(CommandT command, void*) override
    {
        obeyed.push_back(command);
        return true;
    }
};

class TableCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Rect frame{0, 0, 400, 400};
        host = std::make_unique<CWasteView>(false, false, &frame, nullptr, nullptr, &window);
    }
    // Clears the target so a cell targeted in one test is not the target in the next.
    void TearDown() override { LCommander::SwitchTarget(nullptr); }

    bool Enabled(CWasteTable& table, CommandT command)
    {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name{};
        table.ProcessCommandStatus(command, enabled, usesMark, mark, name);
        return enabled;
    }
    void Select(CWasteTable& table, std::initializer_list<std::pair<size_t, size_t>> cells)
    {
        for (auto [r, c] : cells)
            CellAt(table, r, c)->selected = true;
    }
    std::vector<SInt32> Widths(CWasteTable& table, size_t row)
    {
        std::vector<SInt32> widths;
        for (const CWasteCell* cell : table.Rows()[row]->cells)
            widths.push_back(cell->Width());
        return widths;
    }

    Window window;
    std::unique_ptr<CWasteView> host;
};

TEST_F(TableCommandsTest, MergeJoinsSelectedCellsOfARow)
{
    CWasteTable* table = BuildTable(*host, {24}, {40, 50, 30});
    Select(*table, {{0, 0}, {0, 1}});
    EXPECT_TRUE(table->ProcessCommand(cmd_TableMergeCells));
    // 40 + 50 - 1 = 89, because the joined cells shared one pixel.
    EXPECT_EQ(Widths(*table, 0), (std::vector<SInt32>{89, 30}));
    // The table passes the command on to the window exactly once.
    EXPECT_EQ(window.obeyed, std::vector<CommandT>{cmd_TableMergeCells});
}

TEST_F(TableCommandsTest, MergeDownwardsCoversTheCellsBelow)
{
    CWasteTable* table = BuildTable(*host, {24, 24, 24}, {40, 40});
    Select(*table, {{0, 0}, {1, 0}, {2, 0}});
    table->ProcessCommand(cmd_TableMergeCells);
    CWasteCell* top = CellAt(*table, 0, 0);
    // Two absorbed cells give a min height of 10 + 9 * 2 and a height of 24 plus 23 for each lower
    // cell.
    EXPECT_EQ(top->minHeight, 28);
    EXPECT_EQ(top->Height(), 24 + 23 + 23);
    EXPECT_TRUE(CellAt(*table, 1, 0)->covered);
    EXPECT_TRUE(CellAt(*table, 2, 0)->covered);
    EXPECT_FALSE(CellAt(*table, 1, 1)->covered);
    table->Layout();
    // After layout the merged cell ends level with the last row.
    EXPECT_EQ(top->Bottom(), CellAt(*table, 2, 1)->Bottom());
}

TEST_F(TableCommandsTest, MergeWithOnlyACaretChangesNothing)
{
    CWasteTable* table = BuildTable(*host, {24, 24}, {40, 50});
    LCommander::SwitchTarget(CellAt(*table, 0, 0));
    // A caret makes the row active, which enables merge, but it marks no cell, so neither merge
    // nor delete changes anything.
    EXPECT_TRUE(Enabled(*table, cmd_TableMergeCells));
    table->ProcessCommand(cmd_TableMergeCells);
    EXPECT_EQ(Widths(*table, 0), (std::vector<SInt32>{40, 50}));
    EXPECT_EQ(CellAt(*table, 0, 0)->minHeight, 0);
    table->ProcessCommand(cmd_TableDeleteCells);
    EXPECT_EQ(table->Rows()[0]->cells.size(), 2u);
}

TEST_F(TableCommandsTest, SplitHalvesSelectedCellsSharingAPixel)
{
    CWasteTable* table = BuildTable(*host, {24, 24}, {41, 30});
    Select(*table, {{0, 0}, {1, 1}});
    CellAt(*table, 0, 0)->SetMinHeight(20);
    CellAt(*table, 1, 1)->covered = true;
    table->ProcessCommand(cmd_TableSplitCells);
    // 41 splits into 21 and 21; the covered cell in row 1 stays whole.
    EXPECT_EQ(Widths(*table, 0), (std::vector<SInt32>{21, 21, 30}));
    EXPECT_EQ(CellAt(*table, 0, 1)->minHeight, 20);
    // The twin copies the min height, not a taller height.
    EXPECT_EQ(CellAt(*table, 0, 1)->Height(), 24);
    EXPECT_EQ(Widths(*table, 1), (std::vector<SInt32>{41, 30}));
    SDimension16 size;
    table->GetFrameSize(size);
    // The halves still span 41, so the frame width stays 41 + 30 - 1.
    EXPECT_EQ(size.width, 41 + 30 - 1);
}

TEST_F(TableCommandsTest, InsertedRowsTakeTheReferenceRowsWidths)
{
    CWasteTable* table = BuildTable(*host, {24, 30}, {40, 50, 60});
    Select(*table, {{1, 0}, {1, 1}, {1, 2}});
    table->ProcessCommand(cmd_TableInsertRowAbove);
    ASSERT_EQ(table->Rows().size(), 3u);
    EXPECT_EQ(Widths(*table, 1), (std::vector<SInt32>{40, 50, 60}));
    // The new row goes above the fully selected row, with that row's widths and a height of 10;
    // the old row moves to index 2.
    EXPECT_EQ(CellAt(*table, 1, 0)->Height(), 10);
    EXPECT_EQ(CellAt(*table, 2, 0)->Height(), 30);
    // Below goes after the last row with an active cell, which is the still-selected row at index
    // 2.
    table->ProcessCommand(cmd_TableInsertRowBelow);
    ASSERT_EQ(table->Rows().size(), 4u);
    EXPECT_EQ(CellAt(*table, 3, 2)->Height(), 10);
    // Two shared pixels put the third cell's left at 88.
    EXPECT_EQ(CellAt(*table, 3, 2)->GetLeft(), 40 + 50 - 2);
}

TEST_F(TableCommandsTest, ColumnsAreInsertedAndDeletedOverTheWidestSelectedStrip)
{
    CWasteTable* table = BuildTable(*host, {24, 24}, {40, 50, 60});
    Select(*table, {{0, 1}, {1, 1}, {0, 2}, {1, 2}});
    // The new 50-wide cell goes in front of the first selected column and is not selected.
    table->ProcessCommand(cmd_TableInsertColumnBefore);
    EXPECT_EQ(Widths(*table, 0), (std::vector<SInt32>{40, 50, 50, 60}));
    EXPECT_FALSE(CellAt(*table, 0, 1)->selected);
    CellAt(*table, 0, 1)->selected = CellAt(*table, 1, 1)->selected = true;
    // With columns 1 to 3 now selected, the widest strip ends at the old 60 column, so the new 60
    // goes after it.
    table->ProcessCommand(cmd_TableInsertColumnAfter);
    EXPECT_EQ(Widths(*table, 1), (std::vector<SInt32>{40, 50, 50, 60, 60}));
    // The unselected new last column ends the strip, so columns 1 to 3 go and 40 and the new 60
    // remain.
    table->ProcessCommand(cmd_TableDeleteColumns);
    EXPECT_EQ(Widths(*table, 0), (std::vector<SInt32>{40, 60}));
    EXPECT_EQ(Widths(*table, 1), (std::vector<SInt32>{40, 60}));
}

TEST_F(TableCommandsTest, DeleteRowsTakesOnlyFullySelectedRows)
{
    CWasteTable* table = BuildTable(*host, {24, 30, 40}, {40, 50});
    Select(*table, {{0, 0}, {1, 0}, {1, 1}});
    // Only row 1 is fully selected. Row 2 moves up to top 23, sharing a pixel with the 24-high
    // first row.
    table->ProcessCommand(cmd_TableDeleteRows);
    ASSERT_EQ(table->Rows().size(), 2u);
    EXPECT_EQ(CellAt(*table, 1, 0)->Height(), 40);
    EXPECT_EQ(CellAt(*table, 1, 0)->GetTop(), 23);
    // Row 0 is only partly selected, so a second delete leaves both rows.
    table->ProcessCommand(cmd_TableDeleteRows);
    EXPECT_EQ(table->Rows().size(), 2u);
    // Only the marked first cell of row 0 goes.
    table->ProcessCommand(cmd_TableDeleteCells);
    EXPECT_EQ(Widths(*table, 0), std::vector<SInt32>{50});
}

TEST_F(TableCommandsTest, SelectCommandsMarkCellsAndTargetTheTable)
{
    CWasteTable* table = BuildTable(*host, {24, 24, 24}, {40, 50, 60});
    LCommander::SwitchTarget(CellAt(*table, 1, 1));
    // The caret in column 1 selects that column in every row and makes the table the target.
    table->ProcessCommand(cmd_TableSelectColumns);
    EXPECT_TRUE(table->IsTarget());
    for (size_t r = 0; r < 3; ++r)
        EXPECT_EQ(std::vector<bool>({bool(CellAt(*table, r, 0)->selected), bool(CellAt(*table, r, 1)->selected),
                                     bool(CellAt(*table, r, 2)->selected)}),
                  (std::vector<bool>{false, true, false}));
    // Every row now has an active cell in column 1, so each row becomes fully selected.
    table->ProcessCommand(cmd_TableSelectRows);
    for (size_t r = 0; r < 3; ++r)
        EXPECT_TRUE(table->Rows()[r]->IsFullySelected());

    // A selected cell that becomes the target loses its mark; selecting the target cell marks it.
    LCommander::SwitchTarget(CellAt(*table, 0, 0));
    EXPECT_FALSE(CellAt(*table, 0, 0)->selected);
    table->ProcessCommand(cmd_TableSelectCell);
    EXPECT_TRUE(table->IsTarget());
    EXPECT_TRUE(CellAt(*table, 0, 0)->selected);
    table->ProcessCommand(cmd_TableSelectAll);
    EXPECT_TRUE(table->Rows()[2]->IsFullySelected());
}

TEST_F(TableCommandsTest, CommandsAreEnabledByTheSelection)
{
    // Row 0: 50 + 50; row 1: one cell across both.
    CWasteTable* table = BuildTable(*host, {24}, {50, 50});
    auto* wide = new CWasteTableRow(table);
    wide->AddCell(table->MakeCell(wide, 24, 99, false, false));
    table->AddRow(wide);
    table->Layout();

    const CommandT all[] = {1149, 1150, 1151, 1152, 1153, 1154, 1155, 1156, 1157,
                            1158, 1159, 1160, 1161, 1162, 1163, 1164, 1165, 1166};
    auto enabledSet = [&] {
        std::vector<CommandT> on;
        for (CommandT c : all)
            if (Enabled(*table, c))
                on.push_back(c);
        return on;
    };
    // With no target cell and no marks, only the always-on commands remain; 1152 and 1154 stay off
    // throughout.
    EXPECT_EQ(enabledSet(), (std::vector<CommandT>{1149, 1153, 1159, 1163}));

    LCommander::SwitchTarget(CellAt(*table, 0, 0));  // a caret in a cell
    // A caret adds the active-row commands and cell selection, but no column or row commands,
    // because nothing is marked.
    EXPECT_EQ(enabledSet(), (std::vector<CommandT>{1149, 1150, 1151, 1153, 1159, 1162, 1163, 1164, 1165, 1166}));

    LCommander::SwitchTarget(table);
    Select(*table, {{0, 0}});  // its column crosses the unselected wide cell
    // With the table as target, cell selection goes off. Column commands stay off because the
    // marked cell's strip crosses the unmarked wide cell.
    EXPECT_EQ(enabledSet(), (std::vector<CommandT>{1149, 1150, 1151, 1153, 1159, 1162, 1163, 1164, 1165}));
    Select(*table, {{1, 0}});
    // Marking the wide cell completes the column under cell (0, 0) and fully selects row 1, which
    // enables the column and row commands.
    EXPECT_EQ(enabledSet(),
              (std::vector<CommandT>{1149, 1150, 1151, 1153, 1155, 1156, 1157, 1158, 1159, 1160, 1161, 1162, 1163,
                                     1164, 1165}));
}

}  // namespace
