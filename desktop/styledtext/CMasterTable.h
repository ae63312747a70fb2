// The editing surface of one record in the record editor: a scrolling stack of styled-text
// cells, one under the other. A question shows a narrow column of labels (its number, the
// choice letters, "Ans)", "Part A)", "Dist)") beside wide editable cells for its text, choices
// and answers; a reference or an instruction shows one cell that fills the table. Arrow keys
// walk from cell to cell and every cell grows and shrinks with its text.
#pragma once

#include "desktop/styledtext/CWasteView.h"

#include <functional>
#include <string>
#include <vector>

class CMasterTable;
class LWindow;
class QScrollBar;

namespace q6 {
class qf6_Question;
class qf6_Reference;
class qf6_Instruction;
class qf6_BasicRecord;
}  // namespace q6

// The key modifier that makes the wheel scroll ten times as far.
constexpr UInt16 kOptionKeyDown = 0x0800;

// One cell of the table: a styled-text view that hands arrow keys at its edges to its
// neighbours, takes the target on a click and fits its height to its text.
class CAnswerCell : public CWasteView {
public:
    // A content cell widens and narrows with the table; a label cell is read-only and fixed.
    CAnswerCell(CMasterTable* table, Boolean isContent, const Rect& frame);

    Boolean IsContent() const { return mIsContent; }
    CMasterTable* GetTable() const { return mTable; }
    SInt16 GetMinHeight() const { return mMinHeight; }
    void SetMinHeight(SInt16 height) { mMinHeight = height; }

    void ShowInvisibles();
    void HideInvisibles();
    Boolean InvisiblesShown() const { return mInvisiblesOn; }
    // Grows or shrinks the cell to its text, never below its first height; the table moves the
    // cells below.
    void FitHeightToText();
    // Caret at the start, then the cell becomes the target.
    void TakeFocus();
    std::string CopyTextHandle() const { return GetTextHandle(); }

    Boolean HandleKeyPress(char16_t ch, UInt16 modifiers) override;
    void ClickSelf(const QPointF& point, UInt16 modifiers, int clickCount, Boolean mouseMoved = false) override;
    void DoDragReceive(const QMimeData& data, const QPointF& point, Boolean moveSelection = false) override;
    // Deletes the table that is the target, or whose cell is, from the cell's text.
    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    // The switches of the tables in the text first, then the cell's own.
    Boolean EnableRedraw(Boolean on, Boolean refresh);
    Boolean EnableRecalc(Boolean on, Boolean refresh);

protected:
    // A content cell hears the style toolbar only while it is the target.
    void BeTarget() override;
    void DontBeTarget() override;

private:
    CMasterTable* mTable;
    Boolean mInvisiblesOn = false;
    SInt16 mMinHeight = 0;
    Boolean mIsContent;
};

class CMasterTable : public LView, public LCommander, public LListener {
public:
    static constexpr OSType class_ID = MakeOSType("STMt");
    // Outer margin, and the gap between rows and between the two columns.
    static constexpr SInt16 kMargin = 5;

    CMasterTable(const SPaneInfo& info, LCommander* superCommander);
    explicit CMasterTable(LStream* stream);
    ~CMasterTable() override;

    // Whether new cells draw marks for spaces and tabs (the editor-marks preference); the
    // application installs it.
    static void SetShowEditorMarksSource(std::function<Boolean()> source);
    static Boolean ShowEditorMarks();
    // The pane list of the style toolbar controls that a content cell hears while it is the target.
    static constexpr ResIDT kStyleToolbarList = 1012;

    // --- Showing records. The window, when given, hears every cell and becomes the target; then
    // the focus cell, when valid and auto-focus is on, gets the caret (and all of its text with
    // selectAll).
    void SetQuestion(q6::qf6_Question* question, const std::wstring& label, LWindow* window, Boolean force,
                     SInt16 focusIndex, Boolean selectAll);
    void SetReference(q6::qf6_Reference* reference, const std::wstring& label, LWindow* window, Boolean force);
    void SetInstruction(q6::qf6_Instruction* instruction, const std::wstring& label, LWindow* window,
                        Boolean force);
    void Clear();
    // One cell of plain 8-bit text in the style (the information dialog).
    void SetPlainText(const std::string& text, const StyleState& style);
    std::wstring GetLabel() const { return mLabel; }
    q6::qf6_Question* GetQuestion() const { return mQuestion; }
    q6::qf6_Reference* GetReference() const { return mReference; }
    q6::qf6_Instruction* GetInstruction() const { return mInstruction; }

