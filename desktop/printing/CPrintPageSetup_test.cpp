/*
 * Tests drive the page setup dialog end to end: RunDialog opens it on a q6 file, feeds it scripted
 * steps through zero-delay timers while the dialog's own loop runs, and closes it with OK or
 * Cancel. Each step gets a Dialog view that finds panes by ID to type, click, choose, and read
 * back text, values, frames and sample text. The fixture installs an in-memory preference store
 * and a page setup runner that answers from a queue, then checks the print settings the dialog
 * writes: twips, flags and popup items. The sample tests snapshot the three sample views and the
 * answers' frame to check how format and option choices lay out the preview.
 */
#include "desktop/printing/CPrintPageSetup.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QCoreApplication>
#include <QInputMethodEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "common/model/qf6_File.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/printing/PageFormatPrefs.h"
#include "desktop/printing/PrintingHooks.h"
#include "desktop/styledtext/CCollapsibleStack.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LLittleArrows.h"
#include "platform/gui/LMultiPanelView.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UModalAlerts.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/UWindowNotice.h"
#include "platform/gui/textengine/TextEngine.h"

using P = CPrintPageSetup;

namespace {

// The open dialog as a step of a test sees it.
struct Dialog {
    // Looked up anew before each step, so a Dialog lives only for the one step it is built for.
    LWindow& window;

    template <class T>
    T* Get(PaneIDT id) {
        return FindPaneByID_<T>(&window, id);
    }
    // What typing into a field does: the text changes and the field broadcasts.
    void Type(PaneIDT id, const QString& text) {
        auto* field = Get<LEditText>(id);
        field->SetDescriptorText(text);
        // The broadcast is what lets the dialog's listeners see the change; setting the text alone
        // would not trigger correction or storing.
        field->BroadcastValueMessage();
    }
    // hotSpot picks the part of the control; for the little arrows, hot spot 1 steps the value up,
    // as in ArrowsAndNumberFields where 1.00 becomes 1.01.
    void Click(PaneIDT id, SInt16 hotSpot = 1) { Get<LControl>(id)->SimulateHotSpotClick(hotSpot); }
    // Setting the popup's value acts as the user's choice; choosing the font popup's item 2, for
    // example, opens the font dialog.
    void Choose(PaneIDT popup, SInt16 item) { Get<LPopupButton>(popup)->SetValue(item); }
    std::string Text(PaneIDT id) { return Get<LPane>(id)->GetDescriptorText().toStdString(); }
    SInt32 Value(PaneIDT id) { return Get<LPane>(id)->GetValue(); }
    // A sample view's text, lines ending in "\n".
    std::string Sample(PaneIDT id) {
        // The text views end lines with carriage returns; turning them into newlines lets
        // expectations be written as ordinary strings.
        std::string text = Get<STWasteMod>(id)->GetTextHandle();
        for (char& c : text)
            if (c == '\r') c = '\n';
        return text;
    }
    QRect Frame(PaneIDT id) { return Get<LPane>(id)->GetFrameRect(); }
};

using Step = std::function<void(Dialog&)>;

// Runs the dialog over the file; each step runs once the dialog has acted on the messages of the
// step before, and the dialog ends with the button given (a step may end it itself). A dialog
// still open at the end is cancelled, so a failing step cannot hang the test.
void RunDialog(q6::qf6_File& file, std::vector<Step> steps, MessageT end = msg_OK,
               const std::function<void()>& open = nullptr) {
    // The closing click is appended as the last step, so it runs only after every scripted step
    // has been acted on.
    steps.push_back([end](Dialog& d) { d.Click(end); });
    // Held through a shared pointer so the function can schedule itself again; each timer captures
    // the pointer, not a copy of the function.
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [next, steps](size_t i) {
        // The window is looked up afresh each time; once it is gone, closed by a step or by the
        // end click, the chain stops.
        LWindow* window = LWindow::FindWindowByID(P::kLayoutID);
        if (window == nullptr) return;
        // Reached only if the end click left the window open, for instance after a failing step;
        // Cancel closes it so the modal run returns.
        if (i >= steps.size()) {
            static_cast<LControl*>(window->FindPaneByID(msg_Cancel))->SimulateHotSpotClick();
            return;
        }
        Dialog dialog{*window};
        steps[i](dialog);
        // A zero-delay timer runs the next step only after the event loop has delivered what this
        // step triggered; the check skips it once RunDialog has cleared the function.
        QTimer::singleShot(0, [next, i] {
            if (*next) (*next)(i + 1);
        });
    };
    // Queued before the dialog opens, so the first step runs from inside the dialog's own event
    // loop while the constructor or open() is still running.
    QTimer::singleShot(0, [next] { (*next)(0); });
    // The dialog runs inside this call: either the constructor of a local CPrintPageSetup or the
    // caller's open function, which lets a test reach it through another entry point.
    try {
        if (open)
            open();
        else
            P setup(&file, nullptr);
    } catch (...) {
        *next = nullptr;
        // The function is cleared before rethrowing so that timers still queued do nothing, and
        // its captured pointer to itself is dropped.
        throw;
    }
    *next = nullptr;
}

class PrintPageSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with empty in-memory preferences, so checks on kPrefsPrinting see only
        // what this test saved.
        UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
        // The runner takes answers from pageSetupAnswers in order and accepts when the queue is
        // empty; an accepted page setup turns the page landscape, so a saved format can be
        // recognised later.
        P::SetPageSetupRunner([this](PrintSpec& printSpec) {
            const bool accept = pageSetupAnswers.empty() || pageSetupAnswers.front();
            if (!pageSetupAnswers.empty()) pageSetupAnswers.erase(pageSetupAnswers.begin());
            if (accept) {
                QPageLayout layout = printSpec.GetPageLayout();
                layout.setOrientation(QPageLayout::Landscape);
                printSpec.SetPageLayout(layout);
            }
            return accept;
        });
        // No font dialog unless a test sets one.
        SetFontDialog(nullptr);
    }
    void TearDown() override {
        // Undone so that no runner, font dialog or store outlives the test; a runner replaced
        // inside a test is cleared here too.
        P::SetPageSetupRunner(nullptr);
        SetFontDialog(nullptr);
        UPreferenceStore::SetCurrent(nullptr);
    }

    std::wstring Stored(const wchar_t* key) { return file.printSettings.settings.GetValue(key); }
    void Store(const wchar_t* key, const wchar_t* value) { file.printSettings.settings.SetValue(key, value); }
    // Both flags are cleared so that a later Modified() reports only what the next dialog run did.
    void ClearModified() {
        file.printSettings.settings.modified = false;
        file.modified = false;
    }
    bool Modified() const { return file.printSettings.settings.modified || file.modified; }

    q6::qf6_File file;
    std::vector<bool> pageSetupAnswers;
};

