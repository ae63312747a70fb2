/*
 * Shows one question, reference or instruction record as a scrolling column of text cells, with
 * right-aligned label cells beside the question's cells, and reads the edited answers back.
 * CMasterTable builds the cells from the record and places them on an image widget. A vertical
 * scroll bar and forwarded wheel events move that image. CAnswerCell is each cell's editing view:
 * it fits its height to its text and reports the change to the table, which moves the cells below.
 * An arrow key at a cell's text edge asks the table to move the caret into the neighbouring cell.
 * Broadcasting to the table is paused while cells are built, then the heights are fitted once.
 */
#include "desktop/styledtext/CMasterTable.h"

#include "desktop/styledtext/CTextTable.h"
#include "desktop/styledtext/TableCommands.h"
#include "common/core/q_filenames.h"
#include "common/core/q_string.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_Question.h"
#include "desktop/styledtext/TextDrawHooks.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"

#include <QEvent>
#include <QPalette>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

using namespace textengine;

namespace {

// Holds the callback that decides whether new cells show invisible marks; it stays empty until
// SetShowEditorMarksSource is called.
std::function<Boolean()>& ShowMarksSource()
{
    static std::function<Boolean()> source;
    return source;
}

bool IsAsciiLetter(UInt8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

UInt8 AsciiUpper(UInt8 c) { return c >= 'a' && c <= 'z' ? UInt8(c - 'a' + 'A') : c; }

// The number of a run of letters: its first letter's place in the alphabet, or for a run of one
// letter repeated (the labels beyond the 26th choice, "AA") the place that label stands for.
int RunNumber(const std::string& text, size_t start, size_t end)
{
    // Letters of either case count the same, so "c" gives place 3.
    const UInt8 first = AsciiUpper(UInt8(text[start]));
    bool repeated = true;
    for (size_t i = start + 1; i < end && repeated; ++i)
        repeated = AsciiUpper(UInt8(text[i])) == first;
    const int place = first - 'A' + 1;
    // Worked numbers: "c" gives 3, "cc" gives 1 * 26 + 3 = 29, "aaa" gives 2 * 26 + 1 = 53, and
    // "ab" gives just 1. The length part is capped at 1000 so a long run cannot overflow the int.
    return repeated ? int(std::min<size_t>(end - start - 1, 1000)) * 26 + place : place;
}

// Turns wheel events over the cells into the table's scrolling: the cells fit their text and
// have nothing of their own to scroll.
class WheelForwarder : public QObject {
public:
    WheelForwarder(CMasterTable* table, QObject* parent) : QObject(parent), mTable(table) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Only Alt is passed on; ScrollByWheel reads it as the Option key and takes larger steps.
        const UInt32 modifiers = (wheel->modifiers() & Qt::AltModifier) ? kOptionKeyDown : 0;
        // The remainder carries over between events: two events of 60 give no step, then one.
        // Integer division truncates toward zero, so small upward and downward amounts both wait.
        mRest += wheel->angleDelta().y();
        // One step a notch (120 eighths of a degree); finer wheels add up to whole steps.
        const SInt32 steps = mRest / 120;
        mRest -= steps * 120;
        if (steps != 0)
            mTable->ScrollByWheel(modifiers, 1, steps);
        // Every wheel event is consumed, even one too small to make a step, so the cell itself
        // never scrolls.
        return true;
    }

private:
    CMasterTable* mTable;
    int mRest = 0;
};

// Plain text as RTF: what the reader takes as text.
std::string PlainRTF(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Backslash and braces are RTF control characters, so each gets a backslash before it:
        // "a{b}" becomes "a\{b\}".
        if (c == '\\' || c == '{' || c == '}')
            out += '\\';
        out += c;
    }
    return out;
}

// A view to measure texts in, with the editing views' hooks and the default style.
std::unique_ptr<CWasteView> MeasuringView(const std::string& text)
{
    // The largest frame an SInt16 rectangle allows, so the frame's size plays no part in the
    // measurement.
    const Rect frame{0, 0, 32767, 32767};
    auto view = std::make_unique<CWasteView>(false, false, &frame, nullptr, nullptr, nullptr);
    view->InsertRTF(PlainRTF(text));
    return view;
}

}  // namespace

// --- CAnswerCell

CAnswerCell::CAnswerCell(CMasterTable* table, Boolean isContent, const Rect& frame)
    : CWasteView(false, false, &frame, nullptr, table, table), mTable(table), mIsContent(isContent)
{
    // Cells turn off drag and drop, outline highlighting and automatic scrolling; scrolling
    // belongs to the table through ScrollToTargetCaret.
    TextEngine& engine = *GetEngine();
    engine.Feature(kFeatureDragAndDrop, kBitClear);
    engine.Feature(kFeatureOutlineHilite, kBitClear);
    engine.Feature(kFeatureAutoScroll, kBitClear);
    if (CMasterTable::ShowEditorMarks())
        ShowInvisibles();
    // The frame's first height is the floor that FitHeightToText never shrinks below.
    mMinHeight = SInt16(frame.bottom - frame.top);
    // The table hears this cell's broadcasts, which is how a text height change reaches
    // ListenToMessage.
    AddListener(table);
}

