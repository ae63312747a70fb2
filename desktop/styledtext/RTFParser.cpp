#include "desktop/styledtext/RTFParser.h"

#include "common/files/TextClusters.h"

#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/MacCharset.h"
#include "platform/gui/textengine/TextEngine.h"

#include <QChar>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

using namespace textengine;

namespace styledtext {

namespace {

enum Kind { kCharacter = 0, kDestination = 1, kProperty = 2, kPicture = 3, kCharset = 4, kFamily = 5,
            kDefaultFont = 6, kColor = 7, kSpecial = 8, kTable = 10 };

// Destinations and input states.
enum { dBody = 0, dSkip = 1, dPictPrivate = 2, dPictBody = 3, dFontTable = 4, dColorTable = 5, dGraphic = 6,
       dPNG = 7, dJPEG = 8, dResult = 9, dObject = 10, dObjectType = 11, dObjectData = 12 };
// iClassName reads an object class name raw, iRaw takes the counted bytes after \bin, iHexByte
// takes one hexadecimal byte after \', and iHexData reads hexadecimal until its group closes.
enum { iNormal = 0, iClassName = 1, iRaw = 2, iHexByte = 3, iHexData = 4 };

// Actions of the kProperty rows, each handled by one case of Property.
enum PropertyAction {
    pPlain, pFont, pSize, pBold, pItalic, pStrike, pOutline, pShadow, pUnderline, pDoubleUnderline, pColor,
    pHighlight, pUp, pDown, pSuperSub, pExpand, pFakeTab, pPard, pAlign, pSpaceBefore, pSpaceAfter, pLeft,
    pRight, pFirst, pLineSpacing, pBorder, pBorderThick, pBorderDotted,
};
enum PictureAction { qWidth, qHeight, qGoalWidth, qGoalHeight, qScaleX, qScaleY, qAlign, qKind };
enum SpecialAction { sBin, sHex, sStar };
enum ColorAction { cRed, cGreen, cBlue };

// A vocabulary entry. For kCharacter the action is the byte to insert, and for kDestination it is
// the ChangeDestination case. The parameter is used when the word has no number, and force makes
// it win over any number given.
struct Row {
    const char* word;
    int kind;
    int action;
    SInt32 parameter;
    bool force;
};

// Short names for the alignments, used in the table.
constexpr SInt32 kLeft = SInt32(kAlignLeft), kCent = SInt32(kAlignCenter), kRght = SInt32(kAlignRight),
                 kFull = SInt32(kAlignFull);

// The vocabulary: 149 words.
constexpr Row kRows[] = {
    {"par", kCharacter, 13, 0, false}, {"\n", kCharacter, 13, 0, false}, {"\r", kCharacter, 13, 0, false},
    {"sect", kCharacter, 13, 0, false}, {"page", kCharacter, 13, 0, false}, {"column", kCharacter, 13, 0, false},
    {"line", kCharacter, 13, 0, false}, {"tab", kCharacter, 9, 0, false}, {"~", kCharacter, 202, 0, false},
    {"emspace", kCharacter, 202, 0, false}, {"enspace", kCharacter, 202, 0, false},
    {"bullet", kCharacter, 165, 0, false}, {"{", kCharacter, 123, 0, false}, {"}", kCharacter, 125, 0, false},
    {"\\", kCharacter, 92, 0, false}, {"emdash", kCharacter, 208, 0, false}, {"endash", kCharacter, 209, 0, false},
    {"ldblquote", kCharacter, 210, 0, false}, {"rdblquote", kCharacter, 211, 0, false},
    {"lquote", kCharacter, 212, 0, false}, {"rquote", kCharacter, 213, 0, false},

    {"pict", kDestination, 0, 0, false}, {"shppict", kDestination, 0, 0, false},
    {"fonttbl", kDestination, 2, 0, false}, {"colortbl", kDestination, 3, 0, false},
    {"QHWMF", kDestination, 4, 0, false}, {"QHMACPICT", kDestination, 4, 0, false},
    {"QHPNG", kDestination, 5, 0, false}, {"QHJPEG", kDestination, 6, 0, false},
    {"QHRESULT", kDestination, 7, 0, false}, {"QHOBJECT", kDestination, 8, 0, false},
    {"QHOBJTYPE", kDestination, 9, 0, false}, {"QHOBJDATA", kDestination, 10, 0, false},
    {"author", kDestination, 1, 0, false}, {"buptim", kDestination, 1, 0, false},
    {"comment", kDestination, 1, 0, false}, {"creatim", kDestination, 1, 0, false},
    {"doccomm", kDestination, 1, 0, false}, {"footer", kDestination, 1, 0, false},
    {"footerf", kDestination, 1, 0, false}, {"footerl", kDestination, 1, 0, false},
    {"footerr", kDestination, 1, 0, false}, {"footnote", kDestination, 1, 0, false},
    {"ftncn", kDestination, 1, 0, false}, {"ftnsep", kDestination, 1, 0, false},
    {"ftnsepc", kDestination, 1, 0, false}, {"header", kDestination, 1, 0, false},
    {"headerf", kDestination, 1, 0, false}, {"headerl", kDestination, 1, 0, false},
    {"headerr", kDestination, 1, 0, false}, {"info", kDestination, 1, 0, false},
    {"keywords", kDestination, 1, 0, false}, {"operator", kDestination, 1, 0, false},
    {"printim", kDestination, 1, 0, false}, {"nonshppict", kDestination, 1, 0, false},
    {"revtim", kDestination, 1, 0, false}, {"rxe", kDestination, 1, 0, false},
    {"stylesheet", kDestination, 1, 0, false}, {"subject", kDestination, 1, 0, false},
    {"tc", kDestination, 1, 0, false}, {"title", kDestination, 1, 0, false}, {"txe", kDestination, 1, 0, false},
    {"xe", kDestination, 1, 0, false},

    {"plain", kProperty, pPlain, 0, false}, {"f", kProperty, pFont, -2, false}, {"fs", kProperty, pSize, 24, false},
    {"b", kProperty, pBold, 1, false}, {"i", kProperty, pItalic, 1, false}, {"strike", kProperty, pStrike, 1, false},
    {"outl", kProperty, pOutline, 1, false}, {"shad", kProperty, pShadow, 1, false},
    {"ul", kProperty, pUnderline, 1, false}, {"ulnone", kProperty, pUnderline, 0, true},
    {"uldb", kProperty, pDoubleUnderline, 1, false}, {"cf", kProperty, pColor, 0, false},
    {"highlight", kProperty, pHighlight, 0, false}, {"up", kProperty, pUp, 0, false},
    {"dn", kProperty, pDown, 0, false}, {"super", kProperty, pSuperSub, 1, true},
    {"sub", kProperty, pSuperSub, 2, true}, {"nosupersub", kProperty, pSuperSub, 0, true},
    {"expnd", kProperty, pExpand, 0, false}, {"expndtw", kProperty, pExpand, 0, false},
    {"STFAKETAB", kProperty, pFakeTab, 1, false}, {"pard", kProperty, pPard, 0, false},
    {"ql", kProperty, pAlign, kLeft, true}, {"qc", kProperty, pAlign, kCent, true},
    {"qr", kProperty, pAlign, kRght, true}, {"qj", kProperty, pAlign, kFull, true},
    {"sb", kProperty, pSpaceBefore, 0, false}, {"sa", kProperty, pSpaceAfter, 0, false},
    {"li", kProperty, pLeft, 0, false}, {"ri", kProperty, pRight, 0, false}, {"fi", kProperty, pFirst, 0, false},
    {"sl", kProperty, pLineSpacing, 0, false}, {"brdrb", kProperty, pBorder, 0, false},
    {"brdrth", kProperty, pBorderThick, 0, true}, {"brdrdot", kProperty, pBorderDotted, 0, true},

    {"picw", kPicture, qWidth, 0, false}, {"pich", kPicture, qHeight, 0, false},
    {"picwgoal", kPicture, qGoalWidth, 0, false}, {"pichgoal", kPicture, qGoalHeight, 0, false},
    {"picscalex", kPicture, qScaleX, 100, false}, {"picscaley", kPicture, qScaleY, 100, false},
    {"sspicalign", kPicture, qAlign, 0, false}, {"macpict", kPicture, qKind, kPictQuickDraw, true},
    {"pngblip", kPicture, qKind, kPictPNG, true}, {"jpegblip", kPicture, qKind, kPictJPEG, true},
    {"wmetafile", kPicture, qKind, kPictWindowsMetafile, true},
    {"emfblip", kPicture, qKind, kPictEnhancedMetafile, true},
    {"pmmetafile", kPicture, qKind, kPictNoPicture, true}, {"dibitmap", kPicture, qKind, kPictBitmap, true},
    {"wbitmap", kPicture, qKind, kPictNone, true},

    {"mac", kCharset, RTFParser::kMacRoman, 0, false}, {"ansi", kCharset, RTFParser::kWindowsLatin1, 0, false},
    {"pc", kCharset, RTFParser::kDOSLatinUS, 0, false}, {"pca", kCharset, RTFParser::kDOSLatin1, 0, false},
    {"next", kCharset, RTFParser::kNextStep, 0, false},
    {"fnil", kFamily, -2, 0, false}, {"froman", kFamily, 20, 0, false}, {"fswiss", kFamily, 21, 0, false},
    {"fmodern", kFamily, 22, 0, false}, {"ftech", kFamily, 23, 0, false},
    {"deff", kDefaultFont, 0, 0, false},
    {"red", kColor, cRed, 0, false}, {"green", kColor, cGreen, 0, false}, {"blue", kColor, cBlue, 0, false},
    {"bin", kSpecial, sBin, 0, false}, {"'", kSpecial, sHex, 0, false}, {"*", kSpecial, sStar, 0, false},

    {"trowd", kTable, int(RTFTableWord::RowDefaults), 0, false},
    {"trleft", kTable, int(RTFTableWord::LeftEdge), 0, false},
    {"trql", kTable, int(RTFTableWord::AlignLeft), 0, false},
    {"trqc", kTable, int(RTFTableWord::AlignCentre), 0, false},
    {"trqr", kTable, int(RTFTableWord::AlignRight), 0, false},
    {"clbrdrl", kTable, int(RTFTableWord::BorderLeft), 0, false},
    {"clbrdrt", kTable, int(RTFTableWord::BorderTop), 0, false},
    {"clbrdrr", kTable, int(RTFTableWord::BorderRight), 0, false},
    {"clbrdrb", kTable, int(RTFTableWord::BorderBottom), 0, false},
    {"brdrw", kTable, int(RTFTableWord::BorderWidth), 20, false},
    {"clvmgf", kTable, int(RTFTableWord::MergeFirst), 0, false},
    {"clvmrg", kTable, int(RTFTableWord::Merged), 0, false},
    {"clvertalt", kTable, int(RTFTableWord::VAlignTop), 0, false},
    {"clvertalc", kTable, int(RTFTableWord::VAlignCentre), 0, false},
    {"clvertalb", kTable, int(RTFTableWord::VAlignBottom), 0, false},
    {"cellx", kTable, int(RTFTableWord::CellEdge), 0, false},
    {"intbl", kTable, int(RTFTableWord::InTable), 0, false},
    {"cell", kTable, int(RTFTableWord::Cell), 0, false},
    {"row", kTable, int(RTFTableWord::Row), 0, false},
};
// Keeps the table in step with its stated count of 149.
static_assert(std::size(kRows) == 149);

// Built once, on first use. Lookup is case-sensitive, and emplace keeps the first row of any word
// listed twice.
const std::map<std::string, const Row*>& Vocabulary()
{
    static const std::map<std::string, const Row*> map = [] {
        std::map<std::string, const Row*> m;
        for (const Row& r : kRows)
            m.emplace(r.word, &r);
        return m;
    }();
    return map;
}

// Once this many body bytes are buffered, they are sent to the engine.
constexpr size_t kTextBuffer = 256;
// Longest font name, class name or object type kept; any further bytes are dropped.
constexpr size_t kMaxName = 255;
// A control word may have at most 29 letters; the 30th letter throws kRTFErrWordTooLong.
constexpr int kMaxWord = 29;
// Deeper nesting than any writer produces is damage; it would only cost memory.
constexpr int kMaxDepth = 4096;
// Font-table indices outside -1..32767 are not mapped.
constexpr SInt32 kMaxFontIndex = 32767;

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Clamps to the Fixed range, so a huge RTF number gives the extreme value instead of wrapping.
Fixed Saturate(SInt64 v)
{
    return Fixed(std::clamp<SInt64>(v, std::numeric_limits<Fixed>::min(), std::numeric_limits<Fixed>::max()));
}

// Case-insensitive for ASCII letters only; every other byte must match exactly.
bool SameName(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(UInt8(a[i])) != lower(UInt8(b[i])))
            return false;
    }
    return true;
}

