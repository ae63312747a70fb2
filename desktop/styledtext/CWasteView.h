// The pane every piece of styled question text lives in: one text engine wrapped as a view,
// commander, listener, broadcaster and idle task. Editing views take keys, clicks, input-method
// text, scrolling and drops; layout-only views are filled and measured by code alone.
#pragma once

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LPane.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/StyleState.h"
#include "platform/gui/textengine/TextEngine.h"

#include <functional>
#include <memory>
#include <string>

namespace styledtext {
class RTFObjectHooks;
}

class QMimeData;
class QPainter;

namespace styledtext {
class CExamWEObject;
}

// Messages of the view.
constexpr MessageT msg_StyleStateChanged = MakeOSType("STAC");  // ioParam: StyleState*
constexpr MessageT msg_TextHeightChanged = MakeOSType("Ichn");  // ioParam: the view
constexpr MessageT msg_TextModified = 7503;

class QWidget;

// Says once in the window of `inWindow` that typed or pasted characters were changed to fit the
// 8-bit character sets (the same notice wherever text is typed).
void ShowChangedCharactersNotice(QWidget* inWindow);

// Key modifiers of HandleKeyPress.
constexpr UInt16 kCommandKeyDown = 0x0100;
constexpr UInt16 kShiftKeyDown = 0x0200;

// The font popup and size popup of a view's popup container.
constexpr PaneIDT kFontPopupPane = 5900;
constexpr PaneIDT kSizePopupPane = 5901;

// What FindText looks for: a byte string, case-sensitive or not, whole words or not.
struct SSearchSpec {
    std::string text;
    Boolean caseSensitive = false;
    Boolean wholeWord = false;
};

class CWasteView : public LView, public LCommander, public LListener, public LBroadcaster, public LPeriodical {
public:
    static constexpr OSType class_ID = MakeOSType("STWv");
    static constexpr UInt32 kEditingFlags = 0x4DC5;
    static constexpr UInt32 kLayoutOnlyFlags = 0x0400;

    CWasteView(Boolean layoutOnly, Boolean noDrawHooks, const Rect* frame, const StyleState* style,
               LView* superView, LCommander* superCommander);
    explicit CWasteView(LStream* stream);
    ~CWasteView() override;

    // The application's default text style for views made without one, and the editor's standard
    // font and size for fonts the machine lacks; the application installs both.
    static void SetDefaultStyleSource(std::function<StyleState()> source);
    static void SetEditorFontSource(std::function<std::pair<std::string, SInt32>()> source);
    static StyleState DefaultTextStyle();
    // The editor's standard font name and size (Times 12 until the application sets them).
    static std::pair<std::string, SInt32> EditorFont();
    // Set whenever the menus' status may have changed; the menu bar clears it.
    static Boolean sCommandsNeedUpdate;

    textengine::TextEngine* GetEngine() const { return mWasteRef.get(); }

    // --- Engine switches
    Boolean EnableRedraw(Boolean on, Boolean refresh);
    Boolean EnableRecalc(Boolean on, Boolean refresh);
    void SetEditable(Boolean editable);
    Boolean IsEditable() const { return mEditable; }
    void SetDrawOffscreen(Boolean on);
    SInt16 SetIntelligentCutAndPaste(SInt16 action);
    void SetUserValue(UInt32 value) { mUserValue = value; }
    UInt32 GetUserValue() const { return mUserValue; }
    void SetPopupContainer(LView* container);
    LView* GetPopupContainer() const { return mPopupContainer; }
    // Listens to every broadcaster of the container named in the pane list `listID`, with
    // listening switched off until a subclass switches it on.
    void LinkToBroadcasters(LView* container, ResIDT listID);
    void SetInRecordEditor(Boolean inEditor) { mInRecordEditor = inEditor; }
    Boolean IsLayoutOnly() const { return mLayoutOnly; }
    void SavePort();
    void SetEnginePort(QPainter* port);
    void RestorePort();