void CAnswerCell::ShowInvisibles()
{
    // The flag makes repeat calls do nothing, so the hook is installed at most once per cell.
    if (mInvisiblesOn)
        return;
    ThrowIfOSErr_(InstallInvisiblesHook(*GetEngine()));
    mInvisiblesOn = true;
    Refresh();
}

void CAnswerCell::HideInvisibles()
{
    if (!mInvisiblesOn)
        return;
    ThrowIfOSErr_(RemoveInvisiblesHook(*GetEngine()));
    mInvisiblesOn = false;
    Refresh();
}

void CAnswerCell::FitHeightToText()
{
    {
        // The table fits its cells when it hears a height change: this one must not echo.
        StBroadcastingOff quiet(this);
        AdjustImageToText();
    }
    // Example: a text height of 5 with a minimum of 18 gives 18; the top of the range is the
    // largest SInt16.
    const SInt16 wanted = SInt16(std::clamp<SInt32>(GetTextHeight(), mMinHeight, 0x7FFF));
    if (wanted != mFrameSize.height)
        mTable->CellHeightChanged(this, wanted);
}

void CAnswerCell::TakeFocus()
{
    // The caret goes to the start before the cell becomes the target.
    SetCaret(0);
    SwitchTarget(this);
}

void CAnswerCell::BeTarget()
{
    CWasteView::BeTarget();
    // A cell listens to the toolbar broadcasters only while it is the target; AddCell turns
    // listening off, so only the focused cell takes style changes.
    StartListening();
}

void CAnswerCell::DontBeTarget()
{
    StopListening();
    CWasteView::DontBeTarget();
}

Boolean CAnswerCell::HandleKeyPress(char16_t ch, UInt16 modifiers)
{
    // An inactive or hidden cell leaves the key to others by returning false.
    if (!GetEngine()->IsActive() || !IsVisible())
        return false;
    SInt32 start, end;
    GetSelection(start, end);
    bool atEdge = false;
    switch (ch) {
    // Each code tests its own edge: 28 the text start, 29 the text end, 30 the first line and 31
    // the last line.
    case 28: atEdge = start == 0; break;
    case 29: atEdge = start == GetTextLength(); break;
    case 30: atEdge = OffsetToLine(start) == 0; break;
    case 31: atEdge = OffsetToLine(start) >= GetEngine()->CountLines() - 1; break;
    default: break;
    }
    // The key moves to a neighbour only at an edge and only if one exists; otherwise the view
    // handles it as usual.
    if (!atEdge || !mTable->MoveToNeighbourCell(this, ch))
        CWasteView::HandleKeyPress(ch, modifiers);
    // The caret is brought into view after every key this cell takes, and the key counts as
    // handled.
    mTable->ScrollToTargetCaret();
    return true;
}

void CAnswerCell::ClickSelf(const QPointF& point, UInt16 modifiers, int clickCount, Boolean mouseMoved)
{
    if (!IsTarget())
        SwitchTarget(this);
    CWasteView::ClickSelf(point, modifiers, clickCount, mouseMoved);
}

void CAnswerCell::DoDragReceive(const QMimeData& data, const QPointF& point, Boolean moveSelection)
{
    CWasteView::DoDragReceive(data, point, moveSelection);
    // After a drop the cell takes the target, so typing goes where the drop landed.
    SwitchTarget(this);
}

Boolean CAnswerCell::ObeyCommand(CommandT command, void* ioParam)
{
    if (command != cmd_TableDelete)
        return CWasteView::ObeyCommand(command, ioParam);
    // The target may be an embedded table or one of its cells; a cell leads to its table.
    LCommander* target = GetTarget();
    CWasteTable* table = dynamic_cast<CWasteTable*>(target);
    if (auto* tableCell = dynamic_cast<CWasteCell*>(target); table == nullptr && tableCell != nullptr)
        table = tableCell->table;
    // Only a table hosted by this cell is deleted; otherwise the command is still reported as
    // handled.
    if (table == nullptr || table->GetHost() != this)
        return true;
    std::shared_ptr<TextObject> object;
    // Walks the embedded objects until it finds the character that stands for the target table.
    for (SInt32 at = GetEngine()->FindNextObject(0, &object); at >= 0 && object;
         at = GetEngine()->FindNextObject(at + 1, &object)) {
        if (TableOfObject(*object) != table)
            continue;
        // The cell takes the target before the table and its cells go.
        SwitchTarget(this);
        // The character holding the table is selected so Clear removes it from the text.
        SetSelection(at, at + 1);
        // The table is detached from its view and its commander before it is deleted.
        table->PutInside(nullptr);
        table->SetSuperCommander(nullptr);
        Clear();
        // An undo would bring back a character naming the deleted table.
        PurgeUndo();
        delete table;
        break;
    }
    return true;
}