// Code page 1252 from 0x80 to 0x9F; 0 where it has no character.
constexpr char16_t kWindows80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Maps each Windows byte to a Mac Roman byte. Bytes below 128 stay as they are; 0x80..0x9F go
// through kWindows80, and 0xA0..0xFF are taken as the same Unicode code points. Any byte Mac Roman
// cannot hold gets an ASCII byte from the switch, or '?' otherwise.
std::array<UInt8, 256> MakeWindowsToMac()
{
    std::array<UInt8, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if (b < 128) {
            t[size_t(b)] = UInt8(b);
            continue;
        }
        const char16_t u = b < 0xA0 ? kWindows80[b - 0x80] : char16_t(b);
        UInt8 mac = '?';
        // A 0 in kWindows80 skips straight to the fallback bytes.
        if (u && UnicodeToByte(Charset::MacRoman, u, mac)) {
            t[size_t(b)] = mac;
            continue;
        }
        switch (b) {
        case 0xA6: mac = '|'; break;
        case 0xAD: mac = '-'; break;
        case 0xB2: mac = '2'; break;
        case 0xB3: mac = '3'; break;
        case 0xB9: mac = '1'; break;
        case 0xD7: mac = '*'; break;
        case 0xFD: mac = 'y'; break;
        default: mac = '?';
        }
        t[size_t(b)] = mac;
    }
    return t;
}

}  // namespace

