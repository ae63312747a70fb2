/*
 * Unit tests for the text tables hosted in a CWasteView: row and cell geometry, reading and
 * writing table RTF, cells growing with their text, borders, copy and paste, printing, and damaged
 * or deeply nested input. Most tests either read RTF through InsertRTF or build a table with
 * BuildTable, then find the table among the host's subpanes and reach its cells with CellAt.
 * Geometry checks follow a common pattern: neighbouring cells and rows share a one-pixel edge, and
 * RTF twips become pixels at 20 twips a pixel (cellx2000 is pixel 100). TearDown clears the
 * target, so no test leaves one of its views as the current commander.
 */
#include "desktop/styledtext/CTextTable.h"

#include "desktop/styledtext/EmbeddedObjects.h"
#include "desktop/styledtext/ObjectTestPictures.h"
#include "desktop/styledtext/RTFParser.h"
#include "desktop/styledtext/TableRTFHooks.h"
#include "desktop/styledtext/TableTestSupport.h"
#include "platform/gui/textengine/PageList.h"
#include "platform/gui/textengine/TextScrap.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace textengine;
using styledtext::RTFException;

namespace {

// One row of two cells between the host paragraphs "Before" and "After", with edges at 2000 and
// 3600 twips; several tests rely on the table object landing at host offset 7, right after
// "Before" and its return.
const char* const kTwoCells =
    "{\\rtf1\\ansi Before\\par \\trowd\\trqc\\cellx2000\\cellx3600 \\pard\\intbl Alpha\\cell\\pard\\intbl Beta\\cell"
    "\\intbl\\row\\pard After}";

// Looks only at the host's direct subpanes and returns the first that is a CWasteTable, or nullptr
// when there is none; nested views are not searched.
CWasteTable* FirstTable(const CWasteView& view)
{
    for (LPane* pane : view.GetSubPanes())
        if (auto* table = dynamic_cast<CWasteTable*>(pane))
            return table;
    return nullptr;
}

// Counts the direct subpanes that are tables, so a table flattened into a cell's text is not
// counted.
int CountTables(const CWasteView& view)
{
    int n = 0;
    for (LPane* pane : view.GetSubPanes())
        n += dynamic_cast<CWasteTable*>(pane) != nullptr;
    return n;
}

std::string TextOf(const CWasteCell* cell) { return cell->GetTextHandle(); }

class TableTest : public ::testing::Test {
protected:
    // The same flag is passed as both layoutOnly and noDrawHooks, so a layout-only view also has
    // no drawing hooks; every view gets a 400 by 400 frame at the origin.
    std::unique_ptr<CWasteView> MakeView(bool layoutOnly)
    {
        const Rect frame{0, 0, 400, 400};
        return std::make_unique<CWasteView>(layoutOnly, layoutOnly, &frame, nullptr, nullptr, nullptr);
    }
    // Resets the global target so a view destroyed at the end of a test does not stay the current
    // commander for the next one.
    void TearDown() override { LCommander::SwitchTarget(nullptr); }
};

TEST_F(TableTest, RowsOfCellsShareEdgesAndTheObjectSpansTheHostWidth)
{
    auto host = MakeView(false);
    // Two rows of heights 20 and 30 and three columns of widths 100, 80 and 60.
    CWasteTable* table = BuildTable(*host, {20, 30}, {100, 80, 60});
    SDimension16 size;
    table->GetFrameSize(size);
    // Each pair of neighbours shares one pixel: 100 + 80 + 60 minus the two shared columns gives
    // 238, and 20 + 30 minus one shared row gives 49.
    EXPECT_EQ(size.width, 238);
    EXPECT_EQ(size.height, 49);
    // The object placed in the host's text is as wide as the 400-pixel host frame, not as wide as
    // the cells.
    EXPECT_EQ(table->GetObjectSize(), (ObjectSize{51, 400}));
    // Column 1 starts on column 0's last pixel (100 - 1 = 99), and column 2 at 99 + 80 - 1 = 178;
    // row 1 starts at 20 - 1 = 19.
    EXPECT_EQ(CellAt(*table, 0, 1)->GetLeft(), 99);
    EXPECT_EQ(CellAt(*table, 0, 2)->GetLeft(), 178);
    EXPECT_EQ(CellAt(*table, 1, 0)->GetTop(), 19);
}

TEST_F(TableTest, ARowOfCoveredCellsIsOnePixelHigh)
{
    auto host = MakeView(false);
    // Rows of 20, 24 and 24: row 1 starts at 19, and an uncovered row 1 would put row 2 at 19 + 24
    // - 1 = 42.
    CWasteTable* table = BuildTable(*host, {20, 24, 24}, {50, 50});
    for (CWasteCell* cell : table->Rows()[1]->cells)
        cell->covered = true;
    table->Layout();
    EXPECT_EQ(table->Rows()[1]->top, 19);
    EXPECT_EQ(table->Rows()[2]->top, 19);  // the covered row adds one shared pixel
    // With one cell of row 1 uncovered again, the row regains its 24 pixels and row 2 moves to 19
    // + 23 = 42.
    CellAt(*table, 1, 1)->covered = false;
    table->Layout();
    EXPECT_EQ(table->Rows()[2]->top, 19 + 23);
}

TEST_F(TableTest, ReadsATableAsOneObjectBeforeTheFollowingText)
{
    auto host = MakeView(false);
    // Reading the row turns it into one object character in the host and a CWasteTable subpane
    // with the cells' text.
    host->InsertRTF(kTwoCells);
    ASSERT_EQ(CountTables(*host), 1);
    CWasteTable* table = FirstTable(*host);
    // "Before" takes offsets 0 to 5 and the return 6, so the table's object character 0x01 is at
    // offset 7, followed directly by "After".
    EXPECT_EQ(host->GetTextHandle(), std::string("Before\r\x01" "After"));
    auto object = host->GetEngine()->GetObjectAt(7);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Type(), kTableObjectType);
    EXPECT_EQ(TableOfObject(*object), table);
    // The row was written with \trqc, and the test expects it to read as alignment 0.
    EXPECT_EQ(table->alignment, 0);
    ASSERT_EQ(table->Rows().size(), 1u);
    EXPECT_EQ(TextOf(CellAt(*table, 0, 0)), "Alpha");
    EXPECT_EQ(TextOf(CellAt(*table, 0, 1)), "Beta");
    // At 20 twips a pixel the edges fall at pixels 100 and 180; the second cell starts on the
    // shared pixel 99, so it is 180 - 99 = 81 wide.
    EXPECT_EQ(CellAt(*table, 0, 0)->Width(), 100);
    EXPECT_EQ(CellAt(*table, 0, 1)->Width(), 81);
    // Fitted to one line of text, and condensed.
    const SInt32 needed = CellAt(*table, 0, 0)->TextHeight() + 4;
    EXPECT_EQ(CellAt(*table, 0, 0)->Height(), needed);
    EXPECT_EQ(object->Size(), table->GetObjectSize());
    TextAttributes a;
    // The style at offset 1 of "Beta" must be condensed, the cell text's style as the table reads
    // it.
    CellAt(*table, 0, 1)->GetEngine()->GetStyle(1, a);
    EXPECT_TRUE(a.chars.condense);
}

