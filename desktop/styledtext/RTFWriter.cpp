/*
 * Turns a range of a text engine's styled text into RTF in two passes. Write first collects every
 * font and colour used, in order of first use, over the range's runs and then over the cells of
 * its tables. It writes those as the font and colour tables, then writes paragraphs, runs, escaped
 * text and objects, whose index lookups depend on that collection. Output builds in a string; in
 * the export form Drain moves it to an RTFOutputStream in pieces, but never while a table is open.
 * BufferedOutputStream gathers the pieces into whole file blocks, and its Finish writes the rest
 * and cuts the file to the bytes written.
 */
#include "desktop/styledtext/RTFWriter.h"

#include "platform/base/MacErrors.h"
#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/TextEngine.h"

#include <algorithm>
#include <cstring>

using namespace textengine;

namespace styledtext {

namespace {

// Object types WriteObject knows; an object of any other type writes nothing.
constexpr OSType kTypePict = MakeOSType("PICT");
constexpr OSType kTypeGraphic = MakeOSType("EXgi");
constexpr OSType kTypeTable = MakeOSType("STBL");
// Lowercase digits for writing a byte as two hex digits: 0xAB becomes "ab".
constexpr char kHex[] = "0123456789abcdef";
// Stream output leaves the writer in pieces of about this size.
constexpr size_t kDrainSize = 16384;

// Only the font decides here; Collect compares colours separately.
bool IsRunStart(const CharStyle& a, const CharStyle& b) { return a.font != b.font; }

}  // namespace

// Packs the high byte of each channel: red in bits 0-7, green in 8-15, blue in 16-23. Example: red
// 0xFFFF, green 0x8000, blue 0x1234 give 0x1280FF, which the colour table writes back as red 255,
// green 128, blue 18. Colours that differ only in their low bytes share one key and one table
// entry.
UInt32 RTFColorKey(const RGB16& c)
{
    return UInt32(c.red >> 8) | UInt32(c.green & 0xFF00) | (UInt32(c.blue >> 8) << 16);
}

// --- BufferedOutputStream

BufferedOutputStream::BufferedOutputStream(FSIORefNum file) : mBuffer(new char[kBufferSize]), mFile(file) {}

// Swallows any exception from Finish, because a destructor that throws ends the program. After an
// explicit Finish the file is already zero and Finish returns at once.
BufferedOutputStream::~BufferedOutputStream()
{
    try {
        Finish();
    } catch (...) {
        // Finish() is the step that reports; a release after a failure keeps what it can.
    }
}

// The count is cleared before the write, so a failed block is dropped rather than written again by
// Finish. mWritten grows only on success, and Finish sets the file's size from it.
void BufferedOutputStream::WriteBlock()
{
    const SInt32 n = mCount;
    mCount = 0;
    ThrowIfError(FSWriteFork(mFile, ByteCount(n), mBuffer.get()));
    mWritten += n;
}

// Fills the buffer and writes it each time it becomes full. Example: with 65000 of 65536 bytes
// held, 1000 more bytes copy 536, write the block, then hold the last 464.
void BufferedOutputStream::Write(const void* bytes, SInt32 length)
{
    const char* in = static_cast<const char*>(bytes);
    while (length > 0) {
        const SInt32 n = std::min(length, mSize - mCount);
        std::memcpy(mBuffer.get() + mCount, in, size_t(n));
        mCount += n;
        in += n;
        length -= n;
        if (mCount == mSize)
            WriteBlock();
    }
}

void BufferedOutputStream::Finish()
{
    // A zero file marks a stream that is already finished, so a second call, including the
    // destructor's, does nothing.
    if (mFile == 0)
        return;
    const FSIORefNum file = mFile;
    mFile = 0;
    const bool rest = mCount > 0;
    OSErr err = noErr;
    if (rest) {
        err = FSWriteFork(file, ByteCount(mCount), mBuffer.get());
        if (err == noErr)
            mWritten += mCount;
        mCount = 0;
    }
    // The file is cut to exactly the bytes written, so an older, longer file loses its tail. This
    // also happens when the last write failed, before that failure is thrown.
    FSSetForkSize(file, fsFromStart, mWritten);
    ThrowIfError(err);
}

// --- RTFWriter

RTFWriter::RTFWriter(SInt32 start, SInt32 end, TextEngine& engine, RTFObjectHooks* hooks)
    : mEngine(engine), mHooks(hooks)
{
    // Start is clamped after end, so it never passes it. Example: with 9 characters, start 100 and
    // end 200 give end 9 and then start 9, an empty range at the end of the text.
    SInt32 selStart, selEnd;
    engine.GetSelection(selStart, selEnd);
    if (start == -1)
        start = selStart;
    if (end == -1)
        end = selEnd;
    end = std::clamp(end, SInt32(0), engine.GetTextLength());
    start = std::clamp(start, SInt32(0), end);
    mStart = start;
    mEnd = end;
}

// Gives each font the next index on first sight; a repeat keeps its first index and is not listed
// twice.
void RTFWriter::AddFont(SInt16 font)
{
    if (mFontIndex.emplace(font, SInt32(mFonts.size())).second)
        mFonts.push_back(font);
}

void RTFWriter::AddColor(const RGB16& color)
{
    const UInt32 key = RTFColorKey(color);
    if (mColorIndex.emplace(key, SInt32(mColors.size())).second)
        mColors.push_back(key);
}

// Answers the index Collect assigned; a font that was not collected is entered and answered as 0.
SInt32 RTFWriter::FontIndex(SInt16 font) { return mFontIndex.emplace(font, 0).first->second; }

SInt32 RTFWriter::ColorIndex(const RGB16& color) { return mColorIndex.emplace(RTFColorKey(color), 0).first->second; }

// Fonts and colours in order of first use over the runs of a range, then over the cells of its
// tables.
void RTFWriter::Collect(TextEngine& engine, SInt32 start, SInt32 end)
{
    bool first = true;
    CharStyle previous;
    // Starts at the run holding start and reads each run's style at the later of the run's start
    // and the range's start.
    for (SInt32 run = engine.OffsetToRun(start);; ++run) {
        SInt32 rs, re;
        engine.GetRunRange(run, rs, re);
        TextAttributes a;
        ThrowIfError(engine.GetStyle(std::max(rs, start), a));
        // Font and colour are added at the first run and then only where they change from the
        // previous run.
        if (first || IsRunStart(a.chars, previous))
            AddFont(a.chars.font);
        if (first || RTFColorKey(a.chars.color) != RTFColorKey(previous.color))
            AddColor(a.chars.color);
        // A highlight run's background colour is needed later by \highlight in WriteRun.
        if (a.chars.transferMode == kTransferHighlight)
            AddColor(a.chars.backColor);
        previous = a.chars;
        first = false;
        // Stops at the run that reaches the range end; a run that does not advance also stops the
        // loop. An empty range still reads one run.
        if (re >= end || re <= rs)
            break;
    }
    // Table cells are collected after the main text, so fonts and colours first seen there get the
    // later indexes.
    CollectTables(engine, start, end);
}

void RTFWriter::CollectTables(TextEngine& engine, SInt32 start, SInt32 end)
{
    if (!mHooks)
        return;
    std::shared_ptr<TextObject> object;
    // A negative answer means no further object; each pass searches from one past the last object
    // found.
    for (SInt32 at = engine.FindNextObject(start, &object); at >= 0 && at < end;
         at = engine.FindNextObject(at + 1, &object)) {
        RTFTable table;
        // Objects of other types, tables the hooks decline and cells without an engine add
        // nothing.
        if (!object || object->Type() != kTypeTable || !mHooks->Table(*object, table))
            continue;
        for (const auto& row : table.rows)
            for (const RTFTableCell& cell : row)
                if (cell.engine)
                    Collect(*cell.engine, 0, cell.engine->GetTextLength());
    }
}

// Appends a control word and its number with no space after them; the caller ends the group of
// words.
void RTFWriter::Word(const char* word, SInt32 number)
{
    *mOut += word;
    *mOut += std::to_string(number);
}

// Only the export form has a stream. The string moves to it once it reaches kDrainSize or when all
// is asked for, and never while a table is being written, so a table stays in the string until it
// closes.
void RTFWriter::Drain(bool all)
{
    if (mStream && (all || mOut->size() >= kDrainSize) && !mOut->empty() && mTableDepth == 0) {
        mStream->Write(mOut->data(), SInt32(mOut->size()));
        mOut->clear();
    }
}

// Internal form: with no stream Drain never flushes, so everything is appended to out.
void RTFWriter::Write(std::string& out)
{
    mOut = &out;
    mStream = nullptr;
    mExport = false;
    WriteDocument();
}

// Export form: output gathers in a local string and goes out in pieces during the run loop; the
// last call sends what is left.
void RTFWriter::Write(RTFOutputStream& out)
{
    std::string pending;
    mOut = &pending;
    mStream = &out;
    mExport = true;
    WriteDocument();
    Drain(true);
}

void RTFWriter::WriteDocument()
{
    // Collection must come first, because both tables are written before the body and FontIndex
    // and ColorIndex rely on them.
    Collect(mEngine, mStart, mEnd);
    *mOut += "{\\rtf1\\mac\r{\\fonttbl";
    // The font-name hook may replace the registry's name; an exception from it leaves Write.
    const FontNameHook hook = mEngine.Info<FontNameHook>(kInfoFontName);
    for (size_t i = 0; i < mFonts.size(); ++i) {
        std::string name = FontRegistry::Instance().NameOf(mFonts[i]);
        if (hook)
            hook(mFonts[i], name);
        *mOut += "\r{\\f" + std::to_string(i) + "\\fnil " + name + ";}";
    }
    *mOut += "}\r{\\colortbl";
    // Each key is unpacked in the order RTFColorKey packs it.
    for (UInt32 key : mColors) {
        *mOut += "\r";
        Word("\\red", SInt32(key & 0xFF));
        Word("\\green", SInt32((key >> 8) & 0xFF));
        Word("\\blue", SInt32((key >> 16) & 0xFF));
        *mOut += ";";
    }
    *mOut += "}\r";
    WriteParagraphs(mEngine, mStart, mEnd, false);
    *mOut += "}";
}

void RTFWriter::WriteParagraphs(TextEngine& engine, SInt32 start, SInt32 end, bool inCell)
{
    // The do-while writes at least one paragraph group, so an empty range still gives one
    // paragraph with its opening words and no text.
    SInt32 p = start;
    do {
        SInt32 ps, pe;
        engine.FindParagraph(p, ps, pe);
        // Keeps the paragraph end at or past p and at or before the range end, so a range that
        // starts or ends inside a paragraph writes only its own part.
        pe = std::min(std::max(pe, p), end);
        TextAttributes para;
        ThrowIfError(engine.GetStyle(p, para));
        *mOut += inCell ? "{\\plain" : "{\\pard\\plain";
        Word("\\f", FontIndex(para.chars.font));
        // Shifting the Fixed size by 15 gives half points, the unit of \fs: 12 pt (0xC0000) gives
        // 24.
        Word("\\fs", para.chars.size >> 15);
        Word("\\cf", ColorIndex(para.chars.color));
        const ParaStyle& ps2 = para.para;
        *mOut += ps2.alignment == kAlignCenter ? "\\qc"
                 : ps2.alignment == kAlignRight ? "\\qr"
                 : ps2.alignment == kAlignFull  ? "\\qj"
                                                : "\\ql";
        // Dividing Fixed points by 3276 gives about twentieths of a point: 17.5 pt (0x00118000)
        // gives 350. A zero value writes no word.
        const std::pair<const char*, Fixed> spacing[] = {{"\\sb", ps2.spaceBefore}, {"\\sa", ps2.spaceAfter},
                                                         {"\\li", ps2.leftIndent},  {"\\ri", ps2.rightIndent},
                                                         {"\\fi", ps2.firstIndent}};
        for (const auto& [word, value] : spacing)
            if (value != 0)
                Word(word, value / 3276);
        if (ps2.lineSpacing != 0)
            Word("\\sl", SInt32((SInt64(ps2.lineSpacing) + 65536) / 273));
        if (ps2.border == kBorderSolid)
            *mOut += "\\brdrb\\brdrs";
        else if (ps2.border == kBorderThick)
            *mOut += "\\brdrb\\brdrth";
        else if (ps2.border == kBorderDotted)
            *mOut += "\\brdrb\\brdrdot";
        *mOut += ' ';
        while (p < pe) {
            SInt32 rs, re;
            engine.GetRunRange(engine.OffsetToRun(p), rs, re);
            // Each piece is at least one character long and never passes the paragraph end, so the
            // loop always advances.
            re = std::min(std::max(re, p + 1), pe);
            // An object is a run of its own, also where the engine's run goes on over a paragraph mark.
            if (engine.GetObjectAt(p))
                re = p + 1;
            WriteRun(engine, p, re, para);
            p = re;
            // Drain runs between runs, so a flush never splits a run's group.
            Drain(false);
        }
        *mOut += '}';
        // p moves to the clamped paragraph end, where the next paragraph starts; the loop ends
        // once p reaches the range end.
        p = pe;
    } while (p < end);
}

void RTFWriter::WriteRun(TextEngine& engine, SInt32 p, SInt32 e, const TextAttributes& para)
{
    TextAttributes run;
    ThrowIfError(engine.GetStyle(p, run));
    const CharStyle& c = run.chars;
    // The mark lets the opening brace be taken back when the run differs from its paragraph in
    // nothing.
    const size_t mark = mOut->size();
    *mOut += '{';
    const size_t wordsAt = mOut->size();
    // Font, size and colour are written only where they differ from the paragraph's words; each
    // flag is written whenever it is set.
    if (c.font != para.chars.font)
        Word("\\f", FontIndex(c.font));
    if (c.size != para.chars.size)
        Word("\\fs", c.size >> 15);
    if (RTFColorKey(c.color) != RTFColorKey(para.chars.color))
        Word("\\cf", ColorIndex(c.color));
    if (c.transferMode == kTransferHighlight)
        Word("\\highlight", ColorIndex(c.backColor));
    if (c.bold)
        *mOut += "\\b";
    if (c.italic)
        *mOut += "\\i";
    if (c.underline)
        *mOut += "\\ul";
    if (c.strike)
        *mOut += "\\strike";
    if (c.outline)
        *mOut += "\\outl";
    if (c.shadow)
        *mOut += "\\shad";
    if (c.shift > 0)
        Word("\\up", c.shift >> 15);
    else if (c.shift < 0)
        Word("\\dn", SInt32((-SInt64(c.shift)) >> 15));
    // Example: a 12 pt size (786432) divided by 196608 gives \expnd4.
    if (c.extend && !c.condense)
        Word("\\expnd", c.size / 196608);
    if (c.doubleUnderline)
        *mOut += "\\uldb";
    if (c.superscript)
        *mOut += "\\super";
    if (c.subscript)
        *mOut += "\\sub";
    if (c.fakeTab)
        *mOut += "\\STFAKETAB";
    // With no control words, the brace is removed and the text goes bare into the paragraph group.
    const bool group = mOut->size() > wordsAt;
    if (group)
        *mOut += ' ';
    else
        mOut->resize(mark);

    // Only a one-character piece can be an object, since WriteParagraphs gives each object a piece
    // of exactly one character.
    std::shared_ptr<TextObject> object = e - p == 1 ? engine.GetObjectAt(p) : nullptr;
    if (object) {
        WriteObject(engine, p);
    } else {
        ThrowIfError(engine.StreamText(p, e, mScratch));
        WriteText(mScratch);
    }
    if (group)
        *mOut += '}';
}

// Escapes each byte. Tab, CR, LF and the three RTF special characters become control words, and
// bytes of 128 and above become \'hh, so 0xE9 becomes \'e9. Every other byte passes through
// unchanged.
void RTFWriter::WriteText(const std::string& bytes)
{
    for (unsigned char b : bytes) {
        switch (b) {
        case 9: *mOut += "\\tab "; break;
        case 13: *mOut += "\\par\r"; break;
        case 10: *mOut += "\\line "; break;  // readers drop a bare line feed
        case '\\': *mOut += "\\\\"; break;
        case '{': *mOut += "\\{"; break;
        case '}': *mOut += "\\}"; break;
        default:
            if (b >= 128) {
                *mOut += "\\'";
                *mOut += kHex[b >> 4];
                *mOut += kHex[b & 15];
            } else {
                *mOut += char(b);
            }
        }
    }
}

void RTFWriter::WriteObject(TextEngine& engine, SInt32 offset)
{
    std::shared_ptr<TextObject> object = engine.GetObjectAt(offset);
    // With no object or no hooks, the character writes nothing.
    if (!object || !mHooks)
        return;
    // A picture writes its size and then its bytes in hex, so bytes 00 11 AB give "0011ab". If the
    // hook gives no bytes, nothing is written.
    if (object->Type() == kTypePict) {
        std::string bytes;
        if (!mHooks->PictureBytes(*object, bytes))
            return;
        Word("{\\pict\\macpict\\picw", object->Size().width);
        Word("\\pich", object->Size().height);
        *mOut += ' ';
        for (unsigned char b : bytes) {
            *mOut += kHex[b >> 4];
            *mOut += kHex[b & 15];
        }
        *mOut += '}';
    } else if (object->Type() == kTypeGraphic) {
        // The graphic hook writes its own group and is told which form is being written.
        mHooks->WriteGraphic(*object, mExport, *mOut);
    } else if (object->Type() == kTypeTable) {
        RTFTable table;
        if (mHooks->Table(*object, table)) {
            TextAttributes para;
            // The paragraph style at the object supplies the left indent that the export form
            // uses.
            ThrowIfError(engine.GetStyle(offset, para));
            WriteTable(table, para);
        }
    }
}

void RTFWriter::WriteTable(const RTFTable& table, const TextAttributes& para)
{
    // A table without rows writes nothing, not even the closing \pard.
    if (table.rows.empty())
        return;
    // The table's left edge in points. In the export form it is the paragraph's left indent
    // rounded, so 17.5 pt gives 18. Otherwise it is the frame's left, taken relative to the view's
    // frame when there is a view, so 30 - 10 gives 20.
    const SInt32 left = mExport ? SInt32((SInt64(para.para.leftIndent) + 32768) >> 16)
                                : (table.hasView ? table.frameLeft - table.viewFrameLeft : table.frameLeft);
    // The depth holds Drain back until the whole table, including its cell paragraphs, has been
    // written.
    ++mTableDepth;
    for (const auto& row : table.rows) {
        // Points times 20 give twips, so a left edge of 20 writes \trleft400.
        Word("\\trowd\\trgaph0\\trleft", left * 20);
        *mOut += table.alignment == 1 ? "\\trql" : table.alignment == 2 ? "\\trqr" : "\\trqc";
        for (const RTFTableCell& cell : row) {
            if (cell.mergeFirst)
                *mOut += "\\clvmgf";
            if (cell.covered)
                *mOut += "\\clvmrg";
            *mOut += cell.verticalAlignment == 1 ? "\\clvertalb" : cell.verticalAlignment == 2 ? "\\clvertalc" : "\\clvertalt";
            static const char* const kSides[4] = {"\\clbrdrl\\brdrs\\brdrw", "\\clbrdrt\\brdrs\\brdrw",
                                                  "\\clbrdrr\\brdrs\\brdrw", "\\clbrdrb\\brdrs\\brdrw"};
            for (int side = 0; side < 4; ++side)
                if (cell.border[side])
                    Word(kSides[side], cell.borderWidth[side]);
            // Each cell's right edge in twips is the table's left, plus the cell's offset from the
            // frame, plus its width. Example: left 20, cell left 30, frame left 30 and width 50
            // give (20 + 0 + 50) * 20 = 1400.
            Word("\\cellx", SInt32((SInt64(left) + cell.left - table.frameLeft + cell.width) * 20));
        }
        // All of a row's cell definitions come before any cell contents, as RTF rows require.
        for (const RTFTableCell& cell : row) {
            *mOut += "\\pard\\intbl";
            if (cell.engine)
                WriteParagraphs(*cell.engine, 0, cell.engine->GetTextLength(), true);
            *mOut += "\\cell";
        }
        *mOut += "\\intbl\\row";
    }
    *mOut += "\\pard ";
    --mTableDepth;
}

SInt32 WriteRTFToFile(FSIORefNum file, TextEngine& engine, RTFObjectHooks* hooks)
{
    BufferedOutputStream stream(file);
    SInt32 result = 0;
    try {
        // The constructor clamps 0x7FFFFFFF to the text length, so this writes the whole text.
        RTFWriter writer(0, 0x7FFFFFFF, engine, hooks);
        writer.Write(stream);
    } catch (const RTFException& e) {
        result = e.Code();
    } catch (...) {
        result = -1;
    }
    // Finish runs outside the try, so an error while writing the file's last part leaves as an
    // RTFException rather than as the result.
    stream.Finish();
    return result;
}

}  // namespace styledtext