UInt8 WindowsToMac(UInt8 byte)
{
    // Built on the first call and reused by every later call.
    static const std::array<UInt8, 256> table = MakeWindowsToMac();
    return table[byte];
}

// --- RTFInputFromHand

RTFInputFromHand::RTFInputFromHand(const void* data, SInt32 length)
    : mStart(static_cast<const UInt8*>(data)), mLength(std::max<SInt32>(length, 0))
{
}

UInt8 RTFInputFromHand::GetChar()
{
    // Past the end it returns a space rather than failing.
    if (mPosition >= mLength)
        return ' ';
    return mStart[mPosition++];
}

void RTFInputFromHand::UngetChar()
{
    // Does nothing at the start; each call steps back one byte, which is why the picscaley repair
    // calls it six times.
    if (mPosition > 0)
        --mPosition;
}

// --- RTFParser

RTFParser::RTFParser(TextEngine& engine, RTFObjectHooks* hooks) : mTarget(&engine), mMain(engine), mHooks(hooks)
{
    // Builds the shared vocabulary before any word is read.
    Vocabulary();
}

RTFParser::~RTFParser()
{
    // A destructor must not throw, so engine errors from this last flush are dropped.
    try {
        FlushText();
    } catch (...) {
        // Finish() is the step that reports engine errors.
    }
}

void RTFParser::Finish() { FlushText(); }

void RTFParser::Parse(RTFInputStream& in)
{
    // Two hexadecimal digits make one byte. The digit count restarts after each byte, so iHexData
    // keeps collecting pairs until its group ends.
    int accumulator = 0, nibbles = 2;
    while (!in.AtEnd()) {
        const UInt8 c = in.GetChar();
        // Raw bytes after \bin bypass all parsing, braces and backslashes included, until CharStep
        // counts them out.
        if (mInput == iRaw) {
            CharStep(c);
            continue;
        }
        if (mInput == iClassName) {
            // The byte is put back so that ReadClassName reads it as part of the name.
            in.UngetChar();
            ReadClassName(in);
            continue;
        }
        if (c == '\\') {
            ParseKeyword(in);
            continue;
        }
        if (c == '{') {
            Push();
            continue;
        }
        if (c == '}') {
            Pop();
            continue;
        }
        // Line breaks in the RTF source are not text.
        if (c == 10 || c == 13)
            continue;
        if (mInput == iNormal) {
            CharStep(c);
            continue;
        }
        // Set only by the picscaley repair: a single space among the re-read bytes is let through.
        if (mSkipSpace && c == ' ') {
            mSkipSpace = false;
            continue;
        }
        const int v = HexValue(c);
        // In hexadecimal input only digits, braces, backslashes and line breaks are handled; any
        // other byte, a space included, throws.
        if (v < 0)
            throw RTFException(kRTFErrNotHex);
        accumulator = accumulator * 16 + v;
        if (--nibbles == 0) {
            CharStep(UInt8(accumulator));
            // After \' a single byte ends the hexadecimal input, while picture and object data
            // stay hexadecimal until their group closes.
            if (mInput == iHexByte)
                mInput = iNormal;
            accumulator = 0;
            nibbles = 2;
        }
    }
    // At the end of the input, a dangling surrogate half is inserted, an open table row is closed
    // and a finished table is placed, all before the check for open groups can throw.
    InsertLoneSurrogate();
    CloseOpenRow();
    InsertPendingTable();
    if (mDepth != 0)
        throw RTFException(kRTFErrGroupsOpen);
}

