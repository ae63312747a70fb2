/*
 * Keeps 8-bit styled text in a QTextDocument, one document character per byte: the byte is shown
 * through its run's character set, byte 13 is a paragraph boundary, and an object is U+FFFC with
 * an ObjectRef property. A byte copy of the text (mBytes) is kept in step: edits made inside the
 * engine's own levels patch it directly through EditBytes, changes the document makes by itself
 * (undo, redo) are spliced in from its contentsChange report, and anything that cannot be patched
 * marks it dirty for a rebuild from the fragments. Every changing call runs in an UndoLevel, which
 * opens one document edit block and records one UndoKind when the document added an undoable
 * command. Style runs are a cache rebuilt after any change; layout, hit-testing and drawing go
 * through TextLayout with the destination rectangle's corner as origin.
 */
#include "platform/gui/textengine/TextEngine.h"

#include "common/files/TextClusters.h"

#include "platform/base/MacErrors.h"
#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/MacCharset.h"
#include "platform/gui/textengine/TextLayout.h"
#include "platform/gui/textengine/TextScrap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace textengine {
namespace {

// The object replacement character stands for an object in the document; in the byte text it is
// kObjectByte.
constexpr char16_t kObjectChar = 0xFFFC;

// Non-object formats, and formats whose property holds another type, give a null pointer.
std::shared_ptr<TextObject> ObjectOf(const QTextFormat& format)
{
    QVariant v = format.property(kObjectProperty);
    return v.metaType() == QMetaType::fromType<ObjectRef>() ? v.value<ObjectRef>().object : nullptr;
}

Charset CharsetOf(const CharStyle& style)
{
    return FontRegistry::Instance().CharsetOf(style.font);
}

// A fake tab is a tab character that remembers its byte.
QTextCharFormat FakeTabFormat(QTextCharFormat format, UInt8 byte)
{
    format.setProperty(kFakeTabByteProperty, int(byte));
    return format;
}

UInt8 FakeTabByte(const QTextCharFormat& format)
{
    // A fake tab without a stored byte reads back as a space (0x20).
    return format.hasProperty(kFakeTabByteProperty) ? UInt8(format.intProperty(kFakeTabByteProperty)) : UInt8(0x20);
}

// The character and format one byte becomes in a style.
struct Encoded {
    char16_t ch;
    bool fakeTab;
};
Encoded Encode(UInt8 byte, const CharStyle& style)
{
    // In a fake-tab style every byte but 13 and 10 becomes a tab character; the byte itself is
    // kept in the format by FakeTabFormat.
    if (style.fakeTab && byte != 13 && byte != 10)
        return {u'\t', true};
    return {ByteToUnicode(CharsetOf(style), byte), false};
}

bool IsWordByte(UInt8 b)
{
    // Every byte from 0x80 up counts as part of a word, so accented Mac Roman letters join words
    // rather than breaking them.
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
}

bool IsPunctuation(UInt8 b)
{
    return b == '.' || b == ',' || b == ';' || b == ':' || b == '!' || b == '?' || b == ')';
}

UInt8 AsciiLower(UInt8 b) { return (b >= 'A' && b <= 'Z') ? UInt8(b - 'A' + 'a') : b; }

}  // namespace

// One engine call that changes the text: one edit block of the document, one undo level.
class UndoLevel {
public:
    // Levels nest through mLevelDepth: only the outermost BeginLevel opens an edit block and only
    // the matching EndLevel closes and records it, so calls that use each other still make one
    // undo step.
    UndoLevel(TextEngine& engine, UndoKind kind, bool join = false) : mEngine(engine) { engine.BeginLevel(kind, join); }
    ~UndoLevel() { mEngine.EndLevel(); }

private:
    TextEngine& mEngine;
};

TextEngine::TextEngine(const LongRect& destRect, const LongRect& viewRect, UInt32 features)
    : mDoc(std::make_unique<QTextDocument>()), mDestRect(destRect), mViewRect(viewRect), mFeatures(features)
{
    // No margin, so layout coordinates start at the destination rectangle's corner, as GetPoint
    // and GetOffset assume.
    mDoc->setDocumentMargin(0);
    // Undo stays off while the first paragraph's format is set up and is turned on by feature at
    // the end, so the setup is never an undoable step.
    mDoc->setUndoRedoEnabled(false);
    // The default font comes from the typing style, so an empty document is measured as typed text
    // would be.
    mDoc->setDefaultFont(MakeCharFormat(mTypingStyle).font());
    mLayout = new TextLayout(mDoc.get(), this);
    mDoc->setDocumentLayout(mLayout);
    mLayout->SetWidth(destRect.Width());
    // The empty first paragraph carries the typing style as its block character format, which Runs
    // and StyleAtOffset read for an empty paragraph.
    QTextCursor(mDoc.get()).setBlockCharFormat(MakeCharFormat(mTypingStyle));
    // Every undo command the document adds bumps this counter; EndLevel compares it with the
    // level's start value to learn whether the level changed anything undoable.
    QObject::connect(mDoc.get(), &QTextDocument::undoCommandAdded, [this] { ++mCommandsAdded; });
    // Every content change, the document's own undo and redo included, reaches SpliceBytes; the
    // ones from the engine's own levels are passed over there through mOwnReport.
    QObject::connect(mDoc.get(), &QTextDocument::contentsChange,
                     [this](int from, int, int added) { SpliceBytes(from, added); });
    mDoc->setUndoRedoEnabled(HasFeature(kFeatureUndo));
}

TextEngine::~TextEngine()
{
    // Set before the objects are detached so ObjectResized ignores calls made while they are torn
    // down.
    mDisposing = true;
    // Objects outlive the engine only in what their 'free' handlers do; they no longer have an owner.
    for (QTextFormat f : mDoc->allFormats())
        if (auto object = ObjectOf(f))
            object->Detach();
    mDoc.reset();
}

// --- Info and features

OSErr TextEngine::SetInfo(OSType tag, const std::any& value)
{
    // An empty value clears a tag and is accepted for any tag; otherwise the value's type must be
    // the one its tag expects, while the pixel and line-break tags take any type. Unknown tags are
    // refused.
    const bool ok = [&] {
        if (!value.has_value())
            return true;
        switch (tag) {
        case kInfoRefCon: return value.type() == typeid(void*);
        case kInfoPort: return value.type() == typeid(QPainter*);
        case kInfoDropHook: return value.type() == typeid(DropHook);
        case kInfoEraseHook: return value.type() == typeid(EraseHook);
        case kInfoDrawHook: return value.type() == typeid(DrawTextHook);
        case kInfoFontName: return value.type() == typeid(FontNameHook);
        case kInfoPixelToChar:
        case kInfoCharToPixel:
        case kInfoLineBreak: return true;
        default: return false;
        }
    }();
    if (!ok)
        return paramErr;
    // An empty value is stored as well, so GetInfo later answers with that empty value.
    mInfo[tag] = value;
    return noErr;
}

OSErr TextEngine::GetInfo(OSType tag, std::any& value) const
{
    auto it = mInfo.find(tag);
    // A known tag that was never set answers noErr with an empty value; an unknown tag answers
    // paramErr.
    if (it == mInfo.end()) {
        value.reset();
        switch (tag) {
        case kInfoRefCon: case kInfoPort: case kInfoDropHook: case kInfoEraseHook: case kInfoDrawHook:
        case kInfoFontName: case kInfoPixelToChar: case kInfoCharToPixel: case kInfoLineBreak: return noErr;
        default: return paramErr;
        }
    }
    value = it->second;
    return noErr;
}

SInt16 TextEngine::Feature(SInt16 feature, SInt16 action)
{
    // Features are bits 0 to 15 of mFeatures; outside that range the answer is -1.
    if (feature < 0 || feature > 15)
        return -1;
    const SInt16 previous = HasFeature(feature) ? 1 : 0;
    bool on = previous;
    switch (action) {
    case kBitSet: on = true; break;
    case kBitClear: on = false; break;
    case kBitToggle: on = !previous; break;
    // Any other action only reports the bit's current state.
    default: return previous;
    }
    mFeatures = on ? (mFeatures | (1u << feature)) : (mFeatures & ~(1u << feature));
    // Only an actual change of the undo feature switches the document's undo and empties both
    // histories, so the two stay in step.
    if (feature == kFeatureUndo && bool(previous) != on) {
        mDoc->setUndoRedoEnabled(on);
        mUndo.clear();
        mRedo.clear();
    }
    // Turning multiple undo off keeps only the newest recorded level.
    if (feature == kFeatureMultipleUndo && !on && mUndo.size() > 1)
        mUndo.erase(mUndo.begin(), mUndo.end() - 1);
    return previous;
}

// --- Bytes

QString TextEngine::EncodeBytes(const char* bytes, SInt32 length, const CharStyle& style) const
{
    // One character per byte keeps byte offsets and document positions equal throughout the
    // engine.
    QString text(length, Qt::Uninitialized);
    for (SInt32 i = 0; i < length; ++i)
        text[i] = QChar(Encode(UInt8(bytes[i]), style).ch);
    return text;
}

// The fragment of a paragraph that holds `offset` (a character of it), or its end: the walk
// passes the fragments before it by their lengths alone.
static QTextBlock::iterator FragmentAt(const QTextBlock& b, SInt32 offset)
{
    // Fragments before the offset are skipped by their lengths alone. With fragments of lengths 5
    // and 3 in a paragraph at 10, offset 13 stops in the first (10 + 5 > 13) and offset 16 in the
    // second.
    QTextBlock::iterator it = b.begin();
    for (SInt32 pos = b.position(); !it.atEnd(); ++it) {
        const SInt32 length = it.fragment().length();
        if (pos + length > offset)
            break;
        pos += length;
    }
    return it;
}