Boolean CAnswerCell::EnableRedraw(Boolean on, Boolean refresh)
{
    // Embedded tables among the sub-panes follow the cell's redraw state.
    for (LPane* pane : GetSubPanes())
        if (auto* table = dynamic_cast<CWasteTable*>(pane))
            table->EnableRedraw(on, refresh);
    return CWasteView::EnableRedraw(on, refresh);
}

Boolean CAnswerCell::EnableRecalc(Boolean on, Boolean refresh)
{
    // Embedded tables follow the cell's recalculation state in the same way.
    for (LPane* pane : GetSubPanes())
        if (auto* table = dynamic_cast<CWasteTable*>(pane))
            table->EnableRecalc(on, refresh);
    return CWasteView::EnableRecalc(on, refresh);
}

// --- CMasterTable

void CMasterTable::SetShowEditorMarksSource(std::function<Boolean()> source)
{
    ShowMarksSource() = std::move(source);
}

// Returns false while no source has been set.
Boolean CMasterTable::ShowEditorMarks() { return ShowMarksSource() && ShowMarksSource()(); }

CMasterTable::CMasterTable(const SPaneInfo& info, LCommander* superCommander)
    : LView(info), LCommander(superCommander)
{
    Init();
}

CMasterTable::CMasterTable(LStream* stream) : LView(stream), LCommander(stream->GetSuperCommander()) { Init(); }

void CMasterTable::Init()
{
    QWidget* frame = GetWidget();
    // The gaps between cells are white.
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::white);
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);
    // The image is a child widget that holds the cells; scrolling moves it by negative offsets in
    // PlaceImage.
    mImage = new QWidget(frame);
    mImage->installEventFilter(new WheelForwarder(this, mImage));
    mScrollBar = new QScrollBar(Qt::Vertical, frame);
    // The handler scrolls by the difference from the stored position; PlaceImage blocks the signal
    // while it sets the value, so its own updates do not come back here.
    QObject::connect(mScrollBar, &QScrollBar::valueChanged, [this](int value) {
        if (value != mScroll.v)
            ScrollImageBy(0, value - mScroll.v, true);
    });
    PlaceImage();
}

CMasterTable::~CMasterTable()
{
    // The cells go with the sub-panes; they must not reach the vectors meanwhile.
    mCells.clear();
    mLabelCells.clear();
}

SInt16 CMasterTable::GetViewWidth() const
{
    // The width left for cells after the scroll bar, never below 0.
    return SInt16(std::max(0, mFrameSize.width - mScrollBar->sizeHint().width()));
}

void CMasterTable::PlaceImage()
{
    const int barWidth = mScrollBar->sizeHint().width();
    mScrollBar->setGeometry(mFrameSize.width - barWidth, 0, barWidth, mFrameSize.height);
    // The image widget's size is clamped to between 0 and 1 << 20.
    mImage->setGeometry(-mScroll.h, -mScroll.v, std::clamp<SInt32>(mImageWidth, 0, 1 << 20),
                        std::clamp<SInt32>(mImageHeight, 0, 1 << 20));
    const QSignalBlocker block(mScrollBar);
    // Example: an image of 1000 and a frame of 400 give a highest value of 600.
    const int highest = std::max<SInt32>(0, mImageHeight - mFrameSize.height);
    // The range is widened to the current scroll, so a position past the content is kept rather
    // than clamped.
    mScrollBar->setRange(0, std::max(highest, int(mScroll.v)));
    mScrollBar->setPageStep(std::max<int>(mFrameSize.height, 1));
    mScrollBar->setSingleStep(std::max<int>(mLineHeight, 16));
    mScrollBar->setValue(mScroll.v);
    // With content that fits the frame, the bar is disabled.
    mScrollBar->setEnabled(highest > 0);
}

void CMasterTable::ResizeImageTo(SInt32 width, SInt32 height, Boolean refresh)
{
    // Negative sizes are stored as 0.
    mImageWidth = std::max<SInt32>(width, 0);
    mImageHeight = std::max<SInt32>(height, 0);
    PlaceImage();
    if (refresh)
        Refresh();
}

void CMasterTable::ScrollImageBy(SInt32 dh, SInt32 dv, Boolean refresh)
{
    if (dh == 0 && dv == 0)
        return;
    // No clamping here: the scroll bar and ScrollToTargetCaret may move past the content's ends.
    mScroll.h += dh;
    mScroll.v += dv;
    PlaceImage();
    if (refresh)
        Refresh();
}

