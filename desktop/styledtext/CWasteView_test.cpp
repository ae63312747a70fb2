/*
 * Tests the view's editing behaviour as a user and its container see it: the starting state,
 * selection and scrolling limits, what counts as an edit and which messages it sends, keys and
 * input methods, refusal in read-only views, click targeting, searching, undo and nested views. A
 * Recorder listener keeps every message in order and copies the payload of style-state changes. It
 * can also be told to throw on one message, which makes the step after an edit fail. The fixture
 * makes a fresh 300 by 200 view for each test and drops the target afterwards, so later tests
 * start untargeted.
 */
#include "desktop/styledtext/CWasteView.h"

#include "platform/gui/UWindowNotice.h"
#include "platform/gui/textengine/FontRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace textengine;

namespace {

struct Recorder : LListener {
    std::vector<MessageT> messages;
    StyleState lastState;
    MessageT throwOn = 0;
    void ListenToMessage(MessageT message, void* ioParam) override
    {
        messages.push_back(message);
        if (message == msg_StyleStateChanged)
            lastState = *static_cast<StyleState*>(ioParam);
        if (message == throwOn)
            throw std::runtime_error("listener failed");
    }
    int Count(MessageT m) const { return int(std::count(messages.begin(), messages.end(), m)); }
};

std::string Text(const CWasteView& v) { return v.GetTextHandle(); }

class WasteViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<CWasteView>(false, false, &frame, nullptr, nullptr, nullptr);
        view->AddListener(&recorder);
    }
    void TearDown() override
    {
        if (LCommander::GetTarget() == view.get())
            LCommander::SwitchTarget(nullptr);
    }
    // Each character goes in through InsertChar, so each is its own edit and its own undo step.
    void Type(const std::string& text)
    {
        for (char c : text)
            view->InsertChar(UInt8(c));
    }
    QWidget* Widget() const { return view->GetWidget(); }

    Rect frame{0, 0, 200, 300};
    std::unique_ptr<CWasteView> view;
    Recorder recorder;
};

TEST_F(WasteViewTest, StartsEditableUnmodifiedWithTheDefaultStyle)
{
    EXPECT_TRUE(view->IsEditable());
    EXPECT_FALSE(view->IsModified());
    EXPECT_EQ(view->GetEngine()->Feature(kFeatureReadOnly, kBitTest), 0);
    Str255 name;
    view->GetFontName(name, -1, -1);
    EXPECT_EQ(std::string(name + 1, name + 1 + name[0]), "Times");
    EXPECT_EQ(view->GetFontSize(-1, -1), 12);
}

TEST_F(WasteViewTest, SetSelectionClampsToTheText)
{
    Type("0123456789");
    // -5 clamps to 0 and 1000 to the text length, 10.
    view->SetSelection(-5, 1000);
    SInt32 s, e;
    view->GetSelection(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 10);
}

TEST_F(WasteViewTest, EditsMarkModifiedAndBroadcastTheHeight)
{
    // Zero returns change nothing, so the view stays unmodified.
    view->InsertReturns(0);
    EXPECT_EQ(view->GetTextLength(), 0);
    EXPECT_FALSE(view->IsModified());

    view->InsertReturns(3);
    EXPECT_EQ(Text(*view), "\r\r\r");
    EXPECT_TRUE(view->IsModified());
    // Three returns send three height messages and three modified messages, one of each per
    // return.
    EXPECT_EQ(recorder.Count(msg_TextHeightChanged), 3);
    EXPECT_EQ(recorder.Count(msg_TextModified), 3);

    // A backspace at the very start deletes nothing and still counts as an edit.
    view->SetModified(false, true);
    view->SetCaret(0);
    view->DeleteBackward();
    EXPECT_EQ(view->GetTextLength(), 3);
    EXPECT_TRUE(view->IsModified());

    view->SelectEnd();
    view->DeleteBackward();
    EXPECT_EQ(Text(*view), "\r\r");
}

TEST_F(WasteViewTest, SwitchesComeBackWhenAStepAfterTheEditThrows)
{
    TextEngine& engine = *view->GetEngine();
    const SInt16 redraw = engine.Feature(kFeatureNoRedraw, kBitTest);
    const SInt16 recalc = engine.Feature(kFeatureNoRecalc, kBitTest);
    recorder.throwOn = msg_TextHeightChanged;
    // The character and the bold change both go in before the throwing height broadcast; the
    // switches must still be restored.
    EXPECT_THROW(view->InsertChar('a'), std::runtime_error);
    EXPECT_THROW(view->SetBold(-1, -1, true), std::runtime_error);
    EXPECT_EQ(engine.Feature(kFeatureNoRedraw, kBitTest), redraw);
    EXPECT_EQ(engine.Feature(kFeatureNoRecalc, kBitTest), recalc);
    // The text itself went in.
    EXPECT_EQ(Text(*view), "a");
}