// TextToDouble reads a sign and digits with either a dot or a comma as the decimal mark, and stops
// at the first character that cannot continue the number: "1.2.3" gives 1.2, "12pt" gives 12, and
// text without digits gives 0.
TEST(PrintPageSetupNumbers, TextToDoubleIgnoresTheLocaleAndReadsEitherMark) {
    const std::pair<const char*, double> cases[] = {
        {"0.75\"", 0.75}, {"2,5", 2.5}, {" -1", -1.0}, {"+.5", 0.5}, {"abc", 0.0}, {"", 0.0},
        {"-", 0.0},       {"3.", 3.0},  {"1.2.3", 1.2}, {"12pt", 12.0},
    };
    for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(P::TextToDouble(text), value) << text;
    // InchText rounds to two decimals: 0.755 shows as 0.76, while 1087 twips, about 0.7549 inches,
    // shows as 0.75.
    EXPECT_EQ(P::InchText(0.755), "0.76\"");
    EXPECT_EQ(P::InchText(1087 / 1440.0), "0.75\"");
    EXPECT_EQ(P::InchText(3.0), "3.00\"");
}

TEST_F(PrintPageSetupTest, LengthFieldsAreCorrectedAsTypedAndStoredInTwips) {
    struct Case {
        const char* typed;
        const char* shown;  // the field's text afterwards
        SInt32 arrows;
        const wchar_t* stored;
    };
    // A margin of 3.5 is brought back to 3.00" and stored as 3 x 1440 = 4320 twips, and -1 becomes
    // 0.00". Values in range keep their typed text, while the arrows take hundredths (0.755 gives
    // 75) and the store takes whole twips (0.755 x 1440 = 1087.2 gives 1087).
    const Case cases[] = {
        {"3.5", "3.00\"", 300, L"4320"}, {"-1", "0.00\"", 0, L"0"},    {"abc", "abc", 0, L"0"},
        {"0.755", "0.755", 75, L"1087"}, {"2,5", "2,5", 250, L"3600"}, {"1.5\"", "1.5\"", 150, L"2160"},
    };
    for (const Case& c : cases) {
        std::string shown;
        SInt32 arrows = -1;
        // Typing and reading are separate steps, so the read sees the field after the dialog has
        // handled the broadcast.
        RunDialog(file, {[&](Dialog& d) { d.Type(P::kMarginTop, c.typed); },
                         [&](Dialog& d) {
                             shown = d.Text(P::kMarginTop);
                             arrows = d.Value(P::kMarginTopArrows);
                         }});
        EXPECT_EQ(shown, c.shown) << c.typed;
        EXPECT_EQ(arrows, c.arrows) << c.typed;
        EXPECT_EQ(Stored(L"MarginTop"), c.stored) << c.typed;
    }
}