void CMasterTable::ScrollPinnedImageBy(SInt32 dh, SInt32 dv, Boolean refresh)
{
    // Example: image 1000 high, frame 400, scroll 550, dv 100: v is clamped to 600, so the image
    // moves by only 50.
    const SInt32 h = std::clamp<SInt32>(mScroll.h + dh, 0, std::max<SInt32>(0, mImageWidth - GetViewWidth()));
    const SInt32 v = std::clamp<SInt32>(mScroll.v + dv, 0, std::max<SInt32>(0, mImageHeight - mFrameSize.height));
    ScrollImageBy(h - mScroll.h, v - mScroll.v, refresh);
}

void CMasterTable::ScrollByWheel(UInt32 modifiers, UInt16 axis, SInt32 delta)
{
    if (axis != 1)
        return;
    // Each wheel step moves 16 pixels, or 160 with Option; a positive step moves toward the top.
    const SInt32 step = (modifiers & kOptionKeyDown) ? 160 : 16;
    ScrollPinnedImageBy(0, -delta * step, true);
}

void CMasterTable::ResizeFrameTo(SInt16 width, SInt16 height, Boolean refresh)
{
    const SInt16 oldWidth = GetViewWidth();
    LView::ResizeFrameTo(width, height, refresh);
    // Only a change in the width left beside the scroll bar moves the cells; a height change alone
    // only replaces the image.
    const SInt16 dw = SInt16(GetViewWidth() - oldWidth);
    if (dw != 0) {
        // Content cells are bound to both edges; labels keep their place.
        for (CAnswerCell* cell : mCells)
            cell->ResizeFrameBy(dw, 0, refresh);
        if (!mCells.empty())
            mImageWidth = GetViewWidth();
        // A new width rewraps the text, so the heights are fitted again.
        FitCells();
    }
    PlaceImage();
}

// --- Showing records

void CMasterTable::SetQuestion(q6::qf6_Question* question, const std::wstring& label, LWindow* window,
                               Boolean force, SInt16 focusIndex, Boolean selectAll)
{
    // The same non-null question is not rebuilt unless force is set; a null question clears the
    // cells.
    if (!force && question != nullptr && question == mQuestion)
        return;
    mQuestion = question;
    // A question replaces any reference or instruction shown before it.
    mReference = nullptr;
    mInstruction = nullptr;
    mLabel = label;
    if (question == nullptr) {
        ClearCells();
        return;
    }
    BuildQuestionCells(*question, q_lib2::narrow(label));
    FinishRecord(window);
    // The focus index is ignored when it falls outside the content cells.
    if (mAutoFocus && focusIndex >= 0 && size_t(focusIndex) < mCells.size()) {
        mCells[size_t(focusIndex)]->TakeFocus();
        if (selectAll)
            mCells[size_t(focusIndex)]->SelectAll();
    }
}

void CMasterTable::SetReference(q6::qf6_Reference* reference, const std::wstring& label, LWindow* window,
                                Boolean force)
{
    if (!force && reference != nullptr && reference == mReference)
        return;
    ShowTextRecord(reference, label, window);
    // The record is stored only after ShowTextRecord, which sets all three record pointers to
    // null.
    mReference = reference;
}

void CMasterTable::SetInstruction(q6::qf6_Instruction* instruction, const std::wstring& label, LWindow* window,
                                  Boolean force)
{
    if (!force && instruction != nullptr && instruction == mInstruction)
        return;
    ShowTextRecord(instruction, label, window);
    mInstruction = instruction;
}

void CMasterTable::ShowTextRecord(q6::qf6_BasicRecord* record, const std::wstring& label, LWindow* window)
{
    // All three record pointers are reset; SetReference and SetInstruction store theirs
    // afterwards.
    mQuestion = nullptr;
    mReference = nullptr;
    mInstruction = nullptr;
    mLabel = label;
    if (record == nullptr) {
        ClearCells();
        return;
    }
    BuildSingleCell(record->body.GetText());
    FinishRecord(window);
    if (mAutoFocus)
        mCells.front()->TakeFocus();
}

void CMasterTable::FinishRecord(LWindow* window)
{
    // Cells are built with recalculation and drawing off, so both are turned on here, and drawing
    // refreshes.
    EnableRecalc(true, false);
    EnableRedraw(true, true);
    // Newly built cells take the table's current editable state.
    SetEditable(mEditable);
    if (window == nullptr)
        return;
    if (auto* listener = dynamic_cast<LListener*>(window)) {
        // Walks every pane below the table, recursively, and adds the window as a listener to each
        // broadcaster it finds.
        std::function<void(const LView&)> link = [&](const LView& view) {
            for (LPane* pane : view.GetSubPanes()) {
                if (auto* broadcaster = dynamic_cast<LBroadcaster*>(pane))
                    broadcaster->AddListener(listener);
                if (auto* sub = dynamic_cast<LView*>(pane))
                    link(*sub);
            }
        };
        link(*this);
    }
    // Once the record is shown, the window takes the target.
    SwitchTarget(window);
}

void CMasterTable::Clear()
{
    mQuestion = nullptr;
    mReference = nullptr;
    mInstruction = nullptr;
    mLabel.clear();
    ClearCells();
}