TEST_F(TableTest, ObjectFollowsTheHostsWidth)
{
    auto host = MakeView(false);
    host->InsertRTF(kTwoCells);
    auto object = host->GetEngine()->GetObjectAt(7);
    ASSERT_TRUE(object);
    // The host is 400 wide, and narrowing its frame by 100 must shrink the table object to 300
    // through ResizeFrameBy's table update.
    EXPECT_EQ(object->Size().width, 400);
    host->ResizeFrameBy(-100, 0, false);
    EXPECT_EQ(object->Size().width, 300);
}

TEST_F(TableTest, PicturesInCellsTravelWithTheTable)
{
    // A 4 by 2 PNG, written into the cell's RTF as raw \bin data preceded by its byte count.
    const std::string png = objects_test::Png(4, 2, 96);
    auto host = MakeView(false);
    host->InsertRTF("{\\rtf1 \\trowd\\cellx2000\\pard\\intbl a{\\pict\\pngblip\\picw4\\pich2 \\bin" +
                    std::to_string(png.size()) + " " + png + "}b\\cell\\intbl\\row}");
    CWasteTable* table = FirstTable(*host);
    ASSERT_TRUE(table);
    CWasteCell* cell = CellAt(*table, 0, 0);
    // The picture becomes an object character between "a" and "b", at offset 1 of the cell's own
    // engine.
    EXPECT_EQ(TextOf(cell), "a\x01" "b");
    auto picture = cell->GetEngine()->GetObjectAt(1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Type(), styledtext::kObjectGraphic);

    auto copy = MakeView(false);
    // Writes the whole host out as RTF and reads it into a second view, so the picture must
    // survive inside the table's RTF.
    copy->InsertRTF(host->GetRTF(0, host->GetTextLength()));
    CWasteTable* again = FirstTable(*copy);
    ASSERT_TRUE(again);
    auto copied = CellAt(*again, 0, 0)->GetEngine()->GetObjectAt(1);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->Type(), styledtext::kObjectGraphic);
    EXPECT_EQ(copied->Size(), picture->Size());
}

