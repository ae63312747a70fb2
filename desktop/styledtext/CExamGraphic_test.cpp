/*
 * Tests of CExamGraphic: which renditions it keeps when a picture arrives, how it sizes, scales,
 * chooses and draws them, how it writes RTF in its internal and export forms, and how the 'EXgs'
 * streamed block round-trips and refuses damage. The GraphicTest fixture swaps in an alert
 * presenter that records each alert's message and explanation in `alerts` instead of showing it,
 * and restores the earlier presenter afterwards. Tests declared with TEST rather than TEST_F run
 * without this capture. Pict and Png build test pictures of a given width, height and resolution.
 */
#include "desktop/styledtext/CExamGraphic.h"

#include "common/picture/picture_test_util.h"
#include "desktop/styledtext/ObjectTestPictures.h"
#include "platform/gui/UModalAlerts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace styledtext;
using namespace objects_test;

namespace {

class GraphicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetPresenter hands back the presenter it replaces, which TearDown puts back. Every alert
        // returns 1 at once, so no dialog waits for input.
        previous = UModalAlerts::SetPresenter([this](const SAlertRequest& r) {
            alerts.push_back(r.message + " | " + r.explanation);
            return SInt16(1);
        });
    }
    void TearDown() override { UModalAlerts::SetPresenter(previous); }

    std::vector<std::string> alerts;
    UModalAlerts::Presenter previous;
};

// Builds an RTF binary run: the byte count, one space, then the raw bytes, so "WMF!" becomes
// "\bin4 WMF!".
std::string Bin(const std::string& data) { return "\\bin" + std::to_string(data.size()) + " " + data; }

}  // namespace

TEST(RenditionPolicy, PictAndPNGThresholds)
{
    // Each case gives the picture's bytes, its 300-dpi PNG's bytes and the JPEG's bytes (0: none
    // made). The cases show the JPEG stands alone when it exists and is no larger than the PNG, or
    // when no PNG was made.
    struct Case {
        size_t pict, png300, jpeg;
        bool wantsJPEG, jpegOnly;
    } cases[] = {
        {76799, 51199, 0, false, false},      // small picture, small PNG: PNGs and the picture
        {76799, 51200, 30000, true, true},    // its 300-dpi PNG is large: a smaller JPEG replaces all
        {76800, 0, 30000, true, true},        // large picture: the JPEG first, kept alone
        {76800, 0, 0, true, false},           // no JPEG could be made: the picture and its PNGs
        {10000, 60000, 60000, true, true},    // a JPEG as large as the PNG still replaces it
        {10000, 60000, 60001, true, false},   // one byte larger does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pict) + "/" + std::to_string(c.png300) + "/" + std::to_string(c.jpeg));
        EXPECT_EQ(CExamGraphic::WantsJPEG(c.pict, c.png300), c.wantsJPEG);
        EXPECT_EQ(CExamGraphic::KeepsJPEGOnly(c.jpeg, c.png300), c.jpegOnly);
    }
}