TEST_F(PrintPageSetupTest, ArrowsAndNumberFields) {
    // 1087 twips shows as 0.75", and OK writes back 0.75 x 1440 = 1080, so the stored value
    // follows the hundredths shown.
    Store(L"MarginLeft", L"1087");
    std::string left, afterArrow, lines;
    RunDialog(file, {[&](Dialog& d) {
                         left = d.Text(P::kMarginLeft);
                         d.Click(P::kMarginBottomArrows, 1);  // 1.00 -> 1.01
                         // Line spacing accepts a negative value and stores it as typed.
                         d.Type(P::kLinesBetween, "-3");
                         d.Type(P::kFirstQuestion, "7");
                     },
                     [&](Dialog& d) {
                         afterArrow = d.Text(P::kMarginBottom);
                         // Typing the first question number also moves its arrows to the same
                         // value.
                         EXPECT_EQ(d.Value(P::kFirstQuestionArrows), 7);
                         d.Click(P::kFirstPageArrows, 1);
                     },
                     [&](Dialog& d) { lines = d.Text(P::kFirstPage); }});
    EXPECT_EQ(left, "0.75\"");
    EXPECT_EQ(afterArrow, "1.01\"");
    EXPECT_EQ(lines, "2");
    EXPECT_EQ(Stored(L"MarginLeft"), L"1080");
    EXPECT_EQ(Stored(L"MarginBottom"), L"1454");  // 1.01 * 1440 = 1454.4
    EXPECT_EQ(Stored(L"LinesBetween"), L"-3");
    EXPECT_EQ(Stored(L"StartQuesNumber"), L"7");
    EXPECT_EQ(Stored(L"StartPageNumber"), L"2");
}

TEST_F(PrintPageSetupTest, OkMarksTheExamModifiedOnlyWhereAValueChanges) {
    // Every key, as this dialog writes them.
    RunDialog(file, {});
    EXPECT_EQ(Stored(L"MarginTop"), L"1440");
    EXPECT_EQ(Stored(L"QA_ES_PageBreakAfter"), L"False");
    Store(L"MarginTop", L"1080");
    Store(L"QA_MC_Style", L"4");
    Store(L"Header_ThisText_Text", L"Quiz");
    // Values that the dialog writes back unchanged leave the file unmodified, and a stored value
    // such as QA_MC_Style 4 survives the round trip.
    ClearModified();
    RunDialog(file, {});
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Stored(L"QA_MC_Style"), L"4");

    // A key missing from the entries counts as a change when OK writes it, even though it only
    // gets the default.
    file.printSettings.settings.entries.erase(L"Footer_Date");
    ClearModified();
    RunDialog(file, {});
    EXPECT_TRUE(Modified());
    EXPECT_EQ(Stored(L"Footer_Date"), L"False");
}

TEST_F(PrintPageSetupTest, CancelWritesNothing) {
    pageSetupAnswers = {true};
    RunDialog(file,
              {[](Dialog& d) {
                   d.Type(P::kMarginTop, "2");
                   d.Click(P::kAnswerBlank);
                   d.Click(4990);  // page setup, accepted
               }},
              msg_Cancel);
    // Even with a field typed, an option clicked and the page setup accepted, Cancel leaves every
    // entry empty and saves no page format.
    for (const auto& [key, value] : file.printSettings.settings.entries) EXPECT_TRUE(value.empty());
    EXPECT_FALSE(Modified());
    EXPECT_FALSE(UPreferenceStore::Current().CopyValue("kPrefsPrinting").has_value());
}