TEST_F(WasteViewTest, LayoutOnlyViewsNeitherRecalculateNorBroadcast)
{
    CWasteView layout(true, true, &frame, nullptr, nullptr, nullptr);
    Recorder r;
    layout.AddListener(&r);
    // Layout-only views start with recalculation off and no draw hook.
    EXPECT_EQ(layout.GetEngine()->Feature(kFeatureNoRecalc, kBitTest), 1);
    EXPECT_FALSE(layout.GetEngine()->Info<DrawTextHook>(kInfoDrawHook));
    layout.InsertReturns(2);
    EXPECT_EQ(r.Count(msg_TextHeightChanged), 0);
    EXPECT_TRUE(layout.IsModified());
    const SInt32 before = layout.GetTextHeight();
    layout.CalcText();
    EXPECT_GT(layout.GetTextHeight(), before);
    // Text '\r\r' lays out as three lines; the first ends at offset 1 and the third, empty line at
    // 2.
    SInt32 ends[8], count = 8;
    layout.GetLineEnds(ends, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(ends[0], 1);
    EXPECT_EQ(ends[2], 2);
}

TEST_F(WasteViewTest, KeysAndInputMethodTextEdit)
{
    QTest::keyClicks(Widget(), "ab");
    EXPECT_EQ(Text(*view), "ab");
    // Each typed key broadcasts the style state.
    EXPECT_GE(recorder.Count(msg_StyleStateChanged), 2);

    // Enter is a return; backspace deletes.
    QTest::keyClick(Widget(), Qt::Key_Enter);
    EXPECT_EQ(Text(*view), "ab\r");
    QTest::keyClick(Widget(), Qt::Key_Backspace);
    EXPECT_EQ(Text(*view), "ab");

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9t\u00E9"));
    QApplication::sendEvent(Widget(), &commit);
    // Both accented letters are stored as the single 8-bit character 0x8E.
    EXPECT_EQ(Text(*view), "ab\x8Et\x8E");

    // Arrows move without marking the view modified.
    view->SetModified(false, true);
    QTest::keyClick(Widget(), Qt::Key_Left);
    EXPECT_FALSE(view->IsModified());
    SInt32 s, e;
    view->GetSelection(s, e);
    // The caret was at 5 after 'ab' and three committed characters; Left moves it to 4.
    EXPECT_EQ(s, 4);

    // Command keys are left to the menus.
    EXPECT_FALSE(view->HandleKeyPress('x', kCommandKeyDown));
    QTest::keyClick(Widget(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Text(*view), "ab\x8Et\x8E");
}

// A character changed to fit the 8-bit sets is said once, in the window, without taking the
// keys: typing goes on into the text.
TEST_F(WasteViewTest, ChangedCharactersAreToldOnceInTheWindow)
{
    QWidget window;
    window.resize(400, 300);
    Widget()->setParent(&window);
    auto commit = [this](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(Widget(), &event);
    };
    commit(QStringLiteral("\u03BC"));  // μ goes into a Symbol run as it is
    EXPECT_EQ(UWindowNotice::Find(Widget()), nullptr);
    // The Han character has no 8-bit form and becomes '?', which raises the notice; 'x' still goes
    // in after it.
    commit(QStringLiteral("\u6F22x"));
    QLabel* notice = UWindowNotice::Find(Widget());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(&window));
    EXPECT_TRUE(notice->text().contains("\"?\""));
    EXPECT_EQ(notice->focusPolicy(), Qt::NoFocus);
    // The notice sits at the bottom edge of the window, not of the view.
    EXPECT_EQ(notice->geometry().bottom(), window.rect().bottom());
    EXPECT_EQ(Text(*view), "m?x");
    // Clicked away, it stays away: a paste that changes more is not told again.
    QTest::mouseClick(notice, Qt::LeftButton);
    EXPECT_FALSE(notice->isVisibleTo(&window));
    // The pasted character becomes 'o', a change that the closed notice does not report again.
    QApplication::clipboard()->setText(QStringLiteral("\u0151"));
    view->Paste();
    EXPECT_EQ(Text(*view), "m?x o");  // smart paste keeps the words apart
    EXPECT_FALSE(notice->isVisibleTo(&window));
    Widget()->setParent(nullptr);
}

TEST_F(WasteViewTest, ReadOnlyViewsRefuseKeysClicksAndDrops)
{
    Type("text");
    view->SetEditable(false);
    EXPECT_EQ(view->GetEngine()->Feature(kFeatureReadOnly, kBitTest), 1);
    view->SetSelection(2, 2);
    // The key press is refused outright, and typed keys and committed input also leave the text as
    // it was.
    EXPECT_FALSE(view->HandleKeyPress('x', 0));
    QTest::keyClicks(Widget(), "zz");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("q"));
    QApplication::sendEvent(Widget(), &commit);
    EXPECT_EQ(Text(*view), "text");
    // The click does not move the selection from 2.
    view->ClickSelf(QPointF(1, 5), 0, 1);
    SInt32 s, e;
    view->GetSelection(s, e);
    EXPECT_EQ(s, 2);
    QMimeData data;
    data.setText("dropped");
    EXPECT_FALSE(view->DragIsAcceptable(data));
}