void TextEngine::AppendBytes(std::string& out, SInt32 from, SInt32 to) const
{
    // Walks each paragraph touching [from, to), clipping every fragment to the range; paragraph
    // separators are added after each paragraph's fragments.
    for (QTextBlock b = mDoc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        for (auto it = FragmentAt(b, std::max(from, SInt32(b.position()))); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.position() >= to)
                break;
            const SInt32 fs = std::max(SInt32(frag.position()), from);
            const SInt32 fe = std::min(SInt32(frag.position() + frag.length()), to);
            if (fs >= fe)
                continue;
            const QTextCharFormat format = frag.charFormat();
            // Each object character, however many share a fragment, becomes one kObjectByte.
            if (ObjectOf(format)) {
                out.append(size_t(fe - fs), char(kObjectByte));
                continue;
            }
            const CharStyle style = CharStyleOf(format);
            const Charset set = CharsetOf(style);
            const QString text = frag.text();
            for (SInt32 i = fs; i < fe; ++i) {
                const QChar ch = text[i - frag.position()];
                // A fake tab reads as the byte stored in its format; any other character the set
                // cannot show reads as '?'.
                UInt8 byte = '?';
                if (style.fakeTab && ch == u'\t')
                    byte = FakeTabByte(format);
                else if (!UnicodeToByte(set, ch.unicode(), byte))
                    byte = '?';
                out.push_back(char(byte));
            }
        }
        // A paragraph's length counts its separator, so its last position is the separator; the
        // last paragraph's separator is the document's final one, which has no byte, hence the
        // check for a next paragraph.
        const SInt32 separator = b.position() + b.length() - 1;
        if (b.next().isValid() && separator >= from && separator < to)
            out.push_back(char(13));
    }
}

std::string TextEngine::BytesOf(SInt32 from, SInt32 to) const
{
    // The cached bytes serve when current; otherwise only the requested range is read from the
    // document.
    if (BytesCurrent())
        return mBytes.substr(size_t(from), size_t(to - from));
    std::string out;
    AppendBytes(out, from, to);
    return out;
}

void TextEngine::RebuildBytes() const
{
    mBytes.clear();
    // GetTextLength leaves out the document's final separator, so the rebuilt text holds exactly
    // one byte per engine offset.
    mBytes.reserve(size_t(GetTextLength()));
    AppendBytes(mBytes, 0, GetTextLength());
    mBytesDirty = false;
}

void TextEngine::EditBytes(SInt32 at, SInt32 removed, const std::string& inserted)
{
    mRunsDirty = true;
    // Every edit makes the runs stale. Outside a level the document's own report updates the bytes
    // through SpliceBytes, and dirty bytes have nothing to patch.
    if (mBytesDirty || mLevelDepth == 0)
        return;
    // A range outside the cached bytes cannot be patched, so the cache is marked for a full
    // rebuild instead.
    if (at < 0 || removed < 0 || size_t(at) + size_t(removed) > mBytes.size()) {
        mBytesDirty = true;
        return;
    }
    mBytes.replace(size_t(at), size_t(removed), inserted);
    // A character the document did not take as one is read from it again.
    if (SInt32(mBytes.size()) != GetTextLength())
        mBytesDirty = true;
}

// The document reports one range that holds every change since its last report; what lies
// before and after it is unchanged, so only the range is read again. Our own levels have kept
// the byte text as they went.
void TextEngine::SpliceBytes(SInt32 from, SInt32 added) const
{
    // Only `added` is used: the removed count follows from the size change. Cached 10 bytes, an
    // undo removes 3 at 4 and adds 1: length 8, now = min(1, 4) = 1, before = 1 - (8 - 10) = 3,
    // and the 3 cached bytes at 4 become 1 byte read from the document.
    mRunsDirty = true;
    // Reports arriving while mOwnReport is set come from an engine level's endEditBlock, whose
    // bytes were patched as it went.
    if (mBytesDirty || mOwnReport)
        return;
    const SInt32 length = GetTextLength();
    // The range may count the document's final paragraph separator, which has no byte.
    const SInt32 now = std::min(added, length - from);
    const SInt32 before = now - (length - SInt32(mBytes.size()));
    if (from < 0 || now < 0 || before < 0 || size_t(from) + size_t(before) > mBytes.size()) {
        mBytesDirty = true;
        return;
    }
    std::string fresh;
    AppendBytes(fresh, from, from + now);
    mBytes.replace(size_t(from), size_t(before), fresh);
}

// characterCount includes the document's final paragraph separator, which has no byte.
SInt32 TextEngine::GetTextLength() const { return mDoc->characterCount() - 1; }

const std::string& TextEngine::GetText() const
{
    if (!BytesCurrent())
        RebuildBytes();
    return mBytes;
}

UInt8 TextEngine::GetChar(SInt32 offset) const
{
    if (offset < 0 || offset >= GetTextLength())
        return 0;
    // When the cache is current, a byte comes from it; otherwise only this one offset is read from
    // the document.
    if (BytesCurrent())
        return UInt8(mBytes[size_t(offset)]);
    const std::string byte = BytesOf(offset, offset + 1);
    return byte.empty() ? 0 : UInt8(byte[0]);
}

OSErr TextEngine::StreamText(SInt32 start, SInt32 end, std::string& out) const
{
    // Normalize replaces kSelectionBound with the selection, clamps to the text and orders the
    // ends, so any pair of offsets gives a valid range.
    Normalize(start, end);
    out = BytesOf(start, end);
    return noErr;
}

// --- Selection

void TextEngine::Normalize(SInt32& start, SInt32& end) const
{
    const SInt32 length = GetTextLength();
    // kSelectionBound stands for the selection's own end. Then both ends are clamped and ordered:
    // (9, 3) becomes (3, 9), and (-5, 100) in 20 bytes becomes (0, 20).
    if (start == kSelectionBound)
        start = mSelStart;
    if (end == kSelectionBound)
        end = mSelEnd;
    start = std::clamp(start, SInt32(0), length);
    end = std::clamp(end, SInt32(0), length);
    if (start > end)
        std::swap(start, end);
}

void TextEngine::GetSelection(SInt32& start, SInt32& end) const
{
    start = mSelStart;
    end = mSelEnd;
}

void TextEngine::SetSelection(SInt32 start, SInt32 end)
{
    // A request naming kSelectionBound leaves the selection unchanged.
    if (start == kSelectionBound || end == kSelectionBound)
        return;
    Normalize(start, end);
    mSelStart = start;
    mSelEnd = end;
    // A new selection ends typing's undo joining and refreshes the typing style from the text.
    mLastWasTyping = false;
    UpdateTypingStyle();
}

// The format of the character at an offset, read from the document's own index (a search of
// its runs, not a walk through them); false for a paragraph end or an offset outside the text.
bool TextEngine::FormatAt(SInt32 offset, QTextCharFormat& format) const
{
    const QTextBlock b = mDoc->findBlock(offset);
    // An offset at a paragraph's separator, or outside any paragraph, has no character format
    // here.
    if (!b.isValid() || offset < b.position() || offset >= b.position() + b.length() - 1)
        return false;
    QTextCursor c(mDoc.get());
    // A cursor's char format is that of the character before its position, so the cursor is set
    // one past the offset to read the character at it.
    c.setPosition(offset + 1);
    format = c.charFormat();
    return true;
}

CharStyle TextEngine::StyleAtOffset(SInt32 offset) const
{
    const QTextBlock b = mDoc->findBlock(offset);
    // An offset outside every paragraph answers the typing style.
    if (!b.isValid())
        return mTypingStyle;
    if (QTextCharFormat format; FormatAt(offset, format))
        return CharStyleOf(format);
    // A paragraph separator has the style of the character before it.
    if (offset > b.position())
        return StyleAtOffset(offset - 1);
    // A separator at a paragraph's start is an empty paragraph, whose style is its block character
    // format.
    return CharStyleOf(b.charFormat());
}

void TextEngine::UpdateTypingStyle()
{
    const QTextBlock b = mDoc->findBlock(mSelStart);
    if (!b.isValid())
        return;
    CharStyle style;
    // The style comes from the character before the caret; at a paragraph's start from the
    // character after it; in an empty paragraph from its block format.
    if (mSelStart > b.position())
        style = StyleAtOffset(mSelStart - 1);
    else if (b.length() > 1)
        style = StyleAtOffset(mSelStart);
    else
        style = CharStyleOf(b.charFormat());
    // An object's style carries on without it.
    mTypingStyle = style;
}

// --- Undo levels

void TextEngine::BeginLevel(UndoKind kind, bool join)
{
    // Only the outermost level opens an edit block and records the level's kind.
    if (mLevelDepth++ > 0)
        return;
    mCommandsAtLevelStart = mCommandsAdded;
    mLevelKind = kind;
    // Joining needs a level to join; joinPreviousEditBlock merges this edit into the document's
    // last command, so a run of typed keys is undone at once.
    mLevelJoins = join && !mUndo.empty();
    QTextCursor c(mDoc.get());
    if (mLevelJoins)
        c.joinPreviousEditBlock();
    else
        c.beginEditBlock();
}

void TextEngine::EndLevel()
{
    if (--mLevelDepth > 0)
        return;
    // mOwnReport is set while endEditBlock sends the document's combined report, so SpliceBytes
    // does not apply again what EditBytes already applied.
    mOwnReport = true;
    QTextCursor(mDoc.get()).endEditBlock();
    mOwnReport = false;
    mRunsDirty = true;
    // A level that added no undo command (an empty deletion, say) records nothing and leaves redo
    // as it was.
    if (mCommandsAdded == mCommandsAtLevelStart || !HasFeature(kFeatureUndo))
        return;
    // A joined level merged into the last recorded one, so no new kind is pushed.
    if (!mLevelJoins) {
        mUndo.push_back(mLevelKind);
        // Without multiple undo only the newest level stays available.
        if (!HasFeature(kFeatureMultipleUndo) && mUndo.size() > 1)
            mUndo.erase(mUndo.begin(), mUndo.end() - 1);
    }
    // Any new undoable edit makes the redo history invalid.
    mRedo.clear();
}

// Moves one level from one history to the other, the selection to what changed.
static OSErr StepHistory(QTextDocument& doc, bool undo, std::vector<UndoKind>& from, std::vector<UndoKind>& to,
                         SInt32& selStart, SInt32& selEnd)
{
    if (from.empty())
        return paramErr;
    QTextCursor c(&doc);
    // The document leaves the cursor on the text it changed, which becomes the selection.
    if (undo)
        doc.undo(&c);
    else
        doc.redo(&c);
    // The kind moves with its level, so GetUndoInfo on the other stack names it.
    to.push_back(from.back());
    from.pop_back();
    selStart = c.selectionStart();
    selEnd = c.selectionEnd();
    return noErr;
}

OSErr TextEngine::Undo()
{
    const OSErr err = StepHistory(*mDoc, true, mUndo, mRedo, mSelStart, mSelEnd);
    mLastWasTyping = false;
    UpdateTypingStyle();
    return err;
}

OSErr TextEngine::Redo()
{
    const OSErr err = StepHistory(*mDoc, false, mRedo, mUndo, mSelStart, mSelEnd);
    mLastWasTyping = false;
    UpdateTypingStyle();
    return err;
}