void RTFParser::Push()
{
    // Nesting that is too deep throws the same code as groups left open.
    if (mDepth >= kMaxDepth)
        throw RTFException(kRTFErrGroupsOpen);
    // The new group starts in normal input with no fallback bytes pending.
    mStack.push_back({mChars, mPara, mDestination, mInput, mUnicodeSkip});
    mInput = iNormal;
    mFallbackLeft = 0;
    ++mDepth;
}

void RTFParser::Pop()
{
    if (mStack.empty())
        return;
    // A font entry without its closing ';' is still taken when its group ends.
    if (mDestination == dFontTable && !mText.empty()) {
        ResolveFontEntry();
        mText.clear();
    }
    const Saved saved = mStack.back();
    // The destination ends only if this group changed it. EndDestination runs before the saved
    // state is restored, so it still sees the group's picture and styles.
    if (mDestination != saved.destination)
        EndDestination(mDestination);
    mStack.pop_back();
    mChars = saved.chars;
    mPara = saved.para;
    mDestination = saved.destination;
    mInput = saved.input;
    mUnicodeSkip = saved.unicodeSkip;  // \uc holds for its group
    mFallbackLeft = 0;
    --mDepth;
    // The restored styles may differ from the last ones applied, so the next character applies
    // them again.
    mAttributesChanged = true;
}

void RTFParser::ParseKeyword(RTFInputStream& in)
{
    // A backslash as the very last byte throws.
    if (in.AtEnd())
        throw RTFException(kRTFErrUnexpectedEnd);
    int c = in.GetChar();
    // A control symbol such as \{ or \' is one non-letter with no number.
    if (!IsLetter(c)) {
        Dispatch(std::string(1, char(c)), 0, false);
        return;
    }
    std::string word;
    // -1 marks the end of the input: nothing to give back.
    auto next = [&in]() -> int { return in.AtEnd() ? -1 : in.GetChar(); };
    while (IsLetter(c)) {
        // Checked before each letter is appended, so a 30th letter throws.
        if (int(word.size()) == kMaxWord)
            throw RTFException(kRTFErrWordTooLong);
        word += char(c);
        c = next();
    }
    bool negative = false, hasNumber = false;
    SInt64 number = 0;
    // A '-' as the last byte throws. A '-' followed by no digits gives a word with no number.
    if (c == '-') {
        if (in.AtEnd())
            throw RTFException(kRTFErrUnexpectedEnd);
        negative = true;
        c = next();
    }
    while (c >= '0' && c <= '9') {
        hasNumber = true;
        // The number stops growing at 12 digits, so it cannot overflow; the clamp then saturates
        // it, so \fs99999999999999 gives 2147483647.
        if (number < 100000000000LL)
            number = number * 10 + (c - '0');
        c = next();
    }
    // The byte that ended the word is put back, unless it is the single space that belongs to the
    // word or the input has ended.
    if (c >= 0 && c != ' ')
        in.UngetChar();
    if (negative)
        number = -number;
    const SInt32 value = SInt32(std::clamp<SInt64>(number, std::numeric_limits<SInt32>::min(),
                                                   std::numeric_limits<SInt32>::max()));
    if (word == "picscaley" && (value == 3289504 || value == 13389504)) {
        // An old writer ran the picture's hexadecimal data into this number.
        for (int i = 0; i < 6; ++i)
            in.UngetChar();
        mSkipSpace = true;
        // Integer division keeps the leading digits as the scale, so 3289504 gives 32. The six
        // bytes put back are read again as picture data.
        Dispatch(word, value / 100000, true);
        return;
    }
    Dispatch(word, value, hasNumber);
}

void RTFParser::Dispatch(const std::string& word, SInt32 number, bool hasNumber)
{
    if (hasNumber && word == "uc") {
        mUnicodeSkip = std::clamp<SInt32>(number, 0, 16);
        // Any word clears a pending \*, so only the word right after \* can mark a group to skip.
        mStar = false;
        return;
    }
    if (hasNumber && word == "u") {
        mStar = false;
        mFallbackLeft = 0;
        if (mDestination == dBody) {
            // A character beyond 65535 comes as two words, its surrogate halves: one character.
            SInt32 code = number < 0 ? number + 65536 : number;
            if (mHighSurrogate != 0 && code >= 0xDC00 && code <= 0xDFFF)
                code = 0x10000 + ((std::exchange(mHighSurrogate, 0) - 0xD800) << 10) + (code - 0xDC00);
            // A stored half that this word did not complete is inserted on its own first.
            InsertLoneSurrogate();
            if (code >= 0xD800 && code <= 0xDBFF)
                mHighSurrogate = code;
            else
                InsertUnicode(code);
        }
        // The fallback bytes are skipped even outside body text.
        mFallbackLeft = mUnicodeSkip;
        return;
    }
    const auto& vocabulary = Vocabulary();
    const auto found = vocabulary.find(word);
    // An unknown word is ignored; if it follows \*, the whole group is skipped instead.
    if (found == vocabulary.end()) {
        if (mStar)
            mDestination = dSkip;
        mStar = false;
        return;
    }
    mStar = false;
    const Row& row = *found->second;
    // \fs24 takes 24, a bare \b takes 1, and \super5 still takes 1 because its row forces the
    // parameter.
    const SInt32 parameter = row.force || !hasNumber ? row.parameter : number;
    switch (row.kind) {
    case kCharacter:
        CharStep(UInt8(row.action), true);
        break;
    case kDestination:
        // \pict in body text opens a graphic, then a rendition at 96, then the picture itself,
        // marked dPictBody. When the picture's group ends, EndDestination reports the picture and
        // ends the graphic. The same path applies inside QHJPEG, which sets the destination to
        // body.
        if (row.action == 0 && mDestination == dBody) {
            ChangeDestination(4, 0);
            ChangeDestination(5, 96);
            ChangeDestination(0, parameter);
            mDestination = dPictBody;
        } else {
            ChangeDestination(row.action, parameter);
        }
        break;
    case kProperty:
        Property(row.action, parameter);
        // Any property word marks the attributes changed, even when no value changed;
        // ApplyAttributes compares against the last style before touching the engine.
        mAttributesChanged = true;
        break;
    case kPicture:
        // Picture words outside a picture are ignored.
        if (mDestination == dPictPrivate || mDestination == dPictBody)
            PictureProperty(row.action, parameter);
        break;
    case kCharset:
        mCharset = UInt32(row.action);
        break;
    case kFamily:
        if (mDestination == dFontTable)
            mFamilyDefault = SInt16(row.action);
        break;
    case kDefaultFont:
        mDefaultFont = parameter;
        break;
    case kColor:
        // Colour words count only inside the colour table and only with a number: \red255 gives
        // 0xFF00.
        if (mDestination == dColorTable && hasNumber) {
            UInt16& component = row.action == cRed ? mEntryColor.red : row.action == cGreen ? mEntryColor.green
                                                                                              : mEntryColor.blue;
            component = UInt16(UInt32(number) << 8);
        }
        break;
    case kSpecial:
        // \bin with no number, or with 0, reads no raw bytes.
        if (row.action == sBin) {
            // A count of 0 takes no byte.
            if (parameter > 0) {
                mInput = iRaw;
                mRawCount = parameter;
            }
        } else if (mDestination == dSkip) {
        } else if (row.action == sHex) {
            mInput = iHexByte;
        } else {
            mStar = true;
        }
        break;
    case kTable:
        TableWord(row.action, parameter);
        break;
    }
}