TEST_F(PrintPageSetupTest, PageFormatIsSavedOnlyAfterAnAcceptedPageSetupAndOk) {
    // Accepted, then accepted again but cancelled the second time: not saved.
    pageSetupAnswers = {true, false};
    // A declined page setup after an accepted one means OK saves no format, while the typed margin
    // is still written as 2 x 1440 = 2880.
    RunDialog(file, {[](Dialog& d) { d.Click(4990); }, [](Dialog& d) { d.Click(4990); },
                     [](Dialog& d) { d.Type(P::kMarginRight, "2"); }});
    EXPECT_EQ(Stored(L"MarginRight"), L"2880");
    EXPECT_FALSE(UPreferenceStore::Current().CopyValue("kPrefsPrinting").has_value());

    pageSetupAnswers = {true};
    RunDialog(file, {[](Dialog& d) { d.Click(4990); }});
    // Reading the format back shows the landscape orientation the runner set, so the accepted
    // format is the one that was saved.
    PrintSpec loaded;
    LoadPageFormatFromPreferences(loaded);
    EXPECT_TRUE(loaded.HasPageFormat());
    EXPECT_EQ(loaded.GetPageLayout().orientation(), QPageLayout::Landscape);
}

TEST_F(PrintPageSetupTest, AFailingPageSetupIsReportedAndTheDialogGoesOn) {
    std::vector<std::string> alerts;
    // Alerts are collected instead of shown, each answered with button 1; the previous presenter
    // is restored after the run.
    UModalAlerts::Presenter before = UModalAlerts::SetPresenter([&](const SAlertRequest& request) {
        alerts.push_back(request.message);
        return SInt16(1);
    });
    pageSetupAnswers = {true};
    RunDialog(file, {[](Dialog& d) { d.Click(4990); },
                     [](Dialog& d) {
                         // The runner is replaced mid-run with one that throws; the dialog turns
                         // this into a single alert and stays open for the closing OK.
                         P::SetPageSetupRunner([](PrintSpec&) -> bool { Throw_(err_NilPointer, "No printer."); });
                         d.Click(4990);
                     }});
    UModalAlerts::SetPresenter(before);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "The page setup could not be opened.");
    // The accepted page setup before still counts.
    EXPECT_TRUE(UPreferenceStore::Current().CopyValue("kPrefsPrinting").has_value());
}

TEST_F(PrintPageSetupTest, TheExamWindowReachesTheDialogThroughItsHook) {
    // Installing the printing hooks fills the exam's pageSetup hook, and the dialog is opened
    // through that hook rather than by construction.
    InstallPrintingHooks();
    ASSERT_TRUE(GetExamPrintHooks().pageSetup);
    RunDialog(file, {[](Dialog& d) { d.Type(P::kMarginTop, "2"); }}, msg_OK,
              [this] { GetExamPrintHooks().pageSetup(file, nullptr); });
    EXPECT_EQ(Stored(L"MarginTop"), L"2880");
}

