/*
 * Layout loading tests that use the framework's registered classes on the resource layout 9000 and
 * on inline layout texts. Registered is a base class, so registration runs before every test body.
 */
#include "platform/gui/LStream.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/base/FourCharCode.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"

namespace {

struct Registered {
    Registered() { RegisterFrameworkClasses(); }
};

class LayoutTest : public ::testing::Test, Registered {};

// Checks that each kind of field reaches its pane. Item 4 of the popup is expected to be empty
// text.
TEST_F(LayoutTest, ALayoutWithEveryPaneKindLoadsAndItsPanesAreFoundById) {
    std::unique_ptr<LWindow> window(LWindow::CreateWindow(9000, nullptr));
    auto* dialog = dynamic_cast<LDialogBox*>(window.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetDescriptorText(), "Every Pane");
    EXPECT_FALSE(dialog->IsVisible());  // windows start hidden

    EXPECT_EQ(FindPaneByID_<LStaticText>(dialog, 3)->GetDescriptorText(), "Choose the options.");
    EXPECT_EQ(FindPaneByID_<LStaticText>(dialog, 4)->GetDescriptorText(), "Name:");
    auto* edit = FindPaneByID_<LEditText>(dialog, 5);
    EXPECT_EQ(edit->GetValue(), 12);
    EXPECT_EQ(edit->GetValueMessage(), 1005);
    EXPECT_EQ(FindPaneByID_<LCheckBox>(dialog, 6)->GetValue(), 0);
    EXPECT_EQ(FindPaneByID_<LRadioGroupView>(dialog, 7)->GetCurrentRadioID(), 71);
    auto* popup = FindPaneByID_<LPopupButton>(dialog, 8);
    EXPECT_EQ(popup->GetValue(), 2);
    EXPECT_EQ(popup->GetMenuItemText(2), "True/False");
    EXPECT_EQ(popup->GetMenuItemText(4), "");
    // The scroller's pane lives in the scrolled image.
    auto* scroller = FindPaneByID_<LScrollerView>(dialog, 9);
    auto* inside = FindPaneByID_<LStaticText>(dialog, 91);
    EXPECT_EQ(inside->GetSuperView(), scroller);
    EXPECT_EQ(inside->GetWidget()->parentWidget(), scroller->GetContentWidget());
    auto* hidden = FindPaneByID_<LView>(dialog, 10);
    EXPECT_FALSE(hidden->IsVisibleFlag());
    SDimension16 size;
    SPoint32 where;
    hidden->GetFrameSize(size);
    hidden->GetFrameLocation(where);
    EXPECT_EQ(size.width, 380);
    EXPECT_EQ(where.v, 190);
    EXPECT_EQ(dialog->GetDefaultButtonID(), 900);
    // The edit text is a commander inside the dialog's chain.
    EXPECT_EQ(edit->GetSuperCommander(), dialog);
}

// The templated lookup throws for an unknown id and for a pane of another class, while the plain
// lookup returns null.
TEST_F(LayoutTest, AMissingPaneOrOneOfAnotherClassThrowsNilPointer) {
    std::unique_ptr<LWindow> window(LWindow::CreateWindow(9000, nullptr));
    for (PaneIDT id : {999, 3 /* static text, not a button */}) {
        try {
            FindPaneByID_<LPushButton>(window.get(), id);
            ADD_FAILURE() << id;
        } catch (const LException& e) {
            EXPECT_EQ(e.GetErrorCode(), err_NilPointer);
        }
    }
    EXPECT_EQ(window->FindPaneByID(999), nullptr);
}

TEST_F(LayoutTest, ABrokenLayoutFailsNamingTheLayoutAndLeavesNothing) {
    // Wraps sub-panes in a window whose own two fields are valid, so each case fails only in its
    // inner pane.
    auto layout = [](const char* panes) {
        return QByteArray("<layout id=\"9100\"><pane class=\"wind\" id=\"1\" frame=\"0 0 100 100\">"
                          "<text>T</text><bool>false</bool>") +
               panes + "</pane></layout>";
    };
    struct Case {
        QByteArray text;
        SInt32 code;
        std::string message;
    } cases[] = {
        {layout("<pane class=\"XXXX\" id=\"2\"/>"), err_UnknownClass, "Layout 9100: unknown class id 'XXXX'"},
        {layout("<pane class=\"pbut\" id=\"2\"><int>900</int></pane>"), err_BadLayout,
         "Layout 9100: pane 2 ('pbut'): field 2 (text) is missing"},
        {layout("<pane class=\"pbut\" id=\"2\"><text>OK</text></pane>"), err_BadLayout,
         "Layout 9100: pane 2 ('pbut'): field 1 is <text>, <int> expected"},
        {layout("<pane class=\"stxt\" id=\"2\" frame=\"0 0 -5 10\"><text/></pane>"), err_BadLayout,
         "Layout 9100: pane 2 has a bad frame"},
        {layout("<pane class=\"stxt\" id=\"2\"><text/><pane class=\"stxt\" id=\"3\"><text/></pane></pane>"),
         err_BadLayout, "Layout 9100: pane 2 is no view"},
        {"<layout id=\"9100\"><pane class=\"wind\" id=\"1\"><text>T</text><bool>maybe</bool></pane></layout>",
         err_BadLayout, "Layout 9100: pane 1 ('wind'): field 2 is not true or false"},
        {"<layout id=\"9101\"><pane class=\"view\"/></layout>", err_BadLayout, "Layout 9100: carries another id"},
        {"<layout id=\"9100\"><pane", err_BadLayout, "Layout 9100: not readable"},
    };
    // The window list counts windows before and after, so a failed layout must leave no window
    // behind.
    size_t windowsBefore = LWindow::GetWindowList().size();
    for (const Case& c : cases) {
        try {
            delete UReanimator::ReadLayoutText(c.text, 9100, nullptr);
            ADD_FAILURE() << c.message;
        } catch (const LException& e) {
            EXPECT_EQ(e.GetErrorCode(), c.code) << c.message;
            // Only a prefix is compared, because parser errors add their own detail after "not
            // readable".
            EXPECT_EQ(e.GetErrorString().substr(0, c.message.size()), c.message);
        }
    }
    EXPECT_EQ(LWindow::GetWindowList().size(), windowsBefore);
    // There is no resource layout 4242, so the file cannot be opened.
    EXPECT_THROW(UReanimator::ReadLayout(4242, nullptr), LException);
}

TEST_F(LayoutTest, PaneIdsAndMessagesMayBeFourCharacterCodes) {
    // "Appl" is read as a code for both the id and the message, and "1234" stays a number. "abc"
    // has three characters and is not a number, so it fails.
    std::unique_ptr<LPane> window(UReanimator::ReadLayoutText(
        "<layout id=\"9100\"><pane class=\"wind\" id=\"1\" frame=\"0 0 100 100\"><text>T</text><bool>false</bool>"
        "<pane class=\"pbut\" id=\"Appl\"><int>Appl</int><text>Apply</text><bool>false</bool></pane>"
        "<pane class=\"pbut\" id=\"1234\"><int>-7</int><text>N</text><bool>false</bool></pane></pane></layout>",
        9100, nullptr));
    auto* apply = dynamic_cast<LPushButton*>(static_cast<LView*>(window.get())->FindPaneByID(PaneIDT(MakeOSType("Appl"))));
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->GetValueMessage(), MessageT(MakeOSType("Appl")));
    auto* numbered = dynamic_cast<LPushButton*>(static_cast<LView*>(window.get())->FindPaneByID(1234));
    ASSERT_NE(numbered, nullptr);  // four digits stay a number
    EXPECT_EQ(numbered->GetValueMessage(), -7);
    EXPECT_THROW(delete UReanimator::ReadLayoutText("<layout id=\"9100\"><pane class=\"view\" id=\"abc\"/></layout>",
                                                    9100, nullptr),
                 LException);
}

// Every layout file in the resources is built, and each failure's text becomes a separate test
// failure.
TEST_F(LayoutTest, EveryLayoutInTheResourcesLoads) {
    std::vector<ResIDT> ids = UReanimator::AllLayoutIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 9000), ids.end());
    std::vector<std::string> failures = UReanimator::CheckAllLayouts(nullptr);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
