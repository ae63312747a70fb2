/*
 * Tests of the collapsible stack: three sections and their heights and positions before and after
 * toggling, the error when a triangle is missing, text kept across toggling, and display-only text
 * that ignores input.
 */
#include "desktop/styledtext/CCollapsibleStack.h"

#include "platform/gui/LException.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// A 200-wide pane at the given top; other fields keep their defaults.
SPaneInfo Frame(SInt32 top, SInt16 height, PaneIDT id = 0)
{
    SPaneInfo info;
    info.paneID = id;
    info.top = top;
    info.width = 200;
    info.height = height;
    return info;
}

// Sections 100, 80 and 60 high, collapsing to 20, each with its triangle.
struct Stack {
    // The view is 240 high, 100 + 80 + 60. The sections sit at tops 0, 100 and 180 with trigger
    // IDs 101 to 103. Each triangle's pane ID and value message both equal its section's trigger,
    // so creation finds it and its click reaches ListenToMessage.
    Stack(bool withTriangles = true) : view(Frame(0, 240))
    {
        const SInt16 heights[] = {100, 80, 60};
        SInt32 top = 0;
        for (int i = 0; i < 3; ++i) {
            auto* section = new CSTSubView(Frame(top, heights[i]), SInt16(101 + i), 20);
            section->PutInside(&view);
            // Leaving the triangles out lets a test exercise the failure in FinishCreateSelf.
            if (withTriangles)
                (new LDisclosureTriangle(Frame(0, 16, 101 + i), 101 + i))->PutInside(section);
            sections[i] = section;
            top += heights[i];
        }
    }
    SInt32 Top(int i) const
    {
        SPoint32 p;
        sections[i]->GetFrameLocation(p);
        return p.v;
    }
    SInt16 Height(int i) const
    {
        SDimension16 s;
        sections[i]->GetFrameSize(s);
        return s.height;
    }
    CSTHierView view;
    CSTSubView* sections[3];
};

TEST(CollapsibleStack, StartsCollapsedAndTogglesBySection)
{
    Stack stack;
    stack.view.FinishCreate();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stack.Height(i), 20);
        EXPECT_TRUE(stack.sections[i]->IsCollapsed());
    }
    // Section 1 moved up by section 0's 80: 100 − 80. Section 2 moved up by 80 + 60: 180 − 140.
    EXPECT_EQ(stack.Top(1), 100 - 80);
    EXPECT_EQ(stack.Top(2), 180 - 140);
    // The 240 image grows by the three collapsed heights of 20.
    EXPECT_EQ(stack.view.GetImageHeight(), 240 + 60);

    // The first section's triangle opens it.
    static_cast<LDisclosureTriangle*>(stack.view.FindPaneByID(101))->SimulateHotSpotClick();
    EXPECT_EQ(stack.Height(0), 100);
    EXPECT_FALSE(stack.sections[0]->IsCollapsed());
    EXPECT_EQ(stack.Top(1), 20 + 80);
    EXPECT_EQ(stack.Top(2), 40 + 80);
    EXPECT_EQ(stack.view.GetImageHeight(), 300 + 100);

    // Sending the same message again closes the section, because toggling depends only on its
    // collapsed flag.
    stack.view.ListenToMessage(101, nullptr);
    EXPECT_EQ(stack.Height(0), 20);
    EXPECT_EQ(stack.Top(1), 20);
    EXPECT_EQ(stack.Top(2), 40);
    EXPECT_EQ(stack.view.GetImageHeight(), 300);

    // A message of no section changes nothing.
    stack.view.ListenToMessage(999, nullptr);
    EXPECT_EQ(stack.Top(2), 40);
}

TEST(CollapsibleStack, ASectionWithoutItsTriangleFails)
{
    // With no triangles, the first section already fails the lookup.
    Stack stack(false);
    try {
        stack.view.FinishCreate();
        FAIL() << "no error";
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), err_NilPointer);
    }
}

TEST(CollapsibleStack, SectionsKeepTheirTextAndSelection)
{
    Stack stack;
    // 60 high and 180 wide, inside section 1, whose trigger is 102.
    Rect frame{0, 0, 60, 180};
    auto* text = new STWasteMod(&frame, nullptr, stack.sections[1], nullptr);
    text->SetTextFromHandle("shown text");
    text->SetSelection(2, 6);
    stack.view.FinishCreate();
    // After creation collapsed it, the two messages open and then close section 1.
    stack.view.ListenToMessage(102, nullptr);
    stack.view.ListenToMessage(102, nullptr);
    EXPECT_EQ(text->GetTextHandle(), "shown text");
    SInt32 s, e;
    text->GetSelection(s, e);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 6);
}

TEST(CollapsibleStack, DisplayOnlyTextTakesNoClicksOrKeys)
{
    Rect frame{0, 0, 60, 180};
    STWasteMod text(&frame, nullptr, nullptr, nullptr);
    text.SetTextFromHandle("fixed");
    text.SetSelection(1, 3);
    // A click and typed keys reach the widget, yet the text and the 1-3 selection must stay as
    // set.
    QTest::mouseClick(text.GetWidget(), Qt::LeftButton, {}, QPoint(2, 5));
    QTest::keyClicks(text.GetWidget(), "typed");
    EXPECT_TRUE(text.HandleKeyPress('x', 0));
    EXPECT_EQ(text.GetTextHandle(), "fixed");
    SInt32 s, e;
    text.GetSelection(s, e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 3);
    EXPECT_FALSE(text.GetEngine()->IsActive());
    // Clears the target if this local view took it, so no target outlives the view.
    if (LCommander::GetTarget() == &text)
        LCommander::SwitchTarget(nullptr);

    // The program empties it.
    text.Clear();
    EXPECT_EQ(text.GetTextHandle(), "fed");
}

}  // namespace