TEST_F(TableTest, ACellTakesKeysOnlyOnceClicked)
{
    auto host = MakeView(false);
    host->InsertRTF(kTwoCells);
    CWasteCell* cell = CellAt(*FirstTable(*host), 0, 1);
    // Before the cell has been clicked it refuses the key, and its text stays "Beta".
    EXPECT_FALSE(cell->HandleKeyPress('x', 0));
    EXPECT_EQ(TextOf(cell), "Beta");
    // The first click makes the cell the target; only then are keys taken, and "Beta" plus the
    // typed 'x' is five characters.
    cell->ClickSelf(QPointF(4, 4), 0, 1);
    EXPECT_TRUE(cell->IsTarget());
    EXPECT_TRUE(cell->HandleKeyPress('x', 0));
    EXPECT_EQ(TextOf(cell).size(), 5u);
    EXPECT_NE(TextOf(cell).find('x'), std::string::npos);
}

TEST_F(TableTest, TextGrowsAndShrinksEveryCellOfItsBand)
{
    auto host = MakeView(false);
    // Two rows of two one-letter cells, each one line high.
    host->InsertRTF("{\\rtf1 \\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell\\pard\\intbl b\\cell\\intbl\\row"
                               "\\trowd\\cellx1000\\cellx2000\\pard\\intbl c\\cell\\pard\\intbl d\\cell\\intbl\\row}");
    CWasteTable* table = FirstTable(*host);
    ASSERT_TRUE(table);
    CWasteCell* a = CellAt(*table, 0, 0);
    const SInt32 one = a->Height();
    const SInt32 secondRowTop = CellAt(*table, 1, 0)->GetTop();
    const SInt32 objectHeight = table->GetObjectSize().height;
    // Appending a return and a letter gives cell a a second line.
    a->SelectEnd();
    a->InsertChar(13);
    a->InsertChar('x');
    const SInt32 grown = a->Height();
    EXPECT_GT(grown, one);
    // Every cell of the same row takes the grown height, the next row keeps its own height but
    // moves down by the growth, and the host's object grows by the same amount.
    EXPECT_EQ(CellAt(*table, 0, 1)->Height(), grown);
    EXPECT_EQ(CellAt(*table, 1, 0)->Height(), one);
    EXPECT_EQ(CellAt(*table, 1, 0)->GetTop(), secondRowTop + grown - one);
    EXPECT_EQ(host->GetEngine()->GetObjectAt(0)->Size().height, objectHeight + grown - one);

    // The neighbour still needs two lines: nothing shrinks.
    CWasteCell* b = CellAt(*table, 0, 1);
    b->SelectEnd();
    b->InsertChar(13);
    b->InsertChar('y');
    // Removing a's second line (the letter, then the return) leaves the row tall, because b now
    // also has two lines.
    a->DeleteBackward();
    a->DeleteBackward();
    EXPECT_EQ(a->Height(), grown);
    // Once b loses its second line too, no cell of the row needs more than one line, and both
    // cells and the host object return to their first heights.
    b->DeleteBackward();
    b->DeleteBackward();
    EXPECT_EQ(a->Height(), one);
    EXPECT_EQ(b->Height(), one);
    EXPECT_EQ(host->GetEngine()->GetObjectAt(0)->Size().height, objectHeight);
}