TEST_F(PrintPageSetupTest, HeaderAndFooterFontAlignmentAndTexts) {
    // A stored size of 0 shows as 8 pt, and HF_Just 2 selects align item 3, so popup items count
    // from 1 where stored values count from 0.
    Store(L"HF_FontSize", L"0");
    Store(L"HF_Just", L"2");
    const std::string longText(300, 'h');
    Store(L"Header_ThisText_Text", std::wstring(longText.begin(), longText.end()).c_str());
    std::string firstItem, afterCancel;
    bool footerEnabledBefore = true, footerEnabledAfter = false;
    int dialogs = 0;
    // A font dialog that leaves the record as it is counts as cancelled: item 1 keeps its text and
    // the popup returns to item 1.
    SetFontDialog([&](LCommander*, SFontRecord&) { ++dialogs; });  // cancelled
    RunDialog(file, {[&](Dialog& d) {
                         firstItem = d.Get<LPopupButton>(P::kFontPopup)->GetMenuItemText(1).toStdString();
                         EXPECT_EQ(d.Value(P::kAlignPopup), 3);
                         EXPECT_EQ(d.Text(P::kHeaderText), longText);
                         // The footer text field stays disabled until its check box is on.
                         footerEnabledBefore = d.Get<LPane>(P::kFooterText)->IsEnabled();
                         d.Click(P::kFooterThisText);
                         d.Choose(P::kFontPopup, 2);
                         d.Choose(P::kAlignPopup, 1);
                     },
                     [&](Dialog& d) {
                         footerEnabledAfter = d.Get<LPane>(P::kFooterText)->IsEnabled();
                         afterCancel = d.Get<LPopupButton>(P::kFontPopup)->GetMenuItemText(1).toStdString();
                         EXPECT_EQ(d.Value(P::kFontPopup), 1);
                         d.Type(P::kFooterText, "Page end");
                         d.Click(P::kFooterThisText);  // off again: the text is still stored
                     }});
    EXPECT_EQ(firstItem, "Times, 8 pt");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(afterCancel, "Times, 8 pt");
    EXPECT_FALSE(footerEnabledBefore);
    EXPECT_TRUE(footerEnabledAfter);
    // Sizes are stored at twice the point size: 8 pt as 16 here, and 12 pt as 24 below.
    EXPECT_EQ(Stored(L"HF_Font"), L"Times");
    EXPECT_EQ(Stored(L"HF_FontSize"), L"16");
    EXPECT_EQ(Stored(L"HF_Just"), L"0");
    EXPECT_EQ(Stored(L"Header_ThisText_Text").size(), 300u);
    EXPECT_EQ(Stored(L"Footer_ThisText_Text"), L"Page end");
    EXPECT_EQ(Stored(L"Footer_ThisText"), L"False");

    SetFontDialog([](LCommander*, SFontRecord& font) {
        // The font name is a length byte followed by its characters, so five letters take six
        // bytes.
        std::memcpy(font.name, "\x05" "Arial", 6);
        font.size = 12;
    });
    std::string chosen;
    RunDialog(file, {[&](Dialog& d) { d.Choose(P::kFontPopup, 2); },
                     [&](Dialog& d) { chosen = d.Get<LPopupButton>(P::kFontPopup)->GetMenuItemText(1).toStdString(); }});
    EXPECT_EQ(chosen, "Arial, 12 pt");
    EXPECT_EQ(Stored(L"HF_Font"), L"Arial");
    EXPECT_EQ(Stored(L"HF_FontSize"), L"24");
}

TEST_F(PrintPageSetupTest, ExtraLinesPopups) {
    Store(L"QA_FB_ExtraLines", L"7");  // no item "7"
    Store(L"QA_SA_ExtraLines", L"10");
    // A stored "1" counts as on and disables the essay extra lines popup, although the dialog
    // itself writes True or False.
    Store(L"QA_ES_PageBreakAfter", L"1");
    bool essayEnabled = true, shortEnabled = false;
    RunDialog(file, {[&](Dialog& d) {
        essayEnabled = d.Get<LPane>(P::kESExtraLines)->IsEnabled();
        auto* shortAnswer = d.Get<LPopupButton>(P::kSAExtraLines);
        EXPECT_EQ(shortAnswer->GetMenuItemText(SInt16(shortAnswer->GetValue())), "10");
        // Turning on the short answer page break disables its extra lines popup, while the stored
        // 10 is kept.
        d.Click(P::kSABreakAfter);
        auto* essay = d.Get<LPopupButton>(P::kESExtraLines);
        // An item appended at run time and chosen in the disabled essay popup still leaves
        // QA_ES_ExtraLines at 0.
        essay->AppendMenuItem("1500");
        essay->SetValue(essay->CountMenuItems());
    },
                     [&](Dialog& d) { shortEnabled = d.Get<LPane>(P::kSAExtraLines)->IsEnabled(); }});
    EXPECT_FALSE(essayEnabled);
    EXPECT_FALSE(shortEnabled);
    EXPECT_EQ(Stored(L"QA_FB_ExtraLines"), L"0");  // the popup's initial item
    EXPECT_EQ(Stored(L"QA_SA_ExtraLines"), L"10");
    EXPECT_EQ(Stored(L"QA_SA_PageBreakAfter"), L"True");
    EXPECT_EQ(Stored(L"QA_ES_ExtraLines"), L"0");
}

// The sample after the steps: the three views and the answers' frame.
struct SampleShot {
    std::string number, question, answers;
    QRect answersFrame;
    SInt32 answerLines = 0;  // after line breaking
    SInt32 answersTextWidth = 0;  // the width the answers' text is broken to
};