UndoKind TextEngine::GetUndoInfo(SInt32 index) const
{
    // Index 1 is the newest undo level and -1 the newest redo level; 0 or a count past either
    // history answers kUndoNone.
    if (index > 0 && size_t(index) <= mUndo.size())
        return mUndo[mUndo.size() - size_t(index)];
    if (index < 0 && size_t(-SInt64(index)) <= mRedo.size())
        return mRedo[mRedo.size() - size_t(-SInt64(index))];
    return kUndoNone;
}

void TextEngine::PurgeUndo()
{
    // The document's and the engine's histories are emptied together so they keep matching one for
    // one.
    mDoc->clearUndoRedoStacks();
    mUndo.clear();
    mRedo.clear();
    mLastWasTyping = false;
}

// --- Editing

void TextEngine::DeleteRange(SInt32 start, SInt32 end)
{
    if (start >= end)
        return;
    QTextCursor c(mDoc.get());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // The cached bytes lose the same range the document just lost.
    EditBytes(start, end - start, std::string());
}

// Deletes a range; with smart cut and paste, a deleted run of whole words leaves one space
// between the words around it and none before punctuation or at a paragraph's edge. Answers
// where the caret goes.
SInt32 TextEngine::DeleteWords(SInt32 start, SInt32 end)
{
    const UInt8 before = GetChar(start - 1), after = GetChar(end);
    // Smart deletion applies only to a range that is whole words: word bytes at both inner ends
    // and none just outside. GetChar answers 0 outside the text, which is not a word byte, so the
    // text's edges count as word boundaries.
    const bool words = HasFeature(kFeatureSmartCutPaste) && start < end && !IsWordByte(before) &&
                       !IsWordByte(after) && IsWordByte(GetChar(start)) && IsWordByte(GetChar(end - 1));
    DeleteRange(start, end);
    if (!words)
        return start;
    // In "one two three", deleting "two" (4 to 7) leaves spaces on both sides, so the space before
    // also goes: "one three", caret at 3.
    if (before == ' ' && (after == ' ' || after == 0 || after == 13 || IsPunctuation(after))) {
        DeleteRange(start - 1, start);
        return start - 1;
    }
    // At a paragraph's start a following space goes instead: deleting "two" from "two three"
    // leaves "three".
    if ((start == 0 || before == 13) && after == ' ')
        DeleteRange(start, start + 1);
    return start;
}

// Inserts bytes at `start` in one style; fake tabs keep their bytes in their formats.
void TextEngine::ReplaceRange(SInt32 start, SInt32 end, const std::string& bytes, const CharStyle& style)
{
    DeleteRange(start, end);
    QTextCursor c(mDoc.get());
    c.setPosition(start);
    const QTextCharFormat format = MakeCharFormat(style);
    size_t i = 0;
    while (i < bytes.size()) {
        // A stretch of bytes that share a format.
        const Encoded first = Encode(UInt8(bytes[i]), style);
        size_t j = i + 1;
        while (j < bytes.size()) {
            const Encoded e = Encode(UInt8(bytes[j]), style);
            // A stretch breaks where fake-tab state changes, and between fake tabs of different
            // bytes, because the byte lives in the format and one insertText has one format. With
            // a fake-tab style, "aab" becomes two tabs with byte 'a', then one with 'b'.
            if (e.fakeTab != first.fakeTab || (first.fakeTab && bytes[j] != bytes[i]))
                break;
            ++j;
        }
        if (first.fakeTab)
            c.insertText(QString(j - i, QChar(u'\t')), FakeTabFormat(format, UInt8(bytes[i])));
        else
            c.insertText(EncodeBytes(bytes.data() + i, SInt32(j - i), style), format);
        i = j;
    }
    // Each byte is one character that reads back as the byte.
    EditBytes(start, 0, bytes);
}

OSErr TextEngine::Insert(const void* bytes, SInt32 length, const TextAttributes* style)
{
    // A null pointer is accepted only with length 0.
    if (length < 0 || (length > 0 && !bytes))
        return paramErr;
    SInt32 start = mSelStart, end = mSelEnd;
    Normalize(start, end);
    // An explicit style overrides the typing style for these bytes and then becomes the typing
    // style.
    const CharStyle runStyle = style ? style->chars : mTypingStyle;
    {
        UndoLevel level(*this, kUndoInsert);
        ReplaceRange(start, end, std::string(static_cast<const char*>(bytes), size_t(length)), runStyle);
    }
    mSelStart = mSelEnd = start + length;
    mTypingStyle = runStyle;
    mLastWasTyping = false;
    return noErr;
}

OSErr TextEngine::UseText(const std::string& bytes)
{
    // All new bytes take the style of the text's first character, or the typing style when the
    // text is empty.
    const CharStyle style = GetTextLength() > 0 ? StyleAtOffset(0) : mTypingStyle;
    const bool undo = mDoc->isUndoRedoEnabled();
    // The replacement is kept out of the document's undo history, and both histories are then
    // cleared, so the new text cannot be undone.
    mDoc->setUndoRedoEnabled(false);
    ReplaceRange(0, GetTextLength(), bytes, style);
    mDoc->setUndoRedoEnabled(undo);
    PurgeUndo();
    mSelStart = mSelEnd = 0;
    mTypingStyle = style;
    return noErr;
}

OSErr TextEngine::Delete()
{
    SInt32 start = mSelStart, end = mSelEnd;
    Normalize(start, end);
    if (start == end)
        return noErr;
    {
        UndoLevel level(*this, kUndoClear);
        // DeleteWords may also remove a space, so the caret position comes from its answer.
        start = DeleteWords(start, end);
    }
    mSelStart = mSelEnd = start;
    mLastWasTyping = false;
    return noErr;
}

// Auto-scroll: moves the destination so that the caret's line is inside the view.
void TextEngine::ShowCaret()
{
    SInt16 height = 0;
    const QPointF p = GetPoint(mSelEnd, &height);
    SInt32 dy = 0;
    // The destination moves just enough to bring the caret's line inside the view: with the view's
    // bottom at 300, a caret line at 295 and 15 tall moves up by 300 - 310 = -10.
    if (p.y() < mViewRect.top)
        dy = mViewRect.top - SInt32(p.y());
    else if (p.y() + height > mViewRect.bottom)
        dy = mViewRect.bottom - SInt32(p.y() + height);
    mDestRect.top += dy;
    mDestRect.bottom += dy;
}

OSErr TextEngine::Key(char16_t ch, UInt32 modifiers)
{
    // The destructor runs on every return path, so each key, navigation included, scrolls to the
    // caret when auto-scroll is on.
    struct AutoScroll {
        TextEngine& engine;
        ~AutoScroll()
        {
            if (engine.HasFeature(kFeatureAutoScroll))
                engine.ShowCaret();
        }
    } autoScroll{*this};
    constexpr UInt32 kShift = 0x0200;
    SInt32 start = mSelStart, end = mSelEnd;
    Normalize(start, end);
    const bool extend = (modifiers & kShift) != 0;
    // With shift the normalised selection grows to include `to`; without it the selection
    // collapses to `to`.
    auto move = [&](SInt32 to) {
        if (extend)
            SetSelection(std::min(start, to), std::max(end, to));
        else
            SetSelection(to, to);
        return noErr;
    };
    switch (ch) {
    // Code 28 moves back one byte, or to the selection's start when there is a selection; code 29
    // does the same forward, bounded by the text length.
    case 28: return move(start == end ? std::max(start - 1, SInt32(0)) : start);
    case 29: return move(start == end ? std::min(end + 1, GetTextLength()) : end);
    case 30:
    case 31: {
        // Codes 30 and 31 hit-test one point above the caret line's top or one point below its
        // bottom, landing in the line above or below.
        SInt16 height = 0;
        const QPointF p = GetPoint(ch == 30 ? start : end, &height);
        return move(GetOffset(p + QPointF(0, ch == 30 ? -1 : height + 1)));
    }
    case 1:
    case 4: {
        SInt32 ls, le;
        FindLine(ch == 1 ? start : end, ls, le);
        // Code 4 stops before a line's closing byte 13 so the caret stays on that line rather than
        // on the next paragraph.
        if (ch == 4 && le > ls && le <= GetTextLength() && GetChar(le - 1) == 13)
            --le;
        return move(ch == 1 ? ls : le);
    }
    default: break;
    }
    // Read-only blocks only editing; the navigation keys above still move the selection.
    if (HasFeature(kFeatureReadOnly))
        return kErrReadOnly;
    // A key following typing joins the previous undo level, so consecutive typing and deleting
    // undo as one.
    const bool join = mLastWasTyping;
    // Code 8 deletes the byte before the caret and 127 the byte after; with a selection either
    // deletes the selection.
    if (ch == 8 || ch == 127) {
        SInt32 from = start, to = end;
        if (from == to) {
            if (ch == 8)
                from = std::max(from - 1, SInt32(0));
            else
                to = std::min(to + 1, GetTextLength());
        }
        if (from == to)
            return noErr;
        {
            UndoLevel level(*this, kUndoTyping, join);
            DeleteRange(from, to);
        }
        mSelStart = mSelEnd = from;
        mLastWasTyping = true;
        // After a deletion no Hangul composition continues.
        mTypedEnd = -1;
        return noErr;
    }
    UInt8 byte;
    CharStyle style = mTypingStyle;
    char32_t typed = 0;
    // A high surrogate waiting from the last key is taken here; if this key is not its low
    // surrogate it is dropped.
    const char16_t high = std::exchange(mHighSurrogate, 0);
    // Codes 3 and 13 become a paragraph end; tab stays 9; other controls are ignored.
    if (ch == 3 || ch == 13)
        byte = 13;
    else if (ch == 9)
        byte = 9;
    else if (ch < 32)
        return noErr;
    else if (QChar::isHighSurrogate(ch)) {
        mHighSurrogate = ch;
        return noErr;
    } else {
        const char32_t code = high != 0 && QChar::isLowSurrogate(ch) ? QChar::surrogateToUcs4(high, ch) : ch;
        // A combining mark typed at a collapsed caret joins the character before the caret through
        // KeyMark.
        if (start == end && start > 0 && text_clusters::IsMark(code))
            return KeyMark(start, code);
        // Jamo of one syllable are one character: the syllable no set holds is one "?".
        if (start == end && mLastWasTyping && start == mTypedEnd) {
            // When typing continues right after the last typed character and the jamo combine,
            // only the remembered code changes: the byte already inserted stands for the whole
            // syllable.
            if (const char32_t syllable = text_clusters::ComposeHangul(mTypedCode, code)) {
                mTypedCode = syllable;
                return noErr;
            }
        }
        typed = code;
        const PlacedChar placed = PlaceCharacter(CharsetOf(mTypingStyle), code);
        byte = placed.byte;
        // A character outside the typing set is inserted in a style for its own set, such as the
        // Symbol font for a Greek letter.
        style = StyleForSet(placed.set, start);
        // mCharactersChanged records that a typed character was stored as something else.
        if (placed.kind != PlacedChar::kSame)
            mCharactersChanged = true;
    }
    {
        UndoLevel level(*this, kUndoTyping, join);
        ReplaceRange(start, end, std::string(1, char(byte)), style);
    }
    mSelStart = mSelEnd = start + 1;
    mLastWasTyping = true;
    mTypedCode = typed;
    mTypedEnd = start + 1;
    return noErr;
}