TEST_F(TableTest, VerticalMergesAbsorbTheMergedCellsBelow)
{
    auto host = MakeView(false);
    // The first column is merged down over three rows (\clvmgf, then \clvmrg twice); the second
    // column holds one line of text per row.
    host->InsertRTF("{\\rtf1 \\trowd\\clvmgf\\cellx1000\\cellx2000\\pard\\intbl top\\cell\\pard\\intbl 1\\cell\\intbl\\row"
                    "\\trowd\\clvmrg\\cellx1000\\cellx2000\\pard\\intbl\\cell\\pard\\intbl 2\\cell\\intbl\\row"
                    "\\trowd\\clvmrg\\cellx1000\\cellx2000\\pard\\intbl\\cell\\pard\\intbl 3\\cell\\intbl\\row"
                    "\\trowd\\cellx1000\\cellx2000\\pard\\intbl x\\cell\\pard\\intbl 4\\cell\\intbl\\row}");
    CWasteTable* table = FirstTable(*host);
    ASSERT_TRUE(table);
    CWasteCell* merged = CellAt(*table, 0, 0);
    // The merged cell is expected to have a minHeight of 20.
    EXPECT_EQ(merged->minHeight, 20);
    EXPECT_TRUE(CellAt(*table, 1, 0)->covered);
    EXPECT_TRUE(CellAt(*table, 2, 0)->covered);
    EXPECT_FALSE(CellAt(*table, 3, 0)->covered);
    // The merged cell reaches the bottom of the third row it spans, and row 3 starts on that
    // bottom pixel, one above it.
    EXPECT_EQ(merged->Bottom(), CellAt(*table, 2, 1)->Bottom());
    EXPECT_EQ(CellAt(*table, 3, 0)->GetTop(), merged->Bottom() - 1);
    table->Layout();  // the merged cell does not push the rows it spans apart
    EXPECT_EQ(merged->Bottom(), CellAt(*table, 2, 1)->Bottom());
    // After a fresh layout, row 1 still starts on row 0's last pixel, so the tall merged cell has
    // not widened the rows it spans.
    EXPECT_EQ(CellAt(*table, 1, 1)->GetTop(), CellAt(*table, 0, 1)->Bottom() - 1);

    // Written back with its merge marks.
    std::string rtf;
    // The range 0 to 1 is the table's single object character, so this is the table's RTF alone.
    rtf = host->GetRTF(0, 1);
    EXPECT_NE(rtf.find("\\clvmgf"), std::string::npos);
    // \clvmrg must occur at least twice, once for each covered cell.
    EXPECT_EQ(rtf.find("\\clvmrg", rtf.find("\\clvmrg") + 1) != std::string::npos, true);
}

TEST_F(TableTest, BorderPensFollowTheirWidth)
{
    // One expected pen for each border width in twips, for screen or layout-only drawing, with or
    // without the grid.
    struct Case {
        SInt32 twips;
        Boolean layoutOnly, grid;
        SInt32 size, shift;
        RGBColor color;
        double printWidth;
    };
    // On screen 60 twips gives a 4-pixel pen shifted by 1, while layout-only drawing gives a
    // 1-pixel pen with a print width of 3.0 (60 twips at 20 twips a point); the grid case with 3
    // twips gives a tinted colour.
    const Case cases[] = {
        {10, false, false, 1, 0, {32768, 32768, 32768}, 1.0},
        {20, false, false, 2, 0, {0, 0, 0}, 1.0},
        {60, false, false, 4, 1, {0, 0, 0}, 1.0},
        {60, true, false, 1, 0, {0, 0, 0}, 3.0},
        {3, false, true, 1, 0, {65535, 55705, 55705}, 1.0},
    };
    for (const Case& c : cases) {
        const BorderPen pen = BorderPenFor(c.twips, c.layoutOnly, c.grid);
        SCOPED_TRACE(c.twips);
        EXPECT_EQ(pen.size, c.size);
        EXPECT_EQ(pen.shift, c.shift);
        EXPECT_EQ(pen.color.red, c.color.red);
        EXPECT_EQ(pen.color.green, c.color.green);
        EXPECT_EQ(pen.printWidth, c.printWidth);
    }

    // Drawn on screen: a 60-twip left border is 4 pixels wide, moved one pixel left.
    auto host = MakeView(false);
    CWasteTable* table = BuildTable(*host, {30}, {50, 50});
    CWasteCell* cell = CellAt(*table, 0, 1);
    // Only the left border is on, 60 twips wide; the other three sides are off.
    cell->SetBorders(true, 60, false, 20, false, 20, false, 20);
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        table->DrawCells(painter, QPointF(10, 5));
    }
    // The cell's left edge in image coordinates, since the cells are drawn offset by 10 pixels.
    const int x = 10 + cell->GetLeft();
    // The 4-pixel pen shifted one pixel left covers x - 1 to x + 2, so x - 2 and x + 3 must still
    // be white.
    EXPECT_EQ(QColor(image.pixel(x - 2, 20)), QColor(Qt::white));
    for (int dx = -1; dx <= 2; ++dx)
        EXPECT_EQ(QColor(image.pixel(x + dx, 20)), QColor(Qt::black)) << dx;
    EXPECT_EQ(QColor(image.pixel(x + 3, 20)), QColor(Qt::white));
}