// The picture is 200 by 100 pixels at 144 dpi, so its scale is 72/144 = 50 %. No JPEG is wanted
// because it is under both thresholds, and no 72-dpi PNG is made.
TEST_F(GraphicTest, SmallPictureKeepsItselfAndTwoPNGsOfItsPixels)
{
    const std::string pict = Pict(200, 100, 144);
    CExamGraphic g(&pict, false);
    EXPECT_EQ(g.PICT().data, pict);
    EXPECT_EQ(g.PICT().size, (SizePair{100, 200}));
    EXPECT_EQ(g.PICT().scale, (SizePair{50, 50}));
    EXPECT_FALSE(g.JPEG().HasData());
    EXPECT_FALSE(g.PNG72().HasData());
    // Both PNGs keep the picture's own 200 by 100 pixels and differ only in their recorded
    // density: 96/0.0254 rounds to 3780 pixels per metre and 300/0.0254 to 11811.
    for (const auto& [png, ppm] : {std::pair{&g.PNG96(), 3780u}, {&g.PNG300(), 11811u}}) {
        const auto facts = q_pict_test::ReadPngFacts(png->data);
        EXPECT_EQ(facts.width, 200u);
        EXPECT_EQ(facts.height, 100u);
        EXPECT_EQ(facts.pixelsPerMetre, ppm);
    }
    // 100 pixels at 144 dpi are 50 points.
    SInt32 h = 0, w = 0;
    // Twips are 20 per point: 100 pixels at 144 dpi are 50 points, or 1000 twips, and 200 pixels
    // are 2000 twips.
    g.GetSize(h, w);
    EXPECT_EQ(h, 1000);
    EXPECT_EQ(w, 2000);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(GraphicTest, LargePictureBecomesAJPEGAlone)
{
    std::string pict = Pict(40, 30);
    // Padding past the end opcode leaves the frame unchanged but brings the size exactly to the
    // threshold. WantsJPEG is then true, and the JPEG, once made, replaces every other rendition.
    pict.resize(CExamGraphic::kJPEGPictBytes, '\0');  // bytes after the end opcode
    CExamGraphic g(&pict, false);
    EXPECT_TRUE(g.JPEG().HasData());
    EXPECT_TRUE(g.JPEG().picture);
    EXPECT_EQ(g.JPEG().size, (SizePair{30, 40}));
    for (const CPicture* r : {&g.PICT(), &g.PNG96(), &g.PNG300(), &g.PNG72(), &g.Metafile()})
        EXPECT_FALSE(r->HasData());
}

TEST_F(GraphicTest, NoisyPictureWhosePNGIsLargeTakesTheSmallerJPEG)
{
    // The fifth argument asks for a noisy picture. It stays under the picture threshold, so only
    // its large 300-dpi PNG can be what sends it to a JPEG.
    const std::string pict = Pict(160, 120, 72, {}, true);
    ASSERT_LT(pict.size(), CExamGraphic::kJPEGPictBytes);
    CExamGraphic g(&pict, false);
    EXPECT_TRUE(g.JPEG().HasData());
    EXPECT_FALSE(g.PNG300().HasData());
    EXPECT_FALSE(g.PICT().HasData());
}

TEST_F(GraphicTest, FrameOverTheSizeLimitIsNeverAllocated)
{
    // The frame exceeds the drawing size limit. Both PNG conversions fail with an alert each, and
    // the QuickDraw picture is kept but yields a null image.
    const std::string pict = HugeFramePict(32000);
    CExamGraphic g(&pict, false);
    EXPECT_FALSE(g.PNG96().HasData());
    EXPECT_FALSE(g.PNG300().HasData());
    ASSERT_TRUE(g.PICT().picture);
    EXPECT_TRUE(g.PICT().picture->Image().isNull());
    EXPECT_EQ(alerts.size(), 2u);  // both PNG conversions told the user
    QImage canvas(20, 20, QImage::Format_RGB32);
    QPainter painter(&canvas);
    // Only checks that Draw returns without drawing or allocating anything.
    g.Draw(painter, QRectF(0, 0, 20, 20));  // draws nothing, allocates nothing
}

TEST_F(GraphicTest, UnreadablePictureIsRefused)
{
    const std::string junk = "not a picture";
    // A frame that cannot be read surfaces as a thrown SInt32 error code, not as an empty object.
    EXPECT_THROW(CExamGraphic(&junk, false), SInt32);
}

TEST(ScalePriority, AnEqualPriorityReplacesALowerOneDoesNot)
{
    CExamGraphic g(nullptr, false);
    SizePair s;
    g.GetScale(s);
    EXPECT_EQ(s, (SizePair{100, 100}));  // unset
    // Priority 3 is stored, so the later priority-2 scale is ignored. An equal priority of 3
    // replaces it.
    g.SetScale({50, 60}, 3);
    g.SetScale({70, 80}, 2);
    g.GetScale(s);
    EXPECT_EQ(s, (SizePair{50, 60}));
    g.SetScale({70, 80}, 3);
    g.GetScale(s);
    EXPECT_EQ(s, (SizePair{70, 80}));
    g.SetScale({0, 80}, 3);  // a zero half reads as 100 %
    g.GetScale(s);
    EXPECT_EQ(s, (SizePair{100, 100}));

    // The fields are ok, scale, placement mode and offset. The offset is a 16.16 fixed value, so 1
    // << 16 is one point.
    PictureSettings settings{0, {25, 25}, kAlignCentred, 1 << 16};
    g.ApplyPictureSettings(settings);  // not OK: nothing
    EXPECT_EQ(g.GetAlignment(), 0);
    settings.ok = 1;
    g.ApplyPictureSettings(settings);
    g.GetScale(s);
    EXPECT_EQ(s, (SizePair{25, 25}));
    EXPECT_EQ(g.GetAlignment(), kAlignCentred);
    EXPECT_EQ(g.GetVerticalOffset(), 1 << 16);
}

TEST_F(GraphicTest, ChoosesByScaleFitAndBestFlag)
{
    // A 10-pixel PNG at 96 dpi and a 30-pixel PNG at 300 dpi. The wide place is 40 by 10 pixels.
    CExamGraphic g(nullptr, false);
    g.SetPNG96Rendition(Png(10, 10, 96), {}, {});
    g.SetPNG300Rendition(Png(30, 30, 300), {}, {});
    const QRectF wide(0, 0, 40, 10);
    SInt16 res = 0;
    // Without `best`, the fit tests pick the 96-dpi rendition for the wide place. With `best`, the
    // 300-dpi one wins.
    EXPECT_EQ(g.ChooseRendition(&wide, false, &res), &g.PNG96());
    EXPECT_EQ(res, 96);
    EXPECT_EQ(g.ChooseRendition(&wide, true, &res), &g.PNG300());
    EXPECT_EQ(res, 300);
    g.SetScale({100, 150}, 1);  // enlarged: the narrow 96-dpi frame no longer fits
    EXPECT_EQ(g.ChooseRendition(&wide, false, &res), &g.PNG300());
    const QRectF narrow(0, 0, 8, 8);
    EXPECT_EQ(g.ChooseRendition(&narrow, false, &res), &g.PNG96());

    // Once present, the 9-pixel 72-dpi PNG is preferred over the 96-dpi one for the 8 by 8 place.
    g.SetPNG72Rendition(Png(9, 9, 72), {}, {});  // wide enough for the narrow place
    EXPECT_EQ(g.ChooseRendition(&narrow, false, &res), &g.PNG72());
    EXPECT_EQ(res, 72);
    // A JPEG that cannot be read has no drawable picture, so selection passes over it.
    g.SetJPEGRendition("no jpeg", {}, {});  // unreadable: never chosen
    EXPECT_EQ(g.ChooseRendition(&narrow, false, &res), &g.PNG72());
    g.SetPICTRendition(Pict(4, 4), {4, 4}, {100, 100});
    // With `best`, the QuickDraw picture beats every PNG and reports 72 as its resolution.
    EXPECT_EQ(g.ChooseRendition(&narrow, true, &res), &g.PICT());
    EXPECT_EQ(res, 72);

    CExamGraphic none(nullptr, false);
    EXPECT_EQ(none.ChooseRendition(&wide, true, &res), nullptr);
    SInt32 h = 7, w = 7;
    // With no rendition, GetSize writes 0 to both outputs, overwriting the 7s.
    none.GetSize(h, w);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(w, 0);
}

TEST_F(GraphicTest, SizeComesFromTheChosenRenditionWhenUnset)
{
    CExamGraphic g(nullptr, false);
    // 300 by 150 pixels at 300 dpi are 1 by 0.5 inch, or 1440 by 720 twips.
    g.SetPNG300Rendition(Png(300, 150, 300), {}, {});
    SInt32 h = 0, w = 0;
    g.GetSize(h, w);
    EXPECT_EQ(w, 1440);  // one inch
    EXPECT_EQ(h, 720);
    // A stored size with a zero half is ignored, so the size still comes from the rendition.
    g.SetSize(100, 0);  // half a size is no size
    g.GetSize(h, w);
    EXPECT_EQ(w, 1440);
    g.SetSize(100, 200);
    g.GetSize(h, w);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(w, 200);
}

TEST_F(GraphicTest, DrawCentresAtFullScaleStretchesOtherwise)
{
    // Returns row 5 of a 40 by 10 white canvas as one character per pixel: 'k' black, 'r' red, '.'
    // anything else.
    auto draw = [](const CExamGraphic& g) {
        QImage canvas(40, 10, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        g.Draw(painter, QRectF(0, 0, 40, 10));
        painter.end();
        std::string row;
        for (int x = 0; x < 40; ++x) {
            const QRgb c = canvas.pixel(x, 5);
            row += c == qRgb(0, 0, 0) ? 'k' : c == qRgb(255, 0, 0) ? 'r' : '.';
        }
        return row;
    };
    CExamGraphic g(nullptr, false);
    g.SetPNG96Rendition(Png(10, 10, 96), {}, {});
    g.SetPNG300Rendition(Png(30, 30, 300, {255, 0, 0}), {}, {});
    // At 100 % the 10-pixel 96-dpi PNG is drawn at its own size, centred: (40 - 10) / 2 = 15 blank
    // pixels on each side.
    EXPECT_EQ(draw(g), std::string(15, '.') + std::string(10, 'k') + std::string(15, '.'));
    g.SetScale({100, 150}, 1);
    // At a 150 % horizontal scale the red 300-dpi PNG is chosen and stretched over all 40 pixels.
    EXPECT_EQ(draw(g), std::string(40, 'r'));

    CExamGraphic printed(nullptr, true);  // layout-only: the highest resolution always
    printed.SetPNG96Rendition(Png(10, 10, 96), {}, {});
    printed.SetPNG300Rendition(Png(30, 30, 300, {255, 0, 0}), {}, {});
    // A layout-only object draws the 30-pixel red PNG centred, leaving 5 blank pixels on each
    // side.
    EXPECT_EQ(draw(printed), std::string(5, '.') + std::string(30, 'r') + std::string(5, '.'));
}

TEST_F(GraphicTest, CorruptPNGAlertsOncePerObjectAndNeverWhenLayoutOnly)
{
    // Carries a valid PNG signature followed by damaged data, so conversion fails after the format
    // is recognised.
    const std::string corrupt = "\x89PNG\r\n\x1A\n damaged";
    CExamGraphic g(nullptr, false);
    g.SetPNG96Rendition(corrupt, {}, {5, 50});
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(g.ConversionFailed());
    ASSERT_TRUE(g.PNG96().picture);  // the placeholder stands in
    EXPECT_EQ(g.PNG96().picture->Data(), PlaceholderPicture());
    // The vertical 5 is out of range and takes the horizontal 50. With {5, 600} both halves fall
    // back to 100. With {50, 600} the pair is stored as given.
    EXPECT_EQ(g.PNG96().scale, (SizePair{50, 50}));  // a vertical half out of range takes the horizontal
    g.SetPNG300Rendition(corrupt, {}, {5, 600});
    g.SetPNG72Rendition(corrupt, {}, {50, 600});
    // Later failures on the same object raise no new alert.
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(g.PNG300().scale, (SizePair{100, 100}));
    EXPECT_EQ(g.PNG72().scale, (SizePair{50, 600}));

    CExamGraphic other(nullptr, false);  // another object tells the user again
    other.SetPNG96Rendition(corrupt, {}, {});
    EXPECT_EQ(alerts.size(), 2u);

    CExamGraphic printed(nullptr, true);
    // A layout-only object records the failure but never alerts.
    printed.SetPNG96Rendition(corrupt, {}, {});
    printed.SetPNG300Rendition(Png(3, 3), {}, {});
    EXPECT_TRUE(printed.ConversionFailed());
    EXPECT_EQ(alerts.size(), 2u);
}

// --- RTF

TEST_F(GraphicTest, WritesTheThreePictureGroupForms)
{
    const std::string png300 = Png(6, 6, 300), png96 = Png(2, 2, 96), png72 = Png(1, 1, 72);
    // SetSize(400, 800) takes height then width in twips, which gives pichgoal400 and picwgoal800.
    // SetScale gives 50 % on both axes.
    const std::string common = "\\sspicalign0 \\picwgoal800\\pichgoal400 \\picscalex50\\picscaley50 ";
    auto png = [&](const std::string& data) { return "{\\pict\\pngblip" + common + Bin(data) + "}"; };

    CExamGraphic meta(nullptr, false);
    meta.SetSize(400, 800);
    meta.SetScale({50, 50}, 3);
    meta.SetPNG300Rendition(png300, {}, {});
    meta.SetPNG96Rendition(png96, {}, {});
    meta.SetPNG72Rendition(png72, {}, {});
    meta.SetMetafileRendition("WMF!", {20, 40}, {100, 100});
    std::string out;
    meta.WriteRTF(out);
    // A metafile makes a QHWMF group holding the 300- and 72-dpi PNGs as private groups, followed
    // by the metafile as the result. Its picw and pich come from the stored size {20, 40},
    // vertical first.
    EXPECT_EQ(out, "{\\QHWMF{\\*\\QHPNG300" + png(png300) + "}{\\*\\QHPNG72" + png(png72) + "}" +
                       "{\\QHRESULT{\\pict\\wmetafile8\\sspicalign0 \\picw40\\pich20 \\picwgoal800\\pichgoal400 "
                       "\\picscalex50\\picscaley50 \\bin4 WMF!}}}");

    std::string emf(44, 'x');
    // Data with " EMF" at byte 40 is written as an emfblip rather than a wmetafile8.
    emf.replace(40, 4, " EMF");
    meta.SetMetafileRendition(emf, {}, {});
    out.clear();
    meta.WriteRTF(out);
    EXPECT_NE(out.find("{\\QHRESULT{\\pict\\emfblip\\sspicalign0 \\picwgoal800"), std::string::npos);

    CExamGraphic pict(nullptr, false);
    pict.SetSize(400, 800);
    pict.SetScale({50, 50}, 3);
    const std::string quickdraw = Pict(3, 2);
    pict.SetPNG300Rendition(png300, {}, {});
    pict.SetPNG96Rendition(png96, {}, {});
    pict.SetPNG72Rendition(png72, {}, {});
    pict.SetPICTRendition(quickdraw, {2, 3}, {100, 100});
    out.clear();
    pict.WriteRTF(out);
    // With a QuickDraw picture, the private groups are the 300- and 96-dpi PNGs. The 72-dpi PNG is
    // left out.
    EXPECT_EQ(out, "{\\QHMACPICT{\\*\\QHPNG300" + png(png300) + "}{\\*\\QHPNG96" + png(png96) + "}" +
                       "{\\QHRESULT{\\pict\\macpict\\sspicalign0 \\picw3\\pich2 \\picwgoal800\\pichgoal400 "
                       "\\picscalex50\\picscaley50 " + Bin(quickdraw) + "}}}");

    CExamGraphic bare(nullptr, false);
    bare.SetSize(400, 800);
    bare.SetScale({50, 50}, 3);
    bare.SetPNG96Rendition(png96, {}, {});
    bare.SetPNG72Rendition(png72, {}, {});
    out.clear();
    bare.WriteRTF(out);
    // With neither a metafile nor a QuickDraw picture, only the 96-dpi PNG is written, as a plain
    // pngblip group.
    EXPECT_EQ(out, png(png96));
    bare.SetJPEGRendition("JPEG", {}, {});
    out.clear();
    bare.WriteRTF(out);
    // A JPEG replaces the PNG as the single plain group.
    EXPECT_EQ(out, "{\\pict\\jpegblip" + common + "\\bin4 JPEG}");

    CExamGraphic empty(nullptr, false);
    out.clear();
    empty.WriteRTF(out);
    EXPECT_EQ(out, "");
}

TEST_F(GraphicTest, ObjectGroupCarriesClassTypeAndHexData)
{
    CEquationObject eq(false);
    eq.SetObjectType("DSMTEF");
    eq.SetIsObject(true);
    eq.SetObjectData("\x01\xAB\xFF", 3);
    eq.SetSize(20, 40);
    eq.SetJPEGRendition("J", {}, {});
    std::string out;
    eq.WriteRTF(out);
    // The object group writes the class (empty here), then the type, then the data as uppercase
    // hex, then the picture result. An unset scale is written as 100.
    EXPECT_EQ(out, "{\\QHOBJECT {\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 01ABFF}{\\QHRESULT{\\pict\\jpegblip\\sspicalign0 "
                   "\\picwgoal40\\pichgoal20 \\picscalex100\\picscaley100 \\bin1 J}}}");
    EXPECT_EQ(eq.GetTypeName(), "Equation Image");

    COLEObject ole(false);
    ole.SetIsObject(true);
    ole.SetObjectClass("\\objemb\\objw10");
    ole.SetObjectType("Paint");
    out.clear();
    ole.WriteRTF(out);
    // The class string is written verbatim after "{\QHOBJECT ". With no rendition, the result
    // group is empty.
    EXPECT_EQ(out, "{\\QHOBJECT \\objemb\\objw10{\\QHOBJTYPE Paint}{\\QHOBJDATA }{\\QHRESULT}}");
}

TEST_F(GraphicTest, VerticalOffsetWrapsThePictureInHalfPoints)
{
    // The offset, a 16.16 fixed value in points, becomes half-points truncated toward zero. For
    // example, -(3 << 16) is 3 points down, which gives \dn6. Any non-zero offset wraps the
    // picture, even when the value rounds to 0.
    struct Case {
        textengine::Fixed offset;
        const char* before;
    } cases[] = {
        {1 << 14, "{\\dn0"},           // a quarter point: 0 half-points, still wrapped
        {-(3 << 16), "{\\dn6"},        // 3 points down
        {3 << 16, "{\\up6"},           // 3 points up
        {-(1 << 15) - 1, "{\\dn1"},    // truncated toward zero
        {0, ""},
    };
    for (const Case& c : cases) {
        CExamGraphic g(nullptr, false);
        g.SetJPEGRendition("J", {}, {});
        g.SetVerticalOffset(c.offset);
        std::string out;
        g.WriteRTF(out);
        SCOPED_TRACE(out);
        const std::string before = c.before;
        // Compares the wrapper plus the five characters "{\pic" that open the picture group.
        EXPECT_EQ(out.substr(0, before.size() + 5), before + "{\\pic");
        // A wrapped picture closes its group and then resets the shift with \dn0.
        const std::string after = before.empty() ? "J}" : "J}}\\dn0";
        EXPECT_EQ(out.substr(out.size() - after.size()), after);
    }
}

TEST_F(GraphicTest, ExportFormIsOnePlainPicture)
{
    CExamGraphic g(nullptr, false);
    g.SetPNG96Rendition(Png(2, 2, 96), {}, {});
    g.SetPNG300Rendition(Png(6, 6, 300), {}, {});
    std::string out;
    g.WriteRTFAsMacPict(out);
    // The best rendition as a QuickDraw picture, sized from its frame; the object is unchanged.
    ASSERT_EQ(out.rfind("{\\pict\\macpict\\sspicalign0 \\picw6\\pich6 \\picwgoal", 0), 0u) << out;
    EXPECT_FALSE(g.PICT().HasData());
    EXPECT_EQ(out.find("QH"), std::string::npos);

    g.SetJPEGRendition("J", {}, {});
    out.clear();
    g.WriteRTFAsMacPict(out);
    // When a JPEG is present, the export form writes it as a jpegblip instead of converting.
    EXPECT_EQ(out.rfind("{\\pict\\jpegblip", 0), 0u);

    CExamGraphic none(nullptr, false);
    out.clear();
    none.WriteRTFAsMacPict(out);
    EXPECT_EQ(out, "");
}

// --- Streamed form

TEST_F(GraphicTest, SerializeRoundTripKeepsEveryField)
{
    // Layout-only and with every field set, so the round trip covers each section of the block.
    CEquationObject eq(true);
    eq.SetSize(300, 600);
    eq.SetScale({80, 90}, 1);
    eq.SetAlignment(kAlignTop);
    eq.SetVerticalOffset(-(5 << 16));
    eq.SetMetafileRendition("META", {7, 8}, {9, 10});
    eq.SetPICTRendition(Pict(3, 2), {2, 3}, {100, 100});
    eq.SetJPEGRendition("JPG", {1, 1}, {50, 50});
    eq.SetPNG72Rendition(Png(1, 1, 72), {1, 1}, {100, 100});
    eq.SetPNG96Rendition(Png(2, 2, 96), {2, 2}, {75, 75});
    eq.SetPNG300Rendition(Png(6, 6, 300), {6, 6}, {24, 24});
    eq.SetObjectType("DSMTEF");
    eq.SetIsObject(true);
    eq.SetObjectClass("Equation.DSMT4");
    eq.SetObjectData("\0\1\2", 3);
    std::string block;
    ASSERT_EQ(eq.Serialize(block), noErr);

    CExamGraphic copy(block);
    // Reading a block always builds a plain CExamGraphic, whatever subclass wrote it.
    EXPECT_EQ(copy.GetTypeName(), "Image");  // whatever was streamed
    EXPECT_TRUE(copy.IsLayoutOnly());
    EXPECT_TRUE(copy.IsObject());
    EXPECT_EQ(copy.ObjectType(), "DSMTEF");
    EXPECT_EQ(copy.ObjectClass(), "Equation.DSMT4");
    EXPECT_EQ(copy.ObjectData(), std::string("\0\1\2", 3));
    EXPECT_EQ(copy.GetAlignment(), kAlignTop);
    EXPECT_EQ(copy.GetVerticalOffset(), -(5 << 16));
    for (const auto& [a, b] : {std::pair{&eq.Metafile(), &copy.Metafile()}, {&eq.PICT(), &copy.PICT()},
                               {&eq.JPEG(), &copy.JPEG()}, {&eq.PNG72(), &copy.PNG72()},
                               {&eq.PNG96(), &copy.PNG96()}, {&eq.PNG300(), &copy.PNG300()}}) {
        EXPECT_EQ(a->data, b->data);
        EXPECT_EQ(a->size, b->size);
        EXPECT_EQ(a->scale, b->scale);
    }
    std::string again;
    ASSERT_EQ(copy.Serialize(again), noErr);
    // Streaming the copy again must reproduce the block byte for byte.
    EXPECT_EQ(again, block);
    std::string rtf;
    copy.WriteRTF(rtf);
    EXPECT_EQ(rtf.rfind("{\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 000102}", 0), 0u);
}

TEST_F(GraphicTest, EmptyObjectStreamsItsHeaderAlone)
{
    CExamGraphic g(nullptr, false);
    std::string block;
    ASSERT_EQ(g.Serialize(block), noErr);
    // An empty object streams only its 116-byte header.
    ASSERT_EQ(block.size(), 116u);
    // These positions hold section offsets, read here as two little-endian bytes. Each points at
    // 116, the end of the header, because every section is empty.
    for (size_t at : {28u, 52u, 60u, 64u})
        EXPECT_EQ(UInt8(block[at]) | UInt8(block[at + 1]) << 8, 116) << at;
    CExamGraphic copy(block);
    EXPECT_TRUE(copy.ObjectData().empty());
    EXPECT_FALSE(copy.IsObject());
}

TEST_F(GraphicTest, DamagedStreamedBlocksAreRefused)
{
    CExamGraphic g(nullptr, false);
    g.SetMetafileRendition("META", {}, {});
    g.SetObjectType("T");
    g.SetObjectData("DATA", 4);
    std::string good;
    ASSERT_EQ(g.Serialize(good), noErr);
    // Returns a copy with a little-endian 32-bit value written at `at`.
    auto set32 = [](std::string b, size_t at, UInt32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = char(v >> (8 * i));
        return b;
    };
    // Each block is altered in exactly one way, and each must be refused with paramErr (-50).
    const std::string damaged[] = {
        good.substr(0, 115),                              // shorter than the header
        set32(good, 0, 2),                                // unknown version
        set32(good, 28, 100),                             // a section inside the header
        set32(good, 36, 119),                             // an offset going back
        set32(good, 64, UInt32(good.size() + 1)),         // the object data past the end
        set32(good, 48, 0xFFFFFFFF),                      // far past the end
        set32(good, 60, 119),                             // the class before the type
    };
    for (const std::string& block : damaged) {
        try {
            CExamGraphic bad(block);
            ADD_FAILURE() << "read a damaged block";
        } catch (SInt32 code) {
            EXPECT_EQ(code, paramErr);
        }
    }
    // Cut anywhere, a block is refused or reads only what it holds.
    for (size_t n = 0; n < good.size(); ++n) {
        try {
            CExamGraphic cut(good.substr(0, n));
            EXPECT_EQ(cut.ObjectData(), good.substr(good.size() - 4, n - (good.size() - 4)));
        } catch (SInt32 code) {
            EXPECT_EQ(code, paramErr);
        }
    }
}