    // --- Queries
    void GetSelection(SInt32& start, SInt32& end) const { mWasteRef->GetSelection(start, end); }
    SInt32 GetTextLength() const { return mWasteRef->GetTextLength(); }
    const std::string& GetTextHandle() const { return mWasteRef->GetText(); }
    UInt8 GetCharAt(SInt32 offset) const { return mWasteRef->GetChar(offset); }
    SInt32 OffsetToLine(SInt32 offset) const { return mWasteRef->OffsetToLine(offset); }
    void OffsetInLine(SInt32& offset) const;
    void FindLine(SInt32 offset, SInt32& lineStart, SInt32& lineEnd);
    void GetLineEnds(SInt32* ends, SInt32& count);
    SInt32 GetLinesHeight(SInt32 firstLine, SInt32 lastLine) const;
    SInt32 GetTextHeight();
    SInt32 GetViewHeight() const { return mWasteRef->GetViewRect().Height(); }
    SInt32 GetNaturalWidth() { return mWasteRef->GetNaturalWidth(); }
    void GetFrameOffsetInSuperView(SPoint32& offset) const;
    void CalcText() { mWasteRef->Recalc(); }
    Boolean IsModified() const;

    // --- Selection
    void SetSelection(SInt32 start, SInt32 end);
    void SelectAll();
    void SelectStart() { mWasteRef->SetSelection(0, 0); }
    void SelectEnd() { mWasteRef->SetSelection(textengine::kTextEnd, textengine::kTextEnd); }
    void SetCaret(SInt32 offset) { SetSelection(offset, offset); }
    void SetCaretInLastLine(SInt32 column);
    Boolean FindText(const SSearchSpec& search, SInt32 from, SInt16 placement);
    Boolean FindTextFromStart(const SSearchSpec& search, SInt16 placement) { return FindText(search, 0, placement); }

    // --- Edits (each recalculates, broadcasts the height and marks the view modified)
    OSErr Cut();
    void Copy() const { mWasteRef->Copy(); }
    void Paste();
    void Clear();
    void DeleteBackward();
    void InsertChar(UInt8 ch);
    void InsertReturns(SInt32 count);
    void InsertFakeTab();
    // The engine adopts the bytes as its whole text, in the style of the former first run.
    void SetTextFromHandle(const std::string& bytes);
    // Reads RTF into the text at the selection; a length of ~0 takes all of it.
    void InsertRTF(const std::string& rtf, UInt32 length = ~UInt32(0));
    void InsertRTFFromHandle(Handle rtf, UInt32 length = ~UInt32(0));
    // The RTF of a range: a start at or below -2 is 0, -1 the selection bound.
    std::string GetRTF(SInt32 start, SInt32 end);
    void Undo();
    void Redo();
    void PurgeUndo();
    void SetModified(Boolean modified, Boolean quiet);
    void AdjustImageToText();

    // --- Style state and style operations (a range of -1, -1 is the selection)
    void GetStyleState(StyleState& out) const;
    void ApplyStyleState(const StyleState& state);
    void GetFontName(Str255 out, SInt32 start, SInt32 end) const;
    SInt32 GetFontSize(SInt32 start, SInt32 end) const;
    OSType GetAlignment() const;
    Boolean IsSelectionBold() const;
    Boolean SelectionHasBold() const;
    void SetBold(SInt32 start, SInt32 end, Boolean on);
    void SetItalic(SInt32 start, SInt32 end, Boolean on);
    void SetCondensed(SInt32 start, SInt32 end, Boolean on);
    void ToggleBold() { ToggleStyle(textengine::kTagBold); }
    void ToggleItalic() { ToggleStyle(textengine::kTagItalic); }
    void ToggleUnderline() { ToggleStyle(textengine::kTagUnderline); }
    void ToggleDoubleUnderline() { ToggleStyle(textengine::kTagDoubleUnderline); }
    void ToggleStrikethrough() { ToggleStyle(textengine::kTagStrike); }
    void ToggleSuperscript() { ToggleStyle(textengine::kTagSuperscript); }
    void ToggleSubscript() { ToggleStyle(textengine::kTagSubscript); }
    void MakePlain();
    void SetFont(SInt16 family, SInt32 start, SInt32 end);
    void SetFontByName(ConstStr255Param name, SInt32 start, SInt32 end);
    void SetFontSize(SInt16 points, SInt32 start, SInt32 end);
    void ReplaceUnknownFonts(SInt32 start, SInt32 end);
    void SetBackgroundColor(const RGBColor* color, SInt32 start, SInt32 end);
    void SetTextColor(const RGBColor* color, SInt32 start, SInt32 end);
    void AlignLeft() { SetAlignment(textengine::kAlignLeft); }
    void AlignRight() { SetAlignment(textengine::kAlignRight); }
    void SetIndents(textengine::Fixed leftIndent, textengine::Fixed firstLineIndent, SInt32 start, SInt32 end);
    void SetTabStops(SInt16 count, const SInt32* positions);
    void ChangeCase();