TEST_F(TableTest, BottomAlignedTextIsLoweredInsideTheCell)
{
    auto host = MakeView(false);
    // The first cell is bottom aligned and one line high; the second holds three paragraphs, so
    // the row, and with it the first cell, is three lines high.
    host->InsertRTF("{\\rtf1 \\trowd\\clvertalb\\cellx1000\\clvertalt\\cellx2000\\pard\\intbl low\\cell"
                               "\\pard\\intbl one\\par two\\par three\\cell\\intbl\\row}");
    CWasteTable* table = FirstTable(*host);
    ASSERT_TRUE(table);
    CWasteCell* low = CellAt(*table, 0, 0);
    // \clvertalb is read as verticalAlignment 1.
    EXPECT_EQ(low->verticalAlignment, 1);
    const LongRect view = low->GetEngine()->GetViewRect();
    const LongRect dest = low->GetEngine()->GetDestRect();
    // The text's destination is lowered inside the view by the free space, the view's height minus
    // the text's height, so the text rests on the cell's bottom.
    EXPECT_EQ(dest.top - view.top, view.Height() - low->TextHeight());
    // The top-aligned cell keeps its text at the top of its view.
    EXPECT_EQ(CellAt(*table, 0, 1)->GetEngine()->GetDestRect().top, view.top);
}

TEST_F(TableTest, WrittenAndReadBackGivesTheSameCellsAndWidths)
{
    // Two rows with a 200-twip left indent, left alignment, left and bottom borders of 40 and 10
    // twips, a centred cell, an empty cell, bold text and a tab, followed by a plain paragraph.
    const char* rtf =
        "{\\rtf1 \\trowd\\trleft200\\trql\\clbrdrl\\brdrs\\brdrw40\\clbrdrb\\brdrs\\brdrw10\\cellx2200\\clvertalc"
        "\\cellx4000\\cellx4400\\pard\\intbl one\\cell\\pard\\intbl {\\b two}\\cell\\pard\\intbl\\cell\\intbl\\row"
        "\\trowd\\trleft200\\trql\\cellx3000\\cellx4400\\pard\\intbl x\\tab y\\cell\\pard\\intbl z\\cell\\intbl\\row"
        "\\pard tail}";
    auto first = MakeView(false);
    first->InsertRTF(rtf);
    std::string written;
    written = first->GetRTF(0, first->GetTextLength());

    auto second = MakeView(false);
    second->InsertRTF(written);
    CWasteTable* a = FirstTable(*first);
    CWasteTable* b = FirstTable(*second);
    ASSERT_TRUE(a && b);
    // \trql reads back as alignment 1, and \trleft200 as a left indent of 200 / 20 = 10 pixels.
    EXPECT_EQ(b->alignment, 1);
    EXPECT_EQ(b->leftIndent, 10);
    ASSERT_EQ(a->Rows().size(), b->Rows().size());
    for (size_t r = 0; r < a->Rows().size(); ++r) {
        ASSERT_EQ(a->Rows()[r]->cells.size(), b->Rows()[r]->cells.size());
        for (size_t c = 0; c < a->Rows()[r]->cells.size(); ++c) {
            const CWasteCell* x = CellAt(*a, r, c);
            const CWasteCell* y = CellAt(*b, r, c);
            SCOPED_TRACE(testing::Message() << r << "," << c);
            EXPECT_EQ(TextOf(x), TextOf(y));
            EXPECT_EQ(x->Width(), y->Width());
            EXPECT_EQ(x->GetLeft(), y->GetLeft());
            EXPECT_EQ(x->borderOn, y->borderOn);
            EXPECT_EQ(x->borderWidth, y->borderWidth);
            EXPECT_EQ(x->verticalAlignment, y->verticalAlignment);
        }
    }
    // The first edge at 2200 twips minus the 200-twip indent leaves 2000 twips, a width of 100
    // pixels.
    EXPECT_EQ(CellAt(*b, 0, 0)->Width(), 100);
    EXPECT_EQ(CellAt(*b, 0, 0)->borderWidth[0], 40);
    // A tab typed inside a cell stays a tab in the cell's text.
    EXPECT_EQ(TextOf(CellAt(*b, 1, 0)), "x\ty");
    EXPECT_EQ(second->GetTextHandle(), first->GetTextHandle());
    std::string again;
    again = second->GetRTF(0, second->GetTextLength());
    // Writing the copy again must give exactly the first written RTF, so writing and reading back
    // is a fixed point.
    EXPECT_EQ(again, written);
}

