// Writes a range of styled text as RTF of the system's Mac dialect: into a string in the internal
// form (views, question records, the clipboard), or into a file in the export form.
#pragma once

#include "desktop/styledtext/RTFException.h"
#include "desktop/styledtext/RTFObjectHooks.h"
#include "platform/base/Files.h"
#include "platform/gui/textengine/TextAttributes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace textengine {
class TextEngine;
}

namespace styledtext {

class RTFOutputStream {
public:
    virtual ~RTFOutputStream() = default;
    virtual void Write(const void* bytes, SInt32 length) = 0;
};

// A sink over an open file it does not close, written in whole 64 KiB blocks. Finish() writes
// the rest and sets the file's end, throwing a file error; the destructor only tries.
class BufferedOutputStream : public RTFOutputStream {
public:
    static constexpr SInt32 kBufferSize = 65536;
    explicit BufferedOutputStream(FSIORefNum file);
    ~BufferedOutputStream() override;
    void Write(const void* bytes, SInt32 length) override;
    void Finish();
    SInt64 BytesWritten() const { return mWritten; }

private:
    void WriteBlock();
    std::unique_ptr<char[]> mBuffer;
    SInt32 mSize = kBufferSize;
    SInt32 mCount = 0;
    SInt64 mWritten = 0;
    FSIORefNum mFile;
};

class RTFWriter {
public:
    // -1 takes the selection's bound; the end is limited to the text and the start to the end.
    RTFWriter(SInt32 start, SInt32 end, textengine::TextEngine& engine, RTFObjectHooks* hooks = nullptr);

    // The internal form, appended to `out`.
    void Write(std::string& out);
    // The export form.
    void Write(RTFOutputStream& out);

private:
    void Collect(textengine::TextEngine& engine, SInt32 start, SInt32 end);
    void CollectTables(textengine::TextEngine& engine, SInt32 start, SInt32 end);
    void WriteDocument();
    void WriteParagraphs(textengine::TextEngine& engine, SInt32 start, SInt32 end, bool inCell);
    void WriteRun(textengine::TextEngine& engine, SInt32 p, SInt32 e, const textengine::TextAttributes& para);
    void WriteObject(textengine::TextEngine& engine, SInt32 offset);
    void WriteTable(const RTFTable& table, const textengine::TextAttributes& para);
    void WriteText(const std::string& bytes);
    SInt32 FontIndex(SInt16 font);
    SInt32 ColorIndex(const textengine::RGB16& color);
    void AddFont(SInt16 font);
    void AddColor(const textengine::RGB16& color);
    void Word(const char* word, SInt32 number);
    void Drain(bool all);

    SInt32 mStart, mEnd;
    textengine::TextEngine& mEngine;
    RTFObjectHooks* mHooks;
    std::map<SInt16, SInt32> mFontIndex;
    std::vector<SInt16> mFonts;
    std::map<UInt32, SInt32> mColorIndex;
    std::vector<UInt32> mColors;
    std::string mScratch;
    std::string* mOut = nullptr;
    RTFOutputStream* mStream = nullptr;
    bool mExport = false;
    int mTableDepth = 0;
};

// Writes the whole text in the export form into an open file; answers 0, the code of an RTF
// error, or -1 for any other failure. A file error of the last flush is thrown as RTFException.
SInt32 WriteRTFToFile(FSIORefNum file, textengine::TextEngine& engine, RTFObjectHooks* hooks = nullptr);

// The colour key of the colour table: the high bytes of red, green and blue.
UInt32 RTFColorKey(const textengine::RGB16& color);

}  // namespace styledtext