// A combining mark belongs to the character before the caret: the two are placed as one (a
// typed "=" and U+0338 become "≠"), in that character's place and style, in the typing's undo
// level. After a control, a paragraph end or an object the mark stands alone.
OSErr TextEngine::KeyMark(SInt32 at, char32_t mark)
{
    SInt32 after;
    {
        // The mark joins the typing's undo level when the previous key was typing.
        UndoLevel level(*this, kUndoTyping, mLastWasTyping);
        after = PlaceMarks(at, std::u32string_view(&mark, 1));
    }
    mSelStart = mSelEnd = after;
    mLastWasTyping = true;
    // A mark ends any Hangul composition.
    mTypedEnd = -1;
    return noErr;
}

SInt32 TextEngine::PlaceMarks(SInt32 at, std::u32string_view marks)
{
    PlacedChar placed;
    SInt32 from = at;
    CharStyle style;
    if (at > 0) {
        const CharStyle before = StyleAtOffset(at - 1);
        // The base is read back through its own run's set from the byte stored there.
        const char32_t base = ByteToUnicode(CharsetOf(before), GetChar(at - 1));
        // Fake tabs, objects and characters that take no marks leave the marks standing alone at
        // the caret.
        if (!before.fakeTab && !IsObjectAt(at - 1) && text_clusters::TakesMarks(base)) {
            std::u32string cluster(1, base);
            cluster += marks;
            placed = PlaceCluster(CharsetOf(before), cluster);
            from = at - 1;
            style = before;
            // When the composed character lands in another set, the run's style is kept with that
            // set's font.
            if (placed.set != CharsetOf(before))
                style.font = StyleForSet(placed.set, at - 1).font;
        }
    }
    if (from == at) {
        // Marks alone are placed in the typing set; PlaceCluster decides what byte they become.
        placed = PlaceCluster(CharsetOf(mTypingStyle), marks);
        style = StyleForSet(placed.set, at);
    }
    if (placed.kind != PlacedChar::kSame)
        mCharactersChanged = true;
    // The range is either the base character or empty, so the text grows by at most one byte.
    ReplaceRange(from, at, std::string(1, char(placed.byte)), style);
    return from + 1;
}

bool TextEngine::Click(const QPointF& point, UInt32 modifiers, int clickCount)
{
    constexpr UInt32 kShift = 0x0200;
    const SInt32 offset = GetOffset(point);
    // An object under the point may take the click.
    for (SInt32 at : {offset, offset - 1}) {
        // A click near an object's right half hit-tests to the offset after it, so both the offset
        // and the one before are tried.
        auto object = GetObjectAt(at);
        if (!object || !object->Handlers().click)
            continue;
        // The click goes to the handler only inside one of the object's rectangles, with the point
        // relative to that rectangle; a true answer takes the click.
        for (const QRectF& r : GetHighlightRects(at, at + 1))
            if (r.contains(point) && object->Handlers().click(*object, point - r.topLeft(), modifiers, clickCount))
                return true;
    }
    // Three or more clicks select the paragraph, its end byte included.
    if (clickCount >= 3) {
        SInt32 ps, pe;
        FindParagraph(offset, ps, pe);
        SetSelection(ps, pe);
    } else if (clickCount == 2) {
        const std::string& text = GetText();
        SInt32 s = offset, e = offset;
        // Two clicks expand over word bytes both ways; on a non-word byte the selection stays
        // empty at the offset.
        while (s > 0 && IsWordByte(UInt8(text[size_t(s - 1)])))
            --s;
        while (size_t(e) < text.size() && IsWordByte(UInt8(text[size_t(e)])))
            ++e;
        SetSelection(s, e);
    } else if (modifiers & kShift) {
        // Shift-click grows the selection to include the offset.
        SetSelection(std::min(mSelStart, offset), std::max(mSelEnd, offset));
    } else {
        SetSelection(offset, offset);
    }
    return false;
}

SInt32 TextEngine::Find(const std::string& what, SInt32 from, SInt16 options) const
{
    const std::string& text = GetText();
    if (what.empty() || from < 0)
        return -1;
    // Ignoring case folds only ASCII letters; bytes from 0x80 up must match exactly.
    const bool ignoreCase = options & kFindIgnoreCase;
    // A byte-by-byte search from `from`; a start past the text never enters the loop. With ignore
    // case, "Ab" in "xab" is found at 1.
    for (size_t i = size_t(from); i + what.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && (ignoreCase ? AsciiLower(UInt8(text[i + k])) == AsciiLower(UInt8(what[k]))
                                             : text[i + k] == what[k]))
            ++k;
        if (k != what.size())
            continue;
        // A whole-word match must have no word byte just before or just after it.
        if (options & kFindWholeWord) {
            if ((i > 0 && IsWordByte(UInt8(text[i - 1]))) ||
                (i + k < text.size() && IsWordByte(UInt8(text[i + k]))))
                continue;
        }
        return SInt32(i);
    }
    return -1;
}

// Gives the characters of [start, start + bytes.size()) the bytes `bytes` in their present
// styles, replacing only the stretches that change (one character stays one character).
void TextEngine::Reencode(SInt32 start, SInt32 /*end*/, const std::vector<UInt8>& bytes)
{
    struct Span {
        SInt32 pos;
        QString text;
        QTextCharFormat format;
    };
    std::vector<Span> spans;
    // The range comes from the number of bytes; the end argument is not read.
    const SInt32 end = start + SInt32(bytes.size());
    for (QTextBlock b = mDoc->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = FragmentAt(b, std::max(start, SInt32(b.position()))); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.position() >= end)
                break;
            const SInt32 fs = std::max(SInt32(frag.position()), start);
            const SInt32 fe = std::min(SInt32(frag.position() + frag.length()), end);
            const QTextCharFormat format = frag.charFormat();
            if (fs >= fe || ObjectOf(format))
                continue;
            const CharStyle style = CharStyleOf(format);
            const QString current = frag.text();
            const bool isFake = format.hasProperty(kFakeTabByteProperty);
            // The plain format drops the fake-tab byte so characters that are no longer fake tabs
            // do not carry it.
            QTextCharFormat plain = format;
            plain.clearProperty(kFakeTabByteProperty);
            for (SInt32 pos = fs; pos < fe; ++pos) {
                const UInt8 byte = bytes[size_t(pos - start)];
                const Encoded want = Encode(byte, style);
                const QChar have = current[pos - frag.position()];
                // Characters already showing the wanted byte are skipped, so undo and layout see
                // only the stretches that change.
                if (have == QChar(want.ch) && isFake == want.fakeTab && (!isFake || FakeTabByte(format) == byte))
                    continue;
                // Changed neighbours sharing a format are then merged into one replacement.
                const QTextCharFormat f = want.fakeTab ? FakeTabFormat(plain, byte) : plain;
                // Neighbours in one format become one replacement.
                if (!spans.empty() && spans.back().pos + spans.back().text.size() == pos && spans.back().format == f)
                    spans.back().text += QChar(want.ch);
                else
                    spans.push_back({pos, QString(QChar(want.ch)), f});
            }
        }
    }
    // Each span replaces exactly as many characters as it removes, so the positions of later spans
    // remain valid.
    QTextCursor c(mDoc.get());
    for (const Span& p : spans) {
        c.setPosition(p.pos);
        c.setPosition(p.pos + SInt32(p.text.size()), QTextCursor::KeepAnchor);
        c.insertText(p.text, p.format);
    }
    // The cache receives the full byte range, unchanged bytes included, as one replacement of
    // equal length.
    EditBytes(start, SInt32(bytes.size()), std::string(bytes.begin(), bytes.end()));
}

OSErr TextEngine::ChangeCase(SInt16 toUpper)
{
    SInt32 start = mSelStart, end = mSelEnd;
    Normalize(start, end);
    if (start == end)
        return noErr;
    const std::string& text = GetText();
    // The bytes are copied before any edit, as the cached text may be rebuilt by the edits.
    std::vector<UInt8> bytes(text.begin() + start, text.begin() + end);
    for (SInt32 i = start; i < end; ++i) {
        const CharStyle style = StyleAtOffset(i);
        // Only Mac Roman characters that are neither fake tabs nor objects change case; the rest
        // keep their bytes.
        if (CharsetOf(style) != Charset::MacRoman || style.fakeTab || IsObjectAt(i))
            continue;
        const QChar ch(ByteToUnicode(Charset::MacRoman, bytes[size_t(i - start)]));
        const QChar changed = toUpper ? ch.toUpper() : ch.toLower();
        UInt8 byte;
        // A letter whose other case has no Mac Roman byte keeps its byte.
        if (changed != ch && UnicodeToByte(Charset::MacRoman, changed.unicode(), byte))
            bytes[size_t(i - start)] = byte;
    }
    {
        UndoLevel level(*this, kUndoCase);
        Reencode(start, end, bytes);
    }
    mLastWasTyping = false;
    return noErr;
}

// --- Styles

