/*
 * Tests the embedded-object code from end to end: RTF picture and object groups read into graphic
 * objects, written back and read again, the engine's new, copy and paste handlers, and the view's
 * paste, draw, size and drop commands. Each test builds its own engine with the picture handlers
 * installed, or its own view. Objects go in through NewObjectHandle and come out through ObjectOf.
 * SetUp swaps the alert presenter for one that counts alerts, so tests can check how many alerts a
 * read raised. TearDown puts the presenter back and clears the picture size dialog.
 */
#include "desktop/styledtext/EmbeddedObjects.h"

#include "desktop/styledtext/CTextTable.h"
#include "desktop/styledtext/CWasteView.h"
#include "desktop/styledtext/ObjectTestPictures.h"
#include "desktop/styledtext/RTFParser.h"
#include "desktop/styledtext/RTFTestTexts.h"
#include "desktop/styledtext/RTFWriter.h"
#include "platform/base/MacMemory.h"
#include "platform/gui/UModalAlerts.h"
#include "platform/gui/textengine/TextScrap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace styledtext;
using namespace textengine;
using namespace objects_test;

namespace {

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetPresenter hands back the presenter it replaces, and TearDown restores it. Every alert
        // counts here and is answered with item 1, so no test waits on a real dialog.
        previous = UModalAlerts::SetPresenter([this](const SAlertRequest&) {
            ++alerts;
            return SInt16(1);
        });
    }
    void TearDown() override
    {
        UModalAlerts::SetPresenter(previous);
        // A test that installs a picture size dialog would otherwise leave it in place for the
        // tests after it.
        SetPictureSizeDialog(nullptr);
    }

    // The picture handlers must be installed before any object is inserted or pasted; without them
    // 'PICT' and 'EXgs' data is never turned into an 'EXgi' object.
    std::unique_ptr<TextEngine> Engine()
    {
        auto e = NewEngine();
        InstallPictureHandlers(*e);
        return e;
    }
    // The hooks live only for this one parse. Finish runs after Parse so that whatever is still
    // pending reaches the engine.
    void Read(const std::string& rtf, TextEngine& e, bool layoutOnly = false)
    {
        GraphicObjectHooks hooks(layoutOnly);
        RTFParser parser(e, &hooks);
        RTFInputFromHand in(rtf);
        parser.Parse(in);
        parser.Finish();
    }
    std::string Write(TextEngine& e)
    {
        GraphicObjectHooks hooks;
        std::string out;
        RTFWriter(0, kTextEnd, e, &hooks).Write(out);
        return out;
    }
    // The cast returns null both for an offset with no object and for an object that is not a
    // CExamGraphic, so tests can ASSERT on the result.
    static CExamGraphic* GraphicAt(TextEngine& e, SInt32 offset)
    {
        auto object = e.GetObjectAt(offset);
        return object ? dynamic_cast<CExamGraphic*>(ObjectOf(*object)) : nullptr;
    }
    // Inserts an object at the caret and answers it.
    static CExamGraphic* Insert(TextEngine& e, std::unique_ptr<CExamGraphic> g)
    {
        // The raw pointer is taken before release. After release the handle owns the object, so
        // callers must not delete what Insert returns.
        CExamGraphic* raw = g.get();
        Handle h = NewObjectHandle(g.release());
        EXPECT_EQ(e.InsertObject(kObjectGraphic, h), noErr);
        return raw;
    }

    int alerts = 0;
    UModalAlerts::Presenter previous;
};

// Builds RTF binary data, whose control word carries the exact byte count. For 4 bytes it gives
// "\bin4 " followed by the bytes, so any byte value, including braces, can pass through.
std::string Bin(const std::string& data) { return "\\bin" + std::to_string(data.size()) + " " + data; }

}  // namespace

// --- Reading

