/*
 * Tests of PageList: that pages hold whole lines summing to the text's height, that a line taller
 * than a page gets a page of its own, that bad indices and rectangles are refused, and that a
 * printed PDF reads back with the text's words in order, including words drawn by an object's own
 * engines. The PDF checks run the external pdftotext tool and compare words only, so line breaks
 * and spacing do not matter. LongRect values are written top, left, bottom, right.
 */
#include "platform/gui/textengine/PageList.h"

#include "platform/base/MacErrors.h"
#include "platform/gui/textengine/TextEngine.h"
#include "platform/gui/textengine/TextLayout.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

using namespace textengine;

namespace {

std::unique_ptr<TextEngine> MakeEngine()
{
    // Top 0, left 0, bottom 100, right 300: a 300-point-wide, 100-point-tall engine used as both
    // destination and view.
    LongRect dest{0, 0, 100, 300};
    return std::make_unique<TextEngine>(dest, dest, 0x1600);
}

// The bytes go in at the selection in the typing style, as Insert places them.
void InsertText(TextEngine& e, const std::string& s) { e.Insert(s.data(), SInt32(s.size())); }

// Paragraphs are joined by byte 13 with none after the last; each holds enough words to wrap on a
// narrow page.
std::string Paragraphs(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += '\r';
        s += "Paragraph " + std::to_string(i) + " holds words that wrap on the page";
    }
    return s;
}

// Reduces text to its words, each followed by one space, so "a  b\nc" and "a b c" compare equal;
// layout line breaks and pdftotext's spacing drop out.
std::string Words(const std::string& text)
{
    std::istringstream in(text);
    std::string word, out;
    while (in >> word)
        out += word + ' ';
    return out;
}

// Prints every page to a Letter PDF, points scaled to the writer's resolution.
void PrintPages(const PageList& pages, const LongRect& rect, const QString& pdf)
{
    // QPdfWriter starts with one page open; newPage is called only before the second and later
    // pages.
    QPdfWriter writer(pdf);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(1200);
    QPainter painter(&writer);
    // The painter works in points: at 1200 dpi one point is 1200 / 72 ≈ 16.67 device pixels, so
    // the page rectangles in points map onto the Letter page.
    painter.scale(1200.0 / 72, 1200.0 / 72);
    for (SInt32 i = 0; i < pages.CountPages(); ++i) {
        if (i)
            writer.newPage();
        EXPECT_EQ(pages.DrawPageOf(i, painter, rect), noErr);
    }
}

std::string PdfText(const QString& pdf, const std::string& args)
{
    std::string out;
    // pdftotext writes to standard output ("-"), and extra arguments such as "-f 2 -l 2" limit it
    // to one page; a non-zero exit status fails the test.
    FILE* p = popen(("pdftotext -layout " + args + " '" + pdf.toStdString() + "' -").c_str(), "r");
    EXPECT_TRUE(p);
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    return out;
}

}  // namespace

TEST(PageList, PagesHoldWholeLines)
{
    auto e = MakeEngine();
    InsertText(*e, Paragraphs(20));
    std::unique_ptr<PageList> pages;
    // Top 0, left 0, bottom 100, right 200: pages 200 wide and 100 tall, so the engine is laid out
    // at width 200.
    const LongRect rect{0, 0, 100, 200};  // 6 lines of 15 points per page
    ASSERT_EQ(PageList::New(rect, e.get(), pages), noErr);
    EXPECT_EQ(e->GetDestRect().Width(), 200);
    const SInt32 lines = e->CountLines();
    ASSERT_EQ(pages->CountPages(), (lines + 5) / 6);
    SInt32 total = 0;
    for (SInt32 i = 0; i < pages->CountPages(); ++i) {
        EXPECT_LE(pages->PageHeight(i), 100);
        // Every line here is 15 points, so a page height is a whole number of lines.
        EXPECT_EQ(pages->PageHeight(i) % 15, 0);
        total += pages->PageHeight(i);
    }
    // Each line belongs to exactly one page, so the pages' heights add up to the text's height.
    EXPECT_EQ(total, e->GetTextHeight());
}

TEST(PageList, ATallLineStandsAlone)
{
    auto e = MakeEngine();
    // Three paragraphs: "a" at 0, "b" at 2 and an empty last one after the second byte 13.
    InsertText(*e, "a\rb\r");
    Fixed size = FixedFromInt(120);
    // Only "b" (offsets 2 to 3) becomes 120 points; 4 is the size of a Fixed value, which the tag
    // requires exactly.
    e->SetOneAttribute(2, 3, kTagSize, &size, 4);
    std::unique_ptr<PageList> pages;
    ASSERT_EQ(PageList::New({0, 0, 100, 200}, e.get(), pages), noErr);
    ASSERT_EQ(pages->CountPages(), 3);
    EXPECT_EQ(pages->PageHeight(0), 15);
    // The 120-point line is taller than the 100-point page yet still gets a page, alone.
    EXPECT_GT(pages->PageHeight(1), 100);
    EXPECT_EQ(pages->PageHeight(2), 15);
}