TEST_F(TableTest, ATableInsideACellIsReadAsTheCellsText)
{
    auto host = MakeView(false);
    // A second \trowd inside the first cell starts a row that may not nest, so its cells are read
    // as text of the outer cell.
    host->InsertRTF("{\\rtf1 \\trowd\\cellx2000\\cellx4000\\pard\\intbl A"
                           "\\trowd\\cellx1000\\cellx2000\\pard\\intbl x\\cell\\pard\\intbl y\\cell\\intbl\\row"
                               "\\pard\\intbl B\\cell\\pard\\intbl C\\cell\\intbl\\row\\pard after}");
    ASSERT_EQ(CountTables(*host), 1);
    CWasteTable* table = FirstTable(*host);
    ASSERT_EQ(table->Rows().size(), 1u);
    ASSERT_EQ(table->Rows()[0]->cells.size(), 2u);
    // The inner row becomes text: each cell ends with a tab and the row with a return, so "x", "y"
    // and "B" read as "Ax\ty\t\rB".
    EXPECT_EQ(TextOf(CellAt(*table, 0, 0)), "Ax\ty\t\rB");
    EXPECT_EQ(TextOf(CellAt(*table, 0, 1)), "C");
    // The host holds only the outer table's object character and the text after it.
    EXPECT_EQ(host->GetTextHandle(), "\x01" "after");

    // Nor does a cell take a table pasted into it: its RTF becomes text, its scrap is refused.
    CWasteCell* cell = CellAt(*table, 0, 1);
    cell->SelectEnd();
    // Inserting table RTF into a cell flattens the table in the same way: the host text's return,
    // the cells' tabs and the row's closing tab and return become characters of the cell.
    cell->InsertRTF(kTwoCells);
    EXPECT_TRUE(cell->GetSubPanes().empty());
    EXPECT_EQ(TextOf(cell), "CBefore\rAlpha\tBeta\t\rAfter");
    // A scrap copied from the host's table object is not accepted by a cell: no subpane and no
    // object appear.
    cell->GetEngine()->PasteScrap(host->GetEngine()->CopyRange(0, 1));
    EXPECT_TRUE(cell->GetSubPanes().empty());
    EXPECT_EQ(cell->GetEngine()->FindNextObject(0), -1);

    // Deep nesting is read in bounded space and time.
    std::string deep = "{\\rtf1 ";
    // 3000 rows opened inside one another and then 3000 closed; the reader must still end with one
    // table of one row.
    for (int i = 0; i < 3000; ++i)
        deep += "\\trowd\\cellx1000\\pard\\intbl n";
    for (int i = 0; i < 3000; ++i)
        deep += "\\cell\\row";
    deep += "}";
    auto other = MakeView(false);
    other->InsertRTF(deep);
    ASSERT_EQ(CountTables(*other), 1);
    EXPECT_EQ(FirstTable(*other)->Rows().size(), 1u);
}

