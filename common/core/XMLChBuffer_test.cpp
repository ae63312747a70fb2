#include "common/core/XMLChBuffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(XMLChBuffer, CharactersBeyondTheBasicPlaneBecomePairs) {
    const std::wstring text = L"a\U0001F600\u00e9\U0010FFFFz";
    XMLChBuffer buffer(text);
    const std::u16string units(reinterpret_cast<const char16_t*>(buffer.Get()));
    EXPECT_EQ(units, u"a\U0001F600\u00e9\U0010FFFFz");
    EXPECT_EQ(XMLChToWide(buffer.Get()), text);

    // What UTF-16 or XML cannot hold becomes the replacement character, never a cut code: pasted
    // text brings controls (U+001E, U+001F) that would stop the document's writer.
    const std::wstring bad = {L'x', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110041), L'\x01', L'\x1e',
                              L'\x1f', L'\ufffe', L'\uffff', L'\t', L'\n', L'\r', L'\x7f', L'y'};
    XMLChBuffer badBuffer(bad);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(badBuffer.Get())),
              u"x\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\t\n\r\x7fy");
    EXPECT_EQ(XMLSafeText(bad), L"x\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\t\n\r\x7fy");
    const char16_t lone[] = {u'a', 0xDC00, 0xD800, u'b', 0};
    EXPECT_EQ(XMLChToWide(reinterpret_cast<const XMLCh*>(lone)), L"a\uFFFD\uFFFDb");
}