    // --- Embedded objects
    // Inserts a QuickDraw picture at the selection as a picture object.
    void InsertPicture(const std::string& pict);
    void ResizeObject(styledtext::CExamWEObject* object, const textengine::ObjectSize* size, Boolean markModified);
    // The picture size command for the selected object.
    void DoPictureSize();

    // --- Commands
    // The format dialog: the selection's style chosen on a sample, applied by OK as one undo step.
    void DoFormatDialog();
    // Undo (or redo) steps the engine holds.
    SInt32 CountUndoSteps(Boolean redo) const;

    // --- Framework hooks
    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;
    void ListenToMessage(MessageT message, void* ioParam) override;
    void SpendTime(const EventRecord& event) override;
    // A key: `ch` is the character (Unicode) or control code, `modifiers` the key modifiers.
    virtual Boolean HandleKeyPress(char16_t ch, UInt16 modifiers);
    // A click at a point of the pane, `clickCount` 1 for a single click.
    virtual void ClickSelf(const QPointF& point, UInt16 modifiers, int clickCount, Boolean mouseMoved = false);
    virtual void AdjustMouseSelf(const QPointF& point);
    // A disabled view (or one inside a disabled view) draws its text grey.
    virtual void DrawSelf(QPainter& painter);
    virtual void ResizeFrameBy(SInt16 dh, SInt16 dv, Boolean refresh);
    virtual void MoveBy(SInt32 dh, SInt32 dv, Boolean refresh);
    // Scrolls the text by a number of points (positive: towards the end), kept inside the text.
    void ScrollBy(SInt32 dv);
    virtual Boolean DragIsAcceptable(const QMimeData& data);
    virtual void InsideDropArea(const QMimeData& data, const QPointF& point);
    virtual void DoDragReceive(const QMimeData& data, const QPointF& point, Boolean moveSelection = false);
    void ImageSize(SInt32& width, SInt32& height) const
    {
        width = mImageWidth;
        height = mImageHeight;
    }

protected:
    void FinishCreateSelf() override;
    void BeTarget() override;
    void DontBeTarget() override;
    void InitWaste(const Rect* frame, const StyleState* style);
    // Runs an engine edit between the switches off and back, with the steps after every edit;
    // the switches come back on every path.
    void RunEdit(const std::function<void()>& edit, Boolean adjustLayout = true);
    // An attribute change that leaves the layout: redraw held off, the view marked modified.
    void RunRedrawOnly(const std::function<void()>& change);
    void BroadcastStyleState();
    void TellChangedCharacters();

private:
    class Widget;
    void Construct(Boolean layoutOnly, Boolean noDrawHooks);
    // Runs `work` with redraw (and recalculation when asked) off, and gives them back on every path.
    void WithSwitchesOff(Boolean holdRecalc, const std::function<void()>& work);
    static void ForEachNestedView(const LView& view, const std::function<void(CWasteView&)>& action);
    void Normalize(SInt32& start, SInt32& end) const;
    bool MatchFlag(OSType tag, bool& continuous) const;
    SInt16 ReadFlag(OSType tag) const;
    void SetFlag(OSType tag, SInt32 start, SInt32 end, UInt8 value);
    void ToggleStyle(OSType tag);
    void SetAlignment(OSType alignment);
    void ResizeImageTo(SInt32 width, SInt32 height, Boolean refresh);
    void InstallObjectHooks();
    void InsertRTFBytes(const char* bytes, SInt32 length);
    // What the RTF reader and writer of this view do with objects in the text.
    std::unique_ptr<styledtext::RTFObjectHooks> MakeRTFHooks();
    // Whether the clipboard holds a picture of another program, and its QuickDraw form.
    bool ClipboardPicture(std::string* pict) const;
    void ApplyStyleStateOnce(const StyleState& state);

    std::unique_ptr<textengine::TextEngine> mWasteRef;
    Boolean mDrawsBackground = true;
    StyleState mStyleState;
    Boolean mEditable = false;
    Boolean mLayoutOnly = false;
    Boolean mNoDrawHooks = false;
    Boolean mInRecordEditor = false;
    Boolean mModified = false;
    UInt32 mUserValue = 0;
    Boolean mRecalcAtStart = false;
    Boolean mRedrawAtStart = false;
    QPainter* mSavedPort = nullptr;
    LView* mPopupContainer = nullptr;
    SInt32 mImageWidth = 0, mImageHeight = 0;
};
