/*
 * Tests the RTF writer on golden texts, partial and selection ranges, the font-name hook, file
 * output around the stream's buffer size, failing files, and each object kind through fake hooks.
 * The internal form, written to a string by Rtf, is the expected value almost everywhere. For
 * plain text the file's export form must match it byte for byte. Files are forks opened on a
 * temporary path that is removed afterwards.
 */
#include "desktop/styledtext/RTFWriter.h"

#include "desktop/styledtext/RTFTestTexts.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/TextEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace styledtext;
using namespace textengine;

namespace {

// Writes a range in the internal form, the expected value for most checks below.
std::string Rtf(TextEngine& e, SInt32 start = 0, SInt32 end = kTextEnd)
{
    std::string out;
    RTFWriter(start, end, e).Write(out);
    return out;
}

TEST(RTFWriter, GoldenTexts)
{
    for (const StyledTextCase& c : StyledTextCases()) {
        SCOPED_TRACE(c.name);
        auto e = c.make();
        EXPECT_EQ(Rtf(*e), c.golden);
    }
}

TEST(RTFWriter, PartialRangeWritesOnlyItsBytes)
{
    auto e = NewEngine();
    Append(*e, "abcd\refgh", Plain());
    // Range 1-3 of "abcd\refgh" is "bc". Range 3-7 crosses the paragraph mark and so writes two
    // paragraph groups.
    EXPECT_EQ(Rtf(*e, 1, 3), Frame("\\f0\\fs24\\cf0\\ql bc}"));
    EXPECT_EQ(Rtf(*e, 3, 7), Frame("\\f0\\fs24\\cf0\\ql d\\par\r}{\\pard\\plain\\f0\\fs24\\cf0\\ql ef}"));
    // Selection bounds and ranges beyond the text.
    e->SetSelection(6, 8);
    // The selection 6-8 is "fg".
    EXPECT_EQ(Rtf(*e, -1, -1), Frame("\\f0\\fs24\\cf0\\ql fg}"));
    // A range past the text clamps to an empty range at its end, which still writes one empty
    // paragraph.
    EXPECT_EQ(Rtf(*e, 100, 200), Frame("\\f0\\fs24\\cf0\\ql }"));
}

TEST(RTFWriter, FontNameHookRenamesAndItsFailureIsTheResult)
{
    auto e = NewEngine();
    Append(*e, "x", Plain());
    FontNameHook rename = [](SInt16, std::string& name) { name = "Renamed"; };
    e->SetInfo(kInfoFontName, rename);
    EXPECT_NE(Rtf(*e).find("{\\f0\\fnil Renamed;}"), std::string::npos);

    // A hook that throws stops the file write, and the exception's code becomes WriteRTFToFile's
    // answer.
    FontNameHook fail = [](SInt16, std::string&) { throw RTFException(-5000); };
    e->SetInfo(kInfoFontName, fail);
    FILE* f = std::tmpfile();
    EXPECT_EQ(WriteRTFToFile(fileno(f), *e), -5000);
    std::fclose(f);
}

// A file in the temporary directory, named after the process id and deleted when the object ends.
struct TempFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("quorvel_rtf_" + std::to_string(getpid()) + ".rtf");
    ~TempFile() { std::filesystem::remove(path); }
    std::string Read() const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// Opens the file's data fork with the given permission; the failure tests pass 1, which is read
// only.
FSIORefNum OpenFork(const std::filesystem::path& path, SInt8 permission)
{
    FSRef ref;
    FSIORefNum fork = 0;
    EXPECT_EQ(FSPathMakeRef(path.string(), ref), noErr);
    EXPECT_EQ(FSOpenFork(ref, permission, fork), noErr);
    return fork;
}

TEST(RTFWriter, FileIsTheExportFormAndItsEndIsSet)
{
    TempFile t;
    { std::ofstream(t.path) << std::string(200000, 'x'); }  // longer than the RTF: its end must be cut
    auto e = NewEngine();
    Append(*e, "Hello {world}\r", Plain());
    const FSIORefNum fork = OpenFork(t.path, 3);
    EXPECT_EQ(WriteRTFToFile(fork, *e), 0);
    FSCloseFork(fork);
    // The file must equal the internal form, with nothing left of the older 200000 bytes.
    EXPECT_EQ(t.Read(), Rtf(*e));
}

// Texts whose RTF ends exactly at, just before and just after a whole buffer.
TEST(RTFWriter, FileAroundTheBufferBoundary)
{
    auto e = NewEngine();
    const size_t frame = Rtf(*e).size();  // an empty text's RTF ends in "ql }}"
    for (long delta : {-1L, 0L, 1L, SInt32(BufferedOutputStream::kBufferSize) + 0L}) {
        SCOPED_TRACE(delta);
        auto t2 = NewEngine();
        // Each 'a' adds one byte, so frame + n bytes equal kBufferSize + delta. That gives one
        // byte short of a block, exactly one block, one byte past it, and exactly two blocks.
        const long n = BufferedOutputStream::kBufferSize + delta - long(frame);
        Append(*t2, std::string(size_t(n), 'a'), Plain());
        const std::string expected = Rtf(*t2);
        // Checks the size assumption before the file is compared.
        ASSERT_EQ(long(expected.size()), BufferedOutputStream::kBufferSize + delta);
        TempFile t;
        { std::ofstream(t.path) << ""; }
        const FSIORefNum fork = OpenFork(t.path, 3);
        EXPECT_EQ(WriteRTFToFile(fork, *t2), 0);
        FSCloseFork(fork);
        EXPECT_EQ(t.Read(), expected);
    }
}

TEST(RTFWriter, FileErrorOfTheLastFlushIsThrown)
{
    TempFile t;
    { std::ofstream(t.path) << ""; }
    auto e = NewEngine();
    // Five letters never fill a block, so the only write happens in Finish, which throws.
    Append(*e, "short", Plain());
    const FSIORefNum fork = OpenFork(t.path, 1);  // read only: every write fails
    try {
        WriteRTFToFile(fork, *e);
        ADD_FAILURE() << "no exception";
    } catch (const RTFException& x) {
        EXPECT_NE(x.Code(), 0);
    }
    FSCloseFork(fork);
    // A failure writing a whole block is the result.
    auto big = NewEngine();
    // 100000 letters pass 65536 bytes, so a block write fails inside Write, is caught, and its
    // error code is the answer.
    Append(*big, std::string(100000, 'a'), Plain());
    const FSIORefNum fork2 = OpenFork(t.path, 1);
    EXPECT_EQ(WriteRTFToFile(fork2, *big), OSErrFromErrno(EBADF));
    FSCloseFork(fork2);
}

TEST(BufferedOutputStream, ReleaseAfterFailureDoesNotThrow)
{
    TempFile t;
    { std::ofstream(t.path) << ""; }
    const FSIORefNum fork = OpenFork(t.path, 1);
    {
        BufferedOutputStream s(fork);
        // Three bytes stay buffered until the destructor's Finish, whose failing write must not
        // escape.
        s.Write("abc", 3);
    }  // the destructor's flush fails quietly
    FSCloseFork(fork);
    SUCCEED();
}

}  // namespace