TEST_F(ObjectsTest, BarePNGInBodyTextIsA96dpiPicture)
{
    // Png(4, 2, 96) is 4 pixels wide and 2 high at 96 dpi. The object size below is (height,
    // width): 2 pixels make 1.5 points, shown as 2, and 4 pixels make 3 points.
    const std::string png = Png(4, 2, 96);
    auto e = Engine();
    Read("{\\rtf1 a{\\pict\\pngblip\\picw4\\pich2 " + Bin(png) + "}b}", *e);
    ASSERT_EQ(e->GetText(), "a\x01" "b");
    CExamGraphic* g = GraphicAt(*e, 1);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->GetTypeName(), "Image");
    EXPECT_EQ(g->PNG96().data, png);
    EXPECT_FALSE(g->PNG72().HasData());
    EXPECT_EQ(e->GetObjectAt(1)->Size(), (ObjectSize{2, 3}));  // 4 x 2 pixels at 96 dpi
}

TEST_F(ObjectsTest, MetafileGroupKeepsBothPNGsAndTakesTheResultScale)
{
    const std::string png300 = Png(6, 6, 300), png72 = Png(2, 2, 72);
    auto e = Engine();
    Read("{\\rtf1 {\\QHWMF"
         "{\\*\\QHPNG300{\\pict\\pngblip\\picwgoal200\\pichgoal400 \\picscalex50\\picscaley60 " + Bin(png300) + "}}"
         "{\\*\\QHPNG72{\\pict\\pngblip\\picscalex70\\picscaley70 " + Bin(png72) + "}}"
         "{\\QHRESULT{\\pict\\wmetafile8\\picw40\\pich20\\picwgoal200\\pichgoal400 \\picscalex40\\picscaley30 "
         "\\bin4 WMF!}}}}",
         *e);
    // Only one object results: the PNG groups add renditions to it, and the result group supplies
    // its metafile, scale and goal size.
    CExamGraphic* g = GraphicAt(*e, 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->PNG300().data, png300);
    EXPECT_EQ(g->PNG72().data, png72);
    EXPECT_EQ(g->Metafile().data, "WMF!");
    // The pair order is (height, width): pich20 and picw40 give {20, 40}.
    EXPECT_EQ(g->Metafile().size, (SizePair{20, 40}));
    SizePair scale;
    g->GetScale(scale);
    // The scale comes from the result picture (picscaley30, picscalex40), not from either PNG
    // group's 50/60 or 70/70.
    EXPECT_EQ(scale, (SizePair{30, 40}));
    SInt32 h = 0, w = 0;
    g->GetSize(h, w);
    // The goal size in twips, pichgoal400 and picwgoal200, is read as height 400 and width 200.
    EXPECT_EQ(h, 400);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(alerts, 0);
}

TEST_F(ObjectsTest, EachForeignObjectGetsItsOwnClassAndType)
{
    // The same nested result, a Mac picture inside a result group, is shared by all four objects,
    // so each of them must carry a PICT rendition.
    const std::string result = "{\\QHRESULT{\\QHMACPICT{\\QHRESULT{\\pict\\macpict " + Bin(Pict(2, 2)) + "}}}}";
    auto e = Engine();
    Read("{\\rtf1 {\\QHOBJECT Paint.Picture{\\QHOBJTYPE PBrush}{\\QHOBJDATA 0102}" + result + "}x"
         "{\\QHOBJECT {\\QHOBJTYPE Other}" + result + "}"
         "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 03}" + result + "}"
         "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}" + result + "}}",
         *e);
    // Four objects and one "x" give five characters; the objects sit at offsets 0, 2, 3 and 4.
    ASSERT_EQ(e->GetText(), "\x01x\x01\x01\x01");
    struct Want {
        SInt32 at;
        const char *cls, *type, *data;
        bool equation;
    } wants[] = {{0, "Paint.Picture", "PBrush", "\x01\x02", false},
                 {2, "", "Other", "", false},
                 {3, "Equation.DSMT4", "DSMTEF", "\x03", true},
                 {4, "Equation.DSMT4", "DSMTEF", "", true}};
    for (const Want& want : wants) {
        SCOPED_TRACE(want.at);
        CExamGraphic* g = GraphicAt(*e, want.at);
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->IsObject());
        EXPECT_EQ(g->ObjectClass(), want.cls);
        EXPECT_EQ(g->ObjectType(), want.type);
        EXPECT_EQ(g->ObjectData(), want.data);
        // The class name decides the C++ type: Equation.DSMT4 makes a CEquationObject, and any
        // other class, including an empty one, makes a COLEObject.
        EXPECT_EQ(dynamic_cast<CEquationObject*>(g) != nullptr, want.equation);
        EXPECT_EQ(dynamic_cast<COLEObject*>(g) != nullptr, !want.equation);
        EXPECT_TRUE(g->PICT().HasData());
    }
}