TEST_F(TableTest, ATableParagraphWithNoRowToCopyFails)
{
    auto host = MakeView(false);
    try {
        // \trowd with no \cellx, then table text, is expected to fail with this RTFException code.
        host->InsertRTF("{\\rtf1 \\trowd\\intbl x\\cell\\row\\intbl y\\cell\\row}");
        FAIL() << "no error";
    } catch (const RTFException& e) {
        EXPECT_EQ(e.Code(), -93702);
    }
    // Without a table a table paragraph starts one; a row after a row with cells copies it.
    auto other = MakeView(false);
    // The second row has no \trowd of its own, so it takes the first row's definition, including
    // its 30-twip top border.
    other->InsertRTF("{\\rtf1 \\trowd\\clbrdrt\\brdrw30\\cellx1000\\pard\\intbl a\\cell\\row"
                                "\\pard\\intbl b\\cell\\row}");
    CWasteTable* table = FirstTable(*other);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Rows().size(), 2u);
    EXPECT_EQ(TextOf(CellAt(*table, 1, 0)), "b");
    // The copied edge at 1000 twips gives the same 50-pixel width as the first row.
    EXPECT_EQ(CellAt(*table, 1, 0)->Width(), 50);
    EXPECT_TRUE(CellAt(*table, 1, 0)->borderOn[CWasteCell::kTop]);
    EXPECT_EQ(CellAt(*table, 1, 0)->borderWidth[CWasteCell::kTop], 30);
}

TEST_F(TableTest, DamagedTableWordsKeepTheirTextAndStayBounded)
{
    struct Case {
        const char* rtf;
        const char* text;
    };
    // Each case pairs damaged RTF with the host text it must still leave, where 0x01 is a table's
    // object character.
    const Case cases[] = {
        // A cell edge left of the row's start still makes a cell one pixel wide.
        {"{\\rtf1 \\trowd\\trleft4000\\cellx100\\pard\\intbl a\\cell\\intbl\\row}", "\x01"},
        // More cells than were defined: the extra text stays in the host.
        {"{\\rtf1 \\trowd\\cellx1000\\pard\\intbl a\\cell b\\cell\\intbl\\row}", "b\x01"},
        // Cell words without a row are plain text words.
        {"{\\rtf1 a\\cell b\\cellx100 c}", "abc"},
        // Text that ends inside a row keeps that row as a table.
        {"{\\rtf1 x\\par\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b}", "x\r\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtf);
        auto host = MakeView(false);
        host->InsertRTF(c.rtf);
        EXPECT_EQ(host->GetTextHandle(), c.text);
    }
    auto open = MakeView(false);
    // The same unfinished row read alone: both cells still get their text, "a" closed by \cell and
    // "b" cut off by the end of the text.
    open->InsertRTF("{\\rtf1 \\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b}");
    ASSERT_TRUE(FirstTable(*open));
    EXPECT_EQ(TextOf(CellAt(*FirstTable(*open), 0, 0)), "a");
    EXPECT_EQ(TextOf(CellAt(*FirstTable(*open), 0, 1)), "b");
    auto host = MakeView(false);
    // 1000 cell edges, 100 twips apart, in a single row definition.
    std::string wide = "{\\rtf1 \\trowd";
    for (int i = 1; i <= 1000; ++i)
        wide += "\\cellx" + std::to_string(i * 100);
    wide += "\\pard\\intbl a\\cell\\intbl\\row}";
    host->InsertRTF(wide);
    ASSERT_TRUE(FirstTable(*host));
    // The reader keeps at most kMaxCellsPerRow cells however many edges the row defines.
    EXPECT_EQ(FirstTable(*host)->Rows()[0]->cells.size(), size_t(styledtext::TableRTFHooks::kMaxCellsPerRow));
}

TEST_F(TableTest, StreamAsRTFNeedsItsObjectInTheHost)
{
    auto host = MakeView(false);
    host->InsertRTF(kTwoCells);
    CWasteTable* table = FirstTable(*host);
    std::string out;
    // The table writes only its own rows: the host's "Before" is not part of the output.
    ASSERT_EQ(table->StreamAsRTF(out), noErr);
    EXPECT_NE(out.find("\\trowd"), std::string::npos);
    EXPECT_NE(out.find("Alpha"), std::string::npos);
    EXPECT_EQ(out.find("Before"), std::string::npos);

    host->SelectAll();
    host->Clear();
    out = "untouched";
    // Once the table's object has been deleted from the host, writing fails with -50 and leaves
    // the string as it was; a table built without a host fails the same way.
    EXPECT_EQ(table->StreamAsRTF(out), -50);
    EXPECT_EQ(out, "untouched");
    CWasteTable lone(nullptr, true, true);
    EXPECT_EQ(lone.StreamAsRTF(out), -50);
}

TEST_F(TableTest, CopiedTableComesBackAsANewTableWithItsCells)
{
    auto host = MakeView(false);
    host->InsertRTF(kTwoCells);
    // Copying the whole host gives a scrap with one object of the table flavor, whatever text
    // surrounds it.
    const TextScrap scrap = host->GetEngine()->CopyRange(0, host->GetTextLength());
    ASSERT_EQ(scrap.objects.size(), 1u);
    EXPECT_EQ(scrap.objects[0].flavor, kTableScrapType);

    auto target = MakeView(false);
    // Pasting builds a new table owned by the target view rather than reusing the host's table,
    // and its object again sits at offset 7.
    ASSERT_EQ(target->GetEngine()->PasteScrap(scrap), noErr);
    ASSERT_EQ(CountTables(*target), 1);
    CWasteTable* copy = FirstTable(*target);
    EXPECT_NE(copy, FirstTable(*host));
    EXPECT_EQ(copy->GetHost(), target.get());
    EXPECT_EQ(TextOf(CellAt(*copy, 0, 1)), "Beta");
    auto object = target->GetEngine()->GetObjectAt(7);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Type(), kTableObjectType);
    EXPECT_EQ(TableOfObject(*object), copy);

    // A scrap form without a table is refused and leaves nothing behind.
    TextScrap bad = scrap;
    // The table flavor's data is replaced by RTF holding no table; the paste must add neither a
    // table subpane nor an object.
    bad.objects[0].data = "{\\rtf1 no table}";
    auto third = MakeView(false);
    third->GetEngine()->PasteScrap(bad);
    EXPECT_EQ(CountTables(*third), 0);
    EXPECT_EQ(third->GetEngine()->FindNextObject(0), -1);
}