void CMasterTable::SetPlainText(const std::string& text, const StyleState& style)
{
    ClearCells();
    // One content cell fills the frame less one pixel on each side, with no label cell.
    AddCell(1, 1, SInt16(mFrameSize.height - 1), SInt16(GetViewWidth() - 1), true, std::string(), false);
    CAnswerCell& cell = *mCells.front();
    cell.SetTextFromHandle(text);
    cell.SelectAll();
    cell.ApplyStyleState(style);
    cell.SetCaret(0);
    cell.AdjustImageToText();
    // The image is as high as the text, so the scroll bar covers all of it.
    ResizeImageTo(GetViewWidth(), cell.GetTextHeight(), true);
    SetEditable(mEditable);
    Show();
}

// --- Building the cells

namespace {

// What a screen reader calls a cell: what the label beside it says ("1." is the question,
// "b)" its choice b, "Ans)" the answer).
void NameForScreenReaders(CAnswerCell& cell, const std::string& label, bool question)
{
    QWidget* widget = cell.GetWidget();
    if (widget == nullptr)
        return;
    std::string name = label;
    // Trailing '.' and ')' are removed: "1." gives "Question 1", "Ans)" gives "Answer", "Part b)"
    // gives "Part b", and "b)" gives "Choice b".
    while (!name.empty() && (name.back() == '.' || name.back() == ')'))
        name.pop_back();
    const QString text = QString::fromLatin1(name.c_str());
    if (question)
        widget->setAccessibleName(QStringLiteral("Question ") + text);
    else if (name == "Ans")
        widget->setAccessibleName(QStringLiteral("Answer"));
    else if (name == "Dist")
        widget->setAccessibleName(QStringLiteral("Distractor"));
    else if (name.rfind("Part ", 0) == 0)
        widget->setAccessibleName(text);
    else
        widget->setAccessibleName(QStringLiteral("Choice ") + text);
}

}  // namespace

void CMasterTable::BuildQuestionCells(q6::qf6_Question& question, const std::string& label)
{
    // Cells broadcast nothing to the table while they are built; StartListening comes after all
    // rows exist.
    StopListening();
    ClearCells();
    const SInt32 type = question.type;
    const SInt32 n = question.body.GetChoiceCount();
    // The height of one line of the default style is the height of each row and never below 1.
    mLineHeight = SInt16(std::clamp<SInt32>(MeasuringView(" ")->GetTextHeight(), 1, 0x7FFF));
    const bool lettered = type == q6::qf6_Question::kMultipleChoice || type == q6::qf6_Question::kMultipleSelection;
    const bool parted = type == q6::qf6_Question::kFillInTheBlank || type == q6::qf6_Question::kShortAnswer;
    // Label width allows for the longest label, including choice letters only for lettered types
    // and part labels only for fill-in and short answer.
    const SInt16 labelWidth = MeasureLabelWidth(label, lettered ? n : 0, parted ? n : 0);
    const SInt16 contentLeft = SInt16(labelWidth + 2 * kMargin);
    const SInt16 contentWidth = SInt16(std::max(0, GetViewWidth() - contentLeft - kMargin));
    SInt32 row = 0;
    // Every row adds a label cell and then a content cell, so mLabelCells[k] sits beside
    // mCells[k]. Row k's top is kMargin + k * (line height + kMargin).
    auto addRow = [&](const std::string& labelText, const std::string& text, bool isRTF) {
        const SInt16 top = SInt16(std::min<SInt32>(kMargin + row * (mLineHeight + kMargin), 0x7FFF));
        AddCell(top, kMargin, mLineHeight, labelWidth, false, labelText, false);
        AddCell(top, contentLeft, mLineHeight, contentWidth, true, text, isRTF);
        // The first content cell added is the question, so only it is named as one.
        NameForScreenReaders(*mCells.back(), labelText, mCells.size() == 1);
        ++row;
    };
    // Choice 0 holds the question's own text.
    addRow(label + ".", question.GetChoice(0).GetText(), true);
    if (lettered)
        for (SInt32 i = 1; i <= n; ++i)
            addRow(MakeAnswerDesignator(int16_t(std::min<SInt32>(i, 0x7FFF)), true), question.GetChoice(i).GetText(),
                   true);
    // The blank row only moves the rows after it down; no cell is added for it.
    ++row;  // the blank row before the answers
    switch (type) {
    case q6::qf6_Question::kMultipleChoice:
        // The correct answer is shown as a letter label in plain text.
        addRow("Ans)", MakeLetterLabel(int16_t(question.body.GetCorrectAnswer()), true), false);
        break;
    case q6::qf6_Question::kTrueFalse:
        addRow("Ans)", TrueFalseText(uint16_t(question.body.GetCorrectAnswer())), false);
        break;
    case q6::qf6_Question::kEssay:
        // An essay's answer is choice 1 as RTF, or an empty plain cell when there are no choices.
        addRow("Ans)", n >= 1 ? question.GetChoice(1).GetText() : std::string(), n >= 1);
        break;
    case q6::qf6_Question::kMultipleSelection: {
        std::string letters;
        for (SInt32 i = 1; i <= n; ++i) {
            if (!question.GetChoice(i).IsCorrect())
                continue;
            if (!letters.empty())
                letters += ", ";
            // The letters of each correct choice are joined with ", ", e.g. choices 1 and 3 give
            // two labels with a comma between them.
            letters += MakeLetterLabel(int16_t(std::min<SInt32>(i, 0x7FFF)), true);
        }
        addRow("Ans)", letters, false);
        break;
    }
    case q6::qf6_Question::kMatching:
        for (SInt32 i = 1; i <= n; ++i)
            addRow(i == 1 ? "Ans)" : "Dist)", question.GetChoice(i).GetText(), true);
        break;
    default:
        for (SInt32 i = 1; i <= n; ++i)
            addRow(n == 1 ? std::string("Ans)") : "Part " + MakeAnswerDesignator(int16_t(std::min<SInt32>(i, 0x7FFF)), true),
                   question.GetChoice(i).GetText(), true);
        break;
    }
    // Example: true/false fills row 0 with the question, leaves row 1 blank and puts the answer in
    // row 2, so row ends at 3 and the last top is row 2's.
    const SInt32 lastTop = kMargin + (row - 1) * (mLineHeight + kMargin);
    ResizeImageTo(GetViewWidth(), lastTop + mLineHeight + kMargin, true);
    StartListening();
    // Heights are fitted only after listening starts, so each growth moves the rows below it.
    FitCells();
    // Text built into the cells is not undoable.
    PurgeCellUndo();
}