    // --- Reading back (the record must be shown)
    std::string GetQuestionRTF() const { return FirstCellRTF(); }
    std::string GetReferenceRTF() const { return FirstCellRTF(); }
    std::string GetInstructionRTF() const { return FirstCellRTF(); }
    // The RTF of content cell 1..count-1; false (out untouched) for any other index.
    Boolean GetAnswerRTF(UInt32 index, std::string& out) const;
    // Appends the answer numbers typed in the last cell: true/false 1 or 2, multiple choice the
    // choice number (0 beyond the choices), multiple selection one number per letter run.
    void ParseAnswerLetters(SInt32 questionType, std::vector<int>& out) const;

    // --- Cell state
    void SetEditable(Boolean editable);
    Boolean IsEditable() const { return mEditable; }
    void SetCellsModified(Boolean modified);
    Boolean IsModified() const;
    void SetAutoFocus(Boolean autoFocus) { mAutoFocus = autoFocus; }
    // The content cell that is the target; 0 when none is.
    UInt32 GetTargetCellIndex() const;
    void GetStyleState(StyleState& out) const;
    void ShowInvisibles();
    void HideInvisibles();
    void EnableRedraw(Boolean on, Boolean refresh);
    void EnableRecalc(Boolean on, Boolean refresh);
    void SelectAll();
    void SelectStart();
    void Copy() const;
    void FitToFirstCell();

    // --- Cells and geometry
    UInt32 CountCells() const { return UInt32(mCells.size()); }
    CAnswerCell* GetCell(UInt32 index) const { return index < mCells.size() ? mCells[index] : nullptr; }
    UInt32 CountLabelCells() const { return UInt32(mLabelCells.size()); }
    CAnswerCell* GetLabelCell(UInt32 index) const
    {
        return index < mLabelCells.size() ? mLabelCells[index] : nullptr;
    }
    SInt16 GetLineHeight() const { return mLineHeight; }
    // The width the cells are laid out in: the frame less the scroll bar.
    SInt16 GetViewWidth() const;
    SInt32 GetImageWidth() const { return mImageWidth; }
    SInt32 GetImageHeight() const { return mImageHeight; }
    // How far the image is scrolled: the image point at the frame's top-left corner.
    SPoint32 GetScrollPosition() const { return mScroll; }
    void ResizeImageTo(SInt32 width, SInt32 height, Boolean refresh);
    // Unpinned: the image may move past its bounds.
    void ScrollImageBy(SInt32 dh, SInt32 dv, Boolean refresh);
    // Kept inside the image.
    void ScrollPinnedImageBy(SInt32 dh, SInt32 dv, Boolean refresh);
    // The vertical axis (1) only: -delta x 16 pixels, x 160 with the Option key.
    void ScrollByWheel(UInt32 modifiers, UInt16 axis, SInt32 delta);
    void ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh = true) override;

    // --- What the cells call
    void CellHeightChanged(CAnswerCell* cell, SInt16 newHeight);
    // Moves the caret into the previous or next content cell for an arrow key (28 to 31); false
    // when there is none.
    Boolean MoveToNeighbourCell(CAnswerCell* from, char16_t arrow);
    void ScrollToTargetCaret();

    // --- Framework hooks
    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void ListenToMessage(MessageT message, void* ioParam) override;
    // No cell becomes the target with auto-focus off, and a label cell never does.
    Boolean AllowBeTarget(LCommander* newTarget) override;
    QWidget* GetContentWidget() const override { return mImage; }

private:
    void Init();
    void BuildQuestionCells(q6::qf6_Question& question, const std::string& label);
    // A reference or an instruction: one cell of the record's text.
    void ShowTextRecord(q6::qf6_BasicRecord* record, const std::wstring& label, LWindow* window);
    void BuildSingleCell(const std::string& rtf);
    void AddCell(SInt16 top, SInt16 left, SInt16 height, SInt16 width, Boolean isContent, const std::string& text,
                 Boolean isRTF);
    SInt16 MeasureLabelWidth(const std::string& label, SInt32 letters, SInt32 parts) const;
    void ClearCells();
    void FinishRecord(LWindow* window);
    void FitCells();
    void PurgeCellUndo();
    void PlaceImage();
    std::string FirstCellRTF() const;
    SInt32 IndexOf(const CAnswerCell* cell) const;

    Boolean mEditable = true;
    q6::qf6_Reference* mReference = nullptr;
    q6::qf6_Instruction* mInstruction = nullptr;
    q6::qf6_Question* mQuestion = nullptr;
    std::wstring mLabel;
    std::vector<CAnswerCell*> mLabelCells;
    std::vector<CAnswerCell*> mCells;
    SInt16 mLineHeight = 0;
    Boolean mAutoFocus = true;

    QWidget* mImage = nullptr;
    QScrollBar* mScrollBar = nullptr;
    SInt32 mImageWidth = 0, mImageHeight = 0;
    SPoint32 mScroll{0, 0};
    SInt32 mWheelRest = 0;
};