void RTFParser::Property(int action, SInt32 n)
{
    // Flag words use the low byte of their number, so \b0 clears bold and \b or \b1 sets it.
    const UInt8 low = UInt8(n & 0xFF);
    // An index outside the colour table leaves the colour unchanged and returns false.
    auto color = [this](SInt32 index, RGB16& into) {
        if (index < 0 || size_t(index) >= mColors.size())
            return false;
        into = mColors[size_t(index)];
        return true;
    };
    switch (PropertyAction(action)) {
    case pPlain: {
        // \plain resets every character attribute but keeps the default font, which becomes a font
        // number once the font table has ended.
        const SInt16 font = SInt16(mDefaultFont);
        mChars = CharState{};
        mChars.font = font;
        break;
    }
    case pFont:
        // Inside the font table \f numbers the entry. In text it selects the mapped font, and an
        // index that was never defined selects font 0.
        if (mDestination == dFontTable) {
            mEntryIndex = n;
        } else {
            const auto it = mFontMap.find(n);
            mChars.font = it == mFontMap.end() ? 0 : it->second;
        }
        break;
    // RTF sizes are half points, and shifting by 15 gives a Fixed in points: \fs24 gives 786432,
    // which is 12.0.
    case pSize: mChars.size = Saturate(SInt64(n) << 15); break;
    case pBold: mChars.bold = low; break;
    case pItalic: mChars.italic = low; break;
    case pStrike: mChars.strike = low; break;
    case pOutline: mChars.outline = low; break;
    case pShadow: mChars.shadow = low; break;
    case pUnderline: mChars.underline = low; break;
    case pDoubleUnderline: mChars.doubleUnderline = low; break;
    case pFakeTab: mChars.fakeTab = low; break;
    case pColor: color(n, mChars.color); break;
    case pHighlight:
        // A highlight colour that exists also sets transfer mode 0.
        if (color(n, mChars.backColor))
            mChars.transferMode = 0;
        break;
    case pUp: mChars.shift = Saturate(SInt64(n) << 15); break;
    case pDown: mChars.shift = Saturate(-(SInt64(n) << 15)); break;
    case pSuperSub:
        // Each word sets only its own flag; only \nosupersub clears both.
        if (n == 1)
            mChars.superscript = 1;
        else if (n == 2)
            mChars.subscript = 1;
        else
            mChars.superscript = mChars.subscript = 0;
        break;
    case pExpand:
        // A number below 1, including no number at all, condenses: \expnd0 condenses and \expnd2
        // extends.
        mChars.extended = n >= 1;
        mChars.condensed = n < 1;
        break;
    case pPard: mPara = ParaState{}; break;
    case pAlign: mPara.alignment = OSType(n); break;
    // Twips to Fixed points, 3276 per twip: \sb240 gives 786240, just under 12 points.
    case pSpaceBefore: mPara.spaceBefore = Saturate(SInt64(n) * 3276); break;
    case pSpaceAfter: mPara.spaceAfter = Saturate(SInt64(n) * 3276); break;
    case pLeft: mPara.leftIndent = Saturate(SInt64(n) * 3276); break;
    case pRight: mPara.rightIndent = Saturate(SInt64(n) * 3276); break;
    case pFirst: mPara.firstIndent = Saturate(SInt64(n) * 3276); break;
    case pLineSpacing: {
        // A result of 0 or less keeps the previous spacing: \sl240 gives 65520 - 65536 = -16 and
        // is ignored, while \sl480 gives 65504.
        const SInt64 v = SInt64(n) * 273 - 65536;
        if (v > 0)
            mPara.lineSpacing = Saturate(v);
        break;
    }
    case pBorder: mPara.border = kBorderSolid; break;
    case pBorderThick:
        // Thick and dotted change only a border that \brdrb has already set, so their order
        // matters.
        if (mPara.border == kBorderSolid)
            mPara.border = kBorderThick;
        break;
    case pBorderDotted:
        if (mPara.border == kBorderSolid)
            mPara.border = kBorderDotted;
        break;
    }
}

void RTFParser::PictureProperty(int action, SInt32 n)
{
    switch (PictureAction(action)) {
    // Width, height and the scales are cut to 16 bits.
    case qWidth: mPicture.width = SInt16(n); break;
    case qHeight: mPicture.height = SInt16(n); break;
    case qGoalWidth: mPicture.goalWidth = n; break;
    case qGoalHeight: mPicture.goalHeight = n; break;
    case qScaleX: mPicture.scaleX = SInt16(n); break;
    case qScaleY: mPicture.scaleY = SInt16(n); break;
    case qAlign: mPicture.alignment = n; break;
    case qKind: mPicture.kind = n; break;
    }
}