std::string PdfText(const QString& pdf)
{
    std::string out;
    // Runs pdftotext with -layout so text keeps its order on the page, and reads the result from
    // the pipe; the path is put in single quotes for the shell.
    FILE* p = popen(("pdftotext -layout '" + pdf.toStdString() + "' -").c_str(), "r");
    // When the command cannot be started the text is empty, and the later find checks fail with
    // that text shown.
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(TableTest, APrintedPageShowsTheTablesCells)
{
    // A layout-only view without drawing hooks, the kind that is printed.
    auto host = MakeView(true);
    host->InsertRTF("{\\rtf1 Before\\par \\trowd\\clbrdrb\\brdrs\\brdrw20\\cellx2000\\cellx4000\\pard\\intbl "
                               "Alpha\\cell\\pard\\intbl Beta\\cell\\intbl\\row\\trowd\\cellx2000\\cellx4000\\pard\\intbl "
                               "Gamma\\cell\\pard\\intbl Delta\\cell\\intbl\\row\\pard After}");
    ASSERT_EQ(CountTables(*host), 1);
    std::unique_ptr<PageList> pages;
    // A page rectangle in points, 36 points in from the top and left edges.
    const LongRect rect{36, 36, 756, 436};
    ASSERT_EQ(PageList::New(rect, host->GetEngine(), pages), noErr);
    ASSERT_EQ(pages->CountPages(), 1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("table.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The writer works in 1200 dots an inch; scaling by 1200 / 72 lets the page list draw in
        // points.
        writer.setResolution(1200);
        QPainter painter(&writer);
        painter.scale(1200.0 / 72, 1200.0 / 72);
        ASSERT_EQ(pages->DrawPageOf(0, painter, rect), noErr);
    }
    const std::string text = PdfText(pdf);
    // The words must come out in reading order: the text before, then the first row left to right,
    // the second row, and the text after.
    const size_t before = text.find("Before"), alpha = text.find("Alpha"), beta = text.find("Beta"),
                 gamma = text.find("Gamma"), after = text.find("After");
    ASSERT_NE(alpha, std::string::npos) << text;
    ASSERT_NE(gamma, std::string::npos) << text;
    EXPECT_LT(before, alpha);
    EXPECT_LT(alpha, beta);
    EXPECT_LT(beta, gamma);
    EXPECT_LT(gamma, after);
    EXPECT_NE(text.find("Delta"), std::string::npos);
}

}  // namespace