void CMasterTable::BuildSingleCell(const std::string& rtf)
{
    StopListening();
    ClearCells();
    // The single cell fills the frame inside the margins and has no label.
    AddCell(kMargin, kMargin, SInt16(std::max(0, mFrameSize.height - 2 * kMargin)),
            SInt16(std::max(0, GetViewWidth() - 2 * kMargin)), true, rtf, true);
    if (QWidget* widget = mCells.back()->GetWidget())
        widget->setAccessibleName(QStringLiteral("Text"));
    ResizeImageTo(GetViewWidth(), mFrameSize.height, true);
    StartListening();
    FitCells();
    PurgeCellUndo();
}

void CMasterTable::AddCell(SInt16 top, SInt16 left, SInt16 height, SInt16 width, Boolean isContent,
                           const std::string& text, Boolean isRTF)
{
    const Rect frame{top, left, SInt16(top + height), SInt16(left + width)};
    auto* cell = new CAnswerCell(this, isContent, frame);
    if (QWidget* widget = cell->GetWidget())
        widget->installEventFilter(new WheelForwarder(this, widget));
    cell->SetEditable(isContent);
    // Plain text is escaped first so RTF control characters stay as text.
    cell->InsertRTF(isRTF ? text : PlainRTF(text));
    cell->SetMinHeight(height);
    LWindow* window = GetContainingWindow();
    cell->SetPopupContainer(window);
    // Label cells are right-aligned and never linked to the toolbar.
    if (!isContent) {
        mLabelCells.push_back(cell);
        cell->AlignRight();
        return;
    }
    mCells.push_back(cell);
    if (window != nullptr)
        cell->LinkToBroadcasters(window, kStyleToolbarList);
    // Listening starts again only when the cell becomes the target, in BeTarget.
    cell->StopListening();
}

SInt16 CMasterTable::MeasureLabelWidth(const std::string& label, SInt32 letters, SInt32 parts) const
{
    // "Ans)" and "Dist)" are always measured, whatever the question's type.
    std::vector<std::string> texts{label, "Ans)", "Dist)"};
    for (SInt32 i = 1; i <= letters; ++i)
        texts.push_back(MakeAnswerDesignator(int16_t(std::min<SInt32>(i, 0x7FFF)), true));
    for (SInt32 i = 1; i <= parts; ++i)
        texts.push_back("Part " + MakeAnswerDesignator(int16_t(std::min<SInt32>(i, 0x7FFF)), true));
    std::sort(texts.begin(), texts.end());
    // Duplicates are removed so each text is measured once.
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    SInt32 widest = 0;
    const auto view = MeasuringView(std::string());
    for (const std::string& text : texts) {
        // One view is reused: its text is replaced before each measurement.
        view->SelectAll();
        view->Clear();
        view->InsertRTF(PlainRTF(text));
        widest = std::max(widest, view->GetNaturalWidth());
    }
    return SInt16(std::min<SInt32>(widest, 0x7FFF));
}