void RTFParser::TableWord(int action, SInt32 parameter)
{
    const auto word = RTFTableWord(action);
    if (mHooks) {
        // Pending text is flushed first, so it lands in the current target before the hook acts.
        FlushText();
        // The hook sees null for the main text and may point text into a cell's engine; null
        // coming back means the main text again.
        TextEngine* target = mTarget == &mMain ? nullptr : mTarget;
        if (mHooks->TableWord(word, parameter, target)) {
            mTarget = target ? target : &mMain;
            return;
        }
    }
    // Without a table builder the cells stay text: a tab after each cell, a row a paragraph.
    if (mDestination != dBody)
        return;
    // Reached when there are no hooks or the hook declined; tabs and returns are added in body
    // text only.
    if (word == RTFTableWord::Cell)
        CharStep(9, true);
    else if (word == RTFTableWord::Row)
        CharStep(13, true);
}

void RTFParser::ChangeDestination(int action, SInt32 parameter)
{
    // Nothing nested inside a skipped group can open a destination.
    if (mDestination == dSkip)
        return;
    if (action > 10) {
        mDestination = dSkip;
        return;
    }
    switch (action) {
    case 0:
        // The buffered text goes in ahead of the picture. The picture then starts empty, in
        // hexadecimal input, with the current baseline shift.
        FlushText();
        mDestination = dPictPrivate;
        mInput = iHexData;
        mPicture = RTFPicture{};
        mPicture.baselineShift = mChars.shift;
        break;
    case 1: mDestination = dSkip; break;
    case 2: mDestination = dFontTable; break;
    case 3: mDestination = dColorTable; break;
    case 4:
        mDestination = dGraphic;
        // Nested graphic groups call BeginGraphic only once until EndDestination ends the pending
        // object.
        if (!mGraphicPending) {
            mGraphicPending = true;
            if (mHooks)
                mHooks->BeginGraphic();
        }
        mAlignment = 0;
        break;
    case 5:
        mDestination = dPNG;
        mResolution = SInt16(parameter);
        break;
    case 6: mDestination = dBody; break;
    case 7: mDestination = dResult; break;
    case 8:
        mDestination = dObject;
        // ReadClassName reads the class name raw, up to the next brace.
        mInput = iClassName;
        mClassName.clear();
        break;
    case 9:
        mDestination = dObjectType;
        mType.clear();
        break;
    case 10:
        mDestination = dObjectData;
        mObjectData.clear();
        mInput = iHexData;
        break;
    }
}

bool RTFParser::InsideDestination(int destination) const
{
    // Looks only at the saved outer groups, not at the current one.
    return std::any_of(mStack.begin(), mStack.end(), [&](const Saved& s) { return s.destination == destination; });
}

void RTFParser::EndDestination(int destination)
{
    // The picture goes to the hooks only while a graphic or object is pending; its data is freed
    // in either case.
    auto picture = [this](RTFPictureSite site, SInt16 resolution) {
        if (mGraphicPending && mHooks)
            mHooks->Picture(site, resolution, mPicture);
        mPicture.data.clear();
        mPicture.data.shrink_to_fit();
        mResolution = 0;
    };
    switch (destination) {
    case dPictPrivate:
        // Styles set inside the picture group are applied while they are still the group's own.
        if (mAttributesChanged)
            ApplyAttributes();
        break;
    case dPictBody:
        // The body picture's alignment is kept for EndGraphic. A PNG body is reported as a
        // rendition at 96, a JPEG body as JPEG and any other kind as body text, and the graphic
        // then ends at once.
        mAlignment = mPicture.alignment;
        if (mPicture.kind == kPictJPEG)
            picture(RTFPictureSite::JPEG, 0);
        else if (mPicture.kind == kPictPNG)
            picture(RTFPictureSite::Rendition, 96);
        else
            picture(RTFPictureSite::BodyText, 0);
        EndDestination(dGraphic);
        break;
    case dFontTable: {
        // Once the font table is read, the \deff index becomes a font number, or font 0 when
        // undefined.
        const auto it = mFontMap.find(mDefaultFont);
        mDefaultFont = it == mFontMap.end() ? 0 : it->second;
        break;
    }
    case dGraphic:
        if (mGraphicPending) {
            // Text and styles go in before the object, so the object lands after them. mApplied is
            // reset so the style is set again for the next run.
            FlushText();
            if (mAttributesChanged)
                ApplyAttributes();
            if (mHooks)
                mHooks->EndGraphic(*mTarget, mAlignment);
            mApplied.reset();
            mGraphicPending = false;
        }
        mAlignment = 0;
        break;
    case dPNG:
        mAlignment = mPicture.alignment;
        picture(RTFPictureSite::Rendition, mResolution);
        break;
    case dJPEG: picture(RTFPictureSite::JPEG, 0); break;
    case dResult:
        mAlignment = mPicture.alignment;
        picture(RTFPictureSite::Result, 0);
        break;
    case dObjectType:
        // A type group counts only inside an object group; it starts the pending object that
        // ObjectData and EndGraphic complete.
        if (InsideDestination(dObject)) {
            mGraphicPending = true;
            if (mHooks)
                mHooks->BeginObject(mClassName, mType);
        }
        break;
    case dObject:
        // An object whose result held a bare picture body is still pending: it goes in here.
        if (mGraphicPending)
            EndDestination(dGraphic);
        break;
    case dObjectData:
        // Empty object data is not passed on.
        if (mGraphicPending && mHooks && !mObjectData.empty())
            mHooks->ObjectData(mObjectData);
        mObjectData.clear();
        break;
    default: break;
    }
}

