#include "common/files/ExamUnicodeConverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

ExamUnicodeConverter& conv() { return ExamUnicodeConverter::Instance(); }

std::string all_bytes() {
    std::string s;
    for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
    s.push_back('\0');  // an embedded NUL travels too
    return s;
}

TEST(ExamUnicodeConverter, EveryByteRoundTripsThroughWide) {
    const std::string bytes = all_bytes();
    const std::wstring wide = conv().StringToWide(bytes);
    ASSERT_EQ(wide.size(), bytes.size());
    EXPECT_EQ(wide[0x80 - 1], L'\x20AC');  // euro sign
    EXPECT_EQ(wide[0x96 - 1], L'\x2013');  // en dash, the typographic minus
    EXPECT_EQ(wide[0x81 - 1], L'\x81');    // unassigned bytes pass through
    EXPECT_EQ(wide[0x9D - 1], L'\x9D');
    EXPECT_EQ(wide[0xE9 - 1], L'\xE9');
    EXPECT_EQ(conv().WideToString(wide), bytes);
    EXPECT_EQ(conv().CP1252ToWide(bytes), wide);
}

TEST(ExamUnicodeConverter, TextLongerThanTheBufferLimitIsConvertedWhole) {
    // 3 MiB of 8-bit text needs 12 MiB of wide text: more than the buffer may hold at once.
    std::string text;
    text.reserve(3u << 20);
    for (size_t i = 0; text.size() < (3u << 20); ++i) text += (i % 7 == 0) ? "caf\xE9 \x80 " : "Latin text ";
    const std::wstring wide = conv().StringToWide(text);
    ASSERT_EQ(wide.size(), text.size());
    EXPECT_EQ(wide.substr(0, 7), L"caf\xE9 \x20AC ");
    EXPECT_EQ(conv().WideToString(wide), text);
    // A wide text beyond the buffer limit, with characters outside Windows-1252, keeps its length.
    std::wstring odd(ExamUnicodeConverter::kBufferLimit + 10, L'w');
    std::string expected(odd.size(), 'w');
    for (size_t i = 0; i < odd.size(); i += 1000) {
        odd[i] = L'\x3B1';
        expected[i] = '?';
    }
    EXPECT_EQ(conv().WideToString(odd), expected);
    EXPECT_EQ(conv().WideToString(std::wstring(200000, L'\x3B1')), std::string(200000, '?'));
}

TEST(ExamUnicodeConverter, CharacterWithoutAnEightBitFormDoesNotCutTheText) {
    EXPECT_EQ(conv().WideToString(L"a\x3B1" L"b\U0001F600" L"c\x20AC"), "a?b?c\x80");
    EXPECT_EQ(conv().WideToString(std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF)) + L"z"), "?z");
    // Tag characters, which the C library's converter drops without a word, get theirs too.
    EXPECT_EQ(conv().WideToString(L"\U000E0000ab\U000E0041\U000E007F\u00e9\U000E0080"), "?ab??\xe9?");
    EXPECT_EQ(conv().WideToString(L""), "");
    EXPECT_EQ(conv().StringToWide(""), L"");
}

// 8-bit text is made of the text composed canonically: a character and its combining marks
// are the set's one character where it has it, else one '?' (never the bare base), and the
// converter says when it wrote a '?' for a character.
TEST(ExamUnicodeConverter, CharactersWithMarksBecomeOneCharacterOrOneQuestionMark) {
    struct Case {
        const wchar_t* wide;
        const char* bytes;
        bool replaced;
    } cases[] = {
        {L"cafe\u0301 nai\u0308ve", "caf\xE9 na\xEFve", false},
        {L"A\u030A \u212B \u2126", "\xC5 \xC5 ?", true},  // the angstrom sign is Å; the ohm sign's Ω is not in the set
        {L"a =\u0338 b, x <\u0338 y", "a ? b, x ? y", true},
        {L"=\u0335=\u0336=\u20D2=\u20D3=\u20E5", "?????", true},
        {L"q\u0301\u0302 e\u0323\u0302", "? ?", true},
        {L"\u2764\uFE0F ok?", "? ok?", true},
        {L"ok?", "ok?", false},
        {L"\u0301a", "?a", true},
        {L"a\t\u0301", "a\t?", true},  // a mark after a control stands alone
        // A variation selector asks only for a way of drawing: the sign before it is itself.
        {L"NESCAF\u00C9\u00AE\uFE0F, \u00A9\uFE0F 2024, Brand\u2122\uFE0F", "NESCAF\xC9\xAE, \xA9 2024, Brand\x99", false},
        // Marks made for symbols never leave their bare base.
        {L"v\u20D7 x\u20DB \u2207\u20D7 A\u20DD", "? ? ? ?", true},
        // Jamo of one syllable the set lacks are one '?'.
        {L"\u1100\u1161\u11A8 \u1112\u1161", "? ?", true},
        // Halves of a pair in wide text stay apart and do not compose.
        {L"\xD83D\xDE00" L"e\u0301", "??\xE9", true},
    };
    for (const Case& c : cases) {
        bool replaced = !c.replaced;
        EXPECT_EQ(conv().WideToString(c.wide, replaced), c.bytes) << c.bytes;
        EXPECT_EQ(replaced, c.replaced) << c.bytes;
    }
}