TEST_F(WasteViewTest, ClicksTargetFirstThenPlaceTheCaret)
{
    Type("hello world");
    view->SetSelection(6, 11);
    // Points one pixel right and three down from where characters 8 and 2 begin, inside 'world'
    // and inside 'hello'.
    const QPointF inWorld = view->GetEngine()->GetPoint(8) + QPointF(1, 3);
    const QPointF atHello = view->GetEngine()->GetPoint(2) + QPointF(1, 3);
    SInt32 s, e;

    // Outside the selection of a view that is not the target: caret to the start.
    view->ClickSelf(atHello, 0, 1);
    EXPECT_TRUE(view->IsTarget());
    view->GetSelection(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
    EXPECT_GE(recorder.Count(msg_StyleStateChanged), 1);

    // Inside the selection: it is kept.
    LCommander::SwitchTarget(nullptr);
    view->SetSelection(6, 11);
    view->ClickSelf(inWorld, 0, 1);
    view->GetSelection(s, e);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 11);

    // Once the target, a click places the caret.
    QTest::mouseClick(Widget(), Qt::LeftButton, {}, atHello.toPoint());
    view->GetSelection(s, e);
    EXPECT_EQ(s, e);
    EXPECT_GE(s, 1);
    EXPECT_LE(s, 3);
}

TEST_F(WasteViewTest, FindTextPlacesTheSelection)
{
    Type("one Two two");
    // In 'one Two two', 'two' with the first flag off finds 'Two' at 4..7 and with it on skips to
    // 8..11; placement 0 selects the match, -1 puts the caret at its start and 1 at its end; 'tw'
    // with the second flag set is not found.
    struct Case {
        SSearchSpec search;
        SInt32 from;
        SInt16 placement;
        bool found;
        SInt32 start, end;
    } cases[] = {
        {{"two", false, false}, 0, 0, true, 4, 7},
        {{"two", true, false}, 0, 0, true, 8, 11},
        {{"two", false, false}, 5, -1, true, 8, 8},
        {{"tw", false, true}, 0, 1, false, 0, 0},
        {{"one", false, false}, 0, 1, true, 3, 3},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty selection at 0, so a failed search shows as 0, 0.
        view->SetSelection(0, 0);
        EXPECT_EQ(view->FindText(c.search, c.from, c.placement), c.found) << c.search.text;
        SInt32 s, e;
        view->GetSelection(s, e);
        EXPECT_EQ(s, c.start) << c.search.text;
        EXPECT_EQ(e, c.end) << c.search.text;
    }
}

TEST_F(WasteViewTest, ScrollingStaysInsideTheText)
{
    view->InsertReturns(60);
    const SInt32 height = view->GetTextHeight();
    ASSERT_GT(height, 200);
    // Scrolling down by 50 moves the text's top to -50.
    view->ScrollBy(50);
    EXPECT_EQ(view->GetEngine()->GetDestRect().top, -50);
    view->ScrollBy(100000);
    // The farthest scroll puts the text's bottom at the view's bottom edge, 200 pixels down.
    EXPECT_EQ(view->GetEngine()->GetDestRect().top, 200 - height);
    view->ScrollBy(-100000);
    EXPECT_EQ(view->GetEngine()->GetDestRect().top, 0);
}

TEST_F(WasteViewTest, UndoRestoresAndModifiedReachesNestedViews)
{
    Type("ab");
    // Undo takes back only the last typed character.
    view->Undo();
    EXPECT_EQ(Text(*view), "a");
    view->Redo();
    EXPECT_EQ(Text(*view), "ab");

    // Nested inside the test view, whose modified state it reports into.
    auto* nested = new CWasteView(false, true, &frame, nullptr, view.get(), nullptr);
    view->SetModified(false, true);
    EXPECT_FALSE(view->IsModified());
    nested->InsertChar('x');
    EXPECT_TRUE(view->IsModified());
    view->SetModified(false, false);
    // SetModified(false, false) on the outer view clears the nested view too.
    EXPECT_FALSE(nested->IsModified());
    view->PurgeUndo();
    // Purging undo on the outer view empties the nested view's undo as well.
    EXPECT_EQ(nested->GetEngine()->GetUndoInfo(1), kUndoNone);
}

}  // namespace