TEST(PageList, BadArguments)
{
    auto e = MakeEngine();
    InsertText(*e, "a");
    std::unique_ptr<PageList> pages;
    // Top 0 and bottom 0 give a rectangle with no height, which New refuses.
    EXPECT_EQ(PageList::New({0, 0, 0, 200}, e.get(), pages), paramErr);
    EXPECT_EQ(PageList::New({0, 0, 100, 200}, nullptr, pages), paramErr);
    EXPECT_FALSE(pages);
    ASSERT_EQ(PageList::New({0, 0, 100, 200}, e.get(), pages), noErr);
    EXPECT_EQ(pages->PageHeight(-1), -1);
    EXPECT_EQ(pages->PageHeight(1), -1);
    QImage image(300, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    // A one-character text makes one page, so index 1 is outside the list.
    EXPECT_EQ(pages->DrawPageOf(1, painter, {0, 0, 100, 200}), paramErr);
    // A width of 201 differs from the 200 the list was laid out at, so the page is refused.
    EXPECT_EQ(pages->DrawPageOf(0, painter, {0, 0, 100, 201}), paramErr);
    // Position and height may differ; only the width has to match the list's.
    EXPECT_EQ(pages->DrawPageOf(0, painter, {50, 50, 150, 250}), noErr);
}

// A long text printed page by page reads back with the same words, each page holding only its own.
TEST(PageList, TextPrintedToPdfReadsBack)
{
    auto e = MakeEngine();
    const std::string text = Paragraphs(200);
    InsertText(*e, text);
    // Top 72, left 72, bottom 720, right 540: a 468 by 648 point area, the Letter page less one
    // inch on every side.
    const LongRect rect{72, 72, 720, 540};  // Letter with one-inch margins, in points
    std::unique_ptr<PageList> pages;
    ASSERT_EQ(PageList::New(rect, e.get(), pages), noErr);
    ASSERT_GE(pages->CountPages(), 4);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("pages.pdf");
    PrintPages(*pages, rect, pdf);
    // Byte 13 becomes a newline so Words splits paragraphs at their ends as pdftotext's output
    // does.
    std::string expected = text;
    for (char& c : expected)
        if (c == '\r')
            c = '\n';
    EXPECT_EQ(Words(PdfText(pdf, "")), Words(expected));
    // The second page starts with the first line the list put on it.
    SInt32 s, end;
    const std::string page2 = PdfText(pdf, "-f 2 -l 2");
    // Repeats the page cut for the first page: lines are added while their heights fit 648 points,
    // and the first line that does not fit is the one that opens page two.
    const SInt32 firstLine = [&] {
        SInt32 line = 0, height = 0;
        while (height + e->Lines()[size_t(line)].height <= rect.Height())
            height += e->Lines()[size_t(line++)].height;
        return line;
    }();
    e->GetLineRange(firstLine, s, end);
    // Only the first 20 characters of both word lists are compared, enough to show page two starts
    // at that line and not at another.
    EXPECT_EQ(Words(page2).substr(0, 20), Words(text.substr(size_t(s), size_t(end - s))).substr(0, 20));
}

// A table object draws its cells through engines of their own; printed, their words come out on
// the page with the text around the table.
TEST(PageList, TableCellsPrintThroughTheirEngines)
{
    auto host = MakeEngine();
    const LongRect cellRect{0, 0, 100, 150};
    std::vector<std::unique_ptr<TextEngine>> cells;
    for (const char* words : {"Alpha cell words", "Omega cell words"}) {
        // Each cell engine is 150 wide and 100 tall; the draw handler places the second cell 150
        // points to the right of the first.
        cells.push_back(std::make_unique<TextEngine>(cellRect, cellRect, 0x1600));
        cells.back()->Insert(words, SInt32(strlen(words)));
    }
    ObjectHandlers table;
    // The handler receives the rectangle of the object's character and paints both cell engines
    // into the same painter, so their text lands in the PDF with the host's.
    table.draw = [&cells](TextObject&, QPainter& painter, const QRectF& r) {
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i]->DrawLines(painter, r.topLeft() + QPointF(150.0 * double(i), 0), 0, cells[i]->CountLines());
        return noErr;
    };
    host->SetObjectHandlers(MakeOSType("STBL"), table);
    InsertText(*host, "Before the table\r");
    // The object is inserted at the caret after "Before the table" and byte 13, so it stands at
    // the start of the second paragraph.
    host->InsertObject(MakeOSType("STBL"), nullptr, {40, 300});
    // The leading byte 13 ends the object's paragraph, giving three lines.
    InsertText(*host, "\rAfter the table");

    const LongRect rect{72, 72, 720, 540};
    std::unique_ptr<PageList> pages;
    ASSERT_EQ(PageList::New(rect, host.get(), pages), noErr);
    ASSERT_EQ(pages->CountPages(), 1);
    // Two 15-point text lines and the object's 40-point line make one page of 70 points.
    EXPECT_EQ(pages->PageHeight(0), 15 + 40 + 15);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("table.pdf");
    PrintPages(*pages, rect, pdf);
    // The cells' words come out between the host's, in reading order.
    EXPECT_EQ(Words(PdfText(pdf, "")), "Before the table Alpha cell words Omega cell words After the table ");
}