// The byte of each character is the C library converter's, character by character, over the
// Basic Multilingual Plane, the tag characters and beyond.
TEST(ExamUnicodeConverter, EachCharacterHasTheConvertersByte) {
    const iconv_t cd = iconv_open("CP1252", "WCHAR_T");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    auto converted = [&](uint32_t c, char& byte) {
        const wchar_t wide = static_cast<wchar_t>(c);
        char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(&wide));
        char out[8];
        char* op = out;
        size_t inLeft = sizeof wide, outLeft = sizeof out;
        const size_t r = iconv(cd, &in, &inLeft, &op, &outLeft);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        byte = out[0];
        return r != static_cast<size_t>(-1) && op == out + 1;
    };
    std::vector<uint32_t> codes;
    for (uint32_t c = 0; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) codes.push_back(c);
    for (uint32_t c : {0xE0000u, 0xE0041u, 0xE007Fu, 0x1F600u, 0x10FFFFu}) codes.push_back(c);
    for (const uint32_t c : codes) {
        char expected = 0, byte = 0;
        const bool unassigned = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        const bool held = unassigned || converted(c, expected);
        if (unassigned) expected = static_cast<char>(c);
        ASSERT_EQ(conv().ByteOf(c, byte), held) << c;
        if (held) {
            ASSERT_EQ(byte, expected) << c;
        }
    }
    iconv_close(cd);
}

TEST(ExamUnicodeConverter, CopiesBetweenUTF16AndWideHonourTheCapacity) {
    const UniChar src[] = {u'a', u'b', u'c', u'd', 0};
    wchar_t dst[5] = {L'x', L'x', L'x', L'x', L'x'};
    ExamUnicodeConverter::UTF16ToWide(src, dst, 0);
    EXPECT_EQ(dst[0], L'x');
    ExamUnicodeConverter::UTF16ToWide(src, dst, 1);
    EXPECT_EQ(dst[0], L'\0');
    EXPECT_EQ(dst[1], L'x');
    ExamUnicodeConverter::UTF16ToWide(src, dst, 3);
    EXPECT_EQ(std::wstring(dst), L"ab");
    EXPECT_EQ(dst[3], L'x');

    const wchar_t wide[] = {L'a', static_cast<wchar_t>(0x1F600), 0};
    UniChar out[4] = {1, 1, 1, 1};
    ExamUnicodeConverter::WideToUTF16(wide, out, 4);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], 0xF600);  // low 16 bits, no surrogate pair
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 1);
}

TEST(ExamUnicodeConverter, CFStringRoundTripAndLengthMismatch) {
    CFMutableStringRef str = nullptr;
    EXPECT_TRUE(conv().WideToCFString(L"caf\xE9", str));
    ASSERT_NE(str, nullptr);
    std::wstring back;
    EXPECT_TRUE(conv().CFStringToWide(str, back));
    EXPECT_EQ(back, L"caf\xE9");

    // Outside the BMP: two UTF-16 units for one character, so the lengths differ.
    EXPECT_FALSE(conv().WideToCFString(L"x\U0001F600", str));
    EXPECT_EQ(CFStringGetLength(str), 3);
    EXPECT_FALSE(conv().CFStringToWide(str, back));
    EXPECT_EQ(back, L"x\U0001F600");

    // A character that is no Unicode code point leaves the content as it was.
    EXPECT_FALSE(conv().WideToCFString(std::wstring(1, static_cast<wchar_t>(0x110000)), str));
    EXPECT_EQ(CFStringGetLength(str), 3);
    CFRelease(str);
}

TEST(ExamUnicodeConverter, CFStringToWideBufferCutsToWholeCharacters) {
    CFMutableStringRef str = nullptr;
    conv().WideToCFString(L"abc", str);
    wchar_t buf[8];
    buf[0] = L'x';
    EXPECT_FALSE(conv().CFStringToWideBuffer(str, buf, 3));
    EXPECT_EQ(buf[0], L'x');
    EXPECT_FALSE(conv().CFStringToWideBuffer(str, buf, 8));
    EXPECT_EQ(std::wstring(buf), L"a");
    EXPECT_TRUE(conv().CFStringToWideBuffer(str, buf, 16));
    EXPECT_EQ(std::wstring(buf), L"abc");
    CFRelease(str);
}

TEST(ExamUnicodeConverter, HFSNames) {
    HFSUniStr255 name;
    EXPECT_EQ(conv().WideToUniStr255(std::wstring(300, L'n'), name), 0);
    EXPECT_EQ(name.length, 255);
    EXPECT_EQ(conv().WideToUniStr255(L"r\U0001F600", name), -1);

    ASSERT_EQ(conv().WideToUniStr255(L"Caf\xE9.qb", name), 0);
    std::wstring back;
    EXPECT_EQ(conv().UniStr255ToWide(name, back), 0);
    EXPECT_EQ(back, L"Caf\xE9.qb");

    Str255 pascal;
    EXPECT_EQ(conv().UniStr255ToPascal(name, pascal, sizeof pascal), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pascal + 1), pascal[0]), "Caf\x8E.qb");  // Mac Roman
    EXPECT_EQ(conv().UniStr255ToPascal(name, pascal, 4), -1);                               // does not fit
    ASSERT_EQ(conv().WideToUniStr255(L"\x3B1", name), 0);
    EXPECT_EQ(conv().UniStr255ToPascal(name, pascal, sizeof pascal), -1);  // not in Mac Roman
}

