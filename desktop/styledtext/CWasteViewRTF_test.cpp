/*
 * Tests the view's RTF reading and writing against a sample with a bold run and a font the machine
 * lacks, then checks what surrounds an edit: insertion from a handle, layout-only views, engine
 * switches restored after failures, disposal past a failing free handler, links to broadcasters,
 * disabled drawing and a whole window. The fixture makes Helvetica 14 the editor font, so a
 * replaced font is easy to recognise. It attaches a listener that counts height changes and can be
 * told to throw. TearDown clears the font source and the target so that no state reaches the next
 * test.
 */
#include "desktop/styledtext/CCollapsibleStack.h"
#include "desktop/styledtext/CWasteView.h"
#include "desktop/styledtext/RTFException.h"

#include "platform/base/MacMemory.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/textengine/FontRegistry.h"

#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace textengine;

namespace {

// Times 12 plain text, bold, and a font the machine lacks.
const std::string kSample =
    "{\\rtf1\\mac\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fnil Nonesuch Sans;}}"
    "\\f0\\fs24 first {\\b bold} {\\f1\\fs40 lost}\\par}";

// Counts only height-change messages; with throwOnHeight set it makes the broadcasting step fail
// after the edit itself has happened.
struct Listener : LListener {
    int heightChanges = 0;
    bool throwOnHeight = false;
    void ListenToMessage(MessageT message, void*) override
    {
        if (message != msg_TextHeightChanged)
            return;
        ++heightChanges;
        if (throwOnHeight)
            throw std::runtime_error("listener failed");
    }
};

class WasteViewRTFTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CWasteView::SetEditorFontSource([] { return std::pair<std::string, SInt32>("Helvetica", 14); });
        view = std::make_unique<CWasteView>(false, false, &frame, nullptr, nullptr, nullptr);
        view->AddListener(&listener);
    }
    void TearDown() override
    {
        CWasteView::SetEditorFontSource(nullptr);
        if (LCommander::GetTarget() == view.get())
            LCommander::SwitchTarget(nullptr);
    }
    std::string FontAt(SInt32 offset) const
    {
        Str255 name;
        view->GetFontName(name, offset, offset + 1);
        // Str255 holds a length byte first, then that many characters.
        return std::string(name + 1, name + 1 + name[0]);
    }
    // Reads a feature switch with kBitTest, so its state can be compared before and after a
    // failure.
    SInt16 Switch(SInt16 feature) const { return view->GetEngine()->Feature(feature, kBitTest); }

    Rect frame{0, 0, 200, 300};
    std::unique_ptr<CWasteView> view;
    Listener listener;
};

TEST_F(WasteViewRTFTest, InsertRTFReadsStyledTextAndReplacesUnknownFonts)
{
    view->InsertRTF(kSample);
    // The closing \par ends the text with a return.
    EXPECT_EQ(view->GetTextHandle(), "first bold lost\r");
    EXPECT_TRUE(view->IsModified());
    EXPECT_GE(listener.heightChanges, 1);
    view->SetSelection(6, 10);
    EXPECT_TRUE(view->IsSelectionBold());
    EXPECT_EQ(FontAt(0), "Times");
    // The missing font's run takes the editor font and size.
    EXPECT_EQ(FontAt(12), "Helvetica");
    // Offset 12 is in 'lost', set at 20 points by \fs40, so a size of 14 shows that the
    // replacement took the editor size too.
    EXPECT_EQ(view->GetFontSize(12, 13), 14);

    // A length cuts the RTF; at the caret the text goes in between.
    view->SetCaret(6);
    const std::string more = "{\\rtf1 X}";
    // Only the nine bytes of '{\rtf1 X}' are parsed; the trailing text never reaches the parser.
    view->InsertRTF(more + "garbage after the length", UInt32(more.size()));
    EXPECT_EQ(view->GetTextHandle(), "first Xbold lost\r");
}

TEST_F(WasteViewRTFTest, GetRTFWritesTheRangeAsked)
{
    view->InsertRTF(kSample);
    view->SetSelection(6, 10);
    // The selection 6..10 holds 'bold', so that word is written and 'first' is not.
    const std::string selection = view->GetRTF(-1, -1);
    EXPECT_NE(selection.find("bold"), std::string::npos);
    EXPECT_EQ(selection.find("first"), std::string::npos);
    const std::string all = view->GetRTF(0, kTextEnd);
    EXPECT_NE(all.find("first"), std::string::npos);
    EXPECT_NE(all.find("lost"), std::string::npos);
    // Start -7 becomes 0, so only 'fir' is written and the whole word 'first' is absent.
    EXPECT_EQ(view->GetRTF(-7, 3).find("first"), std::string::npos);
    EXPECT_NE(view->GetRTF(-7, 3).find("pla"), std::string::npos);

    // What a view writes another reads back the same.
    CWasteView copy(false, false, &frame, nullptr, nullptr, nullptr);
    copy.InsertRTF(all);
    EXPECT_EQ(copy.GetTextHandle(), view->GetTextHandle());
    // Writing the read-back copy gives byte-identical RTF.
    EXPECT_EQ(copy.GetRTF(0, kTextEnd), all);
}

