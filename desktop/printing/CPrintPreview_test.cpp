/*
 * Tests the preview window and its command against an in-memory preference store and a test print
 * host, using a three-question exam that lays out as four pages. The fixture's Open sets up a
 * preview the way PreviewExam does, but leaves it hidden and owned by the caller. The cases cover
 * the page size taken from the saved format, page navigation with its clamping, the zoom
 * arithmetic, the two ways of closing, a layout missing the view, and the exam window disappearing
 * while the preview is open.
 */
#include "desktop/printing/CPrintPreview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_File.h"
#include "desktop/printing/CExamPrinter.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/PageFormatPrefs.h"
#include "desktop/printing/PrintingHooks.h"
#include "desktop/printing/PrintSpec.h"
#include "desktop/printing/printing_test_util.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LException.h"
#include "platform/gui/LStream.h"
#include "platform/gui/UModalAlerts.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/UTextConvert.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// The exam window's side: the commands it receives.
class ExamWindow : public LCommander {
public:
    // This commander has no super commander, and it records every command it is sent.
    ExamWindow() : LCommander(nullptr) {}
    Boolean ObeyCommand(CommandT command, void*) override
    {
        commands.push_back(command);
        return true;
    }
    // Print is always enabled here, so the preview's Print forwards cmd_Print.
    void FindCommandStatus(CommandT, Boolean& enabled, Boolean&, UInt16&, Str255) override { enabled = true; }
    std::vector<CommandT> commands;
};

// An exam window that is a window, as the program's are.
class ExamLWindow : public LWindow {
public:
    // Because this one is an LWindow, Setup's dynamic_cast succeeds and its destruction is
    // watched.
    ExamLWindow() : LWindow(SPaneInfo{1, 300, 200, true, true, 0, 0, 0, {}}, nullptr, "Exam") {}
    Boolean ObeyCommand(CommandT command, void*) override
    {
        commands.push_back(command);
        return true;
    }
    void FindCommandStatus(CommandT, Boolean& enabled, Boolean&, UInt16&, Str255) override { enabled = true; }
    std::vector<CommandT> commands;
};

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fresh store has no saved page format, so each test starts with the default page.
        UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
        // The previous host is kept so TearDown can put it back.
        previous = CPrintHost::Install(&host);
        RegisterFrameworkClasses();
        InstallPrintingHooks();
        // Each question gets 40 extra lines, and the tests expect the three to lay out as four
        // pages.
        for (int i = 1; i <= 3; ++i) {
            std::string text = "Question " + std::to_string(i);
            for (int l = 0; l < 40; ++l)
                text += "\nline " + std::to_string(l);
            kit.add(question_plan{qf6_Question::kEssay, text});
        }
    }
    void TearDown() override
    {
        CPrintHost::Install(previous);
        UPreferenceStore::SetCurrent(nullptr);
    }

    // A preview set up as the command sets it up.
    std::unique_ptr<CPrintPreview> Open(LCommander* exam = nullptr)
    {
        std::unique_ptr<LWindow> window(LWindow::CreateWindow(kPrintPreviewLayoutID, nullptr));
        auto* preview = dynamic_cast<CPrintPreview*>(window.get());
        EXPECT_NE(preview, nullptr);
        if (!preview)
            return nullptr;
        // The returned unique_ptr takes over from here, so the caller owns the preview.
        window.release();
        const Rect page = PreviewPageRect();
        // Unlike PreviewExam, this passes a fixed date string and does no cancel check.
        auto printer = std::make_unique<CExamPrinter>(kit.file.get(), L"Quiz", page, CExamPrinter::kExamTargetPreview,
                                                      "today", 1, false, 0, true);
        EXPECT_EQ(printer->Run(), noErr);
        preview->Setup(kit.file.get(), L"Quiz", page, printer.release(), exam);
        return std::unique_ptr<CPrintPreview>(preview);
    }

    printing_test::TestHost host;
    CPrintHost* previous = nullptr;
    qrv_kit::kit_file kit;
};

}  // namespace

TEST_F(PreviewTest, ThePageComesFromTheSavedPageFormat)
{
    const Rect letter = PreviewPageRect();
    // With nothing saved, the default layout gives a page 612 wide and 792 high.
    EXPECT_EQ(letter.right, 612);
    EXPECT_EQ(letter.bottom, 792);

    PrintSpec landscape;
    landscape.SetPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    SavePageFormatToPreferences(landscape);
    const Rect page = PreviewPageRect();
    EXPECT_EQ(page.top, 0);
    EXPECT_EQ(page.left, 0);
    // Landscape A4 must come out wider than it is high.
    EXPECT_GT(page.right, page.bottom);
}

