// Reads RTF of the system's Mac dialect, and RTF from other programs, into a text engine at its
// insertion point: text runs with their character and paragraph attributes, and pictures,
// objects and tables through the object hooks.
#pragma once

#include "desktop/styledtext/RTFException.h"
#include "desktop/styledtext/RTFObjectHooks.h"
#include "platform/base/MacTypes.h"
#include "platform/gui/textengine/MacCharset.h"
#include "platform/gui/textengine/TextAttributes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace textengine {
class TextEngine;
}

namespace styledtext {

class RTFInputStream {
public:
    virtual ~RTFInputStream() = default;
    virtual bool AtEnd() = 0;
    virtual UInt8 GetChar() = 0;
    virtual void UngetChar() = 0;
};

// Reads a memory range it does not own. Past the end GetChar gives a space and does not move.
class RTFInputFromHand : public RTFInputStream {
public:
    RTFInputFromHand(const void* data, SInt32 length);
    explicit RTFInputFromHand(const std::string& text) : RTFInputFromHand(text.data(), SInt32(text.size())) {}
    bool AtEnd() override { return mPosition >= mLength; }
    UInt8 GetChar() override;
    void UngetChar() override;

private:
    const UInt8* mStart;
    SInt32 mLength;
    SInt32 mPosition = 0;
};

// The Mac OS Roman byte of a Windows code page 1252 byte.
UInt8 WindowsToMac(UInt8 byte);

class RTFParser {
public:
    explicit RTFParser(textengine::TextEngine& engine, RTFObjectHooks* hooks = nullptr);
    // Inserts what is still buffered when Finish() was not reached; errors are dropped here.
    virtual ~RTFParser();
    RTFParser(const RTFParser&) = delete;
    RTFParser& operator=(const RTFParser&) = delete;

    // Reads the whole stream; throws RTFException.
    void Parse(RTFInputStream& in);
    // Inserts the text still buffered; an engine error is thrown.
    void Finish();

    // Character sets of the text bytes.
    enum : UInt32 { kMacRoman = 0, kWindowsLatin1 = 1280, kDOSLatinUS = 1024, kDOSLatin1 = 1040, kNextStep = 2817 };

protected:
    virtual void ParseKeyword(RTFInputStream& in);
    virtual void InsertChar(UInt8 byte);
    virtual void EndDestination(int destination);
    virtual void ChangeDestination(int action, SInt32 parameter);
    virtual void FlushText();

private:
    struct CharState {
        SInt16 font = -2;
        textengine::Fixed size = textengine::FixedFromInt(12);
        UInt8 bold = 0, underline = 0, italic = 0, strike = 0, outline = 0, shadow = 0;
        textengine::RGB16 color{};
        textengine::RGB16 backColor{0xFFFF, 0xFFFF, 0xFFFF};
        SInt16 transferMode = 1;
        textengine::Fixed shift = 0;
        UInt8 extended = 0, condensed = 0, doubleUnderline = 0, superscript = 0, subscript = 0, fakeTab = 0;
    };
    struct ParaState {
        OSType alignment = textengine::kAlignLeft;
        textengine::Fixed spaceBefore = 0, spaceAfter = 0, lineSpacing = 0, leftIndent = 0, rightIndent = 0,
                          firstIndent = 0;
        OSType border = textengine::kBorderNone;
    };
    struct Saved {
        CharState chars;
        ParaState para;
        int destination;
        int input;
        int unicodeSkip;
    };
    struct Keyword;

    void Push();
    void Pop();
    void Dispatch(const std::string& word, SInt32 number, bool hasNumber);
    void Property(int action, SInt32 parameter);
    void PictureProperty(int action, SInt32 parameter);
    void TableWord(int action, SInt32 parameter);
    void CharStep(UInt8 byte, bool raw = false);
    void InsertUnicode(SInt32 code);
    void InsertPlaced(const textengine::PlacedChar& placed, textengine::Charset runSet, SInt32 code);
    void LogLoss(const textengine::PlacedChar& placed, SInt32 code);
    void InsertLoneSurrogate();
    void ApplyAttributes();
    void ResolveFontEntry();
    void ReadClassName(RTFInputStream& in);
    void CloseOpenRow();
    void InsertPendingTable();
    bool InsideDestination(int destination) const;

    textengine::TextEngine* mTarget;
    textengine::TextEngine& mMain;
    RTFObjectHooks* mHooks;

    int mDepth = 0;
    int mDestination = 0;
    int mInput = 0;
    SInt64 mRawCount = 0;
    std::vector<Saved> mStack;
    bool mStar = false;
    bool mAttributesChanged = true;
    // The style last set on mAppliedTarget: a run in the same style needs no new one (a Greek
    // letter after another stays in the same Symbol run). Forgotten when an object goes in.
    std::optional<textengine::TextAttributes> mApplied;
    textengine::TextEngine* mAppliedTarget = nullptr;
    bool mSkipSpace = false;
    // \uN is followed by mUnicodeSkip characters for readers without Unicode; mFallbackLeft still to skip.
    int mUnicodeSkip = 1;
    // Each kind of lost character is logged once per text: a long paste makes one line, not thousands.
    bool mLoggedAccent = false, mLoggedReplaced = false;
    int mFallbackLeft = 0;
    SInt32 mHighSurrogate = 0;  // the first half of a pair, until its second half comes
    // The character \uN placed as the last byte of the pending run, composed with the jamo read
    // after it: a jamo that composes with it joins that byte.
    char32_t mLastUnicode = 0;
    UInt32 mCharset = kWindowsLatin1;

    CharState mChars;
    ParaState mPara;

    std::map<SInt32, SInt16> mFontMap;
    SInt16 mSpecialFont = -1;
    SInt32 mEntryIndex = -1;
    SInt32 mDefaultFont = 0;
    SInt16 mFamilyDefault = -2;

    std::vector<textengine::RGB16> mColors;
    textengine::RGB16 mEntryColor{};

    std::string mText;  // the pending run, or the font name being read

    RTFPicture mPicture;
    bool mGraphicPending = false;
    SInt16 mResolution = 0;
    SInt32 mAlignment = 0;
    std::string mClassName, mType, mObjectData;
};

}  // namespace styledtext