class PrintPageSetupSampleTest : public PrintPageSetupTest {
protected:
    // Answers not indented, so that the answers' frame starts as laid out.
    void SetUp() override {
        PrintPageSetupTest::SetUp();
        Store(L"QA_IndentAnswers", L"0");
    }
    SampleShot Shoot(std::vector<Step> steps) {
        SampleShot shot;
        // The capture is the last scripted step, so it sees the sample after every change; the run
        // ends with Cancel because only the preview matters.
        steps.push_back([&](Dialog& d) {
            shot = {d.Sample(P::kSampleNumber), d.Sample(P::kSampleQuestion), d.Sample(P::kSampleAnswers),
                    d.Frame(P::kSampleAnswers), d.Get<STWasteMod>(P::kSampleAnswers)->GetEngine()->CountLines()};
            const auto dest = d.Get<STWasteMod>(P::kSampleAnswers)->GetEngine()->GetDestRect();
            shot.answersTextWidth = SInt32(dest.right - dest.left);
        });
        RunDialog(file, steps, msg_Cancel);
        return shot;
    }
    static Step Format(SInt16 item) {
        return [item](Dialog& d) { d.Choose(P::kFormatPopup, item); };
    }
    static Step Click(PaneIDT id) {
        return [id](Dialog& d) { d.Click(id); };
    }
    // The answers' frame as laid out: left 70, top 50, 500 wide and 116 high; adjusted(dx, dy, 0,
    // 0) moves its left and top edges while the right and bottom stay put.
    const QRect answersFrame{70, 50, 500, 116};
};

TEST_F(PrintPageSetupSampleTest, ChoiceLayouts) {
    SampleShot shot = Shoot({});
    // The default sample is question 8 with four choices, one per line.
    EXPECT_EQ(shot.number, "8.");
    EXPECT_EQ(shot.answers, "A) Atlanta, USA\nB) Athens, Greece\nC) Barcelona, Spain\nD) Seoul, Korea");

    // Format 3 with layout 3 puts the choices in two columns padded with spaces: 15 characters of
    // "A) Atlanta, USA" plus 9 spaces, and 17 of "B) Athens, Greece" plus 7, both start the second
    // column at 24.
    shot = Shoot({Format(3), Click(P::kMCStyle3)});
    EXPECT_EQ(shot.answers, "A) Atlanta, USA" + std::string(9, ' ') + "C) Barcelona, Spain\nB) Athens, Greece" +
                                std::string(7, ' ') + "D) Seoul, Korea");

    // Layout 4 runs the choices into the question, two spaces apart, and empties the answers view.
    shot = Shoot({Click(P::kMCStyle4)});
    EXPECT_EQ(shot.question, "The 1996 Summer Olympic Games were hosted in what city?  A) Atlanta, USA  B) Athens, "
                             "Greece  C) Barcelona, Spain  D) Seoul, Korea");
    EXPECT_EQ(shot.answers, "");

    // The fourth layout shows no choices, and no blank for the choice formats.
    shot = Shoot({Click(P::kMCStyle5), Click(P::kAnswerBlank)});
    EXPECT_EQ(shot.number, "8.");
    EXPECT_EQ(shot.question, "The 1996 Summer Olympic Games were hosted in what city?");
    EXPECT_EQ(shot.answers, "");
    // Format 4 with the blank on keeps the number bare and the frame where it was laid out.
    shot = Shoot({Click(P::kMCStyle5), Click(P::kAnswerBlank), Format(4)});
    EXPECT_EQ(shot.number, "8.");
    EXPECT_EQ(shot.question, "Which of the following cities hosted Summer Olympic Games before the year 2000?");
    EXPECT_EQ(shot.answers, "A) Atlanta, USA\nB) Athens, Greece\nC) Barcelona, Spain\nD) Calgary, Canada");
    EXPECT_EQ(shot.answersFrame, answersFrame);

    // The blank goes before the number and pushes the answers 30 to the right.
    shot = Shoot({Click(P::kAnswerBlank)});
    EXPECT_EQ(shot.number, "____ 8.");
    EXPECT_EQ(shot.answersFrame, answersFrame.adjusted(30, 0, 0, 0));
}