TEST_F(ObjectsTest, CentredPictureIsShiftedDownByHalfItsHeight)
{
    auto e = Engine();
    Read("{\\rtf1 {\\QHMACPICT{\\QHRESULT{\\pict\\macpict\\sspicalign1\\picwgoal400\\pichgoal400 " +
             Bin(Pict(20, 20)) + "}}}z}",
         *e);
    TextAttributes at;
    ASSERT_EQ(e->GetStyle(0, at), noErr);
    // Pict(20, 20) with goal sizes of 400 twips shows at 20 points. Centring lowers it by half of
    // that, 10 points, and the shift is 16.16 fixed point, hence 10 << 16.
    EXPECT_EQ(at.chars.shift, -(10 << 16));
    ASSERT_EQ(e->GetStyle(1, at), noErr);
    EXPECT_EQ(at.chars.shift, 0);  // the text after it is not shifted
    EXPECT_EQ(GraphicAt(*e, 0)->GetAlignment(), kAlignCentred);
}

// --- Writing and reading back

TEST_F(ObjectsTest, PicturesAndObjectsRoundTripThroughRTF)
{
    auto e = Engine();
    const std::string pict = Pict(30, 20, 144);
    e->Insert("a", 1);
    // The shift set just below matches this vertical offset, as the writer expects: the offset
    // travels through RTF and is checked after the read.
    Insert(*e, std::make_unique<CExamGraphic>(&pict, false))->SetVerticalOffset(-(3 << 16));
    TextAttributes shifted;  // placed on the baseline, lowered by its offset
    shifted.chars.shift = -(3 << 16);
    e->SetStyle(1, 2, TagSet{kTagShift}, shifted);
    e->Insert("b", 1);
    // An equation whose only picture is a PNG goes back in at the end of its own group.
    auto eq = std::make_unique<CEquationObject>(false);
    eq->SetObjectType("DSMTEF");
    eq->SetIsObject(true);
    eq->SetObjectClass("Equation.DSMT4");
    eq->SetObjectData("\x10\x20", 2);
    eq->SetPNG300Rendition(Png(6, 3, 300), {3, 6}, {100, 100});
    Insert(*e, std::move(eq));
    const std::string rtf = Write(*e);

    auto copy = Engine();
    Read(rtf, *copy);
    ASSERT_EQ(copy->GetText(), "a\x01" "b\x01");
    CExamGraphic* picture = GraphicAt(*copy, 1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->PICT().data, pict);
    EXPECT_EQ(picture->PNG96().data, GraphicAt(*e, 1)->PNG96().data);
    EXPECT_EQ(picture->GetVerticalOffset(), -(3 << 16));
    CExamGraphic* equation = GraphicAt(*copy, 3);
    ASSERT_TRUE(dynamic_cast<CEquationObject*>(equation));
    EXPECT_EQ(equation->ObjectData(), "\x10\x20");
    // Writing the copy must give back identical RTF, which shows that the read loses nothing the
    // writer puts out.
    EXPECT_EQ(Write(*copy), rtf);
    EXPECT_EQ(alerts, 0);
}

TEST_F(ObjectsTest, ExportFormReadsBackAsAPicture)
{
    // Writing to a stream, rather than to a string, gives the export form: plain \pict groups with
    // none of the QH control words.
    struct Sink : RTFOutputStream {
        std::string bytes;
        void Write(const void* b, SInt32 n) override { bytes.append(static_cast<const char*>(b), size_t(n)); }
    } sink;
    auto e = Engine();
    auto eq = std::make_unique<CEquationObject>(false);
    eq->SetIsObject(true);
    eq->SetObjectType("DSMTEF");
    eq->SetPNG96Rendition(Png(8, 4, 96), {}, {});
    Insert(*e, std::move(eq));
    GraphicObjectHooks hooks;
    RTFWriter(0, kTextEnd, *e, &hooks).Write(sink);
    EXPECT_NE(sink.bytes.find("{\\pict\\macpict"), std::string::npos);
    EXPECT_EQ(sink.bytes.find("QH"), std::string::npos);

    auto copy = Engine();
    Read(sink.bytes, *copy);
    CExamGraphic* g = GraphicAt(*copy, 0);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->PICT().picture);
    // The equation had only a PNG at 96 dpi, yet the exported and re-read form has a Mac picture 8
    // pixels wide, so the export turns the PNG into a PICT.
    EXPECT_EQ(g->PICT().picture->Width(), 8);
}

