// The multi-style text engine under every styled-text view: 8-bit styled text addressed by
// offsets, styles by four-character tags, objects in the text, undo levels, find, layout and
// drawing. It stands on Qt's text document with a layout of our own (TextLayout).
#pragma once

#include "platform/base/FourCharCode.h"
#include "platform/base/MacTypes.h"
#include "platform/gui/textengine/MacCharset.h"
#include "platform/gui/textengine/TextAttributes.h"
#include "platform/gui/textengine/TextObject.h"

#include <QPointF>
#include <QRectF>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMimeData;
class QPainter;
class QTextDocument;
class QTextCursor;
class QTextCharFormat;

namespace textengine {

class TextLayout;
struct LineInfo;
struct TextScrap;

struct LongRect {
    SInt32 top = 0, left = 0, bottom = 0, right = 0;
    SInt32 Width() const { return right - left; }
    SInt32 Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const LongRect&) const = default;
};

// Feature bits and the actions of Feature().
enum : SInt16 {
    kFeatureAutoScroll = 0,
    kFeatureOutlineHilite = 2,
    kFeatureReadOnly = 5,
    kFeatureUndo = 6,
    kFeatureSmartCutPaste = 7,
    kFeatureDragAndDrop = 8,
    kFeatureNoRecalc = 9,
    kFeatureTempMemory = 10,
    kFeatureOffscreen = 11,
    kFeatureNoRedraw = 12,
    kFeatureMultipleUndo = 14,
};
enum : SInt16 { kBitClear = 0, kBitSet = 1, kBitTest = -1, kBitToggle = -2 /* 0xFFFE */ };

// Offsets that stand for something else.
constexpr SInt32 kSelectionBound = -1;
constexpr SInt32 kTextEnd = 0x7FFFFFFF;
constexpr SInt32 kTypingStyleOffset = -2;

// Result codes of the engine.
constexpr OSErr kErrNotAccepted = -1857;  // a drop the engine does not take
constexpr OSErr kErrNoObject = -50;
constexpr OSErr kErrReadOnly = -50;

// The byte an object character has in the engine's text.
constexpr UInt8 kObjectByte = 1;

// Kinds of undo levels.
enum UndoKind : SInt16 {
    kUndoNone = 0,
    kUndoTyping = 1,
    kUndoCut = 2,
    kUndoPaste = 3,
    kUndoClear = 4,
    kUndoDrop = 5,
    kUndoStyle = 6,
    kUndoRuler = 7,
    kUndoInsert = 8,
    kUndoCase = 9,
    kUndoObject = 10,
};

// Find options.
enum : SInt16 { kFindWholeWord = 1, kFindIgnoreCase = 2 };

// Info tags and the values they hold.
constexpr OSType kInfoRefCon = MakeOSType("refc");      // void*: the owning view
constexpr OSType kInfoPort = MakeOSType("port");        // QPainter*: where Update draws
constexpr OSType kInfoDropHook = MakeOSType("xdrg");    // DropHook
constexpr OSType kInfoEraseHook = MakeOSType("eras");   // EraseHook
constexpr OSType kInfoDrawHook = MakeOSType("draw");    // DrawTextHook
constexpr OSType kInfoPixelToChar = MakeOSType("p2c "); // std::any, stored for the drawing hooks
constexpr OSType kInfoCharToPixel = MakeOSType("c2p ");
constexpr OSType kInfoLineBreak = MakeOSType("lbrk");
constexpr OSType kInfoFontName = MakeOSType("ff2n");    // FontNameHook

// One run as the engine has drawn it: its bytes, its start on the baseline and the caret x of
// each byte (and of the run's end) from that start.
struct DrawnRun {
    SInt32 start = 0;
    std::string bytes;
    QPointF pen;
    std::vector<double> caretX;
    CharStyle style;
};
class TextEngine;
using DrawTextHook = std::function<void(QPainter&, const DrawnRun&, TextEngine&)>;
using EraseHook = std::function<void(QPainter&, const QRectF&, TextEngine&)>;
// Turns a drop of files into text; answers noErr when it inserted something.
using DropHook = std::function<OSErr(const QMimeData&, SInt32 offset, TextEngine&)>;
// May replace the name written for a font number.
using FontNameHook = std::function<void(SInt16 fontNumber, std::string& name)>;

