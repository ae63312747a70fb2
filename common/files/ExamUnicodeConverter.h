// The one converter between wide strings, UTF-16, 8-bit text, CFStrings, HFS names and Pascal
// strings. The 8-bit ("char") encoding is Windows-1252 on every machine, whatever the locale,
// with its five unassigned bytes carried as U+0081, U+008D, U+008F, U+0090 and U+009D so that
// every byte round-trips. Conversions that use the shared work buffer run one at a time.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/CFBase.h"
#include "platform/base/MacTypes.h"
#include "platform/base/TextEncoding.h"

class ExamUnicodeConverter {
public:
    ExamUnicodeConverter();
    virtual ~ExamUnicodeConverter();
    ExamUnicodeConverter(const ExamUnicodeConverter&) = delete;
    ExamUnicodeConverter& operator=(const ExamUnicodeConverter&) = delete;

    // The program's single instance.
    static ExamUnicodeConverter& Instance();

    // One UTF-16 unit per wide character and back (low 16 bits, no surrogate pairs); at most
    // n - 1 characters and a terminating 0; nothing when n < 1. Both return 0.
    static int UTF16ToWide(const UniChar* source, wchar_t* dest, long n);
    static int WideToUTF16(const wchar_t* source, UniChar* dest, long n);

    std::wstring StringToWide(const std::string& text);
    std::wstring CP1252ToWide(const std::string& text);
    // The text composed canonically first ("e" and a combining acute are "é"), its variation
    // selectors left out (the sign before one is itself); a character, or a character with
    // combining marks, without an 8-bit form becomes one '?', and replaced tells whether that
    // happened; the rest of the text is kept.
    std::string WideToString(const std::wstring& text);
    std::string WideToString(const std::wstring& text, bool& replaced);
    // The 8-bit byte of one character, false when there is none (the five unassigned bytes are
    // characters of their own value). Nothing is composed.
    bool ByteOf(uint32_t c, char& byte) const;
    std::wstring PascalToWide(ConstStr255Param text);
    StringPtr WideToPascal(const std::wstring& text, Str255 out);

    // Replaces the content of str (created when null); true when the lengths agree.
    bool WideToCFString(const std::wstring& text, CFMutableStringRef& str);
    bool CFStringToWide(CFStringRef str, std::wstring& out);
    bool CFStringToWideBuffer(CFStringRef str, wchar_t* buffer, long byteSize);

    OSErr WideToUniStr255(const std::wstring& text, HFSUniStr255& name);
    OSErr UniStr255ToWide(const HFSUniStr255& name, std::wstring& out);
    OSErr UniStr255ToPascal(const HFSUniStr255& name, StringPtr buffer, long bufferSize);

    static std::wstring FormatInteger(int64_t value, unsigned width, wchar_t pad);
    static std::string FormatIntegerNarrow(int64_t value, unsigned width, char pad);
    std::wstring Int64ToWide(int64_t value);

    // Largest size the shared buffer grows to for one piece of work; longer texts go in pieces.
    static constexpr size_t kBufferLimit = 10485760;

private:
    std::wstring ToWide(iconv_t cd, const std::string& text);
    void SizeBuffer(size_t need);
    void MakeByteTable();

    TextEncoding utf32Encoding_;
    TextEncoding utf16Encoding_;
    iconv_t toNarrow_;
    iconv_t fromNarrow_;
    iconv_t from1252_;
    std::mutex lock_;
    std::vector<char> buffer_;
    std::vector<int16_t> bytes_;  // by character: its byte, or -1
};