void TextEngine::ApplyCharStyle(SInt32 start, SInt32 end, const TagSet& tags, const TextAttributes& values)
{
    QTextCursor c(mDoc.get());
    for (QTextBlock b = mDoc->findBlock(start); b.isValid() && b.position() <= end; b = b.next()) {
        // An empty paragraph has no fragment, so the tags change its block character format.
        if (b.length() == 1) {
            // An empty paragraph keeps the style its line is measured in.
            TextAttributes attrs{CharStyleOf(b.charFormat()), {}};
            ApplyTags(tags, values, attrs);
            c.setPosition(b.position());
            c.setBlockCharFormat(MakeCharFormat(attrs.chars));
            continue;
        }
        // Fragments change as formats are set: collect the spans first.
        struct Span {
            SInt32 from, to;
            QTextCharFormat format;
        };
        std::vector<Span> spans;
        for (auto it = FragmentAt(b, std::max(start, SInt32(b.position()))); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.position() >= end)
                break;
            const SInt32 fs = std::max(SInt32(frag.position()), start);
            const SInt32 fe = std::min(SInt32(frag.position() + frag.length()), end);
            if (fs < fe)
                spans.push_back({fs, fe, frag.charFormat()});
        }
        for (const Span& p : spans) {
            TextAttributes attrs{CharStyleOf(p.format), {}};
            ApplyTags(tags, values, attrs);
            QTextCharFormat format = MakeCharFormat(attrs.chars);
            // MakeCharFormat builds a fresh format, so the object and fake-tab properties are
            // copied over, or the object and the tab's byte would be lost.
            if (p.format.hasProperty(kObjectProperty)) {
                format.setObjectType(kObjectFormatType);
                format.setProperty(kObjectProperty, p.format.property(kObjectProperty));
            }
            if (p.format.hasProperty(kFakeTabByteProperty))
                format.setProperty(kFakeTabByteProperty, p.format.property(kFakeTabByteProperty));
            c.setPosition(p.from);
            c.setPosition(p.to, QTextCursor::KeepAnchor);
            c.setCharFormat(format);
        }
    }
    Touched();
}

void TextEngine::ApplyParaStyle(SInt32 start, SInt32 end, const TagSet& tags, const TextAttributes& values)
{
    QTextCursor c(mDoc.get());
    // The last paragraph is the one holding end - 1, so a range ending just after a byte 13 does
    // not touch the next paragraph: with "ab" byte 13 at 0 to 2 and "cd" at 3, the range 0 to 3
    // changes only the first.
    const QTextBlock last = mDoc->findBlock(std::max(start, end - 1));
    for (QTextBlock b = mDoc->findBlock(start); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        TextAttributes attrs{{}, ParaStyleOf(format)};
        ApplyTags(tags, values, attrs);
        // An unchanged paragraph is left alone: the document would report the whole paragraph
        // as changed, to be read and laid out again (a reader sets the paragraph's style with
        // every style change of its text).
        if (!(attrs.para == ParaStyleOf(format))) {
            SetParaStyle(format, attrs.para);
            c.setPosition(b.position());
            c.setBlockFormat(format);
        }
        if (b == last)
            break;
    }
}

OSErr TextEngine::SetStyle(SInt32 start, SInt32 end, const TagSet& tags, const TextAttributes& values)
{
    Normalize(start, end);
    const bool charTags = tags.HasCharTags();
    const bool paraTags = tags.HasParaTags();
    // With a collapsed selection, character tags change the typing style.
    if (start == end && charTags) {
        TextAttributes typing{mTypingStyle, {}};
        ApplyTags(tags, values, typing);
        mTypingStyle = typing.chars;
    }
    {
        // Paragraph tags alone are recorded as a ruler change, anything else as a style change.
        UndoLevel level(*this, paraTags && !charTags ? kUndoRuler : kUndoStyle);
        // An empty range changes character styles only in an empty paragraph, through its block
        // format.
        if (charTags && (start < end || mDoc->findBlock(start).length() == 1)) {
            std::vector<UInt8> bytes;
            // A font or fake-tab change reads the bytes in the old styles first; Reencode then
            // writes the same bytes back in the new ones, so each byte keeps its value while its
            // character changes.
            if (tags.ChangesEncoding() && start < end) {
                const std::string text = BytesOf(start, end);
                bytes.assign(text.begin(), text.end());
            }
            ApplyCharStyle(start, end, tags, values);
            // The same bytes in the new character set.
            if (!bytes.empty())
                Reencode(start, end, bytes);
        }
        if (paraTags)
            ApplyParaStyle(start, end, tags, values);
    }
    mLastWasTyping = false;
    return noErr;
}

OSErr TextEngine::GetStyle(SInt32 offset, TextAttributes& values) const
{
    // kTypingStyleOffset answers the typing style with the paragraph at the selection's start.
    if (offset == kTypingStyleOffset) {
        values.chars = mTypingStyle;
        offset = mSelStart;
    } else {
        if (offset < 0 || offset > GetTextLength())
            return paramErr;
        // An offset at the text's end takes the last character's style.
        values.chars = offset == GetTextLength() && offset > 0 ? StyleAtOffset(offset - 1) : StyleAtOffset(offset);
    }
    values.para = ParaStyleOf(mDoc->findBlock(std::clamp(offset, SInt32(0), GetTextLength())).blockFormat());
    return noErr;
}

OSErr TextEngine::SetAttributes(SInt32 start, SInt32 end, ItemCount count, const OSType tags[],
                                const void* const values[], const ByteCount sizes[])
{
    TagSet set;
    TextAttributes attrs;
    for (ItemCount i = 0; i < count; ++i) {
        // An unknown tag refuses the whole call before anything changes; SetTagValue checks each
        // size and pointer.
        if (!set.Add(tags[i]))
            return paramErr;
        if (OSErr err = SetTagValue(attrs, tags[i], values[i], sizes[i]))
            return err;
    }
    return SetStyle(start, end, set, attrs);
}

OSErr TextEngine::GetAttributes(SInt32 offset, ItemCount count, const OSType tags[], void* const values[],
                                const ByteCount sizes[]) const
{
    TextAttributes attrs;
    if (OSErr err = GetStyle(offset, attrs))
        return err;
    for (ItemCount i = 0; i < count; ++i)
        if (OSErr err = GetTagValue(attrs, tags[i], values[i], sizes[i]))
            return err;
    return noErr;
}

OSErr TextEngine::SetOneAttribute(SInt32 start, SInt32 end, OSType tag, const void* value, ByteCount size)
{
    // The addresses of the single values serve as one-element arrays.
    return SetAttributes(start, end, 1, &tag, &value, &size);
}

OSErr TextEngine::GetOneAttribute(SInt32 offset, OSType tag, void* value, ByteCount size) const
{
    return GetAttributes(offset, 1, &tag, &value, &size);
}

OSErr TextEngine::MatchAttributes(SInt32 start, SInt32 end, OSType tag, const void* value, ByteCount size,
                                  bool& present, bool& continuous) const
{
    present = continuous = false;
    const ByteCount want = TagSet::ValueSize(tag);
    if (want == 0 || size != want || !value)
        return paramErr;
    Normalize(start, end);
    std::vector<char> buffer(want);
    auto matches = [&](SInt32 offset) {
        if (GetOneAttribute(offset, tag, buffer.data(), want) != noErr)
            return false;
        return std::memcmp(buffer.data(), value, want) == 0;
    };
    if (start == end) {
        // A collapsed range compares paragraph tags with the paragraph at start and character tags
        // with the typing style.
        present = continuous = matches(TagSet::IsParaTag(tag) ? start : kTypingStyleOffset);
        return noErr;
    }
    continuous = true;
    // Each paragraph the range touches is checked once: present when any matches, continuous when
    // all do.
    if (TagSet::IsParaTag(tag)) {
        const QTextBlock last = mDoc->findBlock(end - 1);
        for (QTextBlock b = mDoc->findBlock(start); b.isValid(); b = b.next()) {
            const bool m = matches(std::max(SInt32(b.position()), start));
            present |= m;
            continuous &= m;
            if (b == last)
                break;
        }
        return noErr;
    }
    // Character tags are checked once per style run overlapping the range, at the run's first
    // offset inside it.
    for (SInt32 run = OffsetToRun(start); run < CountRuns(); ++run) {
        SInt32 rs, re;
        GetRunRange(run, rs, re);
        if (rs >= end)
            break;
        const bool m = matches(std::max(rs, start));
        present |= m;
        continuous &= m;
    }
    return noErr;
}

// Style runs: fragments merged while their styles are equal; each object is a run of its own.
const std::vector<TextEngine::Run>& TextEngine::Runs() const
{
    // The cache is rebuilt only after an edit, a report or a level has set mRunsDirty.
    if (!mRunsDirty)
        return mRuns;
    mRuns.clear();
    auto add = [&](SInt32 pos, const CharStyle& style, bool object) {
        // Neighbours with equal styles merge into one run; an object never merges with anything.
        // Two bold fragments "ab" and "cd" give one run at the first.
        if (mRuns.empty() || object || mRuns.back().object || !(mRuns.back().style == style))
            mRuns.push_back({pos, style, object});
    };
    for (QTextBlock b = mDoc->begin(); b.isValid(); b = b.next()) {
        // An empty paragraph other than the last has no fragment, so its block style gives it a
        // run at its position.
        if (b.length() == 1 && b.next().isValid())
            add(b.position(), CharStyleOf(b.charFormat()), false);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const bool object = ObjectOf(frag.charFormat()) != nullptr;
            // Each object character gets a run of its own, even when several share a fragment.
            if (object) {
                for (int i = 0; i < frag.length(); ++i)
                    add(frag.position() + i, CharStyleOf(frag.charFormat()), true);
            } else {
                add(frag.position(), CharStyleOf(frag.charFormat()), false);
            }
        }
    }
    mRunsDirty = false;
    return mRuns;
}

SInt32 TextEngine::CountRuns() const
{
    // Even an empty text counts one run.
    return std::max(SInt32(Runs().size()), SInt32(1));
}

SInt32 TextEngine::OffsetToRun(SInt32 offset) const
{
    const auto& runs = Runs();
    // The run is the last one starting at or before the offset: with runs at 0, 5 and 9, offsets 5
    // and 8 give 1, offset 9 gives 2, and offsets before the first run give 0.
    auto it = std::upper_bound(runs.begin(), runs.end(), offset, [](SInt32 o, const Run& r) { return o < r.start; });
    return it == runs.begin() ? 0 : SInt32(it - runs.begin()) - 1;
}

void TextEngine::GetRunRange(SInt32 runIndex, SInt32& start, SInt32& end) const
{
    const auto& runs = Runs();
    // A bad index answers an empty range at the text's end, or at 0 when there are no runs.
    if (runs.empty() || runIndex < 0 || size_t(runIndex) >= runs.size()) {
        start = end = runs.empty() ? 0 : GetTextLength();
        return;
    }
    start = runs[size_t(runIndex)].start;
    end = size_t(runIndex) + 1 < runs.size() ? runs[size_t(runIndex) + 1].start : GetTextLength();
}