TEST_F(ObjectsTest, DamagedObjectRTFNeverCrashes)
{
    auto e = Engine();
    const std::string pict = Pict(12, 8, 144);
    Insert(*e, std::make_unique<CExamGraphic>(&pict, false));
    auto eq = std::make_unique<CEquationObject>(false);
    eq->SetIsObject(true);
    eq->SetObjectType("DSMTEF");
    eq->SetObjectData("\x01\x02\x03", 3);
    eq->SetMetafileRendition("META", {2, 2}, {100, 100});
    eq->SetPNG72Rendition(Png(3, 3, 72), {}, {});
    Insert(*e, std::move(eq));
    const std::string rtf = Write(*e);
    // The fixed seed makes the damage the same on each run. Each round overwrites 1 to 8 random
    // bytes, and every fifth round also truncates the text at a random point.
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round) {
        std::string damaged = rtf;
        for (int n = 1 + int(random() % 8); n > 0; --n)
            damaged[random() % damaged.size()] = char(random());
        if (round % 5 == 0)
            damaged.resize(random() % damaged.size());
        auto copy = Engine();
        // An RTFException is an allowed outcome; any other exception or a crash fails the test.
        try {
            Read(damaged, *copy);
        } catch (const RTFException&) {
        }
        // Writing back whatever was read checks that half-read objects leave the engine in a
        // writable state.
        std::string out = Write(*copy);  // whatever was read writes out again
    }
}

// --- Engine handlers

TEST_F(ObjectsTest, NewObjectTakesItsScaledDisplaySize)
{
    auto e = Engine();
    auto g = std::make_unique<CExamGraphic>(nullptr, false);
    // The size is 1440 twips high and 2880 wide, that is 72 by 144 points. The scale {50, 100}
    // halves the height only, which gives the {36, 144} below.
    g->SetSize(1440, 2880);
    g->SetScale({50, 100}, 3);
    Insert(*e, std::move(g));
    EXPECT_EQ(e->GetObjectAt(0)->Size(), (ObjectSize{36, 144}));

    // A plain picture from elsewhere becomes a picture object of its own.
    const std::string pict = Pict(12, 6);
    Handle h = NewHandle(Size(pict.size()));
    std::memcpy(*h, pict.data(), pict.size());
    // A bare 'PICT' block is turned by PictureObjectNew into an 'EXgi' object holding the same
    // bytes. Pict(12, 6) is 12 wide and 6 high, so the size is {6, 12}.
    ASSERT_EQ(e->InsertObject(kObjectPicture, h), noErr);
    auto object = e->GetObjectAt(1);
    EXPECT_EQ(object->Type(), kObjectGraphic);
    ASSERT_TRUE(GraphicAt(*e, 1));
    EXPECT_EQ(GraphicAt(*e, 1)->PICT().data, pict);
    EXPECT_EQ(object->Size(), (ObjectSize{6, 12}));

    EXPECT_EQ(e->InsertObject(MakeOSType("EXgs"), nullptr), memFullErr);  // an empty block is no object
}