void RTFParser::ReadClassName(RTFInputStream& in)
{
    // Reads bytes raw, backslashes included, until a brace, which is left for Parse. Input that
    // ends first throws, and names longer than 255 bytes are cut.
    for (;;) {
        if (in.AtEnd())
            throw RTFException(kRTFErrUnexpectedEnd);
        const UInt8 c = in.GetChar();
        if (c == '{' || c == '}') {
            in.UngetChar();
            break;
        }
        if (mClassName.size() < kMaxName)
            mClassName += char(c);
    }
    mInput = iNormal;
}

void RTFParser::CharStep(UInt8 byte, bool raw)
{
    if (mInput == iRaw && --mRawCount <= 0)
        mInput = iNormal;
    else if (mFallbackLeft > 0 && mInput != iRaw) {
        --mFallbackLeft;
        return;
    }
    switch (mDestination) {
    case dBody:
        // Bytes from control words such as \tab or \emdash are already Mac Roman, so the
        // document's charset is set aside for them.
        if (raw) {
            const UInt32 charset = mCharset;
            mCharset = kMacRoman;
            InsertChar(byte);
            mCharset = charset;
        } else {
            InsertChar(byte);
        }
        break;
    case dPictPrivate:
    case dPictBody: mPicture.data += char(byte); break;
    case dObjectData: mObjectData += char(byte); break;
    case dFontTable:
        // A ';' ends a font entry. Its name collects in mText, which FlushText never sends to the
        // engine while the font table is being read.
        if (byte == ';') {
            ResolveFontEntry();
            mText.clear();
        } else if (mText.size() < kMaxName) {
            mText += char(byte);
        }
        break;
    case dColorTable:
        // Each ';' appends the colour built so far and starts a new black one, so an entry with no
        // colour words is black.
        if (byte == ';') {
            mColors.push_back(mEntryColor);
            mEntryColor = {};
        }
        break;
    case dObjectType:
        if (mType.size() < kMaxName)
            mType += char(byte);
        break;
    default: break;
    }
}

void RTFParser::ResolveFontEntry()
{
    FontRegistry& fonts = FontRegistry::Instance();
    // An installed font is taken by name. Otherwise the system font's name and three common font
    // names map to their fonts, and any other name gets the family word's default.
    SInt16 number = fonts.InstalledNumber(mText);
    if (number == FontRegistry::kUnresolved) {
        if (SameName(mText, fonts.NameOf(FontRegistry::kSystemFont).c_str()))
            number = FontRegistry::kSystemFont;
        else if (SameName(mText, "Times New Roman"))
            number = FontRegistry::kTimes;
        else if (SameName(mText, "Arial"))
            number = FontRegistry::kHelvetica;
        else if (SameName(mText, "Courier New"))
            number = FontRegistry::kCourier;
        else
            number = mFamilyDefault;
    }
    // The entry named QHNSpecl marks the font whose bytes InsertChar leaves untranslated.
    if (SameName(mText, "QHNSpecl"))
        mSpecialFont = number;
    // A repeated index replaces the earlier entry.
    if (mEntryIndex >= -1 && mEntryIndex <= kMaxFontIndex)
        mFontMap[mEntryIndex] = number;
}

// A first half of a pair that no second half followed stands for a character of its own.
void RTFParser::InsertLoneSurrogate()
{
    if (mHighSurrogate != 0)
        InsertUnicode(std::exchange(mHighSurrogate, 0));
}

void RTFParser::InsertChar(UInt8 byte)
{
    // A dangling surrogate half, then any style change, then a finished table are placed before
    // this byte.
    InsertLoneSurrogate();
    if (mAttributesChanged)
        ApplyAttributes();
    InsertPendingTable();
    // The buffer is flushed once it reaches 256 bytes.
    if (mText.size() >= kTextBuffer)
        FlushText();
    // A plain byte ends any Hangul composition with the code before it.
    mLastUnicode = 0;
    // Windows bytes are translated except in the Symbol font and the QHNSpecl font.
    if (mCharset == kWindowsLatin1 && mChars.font != FontRegistry::kSymbol && mChars.font != mSpecialFont)
        byte = WindowsToMac(byte);
    mText += char(byte);
}

// A character of another set is placed as typing places it (PlaceCharacter): the text font, a
// Symbol run, its base letter, else "?", whatever the font around it; each kind of loss is said
// once per text. A combining mark is placed together with the character just read, in its place
// ("=" and U+0338 are "≠"): that character is still the last byte of the pending run, in the
// run's style. Jamo that compose into one Hangul syllable are its one "?".
void RTFParser::InsertUnicode(SInt32 code)
{
    FontRegistry& fonts = FontRegistry::Instance();
    const Charset runSet = fonts.CharsetOf(mChars.font);
    // Codes outside the Unicode range become U+FFFD.
    const char32_t ch = code >= 0 && code <= 0x10FFFF ? char32_t(code) : char32_t(0xFFFD);
    // A jamo that composes with the code just placed changes only mLastUnicode; nothing new is
    // inserted.
    if (!mText.empty() && mLastUnicode != 0) {
        if (const char32_t syllable = text_clusters::ComposeHangul(mLastUnicode, ch)) {
            mLastUnicode = syllable;
            return;
        }
    }
    PlacedChar placed;
    // A mark joins the last buffered byte only if that byte is in the style last applied to this
    // same target and is not a fake tab.
    if (text_clusters::IsMark(ch) && !mText.empty() && mApplied && mAppliedTarget == mTarget &&
        !mApplied->chars.fakeTab) {
        const Charset baseSet = fonts.CharsetOf(mApplied->chars.font);
        const char32_t base = ByteToUnicode(baseSet, UInt8(mText.back()));
        if (text_clusters::TakesMarks(base)) {
            mLastUnicode = 0;
            const char32_t cluster[2] = {base, ch};
            placed = PlaceCluster(baseSet, std::u32string_view(cluster, 2));
            mText.pop_back();
            // If the cluster stays in the base's set, the combined byte replaces the base in the
            // same run; otherwise InsertPlaced puts it in, possibly in another font.
            if (placed.set == baseSet) {
                mText += char(placed.byte);
                LogLoss(placed, code);
                return;
            }
            InsertPlaced(placed, runSet, code);
            return;
        }
    }
    placed = PlaceCharacter(runSet, ch);
    InsertPlaced(placed, runSet, code);
    // Kept so that a following jamo can compose with this code.
    mLastUnicode = ch;
}