TEST_F(WasteViewRTFTest, InsertRTFFromHandleStaysInsideTheHandle)
{
    const std::string rtf = "{\\rtf1 handled}";
    Handle h = NewHandle(Size(rtf.size()));
    std::memcpy(*h, rtf.data(), rtf.size());
    // A length of 100000 against a 15-byte handle is cut to the handle size.
    view->InsertRTFFromHandle(h, 100000);
    EXPECT_EQ(view->GetTextHandle(), "handled");
    EXPECT_EQ(HGetState(h) & 0x80, 0);  // unlocked again
    DisposeHandle(h);
    // A null handle throws before anything is locked or parsed.
    EXPECT_THROW(view->InsertRTFFromHandle(nullptr, 0), LException);
}

TEST_F(WasteViewRTFTest, LayoutOnlyViewsReadRTFWithoutRecalculating)
{
    CWasteView layout(true, true, &frame, nullptr, nullptr, nullptr);
    Listener heard;
    layout.AddListener(&heard);
    const SInt32 before = layout.GetTextHeight();
    layout.InsertRTF(kSample);
    // The layout-only view broadcasts no height change, and its height stays as it was until
    // CalcText.
    EXPECT_EQ(heard.heightChanges, 0);
    EXPECT_EQ(layout.GetTextHeight(), before);
    layout.CalcText();
    EXPECT_GT(layout.GetTextHeight(), before);
}

TEST_F(WasteViewRTFTest, SwitchesComeBackWhenTheEngineOrTheReaderFails)
{
    const SInt16 redraw = Switch(kFeatureNoRedraw), recalc = Switch(kFeatureNoRecalc);
    auto unchanged = [&] {
        EXPECT_EQ(Switch(kFeatureNoRedraw), redraw);
        EXPECT_EQ(Switch(kFeatureNoRecalc), recalc);
    };
    try {
        // The bold group is never closed, so the parser reports groups still open.
        view->InsertRTF("{\\rtf1 {\\b open");
        ADD_FAILURE() << "damaged RTF was taken";
    } catch (const styledtext::RTFException& e) {
        EXPECT_EQ(e.Code(), styledtext::kRTFErrGroupsOpen);
    }
    unchanged();

    // The engine fails inside a drop, in the hook that turns dropped files into pictures.
    view->GetEngine()->SetInfo(kInfoDropHook, DropHook([](const QMimeData&, SInt32, TextEngine&) -> OSErr {
                                   throw std::runtime_error("no room");
                               }));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/shape.png")});
    // The hook's exception propagates out of DoDragReceive, and the switches must still come back.
    EXPECT_THROW(view->DoDragReceive(files, QPointF(0, 2)), std::runtime_error);
    unchanged();

    // A fake tab whose edit fails after the insertion leaves the typing style without it.
    listener.throwOnHeight = true;
    // The throwing listener fires after the fake tab went in; the typing style afterwards carries
    // no fake-tab attribute.
    EXPECT_THROW(view->InsertFakeTab(), std::runtime_error);
    unchanged();
    listener.throwOnHeight = false;
    // Set to 1 first, so only a read of the attribute can make it 0.
    UInt8 fake = 1;
    view->GetEngine()->GetOneAttribute(kTypingStyleOffset, kTagFakeTab, &fake, 1);
    EXPECT_EQ(fake, 0);
}

TEST_F(WasteViewRTFTest, DisposingAViewSurvivesAFailingRelease)
{
    ObjectHandlers handlers;
    int freed = 0;
    handlers.free = [&freed](TextObject&) {
        ++freed;
        throw std::runtime_error("release failed");
    };
    view->GetEngine()->SetObjectHandlers(MakeOSType("TEST"), handlers);
    // Inserting one object gives the free handler exactly one object to release on disposal.
    ASSERT_EQ(view->GetEngine()->InsertObject(MakeOSType("TEST"), nullptr, ObjectSize{10, 10}), noErr);
    // The handler's exception must not escape the view's destructor; the test only counts the
    // call.
    view.reset();
    EXPECT_EQ(freed, 1);
}