void TextEngine::FindParagraph(SInt32 offset, SInt32& start, SInt32& end) const
{
    const QTextBlock b = mDoc->findBlock(std::clamp(offset, SInt32(0), GetTextLength()));
    start = b.position();
    // A paragraph's range includes its byte 13; the last paragraph ends at the text's length.
    end = b.next().isValid() ? b.position() + b.length() : GetTextLength();
}

// --- Objects

bool TextEngine::IsObjectAt(SInt32 offset) const { return GetObjectAt(offset) != nullptr; }

void TextEngine::SetObjectHandlers(OSType type, const ObjectHandlers& handlers) { mHandlers[type] = handlers; }

OSErr TextEngine::InsertObject(OSType type, Handle data, ObjectSize size)
{
    auto object = std::make_shared<TextObject>(type, data, this);
    // A type without registered handlers gets an empty handler set.
    const ObjectHandlers handlers = mHandlers.count(type) ? mHandlers[type] : ObjectHandlers{};
    // A zero size asks the type's newSize handler for one; its error ends the call before the text
    // is touched.
    if (size == ObjectSize{} && handlers.newSize)
        if (OSErr err = handlers.newSize(*object, size))
            return err;
    object->SetSize(size);
    object->SetHandlers(handlers);
    SInt32 start = mSelStart, end = mSelEnd;
    Normalize(start, end);
    CharStyle style = mTypingStyle;
    // An object never takes the fake-tab style.
    style.fakeTab = 0;
    QTextCharFormat format = MakeCharFormat(style);
    format.setObjectType(kObjectFormatType);
    format.setProperty(kObjectProperty, QVariant::fromValue(ObjectRef{object}));
    {
        UndoLevel level(*this, kUndoInsert);
        DeleteRange(start, end);
        QTextCursor c(mDoc.get());
        c.setPosition(start);
        c.insertText(QString(QChar(kObjectChar)), format);
        // The cached bytes receive kObjectByte for the object character.
        EditBytes(start, 0, std::string(1, char(kObjectByte)));
    }
    mSelStart = mSelEnd = start + 1;
    mLastWasTyping = false;
    return noErr;
}

std::shared_ptr<TextObject> TextEngine::GetObjectAt(SInt32 offset) const
{
    QTextCharFormat format;
    // A negative offset, or one at a separator, has no object.
    return offset >= 0 && FormatAt(offset, format) ? ObjectOf(format) : nullptr;
}

SInt32 TextEngine::FindNextObject(SInt32 offset, std::shared_ptr<TextObject>* object) const
{
    for (QTextBlock b = mDoc->findBlock(std::max(offset, SInt32(0))); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            auto found = ObjectOf(frag.charFormat());
            if (!found || frag.position() + frag.length() <= offset)
                continue;
            if (object)
                *object = found;
            // An object fragment that already started before the offset answers the offset itself.
            return std::max(SInt32(frag.position()), offset);
        }
    }
    return -1;
}

std::shared_ptr<TextObject> TextEngine::GetSelectedObject() const
{
    // Only a one-character selection can hold a selected object.
    return mSelEnd == mSelStart + 1 ? GetObjectAt(mSelStart) : nullptr;
}

void TextEngine::ObjectResized(TextObject* object)
{
    // While the engine is being destroyed resizes are ignored.
    if (mDisposing)
        return;
    for (QTextBlock b = mDoc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (ObjectOf(it.fragment().charFormat()).get() == object)
                mDoc->markContentsDirty(it.fragment().position(), 1);
}

// --- Clipboard and drag

TextScrap TextEngine::CopyRange(SInt32 start, SInt32 end) const
{
    Normalize(start, end);
    TextScrap scrap;
    scrap.bytes = BytesOf(start, end);
    const auto& runs = Runs();
    for (size_t r = size_t(OffsetToRun(start)); r < runs.size(); ++r) {
        const Run& run = runs[r];
        // An empty range still copies the run holding start, so the scrap carries the style there;
        // otherwise copying stops at the first run starting at or after end.
        if (run.start >= end && end > start)
            break;
        const SInt32 at = std::max(run.start, start) - start;
        // Runs that clip to the same scrap offset keep only the later style, which is the one at
        // start.
        if (!scrap.runs.empty() && scrap.runs.back().start == at)
            scrap.runs.back().style = run.style;
        else
            scrap.runs.push_back({at, run.style});
    }
    const QTextBlock last = mDoc->findBlock(std::max(start, end - 1));
    // One entry for each paragraph the range touches, with offsets relative to start; the first is
    // 0 even when the range begins mid-paragraph.
    for (QTextBlock b = mDoc->findBlock(start); b.isValid(); b = b.next()) {
        scrap.paragraphs.push_back({std::max(SInt32(b.position()), start) - start, ParaStyleOf(b.blockFormat())});
        if (b == last)
            break;
    }
    // Each object is a run of its own.
    for (size_t r = size_t(OffsetToRun(start)); r < runs.size() && runs[r].start < end; ++r) {
        const SInt32 at = runs[r].start;
        // Only object runs starting inside the range become scrap objects.
        std::shared_ptr<TextObject> object = runs[r].object && at >= start ? GetObjectAt(at) : nullptr;
        if (!object)
            continue;
        TextScrap::Object o;
        o.offset = at - start;
        o.size = object->Size();
        o.flavor = object->Type();
        // An object whose stream handler fails is left out; its byte stays in the scrap and
        // pasting drops it.
        if (object->Handlers().stream && object->Handlers().stream(*object, o.flavor, o.data) != noErr)
            continue;
        scrap.objects.push_back(std::move(o));
    }
    return scrap;
}

OSErr TextEngine::PasteScrap(const TextScrap& scrap, UndoKind kind) { return InsertScrap(scrap, kind, false); }

OSErr TextEngine::PasteAfterMarks(const TextScrap& scrap, std::u32string_view marks, UndoKind kind)
{
    if (marks.empty())
        return InsertScrap(scrap, kind, false);
    SInt32 start = mSelStart, end = mSelEnd;
    Normalize(start, end);
    SInt32 joined;
    {
        UndoLevel level(*this, kind);
        DeleteRange(start, end);
        // The marks compose with the character before start; joined is that character's offset.
        joined = PlaceMarks(start, marks) - 1;
        // The scrap goes in after the composed character, continuing its word, so no space is put
        // between them.
        mSelStart = mSelEnd = joined + 1;
        InsertScrap(scrap, kind, true);
    }
    // The pasted range starts at the composed character, which now belongs to the paste.
    mPastedStart = joined;
    return noErr;
}

// continuesWord: the text before the selection is the start of the scrap's first word.
OSErr TextEngine::InsertScrap(const TextScrap& scrap, UndoKind kind, bool continuesWord)
{
    SInt32 start = mSelStart, end = mSelEnd;
    Normalize(start, end);
    const SInt32 length = SInt32(scrap.bytes.size());
    std::vector<TextScrap::Run> runs = scrap.runs;
    // Bytes before the first run, or every byte when there are no runs, take the typing style.
    if (runs.empty() || runs.front().start > 0)
        runs.insert(runs.begin(), {0, mTypingStyle});
    std::map<SInt32, const TextScrap::Object*> objects;
    for (const TextScrap::Object& o : scrap.objects)
        objects[o.offset] = &o;
    SInt32 inserted = 0;
    SInt32 lead = 0;  // a space put before the pasted text
    {
        UndoLevel level(*this, kind);
        DeleteRange(start, end);
        for (size_t r = 0; r < runs.size(); ++r) {
            // Run bounds are clamped to the scrap's bytes and to the next run's start, so runs out
            // of order or out of range become empty.
            const SInt32 rs = std::clamp(runs[r].start, SInt32(0), length);
            const SInt32 re = r + 1 < runs.size() ? std::clamp(runs[r + 1].start, rs, length) : length;
            SInt32 from = rs;
            // i runs to re inclusive: each object byte, and the run's end, flushes the bytes since
            // `from` as text; the object byte itself is never inserted as text.
            for (SInt32 i = rs; i <= re; ++i) {
                if (i < re && UInt8(scrap.bytes[size_t(i)]) != kObjectByte)
                    continue;
                ReplaceRange(start + inserted, start + inserted,
                             scrap.bytes.substr(size_t(from), size_t(i - from)), runs[r].style);
                inserted += i - from;
                from = i + 1;
                if (i == re)
                    break;
                // An object comes back through its flavour's 'new ' handler; a byte without one is left out.
                auto it = objects.find(i);
                // An object byte with no scrap object adds nothing, so later offsets shift back by
                // one.
                if (it == objects.end())
                    continue;
                const TextScrap::Object& o = *it->second;
                auto object = std::make_shared<TextObject>(o.flavor, nullptr, this);
                object->SetStreamedForm(o.data);
                ObjectSize size = o.size;
                const ObjectHandlers handlers = mHandlers.count(o.flavor) ? mHandlers[o.flavor] : ObjectHandlers{};
                // An object whose newSize handler fails is left out like a byte without an object.
                if (handlers.newSize && handlers.newSize(*object, size) != noErr)
                    continue;
                object->SetSize(size);
                object->SetHandlers(handlers);
                QTextCharFormat format = MakeCharFormat(runs[r].style);
                format.setObjectType(kObjectFormatType);
                format.setProperty(kObjectProperty, QVariant::fromValue(ObjectRef{object}));
                QTextCursor c(mDoc.get());
                c.setPosition(start + inserted);
                c.insertText(QString(QChar(kObjectChar)), format);
                EditBytes(start + inserted, 0, std::string(1, char(kObjectByte)));
                ++inserted;
            }
        }
        mPastedStart = start;
        mPastedEnd = start + inserted;
        // With smart cut and paste, pasted words do not run into the words around them.
        if (HasFeature(kFeatureSmartCutPaste) && (kind == kUndoPaste || kind == kUndoDrop) && inserted > 0) {
            // When the pasted text's last byte and the byte after it are both word bytes, a space
            // is put after in the style before it.
            if (IsWordByte(GetChar(start + inserted)) && IsWordByte(GetChar(start + inserted - 1))) {
                ReplaceRange(start + inserted, start + inserted, " ", StyleAtOffset(start + inserted - 1));
                ++inserted;
            }
            // A space before is added unless the paste continues a word; it moves the pasted range
            // one byte on, and `lead` shifts the paragraph offsets below.
            if (!continuesWord && start > 0 && IsWordByte(GetChar(start - 1)) && IsWordByte(GetChar(start))) {
                ReplaceRange(start, start, " ", StyleAtOffset(start));
                ++inserted;
                lead = 1;
                ++mPastedStart, ++mPastedEnd;
            }
        }
        // Paragraph styles for the paragraphs the scrap begins.
        const std::string& text = scrap.bytes;
        for (const TextScrap::Paragraph& p : scrap.paragraphs) {
            // A scrap paragraph's style applies only where it begins a paragraph in the result: at
            // scrap offset 0 only when pasted at a paragraph's start, elsewhere after a byte 13 in
            // the scrap.
            const bool begins = p.start == 0 ? (start == 0 || GetChar(start - 1) == 13)
                                             : p.start <= length && UInt8(text[size_t(p.start - 1)]) == 13;
            if (!begins || p.start > length)
                continue;
            // Offsets in the scrap move back by the bytes left out.
            SInt32 skipped = 0;
            // Object bytes that were not inserted move later paragraphs back: with "a", an object
            // byte without an object, byte 13 and "b", the paragraph at scrap offset 3 lands at
            // start + 2.
            for (SInt32 i = 0; i < p.start; ++i)
                if (UInt8(text[size_t(i)]) == kObjectByte && !objects.count(i))
                    ++skipped;
            TagSet all{kTagAlignment, kTagLeftIndent, kTagRightIndent, kTagFirstIndent, kTagSpaceBefore,
                       kTagSpaceAfter, kTagLineSpacing, kTagBorder, kTagTabs};
            TextAttributes attrs;
            attrs.para = p.style;
            const SInt32 at = start + lead + p.start - skipped;
            // A collapsed range sets only the paragraph holding `at`.
            ApplyParaStyle(at, at, all, attrs);
        }
    }
    mSelStart = mSelEnd = start + inserted;
    mLastWasTyping = false;
    // The typing style then follows the pasted text before the caret.
    UpdateTypingStyle();
    return noErr;
}

QMimeData* TextEngine::MakeMimeData(SInt32 start, SInt32 end) const
{
    Normalize(start, end);
    const TextScrap scrap = CopyRange(start, end);
    auto* data = new QMimeData;
    const std::string form = scrap.Serialize();
    // The private form holds the full scrap; the plain text below serves other programs.
    data->setData(QString::fromLatin1(kScrapMimeType), QByteArray(form.data(), qsizetype(form.size())));
    QString plain;
    for (SInt32 i = start; i < end; ++i) {
        const UInt8 b = GetChar(i);
        // Object characters are left out of the plain text and paragraph ends become newlines.
        if (b == kObjectByte && IsObjectAt(i))
            continue;
        plain += b == 13 ? QChar(u'\n') : QChar(ByteToUnicode(CharsetOf(StyleAtOffset(i)), b));
    }
    data->setText(plain);
    return data;
}

OSErr TextEngine::Copy() const
{
    if (mSelStart == mSelEnd)
        return noErr;
    // The clipboard takes ownership of the mime data made here.
    QGuiApplication::clipboard()->setMimeData(MakeMimeData(mSelStart, mSelEnd));
    return noErr;
}

OSErr TextEngine::Cut()
{
    if (HasFeature(kFeatureReadOnly))
        return kErrReadOnly;
    if (mSelStart == mSelEnd)
        return noErr;
    Copy();
    {
        UndoLevel level(*this, kUndoCut);
        // Cutting uses the same smart deletion as Delete, so the caret comes from DeleteWords.
        mSelStart = DeleteWords(mSelStart, mSelEnd);
    }
    mSelEnd = mSelStart;
    mLastWasTyping = false;
    return noErr;
}

bool TextEngine::CanAcceptDrop(const QMimeData& data) const
{
    return data.hasFormat(QString::fromLatin1(kScrapMimeType)) || data.hasFormat(QStringLiteral("text/plain"));
}

bool TextEngine::CanPaste() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Pasting needs a writable engine and clipboard data in the private form or plain text.
    return !HasFeature(kFeatureReadOnly) && data && CanAcceptDrop(*data);
}