TEST_F(PrintPageSetupSampleTest, TrueFalseAndMatching) {
    // The true/false blank puts T and F before the number and moves the answers 36 to the right
    // instead of 30.
    SampleShot shot = Shoot({Format(5), Click(P::kTFStyle1), Click(P::kAnswerBlank)});
    EXPECT_EQ(shot.number, "T   F   8.");
    EXPECT_EQ(shot.answers, "");
    EXPECT_EQ(shot.answersFrame, answersFrame.adjusted(36, 0, 0, 0));

    shot = Shoot({Format(5), Click(P::kTFStyle0)});
    EXPECT_EQ(shot.question, "The 1996 Summer Olympic Games were held in Atlanta, USA.");
    EXPECT_EQ(shot.answers, "");

    shot = Shoot({Format(5), Click(P::kTFStyle2)});
    EXPECT_EQ(shot.answers, "A) True\nB) False");

    // Matching lists the letters and numbers one per line with a blank line between the groups;
    // the answers move 30 right and 36 down.
    shot = Shoot({Format(6), Click(P::kMAStyle1), Click(P::kAnswerBlank)});
    EXPECT_EQ(shot.number, "     A)\n     B)\n\n____ 8.\n____ 9.");
    EXPECT_EQ(shot.question, "2000\n1996\n\nAtlanta, USA\nSydney, Australia");
    EXPECT_EQ(shot.answersFrame, answersFrame.adjusted(30, 36, 0, 0));

    shot = Shoot({Format(6), Click(P::kMAStyle0)});
    // Layout 0 pairs each item with its letter in columns: "Atlanta, USA" (12) plus 12 spaces and
    // "Sydney, Australia" (17) plus 7 spaces both put the letter at column 24.
    EXPECT_EQ(shot.question, "Atlanta, USA" + std::string(12, ' ') + "A)   2000\nSydney, Australia" +
                                 std::string(7, ' ') + "B)   1996");
}

TEST_F(PrintPageSetupSampleTest, DesignatorsAndTheFormatsWithoutBlanks) {
    bool numberBold = false, letterBold = false;
    // Selecting the first two characters of each view checks that the bold option reaches both the
    // number and the choice letter.
    SampleShot shot = Shoot({Click(P::kLowercaseDesignators), Click(P::kBoldDesignators), [&](Dialog& d) {
                                 auto* number = d.Get<STWasteMod>(P::kSampleNumber);
                                 number->SetSelection(0, 2);
                                 numberBold = number->IsSelectionBold();
                                 auto* answers = d.Get<STWasteMod>(P::kSampleAnswers);
                                 answers->SetSelection(0, 2);
                                 letterBold = answers->IsSelectionBold();
                             }});
    EXPECT_EQ(shot.number, "8.");
    EXPECT_EQ(shot.answers, "a) Atlanta, USA\nb) Athens, Greece\nc) Barcelona, Spain\nd) Seoul, Korea");
    EXPECT_TRUE(numberBold);
    EXPECT_TRUE(letterBold);

    const std::pair<SInt16, const char*> formats[] = {
        {7, "The city of __________ hosted the 1996 Summer Olympic Games."},
        {8, "The 1996 Summer Olympic Games were hosted in what city?"},
        {9, "Discuss the economic impact of the 1996 Summer Olympic Games on the host city of Atlanta."},
    };
    // Formats 7 to 9 never show a blank before the number, even with the blank option on.
    for (const auto& [item, question] : formats) {
        shot = Shoot({Format(item), Click(P::kAnswerBlank)});
        EXPECT_EQ(shot.number, "8.") << item;
        EXPECT_EQ(shot.question, question);
        EXPECT_EQ(shot.answers, "");
    }
}