TEST_F(WasteViewRTFTest, LinksToTheNamedBroadcastersWithListeningOff)
{
    LView container;
    auto* bold = new LDisclosureTriangle(SPaneInfo{4611, 16, 16}, 4611);
    auto* font = new LDisclosureTriangle(SPaneInfo{5900, 16, 16}, 5900);
    auto* other = new LDisclosureTriangle(SPaneInfo{4612, 16, 16}, 4612);
    for (LPane* p : {static_cast<LPane*>(bold), static_cast<LPane*>(font), static_cast<LPane*>(other)})
        p->PutInside(&container);
    // Resource list 9402 names panes 4611 and 5900 but not 4612, as the expectations show.
    view->LinkToBroadcasters(&container, 9402);
    EXPECT_TRUE(bold->HasListener(view.get()));
    EXPECT_TRUE(font->HasListener(view.get()));
    EXPECT_FALSE(other->HasListener(view.get()));
    EXPECT_FALSE(view->IsListening());
    // An unreadable list ID and a null container both throw LException.
    EXPECT_THROW(view->LinkToBroadcasters(&container, 9499), LException);
    EXPECT_THROW(view->LinkToBroadcasters(nullptr, 9402), LException);
}

// Pixels whose colour is clearly red, and grey ones as drawn for disabled text.
struct Ink {
    // Counts of pixels in each class; a clearly red pixel also counts as dark.
    int red = 0, grey = 0, dark = 0;
};
Ink InkOf(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 160 && c.green() < 90)
                ++ink.red;
            // Only equal channels from 0x88 up to 0xEF count as grey, so white and the blue fill
            // are left out.
            if (c.red() == c.green() && c.green() == c.blue() && c.red() >= 0x88 && c.red() < 0xF0)
                ++ink.grey;
            // Any channel below 0x80 counts as dark, so the blue fill (0, 0, 200) counts; a dark
            // count of 0 means it was painted over everywhere.
            if (c.red() < 0x80 || c.green() < 0x80 || c.blue() < 0x80)
                ++ink.dark;
        }
    return ink;
}

TEST_F(WasteViewRTFTest, DisabledViewsDrawTheirTextGreyOnTheirBackground)
{
    view->InsertRTF("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1\\fs48 MMMM}");
    view->SetSelection(0, 0);
    auto render = [&] {
        QImage image(300, 200, QImage::Format_RGB32);
        // The blue fill shows through wherever the view does not paint.
        image.fill(QColor(0, 0, 200));
        QPainter painter(&image);
        view->DrawSelf(painter);
        return image;
    };
    const Ink enabled = InkOf(render());
    EXPECT_GT(enabled.red, 20);
    view->Disable();
    const Ink disabled = InkOf(render());
    EXPECT_EQ(disabled.red, 0);
    EXPECT_GT(disabled.grey, 20);
    EXPECT_EQ(disabled.dark, 0);  // and the erase hook painted the view white
    // Without a background the erase hook leaves what lies under the view.
    view->Enable();
    view->SetDrawOffscreen(false);
    // Pixel (250, 150) lies inside the 300 by 200 frame but well right of the four letters.
    EXPECT_EQ(render().pixelColor(250, 150), QColor(0, 0, 200));
}

TEST(StyledTextWindow, AWindowShowsAnEditableViewOfStyledText)
{
    RegisterFrameworkClasses();
    RegisterStyledTextClasses();
    // Window resource 9401 holds the view as pane 1.
    std::unique_ptr<LWindow> window(LWindow::CreateWindow(9401, nullptr));
    auto* view = FindPaneByID_<CWasteView>(window.get(), 1);
    view->InsertRTF(kSample);
    window->Show();
    QWidget* widget = view->GetWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window(), kTestWaitMs));
    EXPECT_TRUE(widget->isVisible());

    // The first click makes the view the target, the next places the caret; typing edits.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(view->IsTarget());
    // Typing at offset 6 puts 'very ' before the bold word.
    view->SetCaret(6);
    QTest::keyClicks(widget, "very ");
    EXPECT_EQ(view->GetTextHandle().substr(0, 15), "first very bold");
    const std::string rtf = view->GetRTF(0, kTextEnd);
    // The bold run is still written after typing in front of it.
    EXPECT_NE(rtf.find("\\b "), std::string::npos);
    EXPECT_NE(rtf.find("very"), std::string::npos);
    LCommander::SwitchTarget(nullptr);
}

}  // namespace
