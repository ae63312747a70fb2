/*
 * Lays an exam out once through an exam printer and shows it one page at a time in a window that
 * can zoom, scroll and print. PreviewExam builds the printer and a hidden window, runs the layout,
 * and hands both to CPrintPreview::Setup, which then owns the printer. The window turns its
 * control messages into ShowPage and SetZoom calls. CPrintPreviewView keeps the page index and
 * scaled image size and draws the page on each paint inside its scroll area. The exam window is
 * hidden while the preview is open, shown again when it closes, and watched so that its
 * destruction closes the preview.
 */
#include "desktop/printing/CPrintPreview.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "desktop/printing/CExamPrinter.h"
#include "desktop/printing/CPrintDialog.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/PageFormatPrefs.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/printing/PrintSpec.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LException.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"

// --- The view

// The scroll area the view draws in: the page image scrolled by the bars.
class CPrintPreviewView::Area : public QAbstractScrollArea {
public:
    // The viewport paints its own background in paintEvent, so Qt's automatic fill is turned off.
    // The raw back pointer assumes the view outlives its widget.
    explicit Area(CPrintPreviewView* view) : mView(view) { viewport()->setAutoFillBackground(false); }
    void UpdateBars()
    {
        // The range is how far the image overflows the viewport, and 0 when it fits. For example,
        // a 1224-wide image in a 300-wide viewport can scroll from 0 to 924.
        horizontalScrollBar()->setRange(0, std::max(0, mView->mImageWidth - viewport()->width()));
        verticalScrollBar()->setRange(0, std::max(0, mView->mImageHeight - viewport()->height()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        verticalScrollBar()->setPageStep(viewport()->height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().window());
        // DrawSelf draws at image coordinates from 0,0, so shifting by the bar values scrolls the
        // image.
        painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        // DrawSelf can throw through Throw_, so it runs inside CallGuarded instead of letting the
        // throw leave the Qt event handler.
        CallGuarded([&] { mView->DrawSelf(painter); });
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // A new viewport size changes both the ranges and the page steps.
        UpdateBars();
    }

private:
    CPrintPreviewView* mView;
};

CPrintPreviewView::CPrintPreviewView(LStream* stream) : LView(stream)
{
    // The widget LView made for itself is destroyed and replaced, so AreaWidget's static_cast
    // holds for the view's whole life.
    delete GetWidget();
    SetWidget(new Area(this));
}

CPrintPreviewView::~CPrintPreviewView() = default;

CPrintPreviewView::Area* CPrintPreviewView::AreaWidget() const { return static_cast<Area*>(GetWidget()); }

void CPrintPreviewView::SetPrinter(CExamPrinter* printer, const Rect& page)
{
    // The view only borrows the printer; the CPrintPreview that calls this owns it through its
    // unique_ptr.
    mPrinter = printer;
    mPageRect = page;
    mPageIndex = 0;
    GetWidget()->update();
}

void CPrintPreviewView::SetPage(SInt32 index)
{
    mPageIndex = index;
    // Only a repaint is needed, since DrawSelf renders the page on every paint.
    AreaWidget()->viewport()->update();
}

void CPrintPreviewView::ResizeImageTo(SInt32 width, SInt32 height)
{
    mImageWidth = width;
    mImageHeight = height;
    // This recomputes the scroll ranges but does not repaint; SetZoom calls Refresh once it has
    // finished.
    AreaWidget()->UpdateBars();
}

void CPrintPreviewView::GetScrollPosition(SInt32& h, SInt32& v) const
{
    h = AreaWidget()->horizontalScrollBar()->value();
    v = AreaWidget()->verticalScrollBar()->value();
}

void CPrintPreviewView::ScrollImageTo(SInt32 h, SInt32 v)
{
    AreaWidget()->horizontalScrollBar()->setValue(h);
    AreaWidget()->verticalScrollBar()->setValue(v);
}

void CPrintPreviewView::SetScrollUnit(SInt32 unit)
{
    // A tiny zoom would give a step of 0, for example 12 * 8 / 100 = 0, so the step is kept at
    // least 1.
    unit = std::max<SInt32>(1, unit);
    AreaWidget()->horizontalScrollBar()->setSingleStep(unit);
    AreaWidget()->verticalScrollBar()->setSingleStep(unit);
}

// Both bars always get the same step, so reading the vertical one is enough.
SInt32 CPrintPreviewView::GetScrollUnit() const { return AreaWidget()->verticalScrollBar()->singleStep(); }

void CPrintPreviewView::DrawSelf(QPainter& painter)
{
    // Before SetPrinter is called, only the background from paintEvent shows.
    if (!mPrinter || mPageIndex < 0)
        return;
    const int width = mPageRect.right - mPageRect.left, height = mPageRect.bottom - mPageRect.top;
    // The page is rendered at 100 percent, at least 1 by 1 pixels, on every paint. Scaling happens
    // only when the image is drawn.
    QImage page(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    if (page.isNull())
        Throw_(memFullErr, "The page cannot be drawn.");
    page.fill(Qt::white);
    {
        QPainter port(&page);
        port.setRenderHint(QPainter::Antialiasing);
        port.setRenderHint(QPainter::TextAntialiasing);
        mPrinter->DrawPage(mPageIndex, port);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The full page image is scaled into the zoomed size. At 50 percent, for example, a 612 by 792
    // page fills 306 by 396.
    painter.drawImage(QRect(0, 0, mImageWidth, mImageHeight), page);
}

// --- The window

CPrintPreview::CPrintPreview(LStream* stream) : LWindow(stream) {}

CPrintPreview::~CPrintPreview() = default;

void CPrintPreview::FinishCreateSelf()
{
    LWindow::FinishCreateSelf();
    // The pane IDs are fixed by the window layout: view 400, zoom popup 500, caption 100.
    mPreviewView = FindPaneByID_<CPrintPreviewView>(this, 400);
    mZoomPopup = FindPaneByID_<LPopupButton>(this, 500);
    mPageCaption = FindPaneByID_<LStaticText>(this, 100);
    // The window hears its page buttons, its Print button and its zoom popup.
    for (const PaneIDT id : {msg_FirstPage, msg_PreviousPage, msg_NextPage, msg_LastPage, msg_Print, msg_Zoom})
        if (auto* control = dynamic_cast<LBroadcaster*>(FindPaneByID(id)))
            control->AddListener(this);
}

// The menu bar is the application's: commands that need no document pass on to the
// application; Close and Print are the preview's own, as its close box and Print button.
Boolean CPrintPreview::ObeyCommand(CommandT command, void* ioParam)
{
    if (command == cmd_Print) {
        // The menu's Print goes down the same path as the Print button.
        ListenToMessage(msg_Print, nullptr);
        return true;
    }
    return LWindow::ObeyCommand(command, ioParam);
}

void CPrintPreview::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                      Str255 outName)
{
    if (command == cmd_Print) {
        // ExamWindowGone clears both pointers, so Print is disabled once the exam window is gone.
        outEnabled = mExamWindow != nullptr || mFile != nullptr;
        return;
    }
    LWindow::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
}

void CPrintPreview::Setup(q6::qf6_File* file, const std::wstring& title, const Rect& page, CExamPrinter* printer,
                          LCommander* examWindow)
{
    // The preview takes ownership of the printer, and the view keeps only a raw pointer to it.
    mPrinter.reset(printer);
    mFile = file;
    mTitle = title;
    // The page rectangle starts at 0,0, so its right and bottom edges are its width and height in
    // points.
    mPageWidth = page.right;
    mPageHeight = page.bottom;
    mPageCount = printer->GetPageCount();
    mPageCountSuffix = UStrings::GetIndexedString(kPrintingStringsID, 1) + QString::number(mPageCount);
    // Starting at -1 keeps ShowPage(0) from returning early as "already shown", so the caption and
    // the view get set.
    mCurrentPage = -1;
    mZoom = 100;
    mPreviewView->SetPrinter(printer, page);
    mExamWindow = examWindow;
    if (auto* window = dynamic_cast<LWindow*>(examWindow))
        QObject::connect(window->GetLifetime(), &QObject::destroyed, GetLifetime(), [this] { ExamWindowGone(); });
    SetDescriptorText("Print Preview: " + QString::fromStdWString(title));
    ShowPage(0);
    SetZoom(100);
    // Popup item 3 is the one ListenToMessage maps to 100 percent.
    mZoomPopup->SetValue(3);
    // The window opens as large as SetZoom(100) allows, which is the page plus the window's
    // chrome.
    ResizeFrameTo(mMaxWidth, mMaxHeight);
    if (auto* window = dynamic_cast<LWindow*>(GetSuperCommander())) {
        SPoint32 at;
        window->GetFrameLocation(at);
        PlaceInSuperFrameAt(at.h, at.v, false);
    }
}

void CPrintPreview::ShowPage(SInt32 index)
{
    // The index is clamped to 0..count-1, so Previous on page 0 and Next on the last page change
    // nothing. With no pages, the index becomes 0.
    index = std::max<SInt32>(0, std::min(index, mPageCount - 1));
    if (index == mCurrentPage)
        return;
    mCurrentPage = index;
    mPageCaption->SetDescriptorText(QString::number(index + 1) + mPageCountSuffix);
    mPreviewView->SetPage(index);
}

QString CPrintPreview::GetCaption() const { return mPageCaption->GetDescriptorText(); }

void CPrintPreview::SetZoom(SInt32 percent)
{
    // Falling back to 100 when the zoom is not positive avoids a division by zero below.
    const SInt32 old = mZoom > 0 ? mZoom : 100;
    mZoom = percent;
    SInt32 h = 0, v = 0;
    mPreviewView->GetScrollPosition(h, v);
    // The scroll position keeps its proportion of the image. For example, v = 200 at 200 percent
    // becomes 100 * 200 / 200 = 100 at 100 percent.
    h = percent * h / old;
    v = percent * v / old;
    // 612 points at 200 percent gives 1224. The size is truncated to SInt16.
    const SInt16 width = SInt16(mPageWidth * percent / 100);
    const SInt16 height = SInt16(mPageHeight * percent / 100);
    mPreviewView->ResizeImageTo(width, height);
    mPreviewView->SetScrollUnit(percent * 8 / 100);
    // The maximum frame is the image plus 17 by 57 of window chrome, never below the 315 by 89
    // minimum. At 50 percent, for example, that is 306 + 17 = 323 by 396 + 57 = 453.
    mMaxWidth = std::max<SInt16>(SInt16(width + 17), 315);
    mMaxHeight = std::max<SInt16>(SInt16(height + 57), 89);
    SetMinFrameSize(315, 89);
    if (QWidget* content = GetContentWidget())
        content->setMaximumSize(mMaxWidth, mMaxHeight);
    SDimension16 size;
    GetFrameSize(size);
    if (size.width > mMaxWidth || size.height > mMaxHeight)
        ResizeFrameTo(std::min(size.width, mMaxWidth), std::min(size.height, mMaxHeight));
    // This runs after ResizeImageTo has set the new bar ranges, so the value is clamped against
    // the zoomed image.
    mPreviewView->ScrollImageTo(h, v);
    Refresh();
}

void CPrintPreview::ListenToMessage(MessageT message, void*)
{
    switch (message) {
    case msg_FirstPage: ShowPage(0); break;
    case msg_PreviousPage: ShowPage(mCurrentPage - 1); break;
    case msg_NextPage: ShowPage(mCurrentPage + 1); break;
    case msg_LastPage: ShowPage(mPageCount - 1); break;
    case msg_Print:
        if (mExamWindow) {
            Boolean enabled = false, usesMark = false;
            UInt16 mark = 0;
            Str255 name = {0};
            // The exam window is asked first, and its own status decides whether its Print runs.
            mExamWindow->ProcessCommandStatus(cmd_Print, enabled, usesMark, mark, name);
            if (enabled)
                mExamWindow->ProcessCommand(cmd_Print);
        } else if (mFile) {
            // With neither an exam window nor a file, Print does nothing.
            PrintExam(mFile, mTitle);
        }
        break;
    case msg_Zoom: {
        const SInt32 value = mZoomPopup->GetValue();
        // Popup items map 2 to 75, 3 to 100 and 4 to 200 percent; any other value, item 1
        // included, gives 50.
        const SInt32 percent = value == 2 ? 75 : value == 3 ? 100 : value == 4 ? 200 : 50;
        if (percent != mZoom)
            SetZoom(percent);
        break;
    }
    default: break;
    }
}

void CPrintPreview::AttemptClose()
{
    if (mExamWindow) {
        // The exam window is shown and brought forward before the preview goes, and this happens
        // for both the close box and the Close command.
        mExamWindow->ProcessCommand(cmd_ShowExamWindow);
        if (auto* window = dynamic_cast<LWindow*>(mExamWindow))
            window->Select();
    }
    LWindow::AttemptClose();
}

void CPrintPreview::ExamWindowGone()
{
    mExamWindow = nullptr;
    // Clearing both pointers means neither a later Print nor the close sends anything to the
    // vanished window or its file.
    mFile = nullptr;
    // Closed once the exam window's own closing is over.
    QTimer::singleShot(0, qApp, [preview = QPointer<QObject>(GetLifetime()), this] {
        if (preview)
            CallGuarded([this] { AttemptClose(); });
    });
}

// --- The command

Rect PreviewPageRect()
{
    PrintSpec printSpec;
    LoadPageFormatFromPreferences(printSpec);
    // With no saved page format, the default layout is used.
    if (!printSpec.HasPageFormat())
        printSpec.SetPageLayout(PrintSpec::DefaultLayout());
    const Rect paper = printSpec.GetPaperRect();
    // A paper rectangle that is empty or inverted falls back to 612 wide by 792 high.
    if (paper.bottom <= paper.top || paper.right <= paper.left)
        return Rect{0, 0, 792, 612};
    // The height goes into bottom and the width into right.
    return Rect{0, 0, SInt16(paper.bottom - paper.top), SInt16(paper.right - paper.left)};
}

void PreviewExam(q6::qf6_File* file, const std::wstring& title, LCommander* superCommander, LCommander* examWindow)
{
    try {
        const Rect page = PreviewPageRect();
        // Until Setup succeeds, the unique_ptr owns the window, so every early return deletes it.
        std::unique_ptr<LWindow> window(LWindow::CreateWindow(kPrintPreviewLayoutID, superCommander));
        auto* preview = dynamic_cast<CPrintPreview*>(window.get());
        if (!preview)
            return;
        // Shown only once it is set up.
        preview->Hide();
        CPrintHost& host = CPrintHost::Current();
        std::unique_ptr<CExamPrinter> printer;
        SInt32 result = memFullErr;
        try {
            printer = std::make_unique<CExamPrinter>(file, title, page, CExamPrinter::kExamTargetPreview,
                                                     host.GetTodayDate(), 1, false, 0, true);
            result = printer->Run();
        } catch (...) {
            return;
        }
        if (host.GetCancelFlag()) {
            // The flag is cleared so the next print job does not start out cancelled.
            host.SetCancelFlag(false);
            return;
        }
        if (result != 0)
            return;
        // Ownership passes here: the printer to the preview, then the window out of the
        // unique_ptr.
        preview->Setup(file, title, page, printer.release(), examWindow);
        window.release();
        if (examWindow)
            examWindow->ProcessCommand(cmd_HideExamWindow);
        preview->Select();
    } catch (const LException& e) {
        // This catches LExceptions from the page lookup, window creation and Setup, and reports
        // their error code.
        ShowPrintingAlert(OSStatus(e.GetErrorCode()));
    }
}
