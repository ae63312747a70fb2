#include "common/core/XMLChBuffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(XMLChBuffer, CharactersBeyondTheBasicPlaneBecomePairs) {
    const std::wstring text = L"a\U0001F600\u00e9\U0010FFFFz";
    XMLChBuffer buffer(text);
    const std::u16string units(reinterpret_cast<const char16_t*>(buffer.Get()));
    EXPECT_EQ(units, u"a\U0001F600\u00e9\U0010FFFFz");
    EXPECT_EQ(XMLChToWide(buffer.Get()), text);

    // What UTF-16 cannot hold becomes the replacement character, never a cut code.
    const std::wstring bad = {L'x', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110041), L'y'};
    XMLChBuffer badBuffer(bad);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(badBuffer.Get())), u"x\uFFFD\uFFFDy");
    const char16_t lone[] = {u'a', 0xDC00, 0xD800, u'b', 0};
    EXPECT_EQ(XMLChToWide(reinterpret_cast<const XMLCh*>(lone)), L"a\uFFFD\uFFFDb");
}