TEST_F(ObjectsTest, CopiedObjectTravelsStreamedAndComesBackLive)
{
    auto from = Engine();
    auto g = std::make_unique<CExamGraphic>(nullptr, false);
    g->SetPNG96Rendition(Png(4, 4, 96), {4, 4}, {100, 100});
    g->SetAlignment(kAlignTop);
    Insert(*from, std::move(g));
    from->Insert("t", 1);
    const TextScrap scrap = from->CopyRange(0, 2);
    ASSERT_EQ(scrap.objects.size(), 1u);
    // A copy never carries the live pointer: the object is streamed, and the paste below makes a
    // new object from that stream.
    EXPECT_EQ(scrap.objects[0].flavor, kObjectGraphicStream);

    auto to = Engine();
    ASSERT_EQ(to->PasteScrap(scrap), noErr);
    CExamGraphic* pasted = GraphicAt(*to, 0);
    ASSERT_TRUE(pasted);
    EXPECT_NE(pasted, GraphicAt(*from, 0));
    EXPECT_EQ(pasted->PNG96().data, GraphicAt(*from, 0)->PNG96().data);
    EXPECT_EQ(pasted->GetAlignment(), kAlignTop);

    // A damaged block on the clipboard leaves the object out and keeps the text.
    TextScrap damaged = scrap;
    // Changing the first byte of the stream makes it unreadable; the paste still succeeds, without
    // the object.
    damaged.objects[0].data[0] = 9;
    auto third = Engine();
    ASSERT_EQ(third->PasteScrap(damaged), noErr);
    EXPECT_EQ(third->GetText(), "t");
}

// --- The view

TEST_F(ObjectsTest, ViewPastesObjectsThroughTheClipboard)
{
    Rect frame{0, 0, 200, 300};
    CWasteView source(false, false, &frame, nullptr, nullptr, nullptr);
    source.InsertPicture(Pict(10, 10));
    source.SelectAll();
    source.Copy();
    CWasteView target(false, false, &frame, nullptr, nullptr, nullptr);
    // The copy goes through the system clipboard, so the source and target views share no engine.
    target.Paste();
    ASSERT_EQ(target.GetTextLength(), 1);
    auto object = target.GetEngine()->GetObjectAt(0);
    ASSERT_TRUE(object && ObjectOf(*object));
    EXPECT_EQ(object->Type(), kObjectGraphic);
    EXPECT_NE(ObjectOf(*object), ObjectOf(*source.GetEngine()->GetObjectAt(0)));
    EXPECT_TRUE(target.IsModified());
}

TEST_F(ObjectsTest, PictureOfAnotherProgramPastesAsAPictureObject)
{
    QImage image(12, 6, QImage::Format_RGB32);
    image.fill(qRgb(0, 128, 0));
    // 3780 dots per metre is about 96 dpi. 6 pixels high make 4.5 points, shown as 5, and 12 wide
    // make 9, which gives {5, 9} below.
    image.setDotsPerMeterX(3780);  // 96 dpi
    image.setDotsPerMeterY(3780);
    QGuiApplication::clipboard()->setImage(image);
    Rect frame{0, 0, 200, 300};
    CWasteView view(false, false, &frame, nullptr, nullptr, nullptr);
    Boolean enabled = false, usesMark = false;
    UInt16 mark = 0;
    Str255 name{};
    // Paste must be enabled when the clipboard holds only an image and no text of this program.
    view.FindCommandStatus(cmd_Paste, enabled, usesMark, mark, name);
    EXPECT_TRUE(enabled);
    view.Paste();
    ASSERT_EQ(view.GetTextHandle(), "\x01");
    auto object = view.GetEngine()->GetObjectAt(0);
    EXPECT_EQ(object->Type(), kObjectGraphic);
    EXPECT_EQ(object->Size(), (ObjectSize{5, 9}));  // 12 x 6 pixels at 96 dpi
    CExamGraphic* g = GraphicAt(*view.GetEngine(), 0);
    ASSERT_TRUE(g && g->PICT().picture);
    EXPECT_EQ(g->PICT().picture->Image().pixel(3, 3), qRgb(0, 128, 0));
    QGuiApplication::clipboard()->clear();
}