namespace {

// Objects as the object code would describe them to the writer.
struct FakeObjects : RTFObjectHooks {
    // Engines for the two cells of the table's single row.
    std::vector<std::unique_ptr<TextEngine>> cells;
    bool PictureBytes(TextObject&, std::string& bytes) override
    {
        // Three bytes that the picture group must show as "0011ab".
        bytes = std::string("\x00\x11\xAB", 3);
        return true;
    }
    void WriteGraphic(TextObject&, bool exportForm, std::string& out) override
    {
        out += exportForm ? "{\\pict\\macpict X}" : "{\\QHWMF X}";
    }
    bool Table(TextObject&, RTFTable& t) override
    {
        // With these values the internal left edge is 30 - 10 = 20 points, giving \trleft400. The
        // cells end at (20 + 0 + 50) * 20 = 1400 and (20 + 49 + 40) * 20 = 2180.
        t.frameLeft = 30;
        t.hasView = true;
        t.viewFrameLeft = 10;
        t.alignment = 1;
        RTFTableCell a;
        a.engine = cells[0].get();
        a.left = 30;
        a.width = 50;
        a.border[0] = a.border[3] = true;
        a.borderWidth[0] = 20;
        a.borderWidth[3] = 40;
        a.mergeFirst = true;
        RTFTableCell b;
        b.engine = cells[1].get();
        b.left = 79;
        b.width = 40;
        b.verticalAlignment = 2;
        b.covered = true;
        t.rows = {{a, b}};
        return true;
    }
};

TEST(RTFWriter, ObjectsAreWrittenByTheirKind)
{
    FakeObjects hooks;
    for (const char* text : {"c1", "c2"}) {
        // The cells use Courier, which the main text does not, so it is collected after Times as
        // \f1.
        hooks.cells.push_back(NewEngine());
        CharStyle s;
        s.font = FontRegistry::kCourier;
        Append(*hooks.cells.back(), text, s);
    }
    auto e = NewEngine();
    Append(*e, "p", Plain());
    // The text becomes p, picture, g, graphic, table and an unknown object, so offset 1 holds the
    // picture and offset 3 the graphic.
    e->InsertObject(MakeOSType("PICT"), nullptr, {12, 34});
    Append(*e, "g", Plain());
    e->InsertObject(MakeOSType("EXgi"), nullptr, {5, 5});
    e->InsertObject(MakeOSType("STBL"), nullptr, {50, 100});
    // An unknown type writes nothing, so nothing follows the table.
    e->InsertObject(MakeOSType("XXXX"), nullptr, {5, 5});
    ParaStyle indented;
    indented.leftIndent = 0x00118000;  // 17.5 pt rounds to 18 in the export form
    e->SetStyle(0, e->GetTextLength(), TagSet{kTagLeftIndent}, TextAttributes{{}, indented});

    const std::string table = "\\trowd\\trgaph0\\trleft400\\trql\\clvmgf\\clvertalt\\clbrdrl\\brdrs\\brdrw20"
                              "\\clbrdrb\\brdrs\\brdrw40\\cellx1400\\clvmrg\\clvertalc\\cellx2180"
                              "\\pard\\intbl{\\plain\\f1\\fs24\\cf0\\ql c1}\\cell\\pard\\intbl{\\plain\\f1\\fs24\\cf0\\ql c2}"
                              "\\cell\\intbl\\row\\pard ";
    std::string out;
    RTFWriter(0, kTextEnd, *e, &hooks).Write(out);
    EXPECT_EQ(out, Frame("\\f0\\fs24\\cf0\\ql\\li350 p{\\pict\\macpict\\picw34\\pich12 0011ab}g{\\QHWMF X}" + table + "}",
                         "\r{\\f0\\fnil Times;}\r{\\f1\\fnil Courier;}"));

    // Export form: the graphic's export group and the table's left edge from the indent.
    struct Collect : RTFOutputStream {
        std::string bytes;
        void Write(const void* b, SInt32 n) override { bytes.append(static_cast<const char*>(b), size_t(n)); }
    } sink;
    RTFWriter(0, kTextEnd, *e, &hooks).Write(sink);
    std::string exported = out;
    exported.replace(exported.find("{\\QHWMF X}"), 10, "{\\pict\\macpict X}");
    // The export left edge is the 17.5 pt indent rounded to 18 points, which is 360 twips. The
    // cells end at (18 + 0 + 50) * 20 = 1360 and (18 + 49 + 40) * 20 = 2140.
    exported.replace(exported.find("trleft400"), 9, "trleft360");
    exported.replace(exported.find("cellx1400"), 9, "cellx1360");
    exported.replace(exported.find("cellx2180"), 9, "cellx2140");
    EXPECT_EQ(sink.bytes, exported);

    // Exactly one object character: one paragraph holding its group; an object without hooks
    // writes nothing.
    std::string one;
    RTFWriter(3, 4, *e, &hooks).Write(one);
    EXPECT_NE(one.find("{\\pard\\plain\\f0\\fs24\\cf0\\ql\\li350 {\\QHWMF X}}}"), std::string::npos) << one;
    std::string bare;
    // Offset 1 is the picture; without hooks its character writes nothing, which leaves the
    // paragraph empty.
    RTFWriter(1, 2, *e).Write(bare);
    EXPECT_NE(bare.find("\\li350 }}"), std::string::npos) << bare;
}

}  // namespace