TEST_F(PreviewTest, PagesCaptionAndZoom)
{
    std::unique_ptr<CPrintPreview> preview = Open();
    ASSERT_TRUE(preview);
    const std::string of = " of " + std::to_string(4);  // three questions and the key
    EXPECT_EQ(preview->GetCaption().toStdString(), "1" + of);
    // Previous on the first page is clamped and leaves the caption unchanged.
    preview->ListenToMessage(CPrintPreview::msg_PreviousPage, nullptr);
    EXPECT_EQ(preview->GetCaption().toStdString(), "1" + of);
    preview->ListenToMessage(CPrintPreview::msg_NextPage, nullptr);
    EXPECT_EQ(preview->GetCaption().toStdString(), "2" + of);
    preview->ListenToMessage(CPrintPreview::msg_LastPage, nullptr);
    EXPECT_EQ(preview->GetCaption().toStdString(), "4" + of);
    // Next on the last page is clamped the same way.
    preview->ListenToMessage(CPrintPreview::msg_NextPage, nullptr);
    EXPECT_EQ(preview->GetCaption().toStdString(), "4" + of);
    preview->ListenToMessage(CPrintPreview::msg_FirstPage, nullptr);
    EXPECT_EQ(preview->GetPreviewView()->GetPage(), 0);

    CPrintPreviewView& view = *preview->GetPreviewView();
    EXPECT_EQ(view.GetImageWidth(), 612);
    EXPECT_EQ(view.GetImageHeight(), 792);
    const struct {
        SInt32 popup, width, height, maxWidth, maxHeight, unit;
    } zooms[] = {{1, 306, 396, 323, 453, 4}, {2, 459, 594, 476, 651, 6}, {4, 1224, 1584, 1241, 1641, 16}};
    for (const auto& z : zooms) {
        auto* popup = dynamic_cast<LPopupButton*>(preview->FindPaneByID(CPrintPreview::msg_Zoom));
        ASSERT_NE(popup, nullptr);
        popup->SetValue(z.popup);
        preview->ListenToMessage(CPrintPreview::msg_Zoom, nullptr);
        EXPECT_EQ(view.GetImageWidth(), z.width);
        EXPECT_EQ(view.GetImageHeight(), z.height);
        EXPECT_EQ(preview->GetMaxWidth(), z.maxWidth);
        EXPECT_EQ(preview->GetMaxHeight(), z.maxHeight);
        EXPECT_EQ(view.GetScrollUnit(), z.unit);
    }

    // The relative scroll position survives a zoom.
    preview->ResizeFrameTo(315, 300);
    // This runs at 200 percent, where the image is 1584 high, so 200 is inside the vertical range.
    view.ScrollImageTo(0, 200);
    SInt32 h = 0, v = 0;
    view.GetScrollPosition(h, v);
    ASSERT_EQ(v, 200);
    preview->SetZoom(100);
    view.GetScrollPosition(h, v);
    // Going from 200 to 100 percent halves the position: 100 * 200 / 200 = 100.
    EXPECT_EQ(v, 100);
}

TEST_F(PreviewTest, EveryWayOfClosingShowsTheExamWindowAgain)
{
    // The Close command (its keys are the menu bar's: the application's tests press them) and
    // the window's own close box.
    const std::function<void(CPrintPreview&)> closes[] = {
        [](CPrintPreview& preview) { preview.ObeyCommand(cmd_Close, nullptr); },
        [](CPrintPreview& preview) { preview.GetContentWidget()->window()->close(); },
    };
    for (const auto& close : closes) {
        ExamWindow exam;
        std::unique_ptr<CPrintPreview> preview = Open(&exam);
        ASSERT_TRUE(preview);
        preview->Show();
        close(*preview);
        // A closed preview must have left the window list.
        EXPECT_EQ(std::find(LWindow::GetWindowList().begin(), LWindow::GetWindowList().end(), preview.get()),
                  LWindow::GetWindowList().end());
        // The window deleted itself, so the unique_ptr must not delete it again.
        preview.release();  // the window deleted itself
        // The plain commander is not an LWindow, so the close sends exactly one command and does
        // no Select.
        EXPECT_EQ(exam.commands, std::vector<CommandT>{cmd_ShowExamWindow});
    }
}

TEST_F(PreviewTest, ALayoutWithoutItsViewFailsWithTheNilPointerError)
{
    // The layout has the caption pane but neither view 400 nor popup 500, and building it must
    // throw err_NilPointer instead of giving back a window.
    const QByteArray layout = R"(<layout id="9301"><pane class="PrPV" id="9301" frame="0 0 400 300">
        <text>Broken</text><bool>false</bool>
        <pane class="stxt" id="100" frame="0 0 50 20"><text></text></pane></pane></layout>)";
    try {
        std::unique_ptr<LPane> pane(UReanimator::ReadLayoutText(layout, 9301, nullptr));
        FAIL() << "the layout was built";
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), err_NilPointer);
    }
}

// Quitting without saving closes the hidden exam window while its preview is open, and then
// the preview (or the preview closes itself): neither its close nor its Print reaches the window
// or file that are gone.
TEST_F(PreviewTest, ThePreviewClosesWithItsExamWindow)
{
    // Both orders are run: the preview closed by the quit before the posted close fires, and the
    // preview closing itself.
    for (const bool quitCloses : {false, true}) {
        SCOPED_TRACE(quitCloses ? "closed by the quit" : "closed by itself");
        // The exam window is on the heap because deleting it fires the destroyed signal that Setup
        // connected.
        auto* exam = new ExamLWindow;
        std::unique_ptr<CPrintPreview> preview = Open(exam);
        ASSERT_TRUE(preview);
        CPrintPreview* shown = preview.release();
        shown->Show();
        shown->ListenToMessage(CPrintPreview::msg_Print, nullptr);
        // While the exam window lives, Print goes to it and not to the file.
        EXPECT_EQ(exam->commands, std::vector<CommandT>{cmd_Print});  // the exam prints its own file
        delete exam;
        if (quitCloses)
            shown->GetContentWidget()->window()->close();
        else
            shown->ListenToMessage(CPrintPreview::msg_Print, nullptr);
        // These calls run the zero-delay close that ExamWindowGone posted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const auto& windows = LWindow::GetWindowList();
        const bool open = std::find(windows.begin(), windows.end(), shown) != windows.end();
        EXPECT_FALSE(open);
        if (open)
            delete shown;
    }
}