class TextEngine {
public:
    TextEngine(const LongRect& destRect, const LongRect& viewRect, UInt32 features);
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // --- Info and features
    OSErr SetInfo(OSType tag, const std::any& value);
    OSErr GetInfo(OSType tag, std::any& value) const;
    template <class T> T Info(OSType tag) const
    {
        std::any v;
        if (GetInfo(tag, v) != noErr || !v.has_value())
            return T{};
        const T* t = std::any_cast<T>(&v);
        return t ? *t : T{};
    }
    // Sets, clears, toggles or asks a feature bit; answers the previous state (or -1 for an
    // unknown bit).
    SInt16 Feature(SInt16 feature, SInt16 action);
    bool HasFeature(SInt16 feature) const { return (mFeatures >> feature) & 1; }

    // --- Text
    SInt32 GetTextLength() const;
    UInt8 GetChar(SInt32 offset) const;
    // The engine's own bytes (not a copy); valid until the next change.
    const std::string& GetText() const;
    void GetSelection(SInt32& start, SInt32& end) const;
    void SetSelection(SInt32 start, SInt32 end);
    // Inserts bytes at the selection, each shown in its run's character set, in the typing style
    // (or `style` when given), as one undo level.
    OSErr Insert(const void* bytes, SInt32 length, const TextAttributes* style = nullptr);
    // Replaces the whole text with `bytes` in the style of the former first run.
    OSErr UseText(const std::string& bytes);
    OSErr Delete();
    // Types one character (Unicode, or a control: 8 backspace, 127 forward delete, 28..31 arrows,
    // 1 home, 4 end, 13 return). Each character is placed as PlaceCharacter says (the text font,
    // a Symbol run, its base letter or '?'), whatever the style of the run at the caret; the two
    // halves of a surrogate pair make one character; a combining mark is placed together with
    // the character before the caret, in its place.
    OSErr Key(char16_t ch, UInt32 modifiers = 0);
    // True once after typing, a paste or a drop changed a character to fit the 8-bit sets.
    bool TakeCharactersChanged() { return std::exchange(mCharactersChanged, false); }
    // A click at a point of the destination; answers true when an object's handler took it.
    bool Click(const QPointF& point, UInt32 modifiers, int clickCount);
    // Finds bytes from an offset; answers the match's start, or -1.
    SInt32 Find(const std::string& what, SInt32 from, SInt16 options) const;
    // Lower case (0) or upper case (1) over the selection, as one undo level.
    OSErr ChangeCase(SInt16 toUpper);

    // --- Clipboard and drag
    OSErr Cut();
    OSErr Copy() const;
    OSErr Paste();
    bool CanPaste() const;
    // The styled content of a range, and its insertion at the selection as one undo level.
    TextScrap CopyRange(SInt32 start, SInt32 end) const;
    OSErr PasteScrap(const TextScrap& scrap, UndoKind kind = kUndoPaste);
    // The clipboard form of a range (private form and plain text).
    QMimeData* MakeMimeData(SInt32 start, SInt32 end) const;
    bool CanAcceptDrop(const QMimeData& data) const;
    // Follows a drag over the text: where a drop would land is drawn as a caret; -1857 when the
    // data cannot be dropped here. EndDragTracking takes the caret away.
    OSErr TrackDrag(const QMimeData& data, const QPointF& point);
    void EndDragTracking() { mDropCaret = -1; }
    SInt32 DropCaret() const { return mDropCaret; }
    // Inserts a drop at a point (destination coordinates) and selects it; -1857 when it is not
    // taken. A drag of this engine's own selection moves it, as one undo level.
    OSErr ReceiveDrop(const QMimeData& data, const QPointF& point, bool moveSelection = false);

    // --- Undo
    OSErr Undo();
    OSErr Redo();
    // The kind of undo level i (> 0, 1 = latest) or redo level -i; kUndoNone when there is none.
    UndoKind GetUndoInfo(SInt32 index) const;
    void PurgeUndo();
    // The engine calls between these make one undo level of the given kind.
    void BeginUndoGroup(UndoKind kind) { BeginLevel(kind); }
    void EndUndoGroup() { EndLevel(); }