TEST_F(PrintPageSetupSampleTest, OptionsMoveTheViewsAndEveryRebuildStartsFromTheLayout) {
    // A panel without a sample still shows the options' moves.
    SampleShot shot = Shoot({[](Dialog& d) { d.Get<LMultiPanelView>(P::kFormatPanels)->SwitchToPanel(9); },
                             Click(P::kIndentAnswers), Click(P::kBlankLineBetween)});
    EXPECT_EQ(shot.number + shot.question + shot.answers, "");
    EXPECT_EQ(shot.answersFrame, answersFrame.adjusted(30, 12, 0, 0));

    bool breakShown = false;
    // Permitting page breaks swaps in the break picture, adds five newlines after the number and
    // moves the answers 48 down.
    shot = Shoot({Click(P::kPermitPageBreaks), [&](Dialog& d) {
                      breakShown = d.Get<LPane>(P::kSampleBreakPicture)->IsVisibleFlag() &&
                                   !d.Get<LPane>(P::kSamplePicture)->IsVisibleFlag();
                  }});
    EXPECT_TRUE(breakShown);
    EXPECT_EQ(shot.number, "8.\n\n\n\n\n");
    EXPECT_EQ(shot.answersFrame, answersFrame.adjusted(0, 48, 0, 0));

    // The text follows the frames back too: the two-column lines do not wrap after narrowing.
    shot = Shoot({Click(P::kIndentAnswers), Click(P::kPermitPageBreaks), Click(P::kPermitPageBreaks),
                  Click(P::kIndentAnswers), Format(5), Click(P::kTFStyle1), Format(1), Click(P::kMCStyle3)});
    EXPECT_EQ(shot.answersFrame, answersFrame);
    EXPECT_EQ(shot.number, "8.");
    EXPECT_EQ(shot.answerLines, 2);
    EXPECT_EQ(shot.answersTextWidth, answersFrame.width());
}

}  // namespace

// The header and footer texts keep what the exam's text engine places: Greek letters and the
// euro sign stay as typed, an accented Greek letter keeps its letter, what no font holds becomes
// "?" as it is typed, and the dialog says so with the editor's notice.
TEST_F(PrintPageSetupTest, HeaderTextKeepsWhatTheExamCanPrint) {
    RunDialog(file, {[](Dialog& d) {
                  d.Click(P::kHeaderThisText);
                  // The line edit behind the field is reached so that text can arrive as an input
                  // method commit, the way typed text comes in.
                  auto* edit = qobject_cast<QLineEdit*>(d.Get<LEditText>(P::kHeaderText)->GetWidget());
                  ASSERT_NE(edit, nullptr);
                  // As an input method commits the text the teacher typed.
                  QInputMethodEvent commit;
                  commit.setCommitString(QString::fromUtf16(u"\u03A4\u03B5\u03C3\u03C4 \u0386\u03BB\u03B3\u03B5\u03B2\u03C1\u03B1 "
                                                            u"\u4E2D \u20AC \u2212 end"));
                  QCoreApplication::sendEvent(edit, &commit);
                  EXPECT_EQ(edit->text(), QString::fromUtf16(u"\u03A4\u03B5\u03C3\u03C4 \u0391\u03BB\u03B3\u03B5\u03B2\u03C1\u03B1 "
                                                             u"? \u20AC \u2212 end"));
                  // The notice is attached to the edit, and its text mentions that the input was
                  // changed.
                  const QLabel* notice = UWindowNotice::Find(edit);
                  ASSERT_NE(notice, nullptr);
                  EXPECT_TRUE(notice->text().contains("changed"));
              }});
    // What is stored is the corrected text, not the committed one.
    EXPECT_EQ(Stored(L"Header_ThisText_Text"), L"\u03A4\u03B5\u03C3\u03C4 \u0391\u03BB\u03B3\u03B5\u03B2\u03C1\u03B1 ? \u20AC \u2212 end");
}

// A sign or letter typed as a character and a combining mark is the one character the exam
// prints: nothing is lost, so no notice.
TEST_F(PrintPageSetupTest, HeaderTextComposesCharactersWithMarks) {
    RunDialog(file, {[](Dialog& d) {
                  d.Click(P::kHeaderThisText);
                  auto* edit = qobject_cast<QLineEdit*>(d.Get<LEditText>(P::kHeaderText)->GetWidget());
                  ASSERT_NE(edit, nullptr);
                  QInputMethodEvent commit;
                  commit.setCommitString(QString::fromUtf16(u"a =\u0338 b, cafe\u0301"));
                  QCoreApplication::sendEvent(edit, &commit);
                  EXPECT_EQ(edit->text(), QString::fromUtf16(u"a \u2260 b, caf\u00E9"));
                  // Each merged pair shortens the text by one character, yet the cursor still ends
                  // after the last character.
                  EXPECT_EQ(edit->cursorPosition(), edit->text().size());
                  EXPECT_EQ(UWindowNotice::Find(edit), nullptr);
              }});
    EXPECT_EQ(Stored(L"Header_ThisText_Text"), L"a \u2260 b, caf\u00E9");
}