// The style a placed character takes: the typing style in the character's own set. A character
// of the text font after a Symbol or Special run takes the font of the nearest text-font run
// (before the caret, else after it), not the run's: it is placed by what it is.
CharStyle TextEngine::StyleForSet(Charset set, SInt32 offset) const
{
    CharStyle style = mTypingStyle;
    const Charset typing = CharsetOf(mTypingStyle);
    if (set == typing)
        return style;
    // Symbol characters always take the Symbol font, with the typing style's other values.
    if (set == Charset::Symbol) {
        style.font = FontRegistry::kSymbol;
        return style;
    }
    // Without any text-font run, the default style's font is used.
    style.font = CharStyle{}.font;
    const auto& runs = Runs();
    // The search starts from the run holding the character before the offset.
    const size_t at = size_t(OffsetToRun(std::max(offset - 1, SInt32(0))));
    auto textFont = [&](size_t r) { return !runs[r].object && CharsetOf(runs[r].style) == Charset::MacRoman; };
    size_t found = runs.size();
    // Text-font runs are searched backwards from that run first, then forwards. With a Geneva run
    // at 0 and a Symbol run at 5, a Mac Roman character placed at 7 takes Geneva.
    for (size_t r = std::min(at + 1, runs.size()); r-- > 0 && found == runs.size();)
        if (textFont(r))
            found = r;
    for (size_t r = at + 1; r < runs.size() && found == runs.size(); ++r)
        if (textFont(r))
            found = r;
    if (found < runs.size())
        style.font = runs[found].style.font;
    return style;
}

// Combining marks that begin plain text are left to `leadingMarks`: they belong to the character
// before the insertion point.
static bool ScrapFromMime(const QMimeData& data, const CharStyle& typing, TextScrap& scrap, bool& changed,
                          const std::function<CharStyle(Charset)>& styleFor, std::u32string& leadingMarks)
{
    leadingMarks.clear();
    const QString privateForm = QString::fromLatin1(kScrapMimeType);
    if (data.hasFormat(privateForm)) {
        const QByteArray bytes = data.data(privateForm);
        // A private form that fails to parse falls back to the plain text.
        if (TextScrap::Parse(std::string(bytes.constData(), size_t(bytes.size())), scrap))
            return true;
    }
    // File references are not text (Qt would give their names as text).
    if (!data.hasFormat(QStringLiteral("text/plain")))
        return false;
    // Plain text in the typing style, each character placed as typing places it (Symbol runs
    // where the style's set lacks it); other controls are left out.
    scrap = TextScrap();
    const Charset set = FontRegistry::Instance().CharsetOf(typing.font);
    const CharStyle textFont = styleFor(Charset::MacRoman);
    auto add = [&scrap](UInt8 byte, const CharStyle& style) {
        // A new run starts only when the style differs from the last one.
        if (scrap.runs.empty() || !(scrap.runs.back().style == style))
            scrap.runs.push_back({SInt32(scrap.bytes.size()), style});
        scrap.bytes.push_back(char(byte));
    };
    auto place = [&](const PlacedChar& placed) {
        if (placed.kind != PlacedChar::kSame)
            changed = true;
        // A placement answering kObjectByte is dropped, as that byte in a scrap means an object.
        if (placed.byte != kObjectByte)
            add(placed.byte, placed.set == Charset::MacRoman ? textFont : styleFor(placed.set));
    };
    // A tab and line ends (CR LF one) are kept, other controls left out; false for a character.
    auto control = [&](char32_t ch, char32_t next) {
        if (ch >= 32)
            return false;
        // CR before LF is skipped and the LF gives 13, so "a" CR LF "b" becomes a, 13, b; a lone
        // CR or LF also gives 13.
        if (ch == u'\t' || ch == u'\n' || (ch == u'\r' && next != u'\n'))
            add(ch == u'\t' ? 9 : 13, textFont);
        return true;
    };
    const QString plain = data.text();
    const std::u16string_view units(QStringView(plain).utf16(), size_t(plain.size()));
    // Text the quick check finds composed has no marks: each character is placed as it is.
    if (text_clusters::StandsAlone(units)) {
        for (size_t i = 0; i < units.size(); ++i) {
            char32_t ch = units[i];
            if (QChar::isHighSurrogate(ch) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1]))
                ch = QChar::surrogateToUcs4(char16_t(ch), units[++i]);
            else if (QChar::isSurrogate(ch))
                ch = QChar::ReplacementCharacter;  // a half without its partner, as toUcs4 gives it
            if (!control(ch, i + 1 < units.size() ? units[i + 1] : 0))
                place(PlaceCharacter(set, ch));
        }
    } else {
        // Each character with the combining marks after it is placed as one (PlaceCluster composes it).
        const QList<uint> codes = plain.toUcs4();
        const std::u32string text(codes.begin(), codes.end());
        size_t i = 0;
        // Marks at the very start have no base in this text; they are handed back for the
        // character before the insertion point.
        while (i < text.size() && text_clusters::IsMark(text[i]))
            ++i;
        leadingMarks = text.substr(0, i);
        while (i < text.size()) {
            if (control(text[i], i + 1 < text.size() ? text[i + 1] : 0)) {
                ++i;
                continue;
            }
            // ClusterEnd gives the end of one character and the marks after it.
            const size_t end = text_clusters::ClusterEnd(text, i);
            place(PlaceCluster(set, std::u32string_view(text).substr(i, end - i)));
            i = end;
        }
    }
    // An empty plain text still gets one run so the scrap carries a style.
    if (scrap.runs.empty())
        scrap.runs.push_back({0, textFont});
    return true;
}

OSErr TextEngine::Paste()
{
    if (HasFeature(kFeatureReadOnly))
        return kErrReadOnly;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    TextScrap scrap;
    std::u32string marks;
    // The plain-text fallback places characters in the sets the caret's surroundings suggest,
    // through StyleForSet at the selection's start.
    if (!data || !ScrapFromMime(*data, mTypingStyle, scrap, mCharactersChanged,
                                [this](Charset set) { return StyleForSet(set, mSelStart); }, marks))
        return kErrNotAccepted;
    return PasteAfterMarks(scrap, marks, kUndoPaste);
}