void RTFParser::LogLoss(const PlacedChar& placed, SInt32 code)
{
    // std::exchange makes each kind of warning appear only once per parser.
    if (placed.kind == PlacedChar::kBaseLetter && !std::exchange(mLoggedAccent, true))
        qWarning("Styled text: the accent of U+%04X cannot be kept in the 8-bit character sets; its letter stays",
                 unsigned(code));
    if (placed.kind == PlacedChar::kReplaced && !std::exchange(mLoggedReplaced, true))
        qWarning("Styled text: U+%04X has no place in the 8-bit character sets; it was replaced by \"?\"",
                 unsigned(code));
}

void RTFParser::InsertPlaced(const PlacedChar& placed, Charset runSet, SInt32 code)
{
    FontRegistry& fonts = FontRegistry::Instance();
    auto insertMac = [this](UInt8 byte) {
        const UInt32 charset = mCharset;
        mCharset = kMacRoman;
        InsertChar(byte);
        mCharset = charset;
    };
    LogLoss(placed, code);
    // A byte in the run's own set goes in as Mac Roman, with no font change.
    if (placed.set == runSet) {
        insertMac(placed.byte);
        return;
    }
    // In a font of another set: the Symbol font, or the text's default font (Times when that is
    // no text font either) for the one character.
    const SInt16 font = mChars.font;
    // The font is switched for this one byte and switched back, and both changes are marked, so
    // the byte gets a run of its own and the next byte returns to the text font.
    mChars.font = placed.Symbol() ? FontRegistry::kSymbol
                  : fonts.CharsetOf(SInt16(mDefaultFont)) == Charset::MacRoman ? SInt16(mDefaultFont)
                                                                               : FontRegistry::kTimes;
    mAttributesChanged = true;
    insertMac(placed.byte);
    mChars.font = font;
    mAttributesChanged = true;
}

void RTFParser::FlushText()
{
    // Nothing reaches the engine while the font table is being read.
    if (mText.empty() || mDestination == dFontTable)
        return;
    // The buffer is emptied before the insert, so an insert that throws leaves it empty.
    const std::string text = std::move(mText);
    mText.clear();
    ThrowIfError(mTarget->Insert(text.data(), SInt32(text.size())));
}

void RTFParser::ApplyAttributes()
{
    // Cleared first, so it stays cleared even if a later call throws.
    mAttributesChanged = false;
    TextAttributes a;
    CharStyle& c = a.chars;
    c.font = mChars.font;
    c.size = mChars.size;
    c.bold = mChars.bold;
    c.italic = mChars.italic;
    c.underline = mChars.underline;
    c.strike = mChars.strike;
    c.outline = mChars.outline;
    c.shadow = mChars.shadow;
    c.color = mChars.color;
    c.backColor = mChars.backColor;
    c.transferMode = mChars.transferMode;
    // Baseline shift is never applied to text; only pictures carry it, through ChangeDestination.
    c.shift = 0;
    c.extend = mChars.extended;
    c.condense = mChars.condensed;
    c.doubleUnderline = mChars.doubleUnderline;
    c.superscript = mChars.superscript;
    c.subscript = mChars.subscript;
    c.fakeTab = mChars.fakeTab;
    ParaStyle& p = a.para;
    p.alignment = mPara.alignment;
    p.spaceBefore = mPara.spaceBefore;
    p.spaceAfter = mPara.spaceAfter;
    p.lineSpacing = mPara.lineSpacing;
    p.leftIndent = mPara.leftIndent;
    p.rightIndent = mPara.rightIndent;
    p.firstIndent = mPara.firstIndent;
    p.border = mPara.border;
    // The engine is not touched when the same style was last applied to this same target.
    if (mApplied && mAppliedTarget == mTarget && mApplied->chars == a.chars && mApplied->para == a.para)
        return;
    // Text buffered under the old style goes in before the style changes.
    FlushText();
    static const TagSet tags{kTagFont,        kTagSize,         kTagBold,        kTagItalic,      kTagUnderline,
                             kTagStrike,      kTagOutline,      kTagShadow,      kTagColor,       kTagBackColor,
                             kTagTransferMode, kTagShift,       kTagExtend,      kTagCondense,    kTagAlignment,
                             kTagSpaceBefore, kTagSpaceAfter,   kTagLineSpacing, kTagLeftIndent,  kTagRightIndent,
                             kTagFirstIndent, kTagBorder,       kTagDoubleUnderline, kTagSuperscript,
                             kTagSubscript,   kTagFakeTab};
    // Both bounds are kSelectionBound, so the style is set at the target's selection, where
    // FlushText inserts.
    ThrowIfError(mTarget->SetStyle(kSelectionBound, kSelectionBound, tags, a));
    mApplied = a;
    mAppliedTarget = mTarget;
}

// Text that ends inside a table row closes the row: the cells read so far keep their text.
void RTFParser::CloseOpenRow()
{
    if (!mHooks)
        return;
    FlushText();
    TextEngine* target = mTarget == &mMain ? nullptr : mTarget;
    // Row is sent as if the input had closed the row; if the hook declines, the target stays
    // unchanged.
    if (mHooks->TableWord(RTFTableWord::Row, 0, target))
        mTarget = target ? target : &mMain;
}

void RTFParser::InsertPendingTable()
{
    // Only the main text takes a table, so nothing is inserted while text goes into a cell.
    if (mHooks && mTarget == &mMain) {
        const SInt32 length = mMain.GetTextLength();
        mHooks->InsertPendingTable(mMain);
        // A change in length means a table went in, so the next style must be applied again.
        if (mMain.GetTextLength() != length)
            mApplied.reset();
    }
}

}  // namespace styledtext
