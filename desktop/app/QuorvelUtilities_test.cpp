/*
 * Tests for the shared application helpers, each driving a helper through its public call and
 * checking the visible result. Pascal strings are built and read with the two local converters,
 * which treat the first byte as the length. The popup, control text and message dialog tests first
 * register the framework classes, then build panes from layout text or run the modal dialog with a
 * timer. The process test needs test, cat and false at their usual paths, and the dates test
 * compares the output of the version, string list and measuring helpers with fixed expected
 * values.
 */
#include "desktop/app/QuorvelUtilities.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

namespace {

// Reads the length byte and then exactly that many bytes, so the text needs no terminator.
std::string Text(ConstStr255Param p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Test texts stay under 256 bytes, because the length must fit the single leading byte.
void Pascal(const std::string& text, Str255 out) {
    out[0] = UInt8(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

TEST(QuorvelUtilities, FormatPositionsAndAnswerTexts) {
    // Positions 1..7 hold Multiple Choice, Multiple Selection, True/False, Matching, Fill In
    // The Blank, Short Answer, Essay.
    const SInt32 codeAt[] = {0, 1, 7, 2, 6, 3, 4, 5};
    // Each position must map to its code and back again, so the two tables are checked as
    // inverses.
    for (SInt32 position = 1; position <= 7; ++position) {
        EXPECT_EQ(MenuItemToQuestionFormat(position), codeAt[position]);
        EXPECT_EQ(QuestionFormatToMenuItem(codeAt[position]), position);
    }
    for (SInt32 outside : {0, 8, -1}) {
        EXPECT_EQ(MenuItemToQuestionFormat(outside), 0);
        EXPECT_EQ(QuestionFormatToMenuItem(outside), 0);
    }
    EXPECT_EQ(TrueFalseText(1), "True");
    EXPECT_EQ(TrueFalseText(2), "False");
    EXPECT_EQ(TrueFalseText(0), "");
    EXPECT_EQ(TrueFalseText(3), "");
}

// The second case would loop forever if the search restarted at the beginning, since each inserted
// "aa" holds "a" again. The empty search leaves the text as it was. The last case shows the cut:
// two replacements of 200 characters give 400, which end as 255.
TEST(QuorvelUtilities, ReplacingGoesOnAfterTheInsertedText) {
    struct Case {
        std::string text, search, with, expected;
    } cases[] = {
        {"^0 of ^1", "^0", "3", "3 of ^1"},
        {"a-a-a", "a", "aa", "aa-aa-aa"},  // would never end searching from the start
        {"abc", "", "x", "abc"},
        {"xx", "x", std::string(200, 'y'), std::string(255, 'y')},  // cut to 255
    };
    for (const Case& c : cases) {
        Str255 text, search, with;
        Pascal(c.text, text);
        Pascal(c.search, search);
        Pascal(c.with, with);
        ReplaceInPString(text, search, with);
        EXPECT_EQ(Text(text), c.expected) << c.text;
    }
}

TEST(QuorvelUtilities, ControlTextParamsAndPopupsByText) {
    RegisterFrameworkClasses();
    QByteArray layout =
        "<layout id=\"9300\"><pane class=\"wind\" id=\"9300\" frame=\"0 0 200 100\"><text>T</text><bool>false</bool>"
        "<pane class=\"stxt\" id=\"1\" frame=\"0 0 200 20\"><text>^0 of ^1 (^2)</text></pane>"
        "<pane class=\"popb\" id=\"2\" frame=\"0 30 200 20\"><int>77</int><texts><t>One</t><t>Two</t></texts><int>1</int>"
        "</pane></pane></layout>";
    std::unique_ptr<LPane> window(UReanimator::ReadLayoutText(layout, 9300, nullptr));
    auto* view = static_cast<LView*>(window.get());
    Str255 three, seven;
    Pascal("3", three);
    Pascal("7", seven);
    // A null parameter leaves its placeholder, so "^2" stays in the expected text.
    SetControlTextParams(view->FindPaneByID(1), three, seven, nullptr, nullptr);
    EXPECT_EQ(view->FindPaneByID(1)->GetDescriptorText(), "3 of 7 (^2)");

    auto* popup = FindPaneByID_<LPopupButton>(view, 2);
    struct Ear : LListener {
        int heard = 0;
        void ListenToMessage(MessageT, void*) override { ++heard; }
    } ear;
    popup->AddListener(&ear);
    // The listener counts broadcasts: zero after two calls shows the selection is silent, and
    // IsBroadcasting shows that broadcasting was switched back on afterwards.
    SetPopupByItemText(popup, "Two");
    SetPopupByItemText(popup, "Three");  // no such item: nothing changes
    EXPECT_EQ(popup->GetValue(), 2);
    EXPECT_EQ(ear.heard, 0);
    EXPECT_TRUE(popup->IsBroadcasting());
    Str255 text;
    EXPECT_EQ(Text(GetPopupItemText(popup, text)), "Two");
}

TEST(QuorvelUtilities, AMessageDialogShowsItsTextUntilOk) {
    RegisterFrameworkClasses();
    QString shown;
    // ShowMessageDialog blocks in its own loop, so the check runs from a timer inside that loop.
    // The timer reads pane 3 and clicks pane 900, and the call returns only after that click.
    QTimer::singleShot(50, [&] {
        LWindow* dialog = LWindow::FindWindowByID(501);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->FindPaneByID(3)->GetDescriptorText();
        static_cast<LControl*>(dialog->FindPaneByID(900))->SimulateHotSpotClick();
    });
    Str255 text;
    Pascal("Recent Banks holds no bank.", text);
    ShowMessageDialog(text);
    EXPECT_EQ(shown, "Recent Banks holds no bank.");
    // The dialog window must already be gone once the call has returned.
    EXPECT_EQ(LWindow::FindWindowByID(501), nullptr);
}

TEST(QuorvelUtilities, RunShellCommandRunsNoShell) {
    QTemporaryDir dir;
    QFile marker(dir.path() + "/marker");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    std::string folder = dir.path().toStdString();
    // The argument reaches the program as it is: no shell runs "touch x".
    EXPECT_EQ(RunShellCommand("/usr/bin/test", {"; touch x", "=", "; touch x"}, folder.c_str()), 0);
    EXPECT_FALSE(QFile::exists(dir.path() + "/x"));
    // The working folder is the one given; standard input is empty, so cat ends at once.
    EXPECT_EQ(RunShellCommand("/usr/bin/test", {"-f", "marker"}, folder.c_str()), 0);
    // cat would wait for input on a terminal; with /dev/null it reads end of file at once.
    EXPECT_EQ(RunShellCommand("/bin/cat", {}, folder.c_str()), 0);
    EXPECT_EQ(RunShellCommand("/usr/bin/false", {}, nullptr), 1);
    // A program that cannot start gives -1, which false's exit status 1 cannot be confused with.
    EXPECT_EQ(RunShellCommand("/no/such/program", {}, nullptr), -1);
}

TEST(QuorvelUtilities, DatesVersionsStringsAndMeasures) {
    std::string date = FormatLongDateWithoutWeekday(2026, 3, 5);
    EXPECT_NE(date.find("2026"), std::string::npos) << date;
    // The long form must keep the year but drop the weekday name.
    EXPECT_EQ(date.find("Thursday"), std::string::npos) << date;
    EXPECT_FALSE(GetTodayDateString().empty());

    Str255 first, second;
    GetVersionStrings(first, second);
    EXPECT_EQ(Text(first), "Quorvel 6.0.0");
    char number[32];
    GetVersionNumberText(number);
    EXPECT_STREQ(number, "6.0.0.32768");

    std::wstring name;
    EXPECT_EQ(LoadIndexedString(name, 17900, 14), L"Recent Banks");
    EXPECT_EQ(LoadIndexedString(name, 17900, 99), L"");

    ControlFontStyleRec style;
    // Only the size flag is set, so the font and face fields are ignored.
    style.flags = kControlUseSizeMask;
    style.size = 12;
    SInt32 shortWidth = 0, longWidth = 0, height = 0;
    ASSERT_EQ(MeasureWideTextSize(L"Exam", style, shortWidth, height), noErr);
    ASSERT_EQ(MeasureWideTextSize(L"Exam Exam Exam", style, longWidth, height), noErr);
    // Three words plus two spaces must measure wider than two single words.
    EXPECT_GT(longWidth, 2 * shortWidth);
    EXPECT_GT(height, 8);
}

}  // namespace
