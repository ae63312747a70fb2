#include "common/files/TextClusters.h"

#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <random>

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
        {U"\u212B\u2126\u212A\u037E\u0387", U"\u00C5\u03A9K;\u00B7"},  // singletons become their equivalents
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

// Texts blind comparisons take for one have one key, whatever their case or composition; a
// folding that would change the length ("ß" and "ss") is not made.
TEST(TextClusters, CaselessKeysFoldCaseAndCompose) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool one;
    } cases[] = {
        {L"CAFE\u0301", L"caf\u00E9", true},
        {L"\u039F\u0394\u039F\u03A3", L"\u03BF\u03B4\u03BF\u03C2", true},  // final sigma
        {L"5 \u212A", L"5 k", true},                                          // the Kelvin sign
        {L"10 \u212B", L"10 \u00E5", true},
        {L"J\u030C", L"\u01F0", true},  // the capital has no composed form, its small letter has
        {L"Stra\u00DFe", L"STRASSE", false},
        {L"caf\u00E9", L"cafe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_clusters::CaselessKey(c.a) == text_clusters::CaselessKey(c.b), c.one) << c.b;
    const std::wstring odd{L'A', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(text_clusters::CaselessKey(odd), (std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)}));
}

// Composition a piece at a time (what stands alone copied, pairs composed directly, the rest by
// ICU) gives what composing the whole text at once gives, for any mix of letters, composed
// letters, marks of every class, jamo, selectors, and characters beyond U+FFFF; placing gives the
// composition of the text without its selectors.
TEST(TextClusters, ComposesAsTheWholeTextComposes) {
    const std::u32string alphabet = U"aeEou =<\u00E9\u00FC\u1EB9\u03B1\u03AC\u0301\u0300\u0308\u0323\u0316\u0327\u0338"
                                    U"\u0340\u0344\u0345\u20D7\uFE0F\u1100\u1161\u11A8\uAC00\u212B\u2126\u0387"
                                    U"\U0001D15E\U0001D165\U0001F600\u0F73\u0CC6\u0CD5";
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    ASSERT_TRUE(U_SUCCESS(status));
    auto wholeText = [nfc](const std::u32string& text) {
        std::u16string utf16;
        for (const char32_t c : text) {
            if (c > 0xFFFF) {
                utf16 += char16_t(0xD7C0 + (c >> 10));
                utf16 += char16_t(0xDC00 | (c & 0x3FF));
            } else {
                utf16 += char16_t(c);
            }
        }
        UChar out[256];
        UErrorCode error = U_ZERO_ERROR;
        const int32_t n = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(utf16.data()), int32_t(utf16.size()),
                                           out, 256, &error);
        std::u32string composed;
        for (int32_t i = 0; U_SUCCESS(error) && i < n; ++i) {
            if (out[i] >= 0xD800 && out[i] <= 0xDBFF && i + 1 < n) {
                composed += char32_t(0x10000 + ((out[i] - 0xD800) << 10) + (out[i + 1] - 0xDC00));
                ++i;
            } else {
                composed += char32_t(out[i]);
            }
        }
        return composed;
    };
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::u32string text, withoutSelectors;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i) {
            const char32_t c = alphabet[random() % alphabet.size()];
            text += c;
            if (c != U'\uFE0F') withoutSelectors += c;
        }
        const std::u32string expected = wholeText(text);
        ASSERT_EQ(Compose(text), expected) << round;
        ASSERT_EQ(Compose(std::wstring(text.begin(), text.end())), std::wstring(expected.begin(), expected.end())) << round;
        ASSERT_EQ(text_clusters::ComposeForPlacing(text), wholeText(withoutSelectors)) << round;
    }
}

TEST(TextClusters, AClusterIsACharacterAndTheMarksAfterIt) {
    const std::u32string text = U"e\u0301\u20D2x\t\u0301\u0302\u2029\u0301";
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size(); i = text_clusters::ClusterEnd(text, i)) ends.push_back(text_clusters::ClusterEnd(text, i));
    EXPECT_EQ(ends, (std::vector<size_t>{3, 4, 5, 7, 8, 9}));
    EXPECT_TRUE(text_clusters::MarkStrikesBase(U'\u0338'));
    EXPECT_TRUE(text_clusters::MarkStrikesBase(U'\u20DD'));  // an enclosing circle
    EXPECT_TRUE(text_clusters::MarkStrikesBase(U'\u20D7'));  // a vector arrow
    EXPECT_TRUE(text_clusters::MarkStrikesBase(U'\u20DB'));  // three dots over a variable
    EXPECT_FALSE(text_clusters::MarkStrikesBase(U'\u0301'));
    EXPECT_EQ(text_clusters::DecomposeOnce(U'\u01D8'), U"\u00FC\u0301");
    EXPECT_EQ(text_clusters::DecomposeOnce(U'a'), U"");
}

// Conjoining jamo that compose into one syllable are one cluster, as composition makes them one
// character; jamo that do not compose stay apart.
TEST(TextClusters, JamoOfOneSyllableAreOneCluster) {
    const std::u32string text = U"\u1100\u1161\u11A8x\u1100\u1100\u1161\uAC00\u11A8\u0301\u1161";
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size(); i = text_clusters::ClusterEnd(text, i)) ends.push_back(text_clusters::ClusterEnd(text, i));
    EXPECT_EQ(ends, (std::vector<size_t>{3, 4, 5, 7, 10, 11}));
    EXPECT_EQ(text_clusters::ClusterEnd(std::wstring_view(L"\u1100\u1161!"), 0), 2u);
    EXPECT_EQ(text_clusters::ComposeHangul(U'\u1100', U'\u1161'), U'\uAC00');
    EXPECT_EQ(text_clusters::ComposeHangul(U'\uAC01', U'\u11A8'), U'\0');  // it has its final already
}