void CMasterTable::ClearCells()
{
    for (CAnswerCell* cell : mLabelCells)
        cell->EnableRedraw(false, false);
    for (CAnswerCell* cell : mCells)
        cell->EnableRedraw(false, false);
    mLabelCells.clear();
    mCells.clear();
    // The loop walks a copy of the sub-pane list while the panes are deleted.
    const std::vector<LPane*> panes = GetSubPanes();
    for (LPane* pane : panes)
        delete pane;
    // The scroll resets to the top and the image to zero height.
    mScroll = {0, 0};
    ResizeImageTo(GetViewWidth(), 0, true);
    mLineHeight = 0;
}

void CMasterTable::FitCells()
{
    // A fit moves the cells below; copy, since none is added or removed meanwhile.
    for (size_t i = 0; i < mCells.size(); ++i)
        mCells[i]->FitHeightToText();
}

void CMasterTable::PurgeCellUndo()
{
    for (CAnswerCell* cell : mCells)
        cell->PurgeUndo();
}

SInt32 CMasterTable::IndexOf(const CAnswerCell* cell) const
{
    const auto it = std::find(mCells.begin(), mCells.end(), cell);
    return it == mCells.end() ? -1 : SInt32(it - mCells.begin());
}

// --- Reading back

std::string CMasterTable::FirstCellRTF() const
{
    if (mCells.empty())
        Throw_(err_NilPointer, "No record is shown.");
    return mCells.front()->GetRTF(0, kTextEnd);
}

Boolean CMasterTable::GetAnswerRTF(UInt32 index, std::string& out) const
{
    // Index 0 is the question's own text, so answers start at 1.
    if (index < 1 || index >= mCells.size())
        return false;
    out = mCells[index]->GetRTF(0, kTextEnd);
    return true;
}

