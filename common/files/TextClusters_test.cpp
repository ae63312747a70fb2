#include "common/files/TextClusters.h"

#include <gtest/gtest.h>

namespace {

using text_clusters::Compose;

TEST(TextClusters, ComposesCanonically) {
    struct Case {
        std::u32string text;
        std::u32string composed;
    } cases[] = {
        {U"cafe\u0301", U"caf\u00E9"},
        {U"=\u0338 <\u0338 \u2208\u0338", U"\u2260 \u226E \u2209"},
        {U"e\u0302\u0323", U"\u1EC7"},                // marks reordered by their classes first
        {U"=\u20D2 q\u0301", U"=\u20D2 q\u0301"},     // nothing to compose with
        {U"\u212B\u2126", U"\u00C5\u03A9"},           // singletons become their equivalents
        {U"\u0344", U"\u0308\u0301"},                 // composition may lengthen a text
        {U"\u1100\u1161", U"\uAC00"},                 // conjoining jamo
        {U"\U0001D15E\U0001F600", U"\U0001D157\U0001D165\U0001F600"},  // beyond U+FFFF
        // Values that name no character pass through and nothing composes across them.
        {std::u32string{U'e', char32_t(0xD800), U'\u0301', char32_t(0x110000)},
         std::u32string{U'e', char32_t(0xD800), U'\u0301', char32_t(0x110000)}},
        {U"", U""},
    };
    for (const Case& c : cases) EXPECT_EQ(Compose(c.text), c.composed);
    EXPECT_EQ(Compose(std::wstring(L"nai\u0308ve")), L"na\u00EFve");
    EXPECT_FALSE(text_clusters::MayCompose(std::u32string_view(U"plain caf\u00E9 text")));
}

TEST(TextClusters, AClusterIsACharacterAndTheMarksAfterIt) {
    const std::u32string text = U"e\u0301\u20D2x\t\u0301\u0302\u2029\u0301";
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size(); i = text_clusters::ClusterEnd(text, i)) ends.push_back(text_clusters::ClusterEnd(text, i));
    EXPECT_EQ(ends, (std::vector<size_t>{3, 4, 5, 7, 8, 9}));
    EXPECT_TRUE(text_clusters::MarkStrikesBase(U'\u0338'));
    EXPECT_TRUE(text_clusters::MarkStrikesBase(U'\u20DD'));  // an enclosing circle
    EXPECT_FALSE(text_clusters::MarkStrikesBase(U'\u0301'));
    EXPECT_EQ(text_clusters::DecomposeOnce(U'\u01D8'), U"\u00FC\u0301");
    EXPECT_EQ(text_clusters::DecomposeOnce(U'a'), U"");
}

}  // namespace