TEST(ExamUnicodeConverter, PascalStrings) {
    Str255 buf;
    conv().WideToPascal(std::wstring(300, L'p'), buf);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[255], 'p');
    conv().WideToPascal(L"\x20AC" L"5", buf);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 0x80);
    EXPECT_EQ(conv().PascalToWide(buf), L"\x20AC" L"5");
}

TEST(ExamUnicodeConverter, FormatInteger) {
    struct Case {
        int64_t value;
        unsigned width;
        const wchar_t* expected;
    } cases[] = {
        {7, 2, L"07"},       {-5, 3, L"0-5"}, {12345, 3, L"123"}, {0, 2, L"00"},
        {-5, 0, L"-5"},      {0, 0, L"0"},    {42, 6, L"000042"},
        {INT64_MIN, 0, L"-9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExamUnicodeConverter::FormatInteger(c.value, c.width, L'0'), c.expected) << c.value;
        EXPECT_EQ(conv().WideToString(ExamUnicodeConverter::FormatInteger(c.value, c.width, L'0')),
                  ExamUnicodeConverter::FormatIntegerNarrow(c.value, c.width, '0'));
    }
    EXPECT_EQ(ExamUnicodeConverter::FormatInteger(3, 4, L' '), L"   3");
    EXPECT_EQ(conv().Int64ToWide(-1234567890123LL), L"-1234567890123");
}

TEST(ExamUnicodeConverter, ConcurrentConversionsDoNotMix) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            const std::string text(1000 + t * 997, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i)
                if (conv().WideToString(conv().StringToWide(text)) != text) ++failures[t];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(CFString, CreateRetainRelease) {
    CFStringRef s = CFStringCreateWithCharacters(kCFAllocatorDefault, u"ab", 2);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRetain(s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);  // freed; ASan reports any later use
    const UInt8 odd[] = {0x61, 0x00, 0x62};
    EXPECT_EQ(CFStringCreateWithBytes(kCFAllocatorDefault, odd, 3, kCFStringEncodingUTF16LE, false), nullptr);
}


TEST(CFString, DamagedBytesAreRefusedWithoutReadingPastThem) {
    struct Case {
        std::string bytes;
        CFStringEncoding encoding;
    } cases[] = {
        {"\xC3", kCFStringEncodingUTF8},                                 // sequence cut short
        {"a\xFF" "b", kCFStringEncodingUTF8},                            // no UTF-8 byte
        {"\xC0\xAF", kCFStringEncodingUTF8},                             // overlong form
        {"\xED\xA0\x80", kCFStringEncodingUTF8},                         // encoded surrogate
        {std::string("\x00\xD8\x00\x00", 4), kCFStringEncodingUTF32LE},  // surrogate
        {std::string("\x00\x00\x11\x00", 4), kCFStringEncodingUTF32LE},  // beyond Unicode
        {"abcde", kCFStringEncodingUTF32LE},                             // not whole units
        {"ab", 0x7777},                                                  // unknown encoding
    };
    for (const Case& c : cases) {
        const std::vector<UInt8> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()), c.encoding, false),
                  nullptr)
            << c.bytes;
    }
    // Every cut of a valid text decodes or is refused; each cut lies in a buffer of its own size.
    const std::string good = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    for (CFStringEncoding encoding : {kCFStringEncodingUTF8, kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE})
        for (size_t n = 0; n <= good.size(); ++n) {
            const std::vector<UInt8> cut(good.begin(), good.begin() + long(n));
            CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, cut.data(), CFIndex(n), encoding, false);
            if (s) CFRelease(s);
        }
    // A lone surrogate ends the bytes without a loss byte and is replaced with one.
    CFStringRef lone = CFStringCreateWithCharacters(kCFAllocatorDefault, u"a\xD800" "b", 3);
    UInt8 out[12];
    CFIndex used = 0;
    EXPECT_EQ(CFStringGetBytes(lone, CFRangeMake(0, 3), kCFStringEncodingUTF32LE, 0, false, out, 12, &used), 1);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(CFStringGetBytes(lone, CFRangeMake(0, 3), kCFStringEncodingUTF32LE, '?', false, out, 12, &used), 3);
    EXPECT_EQ(out[4], '?');
    EXPECT_EQ(CFStringGetBytes(lone, CFRangeMake(2, 2), kCFStringEncodingUTF32LE, '?', false, out, 12, &used), 0);
    // A range whose end does not fit in a CFIndex is refused, not summed past the limit.
    EXPECT_EQ(CFStringGetBytes(lone, CFRangeMake(1, LONG_MAX), kCFStringEncodingUTF32LE, '?', false, out, 12, &used), 0);
    CFRelease(lone);
}

}  // namespace