    // --- Styles
    // Sets tags over a range (kSelectionBound for the selection); an empty range changes the
    // typing style (character tags) and its paragraph (paragraph tags).
    OSErr SetStyle(SInt32 start, SInt32 end, const TagSet& tags, const TextAttributes& values);
    // The style at an offset: the character there, the typing style at kTypingStyleOffset.
    OSErr GetStyle(SInt32 offset, TextAttributes& values) const;
    // Tag values as bytes: tags[i] with values[i] of sizes[i].
    OSErr SetAttributes(SInt32 start, SInt32 end, ItemCount count, const OSType tags[], const void* const values[],
                        const ByteCount sizes[]);
    OSErr GetAttributes(SInt32 offset, ItemCount count, const OSType tags[], void* const values[],
                        const ByteCount sizes[]) const;
    OSErr SetOneAttribute(SInt32 start, SInt32 end, OSType tag, const void* value, ByteCount size);
    OSErr GetOneAttribute(SInt32 offset, OSType tag, void* value, ByteCount size) const;
    // Whether a value of a tag is present in the range, and whether it holds over all of it.
    OSErr MatchAttributes(SInt32 start, SInt32 end, OSType tag, const void* value, ByteCount size, bool& present,
                          bool& continuous) const;
    // Style runs: count, the run holding an offset and its range.
    SInt32 CountRuns() const;
    SInt32 OffsetToRun(SInt32 offset) const;
    void GetRunRange(SInt32 runIndex, SInt32& start, SInt32& end) const;
    // The paragraph holding an offset.
    void FindParagraph(SInt32 offset, SInt32& start, SInt32& end) const;
    // The bytes of a range ('TEXT').
    OSErr StreamText(SInt32 start, SInt32 end, std::string& out) const;

    // --- Objects
    void SetObjectHandlers(OSType type, const ObjectHandlers& handlers);
    // Inserts an object at the selection; a size of 0 asks the type's 'new ' handler.
    OSErr InsertObject(OSType type, Handle data, ObjectSize size = {});
    // The object of the character at an offset, or null.
    std::shared_ptr<TextObject> GetObjectAt(SInt32 offset) const;
    // The offset of the first object at or after `offset`, or -1.
    SInt32 FindNextObject(SInt32 offset, std::shared_ptr<TextObject>* object = nullptr) const;
    // The object when the selection is exactly one object character.
    std::shared_ptr<TextObject> GetSelectedObject() const;
    // Called by an object whose size changed.
    void ObjectResized(TextObject* object);

    // --- Layout
    LongRect GetDestRect() const { return mDestRect; }
    LongRect GetViewRect() const { return mViewRect; }
    void SetDestRect(const LongRect& rect);
    void SetViewRect(const LongRect& rect) { mViewRect = rect; }
    // Lays out what changed; with feature 9 on, queries use the last layout until this runs.
    void Recalc();
    SInt32 CountLines() const;
    SInt32 OffsetToLine(SInt32 offset) const;
    void GetLineRange(SInt32 line, SInt32& start, SInt32& end) const;
    void FindLine(SInt32 offset, SInt32& start, SInt32& end) const;
    // The height of lines first..last-1, after laying out what changed.
    SInt32 GetHeight(SInt32 firstLine, SInt32 lastLine) const;
    SInt32 GetTextHeight() const;
    // The first paragraph's width on one line, rounded; -1 over 32767 characters.
    SInt32 GetNaturalWidth();
    // A caret position's point (destination coordinates, top of its line) and its line height.
    QPointF GetPoint(SInt32 offset, SInt16* lineHeight = nullptr) const;
    SInt32 GetOffset(const QPointF& point) const;
    // The rectangles a range covers, destination coordinates.
    std::vector<QRectF> GetHighlightRects(SInt32 start, SInt32 end) const;
    const std::vector<LineInfo>& Lines() const;

    // --- Display
    // Draws the text (clipped to the view rectangle) into the 'port' painter, or `painter`.
    void Update(QPainter* painter = nullptr);
    // Draws lines first..last with the destination's top-left at `origin`.
    void DrawLines(QPainter& painter, const QPointF& origin, int first, int last) const;
    void Activate() { mActive = true; }
    void Deactivate() { mActive = false; }
    bool IsActive() const { return mActive; }
    // Grey text mode: every run's text is drawn in grey 0x8888, whatever its colour.
    void SetGreyText(bool grey) { mGreyText = grey; }
    bool GreyText() const { return mGreyText; }
    void Idle() { mCaretVisible = !mCaretVisible; }
    bool CaretVisible() const { return mCaretVisible; }