void CMasterTable::ParseAnswerLetters(SInt32 questionType, std::vector<int>& out) const
{
    if (mCells.empty())
        return;
    // The answers are read from the last content cell, the answer row.
    const std::string text = mCells.back()->CopyTextHandle();
    // With no question shown, any letter run counts as beyond the choices.
    const SInt32 choices = mQuestion != nullptr ? mQuestion->body.GetChoiceCount() : 0;
    for (size_t i = 0; i < text.size();) {
        if (!IsAsciiLetter(UInt8(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsAsciiLetter(UInt8(text[end])))
            ++end;
        const UInt8 first = AsciiUpper(UInt8(text[i]));
        const int number = RunNumber(text, i, end);
        i = end;
        switch (questionType) {
        case q6::qf6_Question::kTrueFalse:
            // True/false reads only the first run: T gives 1, F gives 2, anything else adds
            // nothing.
            if (first == 'T')
                out.push_back(1);
            else if (first == 'F')
                out.push_back(2);
            return;
        case q6::qf6_Question::kMultipleChoice:
            // Multiple choice takes the first run only; a number beyond the choices gives 0.
            out.push_back(number > choices ? 0 : number);
            return;
        case q6::qf6_Question::kMultipleSelection:
            // Multiple selection takes every run: "a, c" with three choices gives 1 and 3; with
            // two choices, 1 and 0.
            out.push_back(number > choices ? 0 : number);
            break;
        default: return;
        }
    }
}

// --- Cell state

void CMasterTable::SetEditable(Boolean editable)
{
    mEditable = editable;
    for (CAnswerCell* cell : mCells)
        cell->SetEditable(editable);
}

void CMasterTable::SetCellsModified(Boolean modified)
{
    for (CAnswerCell* cell : mCells)
        cell->SetModified(modified, false);
}

Boolean CMasterTable::IsModified() const
{
    return std::any_of(mCells.begin(), mCells.end(), [](const CAnswerCell* cell) { return cell->IsModified(); });
}

UInt32 CMasterTable::GetTargetCellIndex() const
{
    const SInt32 index = IndexOf(dynamic_cast<const CAnswerCell*>(LCommander::GetTarget()));
    // No cell as target gives 0, the same as the first cell.
    return index < 0 ? 0 : UInt32(index);
}

void CMasterTable::GetStyleState(StyleState& out) const
{
    if (mCells.empty())
        out = CWasteView::DefaultTextStyle();
    else
        mCells.front()->GetStyleState(out);
}

void CMasterTable::ShowInvisibles()
{
    for (CAnswerCell* cell : mCells)
        cell->ShowInvisibles();
}

void CMasterTable::HideInvisibles()
{
    for (CAnswerCell* cell : mCells)
        cell->HideInvisibles();
}

void CMasterTable::EnableRedraw(Boolean on, Boolean refresh)
{
    for (CAnswerCell* cell : mLabelCells)
        cell->EnableRedraw(on, refresh);
    for (CAnswerCell* cell : mCells)
        cell->EnableRedraw(on, refresh);
}

void CMasterTable::EnableRecalc(Boolean on, Boolean refresh)
{
    for (CAnswerCell* cell : mLabelCells)
        cell->EnableRecalc(on, refresh);
    for (CAnswerCell* cell : mCells)
        cell->EnableRecalc(on, refresh);
}

void CMasterTable::SelectAll()
{
    if (!mCells.empty())
        mCells.front()->SelectAll();
}

void CMasterTable::SelectStart()
{
    if (!mCells.empty())
        mCells.front()->SelectStart();
}

void CMasterTable::Copy() const
{
    if (!mCells.empty())
        mCells.front()->Copy();
}

void CMasterTable::FitToFirstCell()
{
    if (!mCells.empty())
        ResizeImageTo(GetViewWidth(), mCells.front()->GetViewHeight(), true);
}

// --- Cells moving, growing and scrolling

void CMasterTable::CellHeightChanged(CAnswerCell* cell, SInt16 newHeight)
{
    const SInt32 index = IndexOf(cell);
    // Cells not in the content list are ignored, and so are heights below one line.
    if (index < 0 || newHeight < mLineHeight)
        return;
    SDimension16 size;
    cell->GetFrameSize(size);
    const SInt16 delta = SInt16(newHeight - size.height);
    if (delta == 0)
        return;
    // Every cell below moves by the change, with its label at the same index; the single-cell
    // layout has no labels.
    for (size_t j = size_t(index) + 1; j < mCells.size(); ++j) {
        mCells[j]->MoveBy(0, delta, true);
        if (j < mLabelCells.size())
            mLabelCells[j]->MoveBy(0, delta, true);
    }
    cell->ResizeFrameBy(0, delta, true);
    // The image grows or shrinks by the same amount, which also updates the scroll bar's range.
    mImageHeight += delta;
    PlaceImage();
}

Boolean CMasterTable::MoveToNeighbourCell(CAnswerCell* from, char16_t arrow)
{
    const SInt32 index = IndexOf(from);
    if (index < 0)
        return false;
    // 28 and 30 move back to the cell above; the others move forward.
    const bool back = arrow == 28 || arrow == 30;
    const SInt32 next = back ? index - 1 : index + 1;
    if (next < 0 || size_t(next) >= mCells.size())
        return false;
    CAnswerCell& to = *mCells[size_t(next)];
    SInt32 column, end;
    from->GetSelection(column, end);
    // The selection start becomes its column within its own line.
    from->OffsetInLine(column);
    switch (arrow) {
    // Moving back from a text start puts the caret at the end of the previous cell.
    case 28: to.SetCaret(to.GetTextLength()); break;
    case 29: to.SetCaret(0); break;
    case 30: to.SetCaretInLastLine(column); break;
    default: {
        // The column, but no further than the first line's end.
        SInt32 lineStart, lineEnd;
        to.FindLine(0, lineStart, lineEnd);
        if (lineEnd > lineStart && to.GetCharAt(lineEnd - 1) == 13)
            --lineEnd;
        to.SetCaret(std::min(column, lineEnd));
        break;
    }
    }
    // The result is whether the neighbour took the target; on false the key is handled as usual.
    return SwitchTarget(&to);
}

void CMasterTable::ScrollToTargetCaret()
{
    auto* view = dynamic_cast<CWasteView*>(LCommander::GetTarget());
    if (view == nullptr)
        return;
    // The caret's line in the table's frame: the view's place in the image, less the scroll.
    SInt32 top = -mScroll.v;
    // Adds the frame locations of each pane from the view up to the table.
    for (LPane* pane = view; pane != nullptr && pane != this; pane = pane->GetSuperView()) {
        SPoint32 location;
        pane->GetFrameLocation(location);
        top += location.v;
    }
    SInt32 start, end;
    view->GetSelection(start, end);
    SInt16 lineHeight = 0;
    top += SInt32(view->GetEngine()->GetPoint(std::max(start, end), &lineHeight).y());
    const SInt32 frameHeight = mFrameSize.height;
    SInt32 amount = 0;
    // A line above the frame that fits in it scrolls up to its top.
    if (top < 0 && lineHeight < frameHeight) {
        amount = top;
    } else {
        const SInt32 below = top + lineHeight - frameHeight;
        // Example: frame 300, line top 290, height 16 gives 6, so the image scrolls down 6. A line
        // taller than the frame also scrolls by this amount, which may be negative.
        if (below > 0 || lineHeight > frameHeight)
            amount = below;
    }
    if (amount != 0)
        ScrollImageBy(0, amount, true);
}

// --- Framework hooks

Boolean CMasterTable::ObeyCommand(CommandT command, void* ioParam) { return LCommander::ObeyCommand(command, ioParam); }

void CMasterTable::ListenToMessage(MessageT message, void* ioParam)
{
    // Only a height change with a parameter refits the cells; other messages are ignored.
    if (message == msg_TextHeightChanged && ioParam != nullptr)
        FitCells();
}

Boolean CMasterTable::AllowBeTarget(LCommander* newTarget)
{
    if (!mAutoFocus)
        return false;
    // Label cells never take the target, and with auto focus off no pane does.
    if (std::find(mLabelCells.begin(), mLabelCells.end(), newTarget) != mLabelCells.end())
        return false;
    return LCommander::AllowBeTarget(newTarget);
}
