// Print Preview: the exam laid out once, as it will print, shown a page at a time with first,
// previous, next and last page buttons, a caption, a zoom popup (50 to 200 percent) and a Print
// button, under the application's menu bar. The exam window hides while the preview is open and
// comes back when it closes.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LPane.h"
#include "platform/gui/LWindow.h"

class CExamPrinter;
class LPopupButton;
class LStaticText;
class QAbstractScrollArea;

namespace q6 {
class qf6_File;
}

constexpr ResIDT kPrintPreviewLayoutID = 9300;

// The scrolling view of one page, drawn through the exam printer and scaled to the zoom.
class CPrintPreviewView : public LView {
public:
    static constexpr OSType class_ID = MakeOSType("PpVv");

    explicit CPrintPreviewView(LStream* stream);
    ~CPrintPreviewView() override;

    void SetPrinter(CExamPrinter* printer, const Rect& page);
    void SetPage(SInt32 index);
    SInt32 GetPage() const { return mPageIndex; }

    void ResizeImageTo(SInt32 width, SInt32 height);
    SInt32 GetImageWidth() const { return mImageWidth; }
    SInt32 GetImageHeight() const { return mImageHeight; }
    void GetScrollPosition(SInt32& h, SInt32& v) const;
    void ScrollImageTo(SInt32 h, SInt32 v);
    void SetScrollUnit(SInt32 unit);
    SInt32 GetScrollUnit() const;

    // The page at 100 percent into a white image of its size in points, then scaled into the
    // image's rectangle.
    void DrawSelf(QPainter& painter);

private:
    class Area;
    Area* AreaWidget() const;

    CExamPrinter* mPrinter = nullptr;
    Rect mPageRect{0, 0, 0, 0};
    SInt32 mPageIndex = -1;
    SInt32 mImageWidth = 0, mImageHeight = 0;
};

class CPrintPreview : public LWindow, public LListener {
public:
    static constexpr OSType class_ID = MakeOSType("PrPV");
    // The messages of the window's controls.
    static constexpr MessageT msg_FirstPage = 200;
    static constexpr MessageT msg_PreviousPage = 201;
    static constexpr MessageT msg_NextPage = 202;
    static constexpr MessageT msg_LastPage = 203;
    static constexpr MessageT msg_Print = 300;
    static constexpr MessageT msg_Zoom = 500;

    explicit CPrintPreview(LStream* stream);
    ~CPrintPreview() override;

    // An exam window that is a window is watched: when it goes away (quitting without saving,
    // say) the preview forgets it and its file, and closes.
    void Setup(q6::qf6_File* file, const std::wstring& title, const Rect& page, CExamPrinter* printer,
               LCommander* examWindow);
    void ShowPage(SInt32 index);
    void SetZoom(SInt32 percent);

    // The close box and the Close command alike bring the exam window back first.
    void AttemptClose() override;
    // Print asks the exam window to print its file, looked up again there (a revert replaces
    // it); without an exam window the preview prints the file it was given.
    void ListenToMessage(MessageT message, void* ioParam) override;
    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;

    SInt32 GetCurrentPage() const { return mCurrentPage; }
    SInt32 GetZoom() const { return mZoom; }
    QString GetCaption() const;
    SInt16 GetMaxWidth() const { return mMaxWidth; }
    SInt16 GetMaxHeight() const { return mMaxHeight; }
    CPrintPreviewView* GetPreviewView() const { return mPreviewView; }

protected:
    void FinishCreateSelf() override;

private:
    void ExamWindowGone();

    CPrintPreviewView* mPreviewView = nullptr;
    LPopupButton* mZoomPopup = nullptr;
    LStaticText* mPageCaption = nullptr;
    std::unique_ptr<CExamPrinter> mPrinter;
    q6::qf6_File* mFile = nullptr;
    std::wstring mTitle;
    SInt16 mPageWidth = 0, mPageHeight = 0;
    SInt32 mPageCount = 0;
    QString mPageCountSuffix;
    SInt32 mCurrentPage = -1;
    SInt32 mZoom = 100;
    SInt16 mMaxWidth = 0, mMaxHeight = 0;
    LCommander* mExamWindow = nullptr;
};

// The commands the preview sends the exam window: hide while the preview is open, show again.
constexpr CommandT cmd_HideExamWindow = 10015;
constexpr CommandT cmd_ShowExamWindow = 10016;

// The whole Print Preview command.
void PreviewExam(q6::qf6_File* file, const std::wstring& title, LCommander* superCommander, LCommander* examWindow);

// The page of the preview and of printing: the saved page format's paper in points, from 0,0.
Rect PreviewPageRect();