    // The engine's document, for its layout and tests; callers use the engine's operations.
    QTextDocument* Document() const { return mDoc.get(); }
    void RunDrawHook(QPainter* painter, const QPointF& origin, const LineInfo& line) const;

private:
    friend class UndoLevel;
    void Normalize(SInt32& start, SInt32& end) const;
    void BeginLevel(UndoKind kind, bool join = false);
    void EndLevel();
    void ReplaceRange(SInt32 start, SInt32 end, const std::string& bytes, const CharStyle& style);
    void ApplyCharStyle(SInt32 start, SInt32 end, const TagSet& tags, const TextAttributes& values);
    void Reencode(SInt32 start, SInt32 end, const std::vector<UInt8>& bytes);
    void ApplyParaStyle(SInt32 start, SInt32 end, const TagSet& tags, const TextAttributes& values);
    void UpdateTypingStyle();
    bool FormatAt(SInt32 offset, QTextCharFormat& format) const;
    CharStyle StyleAtOffset(SInt32 offset) const;
    CharStyle StyleForSet(Charset set, SInt32 offset) const;
    OSErr KeyMark(SInt32 at, char32_t mark);
    // Inside an open level: places combining marks with the character before `at` as one
    // (or alone where no character takes them) and answers the offset after the placed character.
    SInt32 PlaceMarks(SInt32 at, std::u32string_view marks);
    // A paste or drop of text whose first characters are combining marks: they join the
    // character before the selection, then the scrap follows, all in one level.
    OSErr PasteAfterMarks(const TextScrap& scrap, std::u32string_view marks, UndoKind kind);
    OSErr InsertScrap(const TextScrap& scrap, UndoKind kind, bool continuesWord);
    void EnsureLayout() const;
    // Our own edits mark the runs stale at once.
    void Touched() const { mRunsDirty = true; }
    // An edit of our own replaced `removed` bytes at `at` with `inserted`. Inside a level it
    // changes the byte text at once (the document holds back its report of the level's changes
    // until the level ends, and that report then needs no reading); outside one, the document's
    // report follows at once.
    void EditBytes(SInt32 at, SInt32 removed, const std::string& inserted);
    void RebuildBytes() const;
    bool BytesCurrent() const { return !mBytesDirty; }
    // The bytes of [from, to) as the document holds them now.
    void AppendBytes(std::string& out, SInt32 from, SInt32 to) const;
    std::string BytesOf(SInt32 from, SInt32 to) const;
    // Brings the byte text up to a change the document reports.
    void SpliceBytes(SInt32 from, SInt32 added) const;
    QString EncodeBytes(const char* bytes, SInt32 length, const CharStyle& style) const;
    bool IsObjectAt(SInt32 offset) const;
    void DeleteRange(SInt32 start, SInt32 end);
    SInt32 DeleteWords(SInt32 start, SInt32 end);
    void ShowCaret();

    std::unique_ptr<QTextDocument> mDoc;
    TextLayout* mLayout = nullptr;  // owned by the document
    LongRect mDestRect, mViewRect;
    UInt32 mFeatures;
    SInt32 mSelStart = 0, mSelEnd = 0;
    CharStyle mTypingStyle;
    bool mActive = false;
    bool mGreyText = false;
    bool mCaretVisible = false;
    bool mDisposing = false;
    SInt32 mDropCaret = -1;
    SInt32 mPastedStart = 0, mPastedEnd = 0;  // the scrap's own text after the last paste

    // The byte text, kept current change by change, and the style runs, rebuilt after a change.
    struct Run {
        SInt32 start;
        CharStyle style;
        bool object;
    };
    const std::vector<Run>& Runs() const;
    mutable std::string mBytes;
    mutable bool mBytesDirty = false;  // to be rebuilt in full
    bool mOwnReport = false;           // the document reports the changes of our own level
    mutable std::vector<Run> mRuns;
    mutable bool mRunsDirty = true;

    // Undo levels: one per engine call that changed something.
    std::vector<UndoKind> mUndo, mRedo;
    int mCommandsAdded = 0;
    int mLevelDepth = 0;
    int mCommandsAtLevelStart = 0;
    UndoKind mLevelKind = kUndoNone;
    bool mLevelJoins = false;
    bool mLastWasTyping = false;
    bool mCharactersChanged = false;
    char16_t mHighSurrogate = 0;  // the first half of a typed pair
    // The character last typed (composed with the jamo typed after it) and the caret after it:
    // a jamo that composes with it joins its place.
    char32_t mTypedCode = 0;
    SInt32 mTypedEnd = -1;

    std::map<OSType, ObjectHandlers> mHandlers;
    std::map<OSType, std::any> mInfo;
};

}  // namespace textengine