OSErr TextEngine::TrackDrag(const QMimeData& data, const QPointF& point)
{
    // Dropped URLs are accepted only when a drop hook is set.
    const bool files = data.hasUrls() && Info<DropHook>(kInfoDropHook);
    if (HasFeature(kFeatureReadOnly) || !HasFeature(kFeatureDragAndDrop) || !(files || CanAcceptDrop(data))) {
        mDropCaret = -1;
        return kErrNotAccepted;
    }
    // The drop caret is drawn by Update until the drop ends.
    mDropCaret = GetOffset(point);
    return noErr;
}

OSErr TextEngine::ReceiveDrop(const QMimeData& data, const QPointF& point, bool moveSelection)
{
    mDropCaret = -1;
    if (HasFeature(kFeatureReadOnly) || !HasFeature(kFeatureDragAndDrop))
        return kErrNotAccepted;
    SInt32 offset = GetOffset(point);
    if (data.hasUrls()) {
        // With a hook, URLs are handed to it entirely and its answer returned.
        const DropHook hook = Info<DropHook>(kInfoDropHook);
        if (hook)
            return hook(data, offset, *this);
    }
    // The source range is saved before the selection moves to the drop point.
    const SInt32 sourceStart = mSelStart, sourceEnd = mSelEnd;
    // Dropping a selection onto itself changes nothing.
    if (moveSelection && offset >= sourceStart && offset <= sourceEnd)
        return noErr;
    SetSelection(offset, offset);
    TextScrap scrap;
    std::u32string marks;
    if (!ScrapFromMime(data, mTypingStyle, scrap, mCharactersChanged,
                       [this](Charset set) { return StyleForSet(set, mSelStart); }, marks)) {
        // When the data is not accepted the original selection comes back.
        SetSelection(sourceStart, sourceEnd);
        return kErrNotAccepted;
    }
    {
        // The outer level makes the insertion and the moved text's removal one undo step.
        UndoLevel level(*this, kUndoDrop);
        const SInt32 before = GetTextLength();
        PasteAfterMarks(scrap, marks, kUndoDrop);
        SInt32 start = mPastedStart, end = mPastedEnd;
        if (moveSelection && sourceStart < sourceEnd) {
            // The moved text leaves its old place after it has arrived at the new one.
            const SInt32 shift = offset < sourceStart ? GetTextLength() - before : 0;
            // A drop before the source pushes the source on by what was inserted: source 10 to 15,
            // 5 bytes dropped at 2, so 15 to 20 is deleted.
            const SInt32 lengthBefore = GetTextLength();
            DeleteWords(sourceStart + shift, sourceEnd + shift);
            // A drop after the source moves the pasted range back by what the deletion removed,
            // including any space DeleteWords also took.
            if (sourceStart < offset) {
                start -= lengthBefore - GetTextLength();
                end -= lengthBefore - GetTextLength();
            }
        }
        mSelStart = start;
        mSelEnd = end;
    }
    mLastWasTyping = false;
    UpdateTypingStyle();
    return noErr;
}

// --- Layout

const std::vector<LineInfo>& TextEngine::Lines() const
{
    EnsureLayout();
    return mLayout->Lines();
}

void TextEngine::EnsureLayout() const
{
    // With the no-recalc feature, queries use the layout as it stands.
    if (!HasFeature(kFeatureNoRecalc))
        mLayout->Recalc();
}

void TextEngine::Recalc() { mLayout->Recalc(); }

void TextEngine::SetDestRect(const LongRect& rect)
{
    mDestRect = rect;
    // Only the width reaches the layout; the text reflows on its next recalculation.
    mLayout->SetWidth(rect.Width());
}

SInt32 TextEngine::CountLines() const { return SInt32(Lines().size()); }

SInt32 TextEngine::OffsetToLine(SInt32 offset) const
{
    EnsureLayout();
    return mLayout->LineOfOffset(offset);
}

void TextEngine::GetLineRange(SInt32 line, SInt32& start, SInt32& end) const
{
    const auto& lines = Lines();
    if (lines.empty() || line < 0 || size_t(line) >= lines.size()) {
        // A negative line answers 0; a line past the last answers the text's length.
        start = end = line < 0 || lines.empty() ? 0 : GetTextLength();
        return;
    }
    start = lines[size_t(line)].start;
    // The end is clipped to the text's length so a line's range never passes the last byte.
    end = std::min(start + lines[size_t(line)].length, GetTextLength());
}

void TextEngine::FindLine(SInt32 offset, SInt32& start, SInt32& end) const
{
    GetLineRange(OffsetToLine(offset), start, end);
}

SInt32 TextEngine::GetHeight(SInt32 firstLine, SInt32 lastLine) const
{
    mLayout->Recalc();
    const auto& lines = mLayout->Lines();
    firstLine = std::clamp(firstLine, SInt32(0), SInt32(lines.size()));
    lastLine = std::clamp(lastLine, firstLine, SInt32(lines.size()));
    SInt32 height = 0;
    for (SInt32 i = firstLine; i < lastLine; ++i)
        height += lines[size_t(i)].height;
    return height;
}

SInt32 TextEngine::GetTextHeight() const
{
    EnsureLayout();
    return mLayout->TextHeight();
}

SInt32 TextEngine::GetNaturalWidth()
{
    Recalc();
    return mLayout->NaturalWidth();
}

QPointF TextEngine::GetPoint(SInt32 offset, SInt16* lineHeight) const
{
    EnsureLayout();
    int32_t height = 0;
    const QPointF p = mLayout->OffsetToPoint(std::clamp(offset, SInt32(0), GetTextLength()), &height);
    // The height is capped at 0x7FFF to fit a SInt16.
    if (lineHeight)
        *lineHeight = SInt16(std::min(height, int32_t(0x7FFF)));
    // Layout coordinates are relative to the destination's corner, so the corner is added here and
    // subtracted in GetOffset.
    return p + QPointF(mDestRect.left, mDestRect.top);
}

SInt32 TextEngine::GetOffset(const QPointF& point) const
{
    EnsureLayout();
    return mLayout->PointToOffset(point - QPointF(mDestRect.left, mDestRect.top));
}

std::vector<QRectF> TextEngine::GetHighlightRects(SInt32 start, SInt32 end) const
{
    Normalize(start, end);
    EnsureLayout();
    std::vector<QRectF> rects = mLayout->RangeRects(start, end);
    for (QRectF& r : rects)
        r.translate(mDestRect.left, mDestRect.top);
    return rects;
}

// --- Display

void TextEngine::DrawLines(QPainter& painter, const QPointF& origin, int first, int last) const
{
    mLayout->Recalc();
    mLayout->DrawLines(&painter, origin, first, last);
}

void TextEngine::Update(QPainter* painter)
{
    if (!painter)
        painter = Info<QPainter*>(kInfoPort);
    if (!painter)
        return;
    Recalc();
    const QRectF view(mViewRect.left, mViewRect.top, mViewRect.Width(), mViewRect.Height());
    painter->save();
    painter->setClipRect(view, Qt::IntersectClip);
    if (const EraseHook erase = Info<EraseHook>(kInfoEraseHook))
        erase(*painter, view, *this);
    const QPointF origin(mDestRect.left, mDestRect.top);
    // The visible lines are found by hit-testing the view's corners, so only they are drawn.
    const SInt32 first = mLayout->LineOfOffset(mLayout->PointToOffset(view.topLeft() - origin));
    const SInt32 last = mLayout->LineOfOffset(mLayout->PointToOffset(view.bottomRight() - origin));
    // The selection over the runs' own backgrounds, under the text.
    mLayout->DrawBackgrounds(painter, origin, first, last);
    if (mSelStart != mSelEnd) {
        const auto rects = GetHighlightRects(mSelStart, mSelEnd);
        for (const QRectF& r : rects) {
            // An active engine fills the selection; an inactive one with outline highlighting
            // frames it in gray; otherwise no highlight is drawn.
            if (mActive)
                painter->fillRect(r, QColor(181, 213, 255));
            else if (HasFeature(kFeatureOutlineHilite))
                painter->setPen(QPen(Qt::gray, 1)), painter->drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    mLayout->DrawLines(painter, origin, first, last, false);
    if (mDropCaret >= 0) {
        SInt16 height = 0;
        const QPointF p = GetPoint(mDropCaret, &height);
        painter->setPen(QPen(Qt::black, 1));
        // The half-point shift centres the 1-wide line on a pixel.
        painter->drawLine(p + QPointF(0.5, 0), p + QPointF(0.5, height));
    }
    // The caret appears only in an active engine, while visible, with a collapsed selection.
    if (mActive && mCaretVisible && mSelStart == mSelEnd) {
        SInt16 height = 0;
        const QPointF p = GetPoint(mSelStart, &height);
        painter->setPen(QPen(Qt::black, 1));
        painter->drawLine(p + QPointF(0.5, 0), p + QPointF(0.5, height));
    }
    painter->restore();
}

void TextEngine::RunDrawHook(QPainter* painter, const QPointF& origin, const LineInfo& line) const
{
    const DrawTextHook hook = Info<DrawTextHook>(kInfoDrawHook);
    if (!hook)
        return;
    // A line records its paragraph number and its index within that paragraph's layout.
    const QTextBlock block = mDoc->findBlockByNumber(line.block);
    const QTextLine qline = block.layout()->lineAt(line.index);
    const std::string& text = GetText();
    // A line's length may count its separator, so its end is clipped to the text.
    const SInt32 lineEnd = std::min(line.start + line.length, GetTextLength());
    const auto& runs = Runs();
    // Only the runs of this line: a page is drawn in the time of its own lines.
    for (size_t r = size_t(OffsetToRun(line.start)); r < runs.size() && runs[r].start < lineEnd; ++r) {
        const SInt32 rs = std::max(runs[r].start, line.start);
        const SInt32 re = std::min(r + 1 < runs.size() ? runs[r + 1].start : GetTextLength(), lineEnd);
        if (rs >= re)
            continue;
        DrawnRun run;
        run.start = rs;
        run.bytes = text.substr(size_t(rs), size_t(re - rs));
        run.style = runs[r].style;
        const double x0 = qline.cursorToX(rs - block.position());
        run.pen = origin + QPointF(x0, line.top + line.ascent);
        // caretX holds one x per caret position from rs to re inclusive, relative to the run's
        // start, with positions clamped inside the paragraph.
        for (SInt32 i = rs; i <= re; ++i)
            run.caretX.push_back(qline.cursorToX(std::min(i, SInt32(block.position() + block.length() - 1)) -
                                                 block.position()) - x0);
        hook(*painter, run, const_cast<TextEngine&>(*this));
    }
}

}  // namespace textengine