TEST_F(ObjectsTest, ViewTextWithPicturesAndAnEquationRoundTripsThroughRTF)
{
    // Starts with the PNG signature and then breaks off, so its conversion fails and raises one
    // alert.
    const std::string corrupt = "\x89PNG\r\n\x1A\n damaged";
    const std::string rtf = "{\\rtf1\\mac {\\fonttbl{\\f0\\fnil Times;}}x"
                            "{\\QHMACPICT{\\*\\QHPNG96{\\pict\\pngblip " + Bin(corrupt) + "}}"
                            "{\\QHRESULT{\\pict\\macpict\\picwgoal200\\pichgoal100 " + Bin(Pict(20, 10)) + "}}}"
                            "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 0A0B}"
                            "{\\QHRESULT{\\pict\\pngblip " + Bin(Png(6, 3, 300)) + "}}}y}";
    Rect frame{0, 0, 200, 300};
    CWasteView view(false, false, &frame, nullptr, nullptr, nullptr);
    view.InsertRTF(rtf);
    ASSERT_EQ(view.GetTextHandle(), "x\x01\x01y");
    // Only the damaged PNG raises an alert. The equation's 300 dpi PNG reads without complaint.
    EXPECT_EQ(alerts, 1);  // the damaged PNG, once
    const std::string written = view.GetRTF(0, kTextEnd);
    CWasteView again(false, false, &frame, nullptr, nullptr, nullptr);
    again.InsertRTF(written);
    EXPECT_EQ(again.GetRTF(0, kTextEnd), written);
    EXPECT_TRUE(dynamic_cast<CEquationObject*>(GraphicAt(*again.GetEngine(), 2)));
    EXPECT_EQ(GraphicAt(*again.GetEngine(), 2)->ObjectData(), "\x0A\x0B");

    // A printer's view makes layout-only objects: the damaged PNG draws as the placeholder, silently.
    CWasteView printed(true, true, &frame, nullptr, nullptr, nullptr);
    printed.InsertRTF(rtf);
    // A view made with true, true gives layout-only hooks. Its failed conversion is recorded on
    // the object instead of raising an alert.
    EXPECT_EQ(alerts, 2);  // the second editing view read it once more; the printer's did not
    EXPECT_TRUE(GraphicAt(*printed.GetEngine(), 1)->IsLayoutOnly());
    EXPECT_TRUE(GraphicAt(*printed.GetEngine(), 1)->ConversionFailed());
}

TEST_F(ObjectsTest, QuestionWithPicturesAnEquationAndATableRoundTrips)
{
    const std::string picture = "{\\QHMACPICT{\\QHRESULT{\\pict\\macpict " + Bin(Pict(8, 8)) + "}}}";
    const std::string rtf = "{\\rtf1\\mac {\\fonttbl{\\f0\\fnil Times;}}Q " + picture +
                            "{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 0C}{\\QHRESULT" + picture +
                            "}}\\par \\trowd\\cellx1000\\cellx2000\\pard\\intbl a" + picture +
                            "\\cell\\pard\\intbl b\\cell\\intbl\\row\\pard end}";
    Rect frame{0, 0, 400, 400};
    CWasteView view(false, false, &frame, nullptr, nullptr, nullptr);
    view.InsertRTF(rtf);
    const std::string written = view.GetRTF(0, kTextEnd);
    CWasteView again(false, false, &frame, nullptr, nullptr, nullptr);
    again.InsertRTF(written);
    EXPECT_EQ(again.GetRTF(0, kTextEnd), written);

    TextEngine& e = *again.GetEngine();
    // "Q " is followed by the picture at 2, the equation at 3 and the paragraph end; the table is
    // not part of the main text.
    ASSERT_EQ(e.GetText().substr(0, 5), "Q \x01\x01\r");
    EXPECT_TRUE(GraphicAt(e, 2)->PICT().HasData());
    EXPECT_TRUE(dynamic_cast<CEquationObject*>(GraphicAt(e, 3)));
    CWasteTable* table = nullptr;
    // The table is found as a subpane of the view, and its cells have engines of their own.
    for (LPane* pane : again.GetSubPanes())
        if (!table)
            table = dynamic_cast<CWasteTable*>(pane);
    ASSERT_TRUE(table);
    const CWasteCell* cell = table->Rows().at(0)->cells.at(0);
    ASSERT_EQ(cell->GetTextHandle(), "a\x01");
    EXPECT_TRUE(GraphicAt(*cell->GetEngine(), 1)->PICT().HasData());  // a picture inside a cell
}