// The quick check: text of characters that are composed and take no marks needs no composition,
// whatever its script; a mark, a variation selector or a character composition changes does.
TEST(TextClusters, TextThatStandsAloneIsKnownWithoutComposing) {
    for (const std::u32string text : {U"plain caf\u00E9", U"\u03A6\u03C5\u03C3\u03B9\u03BA\u03AE \u4E2D\U0001F600",
                                      U"q", U""})
        EXPECT_TRUE(text_clusters::StandsAlone(text));
    for (const std::u32string text : {U"cafe\u0301", U"\u2122\uFE0F", U"\u212B", U"\u1100\u1161", U"q\u0301",
                                      U"\U0001D15E", U"\u0387"})
        EXPECT_FALSE(text_clusters::StandsAlone(text));
    EXPECT_TRUE(text_clusters::StandsAlone(std::wstring_view(L"\u00C5ngstr\u00F6m")));
    EXPECT_FALSE(text_clusters::StandsAlone(std::wstring_view(L"A\u030Angstrom")));
    // Values that name no character take no marks and compose with nothing.
    EXPECT_TRUE(text_clusters::StandsAlone(std::wstring(1, static_cast<wchar_t>(0xD800))));
    // UTF-16: a surrogate pair is the one character it names, a half alone names none.
    EXPECT_TRUE(text_clusters::StandsAlone(std::u16string_view(u"caf\u00E9 \u03AE \U0001F600")));
    for (const std::u16string text : {u"\U0001D15E", u"a\U000E0100", u"e\u0301", u"\U0001F600\u0301"})
        EXPECT_FALSE(text_clusters::StandsAlone(std::u16string_view(text)));
    EXPECT_TRUE(text_clusters::StandsAlone(std::u16string{char16_t(0xD834), u'a', char16_t(0xDD5E)}));
}

// Placing leaves variation selectors out: the sign before one is itself, and a letter composes
// with its accent across one.
TEST(TextClusters, PlacingLeavesVariationSelectorsOut) {
    EXPECT_EQ(text_clusters::ComposeForPlacing(U"NESCAF\u00C9\u00AE\uFE0F \u00A9\uFE0F \u2122\uFE0E"),
              U"NESCAF\u00C9\u00AE \u00A9 \u2122");
    EXPECT_EQ(text_clusters::ComposeForPlacing(std::wstring(L"e\uFE0F\u0301")), L"\u00E9");
    EXPECT_EQ(text_clusters::Compose(U"\u00A9\uFE0F"), U"\u00A9\uFE0F");  // composition alone keeps them
}

// A character with more marks than any script stacks is left as it is (composing it would cost
// the square of its marks), and a set that lacks such a cluster makes it one '?', whatever its marks.
TEST(TextClusters, ACharacterWithTooManyMarksIsNotComposed) {
    auto stacked = [](size_t marks) {
        std::u32string text = U"e";
        for (size_t i = 0; i < marks; ++i) text += i % 2 ? U'\u0316' : U'\u0301';  // below, above, below...
        return text;
    };
    const std::u32string most = stacked(text_clusters::kMostMarks), more = stacked(text_clusters::kMostMarks + 1);
    EXPECT_EQ(text_clusters::Compose(U"a" + most).substr(0, 3), U"a\u00E9\u0316");
    EXPECT_EQ(text_clusters::Compose(U"a" + more + U"e\u0301"), U"a" + more + U"\u00E9");
    auto holdsLatin1 = [](char32_t c) { return c < 0x100; };
    EXPECT_EQ(text_clusters::StandInFor(most, holdsLatin1).kind, text_clusters::StandIn::kFewerAccents);
    EXPECT_EQ(text_clusters::StandInFor(more, holdsLatin1).kind, text_clusters::StandIn::kNone);
}

// Marks made for symbols, like the overlays, never leave their bare base; accents on letters fall
// back to the letter; jamo of a syllable the set lacks are one cluster with no stand-in.
TEST(TextClusters, StandInsKeepWhatAMarkMeans) {
    auto holdsLatin1 = [](char32_t c) { return c < 0x100; };
    const struct {
        std::u32string cluster;
        text_clusters::StandIn::Kind kind;
        char32_t ch;
    } cases[] = {
        {U"v\u20D7", text_clusters::StandIn::kNone, U'?'},         // a vector
        {U"x\u20DB", text_clusters::StandIn::kNone, U'?'},         // a third derivative
        {U"x\u20DD", text_clusters::StandIn::kNone, U'?'},         // an enclosing circle
        {U"A\u20E3", text_clusters::StandIn::kNone, U'?'},         // an enclosing keycap
        {U"a\u0306", text_clusters::StandIn::kFewerAccents, U'a'},  // ă: the letter
        {U"e\u1DC4", text_clusters::StandIn::kFewerAccents, U'e'},  // accents of the supplement too
        {U"e\u0301", text_clusters::StandIn::kSame, U'\u00E9'},
        {U"\u00A9\uFE0F", text_clusters::StandIn::kSimilar, U'\u00A9'},
        {U"\u1100\u1161\u11A8", text_clusters::StandIn::kNone, U'?'},
    };
    for (const auto& c : cases) {
        const text_clusters::StandIn standIn = text_clusters::StandInFor(c.cluster, holdsLatin1);
        EXPECT_EQ(standIn.kind, c.kind) << int(c.cluster[1]);
        EXPECT_EQ(standIn.ch, c.ch) << int(c.cluster[1]);
    }
}

}  // namespace