TEST_F(ObjectsTest, PictureSizeCommandCentresOnTheBaseline)
{
    Rect frame{0, 0, 200, 300};
    CWasteView view(false, false, &frame, nullptr, nullptr, nullptr);
    view.InsertPicture(Pict(30, 20));
    view.SetModified(false, true);
    view.SetSelection(0, 1);
    // With no dialog installed the command does nothing, and the view stays unmodified.
    view.DoPictureSize();  // no dialog installed: nothing happens
    EXPECT_FALSE(view.IsModified());

    SetPictureSizeDialog([](PictureSettings& result, LCommander*, CExamWEObject&) {
        // Pict(30, 20) is 30 wide and 20 high. The scale {200, 100} doubles the height to 40, so
        // the size is {40, 30}, and centring shifts it down by half of 40, that is 20 points.
        result = {1, {200, 100}, kAlignCentred, 0};
    });
    view.DoPictureSize();
    auto object = view.GetEngine()->GetObjectAt(0);
    EXPECT_EQ(object->Size(), (ObjectSize{40, 30}));
    TextAttributes at;
    view.GetEngine()->GetStyle(0, at);
    EXPECT_EQ(at.chars.shift, -(20 << 16));
    EXPECT_TRUE(view.IsModified());

    SetPictureSizeDialog([](PictureSettings& result, LCommander*, CExamWEObject&) {
        result = {1, {100, 100}, kAlignCentred, 0};
    });
    view.DoPictureSize();
    view.GetEngine()->GetStyle(0, at);
    // Back at 100 percent the height is 20 again, so the shift is 10 points.
    EXPECT_EQ(at.chars.shift, -(10 << 16));  // a 20-point picture
    EXPECT_EQ(object->Size(), (ObjectSize{20, 30}));
}

TEST_F(ObjectsTest, ViewDrawsItsPictures)
{
    Rect frame{0, 0, 100, 100};
    CWasteView view(false, false, &frame, nullptr, nullptr, nullptr);
    view.InsertPicture(Pict(10, 10, 72, {0, 0, 255}));
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    view.DrawSelf(painter);
    painter.end();
    // A 10 by 10 blue picture drawn at the frame's top left makes exactly 100 blue pixels within
    // the first 30 by 30.
    int blue = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            blue += canvas.pixel(x, y) == qRgb(0, 0, 255);
    EXPECT_EQ(blue, 100);
}

TEST_F(ObjectsTest, DroppedImageFilesBecomePictures)
{
    QTemporaryDir dir;
    auto file = [&](const char* name, const std::string& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), qint64(bytes.size()));
        return QUrl::fromLocalFile(f.fileName());
    };
    const std::string pict = Pict(8, 8);
    const QUrl png = file("a.png", Png(16, 8, 96));
    const QUrl pictFile = file("b.pict", std::string(512, '\0') + pict);
    const QUrl text = file("c.txt", "Hello, this is text and no picture at all.");
    const QUrl broken = file("d.png", "\x89PNG\r\n\x1A\n broken");

    Rect frame{0, 0, 200, 300};
    CWasteView view(false, false, &frame, nullptr, nullptr, nullptr);
    QMimeData nothing;
    nothing.setUrls({text, broken});
    // Neither a text file nor a broken PNG is a picture, so the drop inserts nothing.
    view.DoDragReceive(nothing, QPointF(5, 5));
    EXPECT_EQ(view.GetTextLength(), 0);

    QMimeData images;
    // Mixed URLs are acceptable when at least one is an image. The text file in the middle is
    // skipped, leaving two objects.
    images.setUrls({png, text, pictFile});
    ASSERT_TRUE(view.DragIsAcceptable(images));
    view.DoDragReceive(images, QPointF(5, 5));
    ASSERT_EQ(view.GetTextHandle(), "\x01\x01");
    TextEngine& e = *view.GetEngine();
    // 16 by 8 pixels at 96 dpi are 12 by 6 points, shown as {6, 12}.
    EXPECT_EQ(e.GetObjectAt(0)->Size(), (ObjectSize{6, 12}));  // 96 dpi
    EXPECT_EQ(GraphicAt(e, 1)->PICT().data, pict);             // without the file header
    EXPECT_TRUE(view.IsModified());
    EXPECT_EQ(alerts, 0);
}
