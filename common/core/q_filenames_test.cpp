#include "common/core/q_filenames.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/files/testing/CaseFoldKey.h"
#include "common/files/testing/FoldPairs.h"

namespace {

TEST(LetterLabel, Table) {
    struct Case {
        int16_t n;
        bool upper;
        const char* label;
        const char* designator;
    } cases[] = {
        {0, true, "", ""},      {-3, true, "", ""},        {1, true, "A", "A)"},
        {2, true, "B", "B)"},   {3, false, "c", "c)"},     {26, true, "Z", "Z)"},
        {27, true, "AA", "AA)"}, {28, true, "BB", "BB)"},  {52, true, "ZZ", "ZZ)"},
        {53, true, "AAA", "AAA)"}, {53, false, "aaa", "aaa)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeLetterLabel(c.n, c.upper), c.label) << c.n;
        EXPECT_EQ(MakeAnswerDesignator(c.n, c.upper), c.designator) << c.n;
    }
    EXPECT_EQ(MakeLetterLabel(32767, true).size(), 1261u);
}

TEST(SafeFileName, Table) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"..a:b/c\\d.ef ", L"a,b,c,d"},
        {L"Chapter 1.qb", L"Chapter 1"},
        {L".qb", L"qb"},                // the leading dot goes before the extension test
        {L"Bank.QB", L"Bank.QB"},       // the extension is matched with its case
        {L"x.qf.ef", L"x.qf"},          // only one extension goes
        {L" \t. .hidden", L"hidden"},
        {L"name .ef  ", L"name"},       // blanks before the extension go too
        {L"\x2003Title\x2003", L"Title"},  // Unicode white space (em space)
        // controls go; tab, line and page breaks become blanks (a CR LF pair one)
        {L"a\vb\fc\td\r\ne\x01" L"f\x7F" L"g\x9F" L"h", L"a b c d efgh"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeSafeFileName(c.in), c.out) << c.in;
    EXPECT_EQ(StripDocumentExtension(L".qb"), L".qb");
    EXPECT_EQ(StripDocumentExtension(L"a.qb"), L"a");
}

// Names from text, one rule for every name: each break of a line or paragraph, and the tab, a
// blank; other controls, direction controls and characters that show nothing gone; the
// letters, signs and emoji of any script kept, joiners and flags with them.
TEST(NameFromText, Table) {
    struct Case {
        std::wstring in;
        const wchar_t* name;
    } cases[] = {
        {L"Unit\nOne", L"Unit One"},
        {L"Unit\rOne", L"Unit One"},
        {L"Unit\r\nOne", L"Unit One"},
        {L"Unit\n\rOne", L"Unit  One"},
        {L"Unit\x0085One", L"Unit One"},                  // next line
        {L"Unit\x2028One\x2029Two", L"Unit One Two"},    // line and paragraph separators
        {L"Unit\vOne\fTwo\x1CThree\x1E" L"Four", L"Unit One Two Three Four"},
        {L"Unit\tOne", L"Unit One"},
        {L"Unit\x01\x1F\x7F\x80\x90\x9FOne", L"UnitOne"},  // C0 and C1 controls
        // direction: embeddings, overrides, isolates, marks
        {L"\x202E" L"fdp.exe", L"fdp.exe"},
        {L"a\x202A" L"b\x202B" L"c\x202C" L"d\x202D" L"e\x202E" L"f", L"abcdef"},
        {L"a\x2066" L"b\x2067" L"c\x2068" L"d\x2069" L"e", L"abcde"},
        {L"a\x200E" L"b\x200F" L"c\x061C" L"d", L"abcd"},
        // nothing to see
        {L"a\x200B" L"b\x2060" L"c\xFEFF" L"d\x00AD" L"e\x2062" L"f", L"abcdef"},
        // kept: Greek, CJK, Arabic, Hebrew, emoji
        {L"\x03A6\x03C5\x03C3\x03B9\x03BA\x03AE \x725B\x9813", L"\x03A6\x03C5\x03C3\x03B9\x03BA\x03AE \x725B\x9813"},
        {L"\x0645\x0635\x0631 \x05E2\x05D1\x05E8", L"\x0645\x0635\x0631 \x05E2\x05D1\x05E8"},
        {L"\U0001F469\x200D\U0001F52C", L"\U0001F469\x200D\U0001F52C"},   // a joined emoji
        {L"\x0645\x06CC\x200C\x062E\x0648\x0627\x0645", L"\x0645\x06CC\x200C\x062E\x0648\x0627\x0645"},
        {L"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
         L"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},  // a flag
        {L"a\U000E0067\U000E007F" L"b", L"ab"},             // tags alone
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(NameFromText(c.in), c.name) << testing::PrintToString(c.in);

    // Every name made from text takes the rule.
    const std::wstring title = L"\x202EUnit\x0085" L"One\x2028" L"Cells\t1\x9F";
    EXPECT_EQ(MakeSafeFileName(title), L"Unit One Cells 1");
    EXPECT_EQ(MakeIdentifierName(title, false, false, false), L"Unit One Cells 1");
    EXPECT_EQ(MakeIdentifierName(title, true, true, false), L"unit_one_cells_1");
    EXPECT_EQ(MakeSafeFileName(L"Review\x2029\x2069"), L"Review");
}

// Names are composed: two names that are one text once composed are one name, and a file is
// named by the composed form. Characters composed already, and a character with marks past
// any use, stay as they are.
TEST(NameFromText, Composed) {
    const std::wstring stacked = L"a" + std::wstring(20, L'\x0301') + std::wstring(20, L'\x0323');
    struct Case {
        std::wstring in;
        std::wstring name;
    } cases[] = {
        {L"Ge\x0301ne\x0301tique", L"G\x00E9n\x00E9tique"},
        {L"G\x00E9n\x00E9tique", L"G\x00E9n\x00E9tique"},
        {L"\x212Bngstrom \x212A", L"\x00C5ngstrom K"},           // angstrom and kelvin signs
        {L"Unit 1\x0387 Tests\x037E \x1FEF\x1FFD", L"Unit 1\x00B7 Tests; `\x00B4"},  // Greek signs
        {L"\x1100\x1161\x11A8", L"\xAC01"},                       // jamo: one syllable
        {L"q\x0307\x0323", L"q\x0323\x0307"},                     // marks in their canonical order
        {L"e\x200B\x0301", L"\x00E9"},                              // once what shows nothing is gone
        {L"e\t\x0301", L"e \x0301"},
        {L"\x03A6\x03C5\x03C3\x03B9\x03BA\x03AE", L"\x03A6\x03C5\x03C3\x03B9\x03BA\x03AE"},
        {L"x" + stacked + L"e\x0301", L"x" + stacked + L"\x00E9"},  // 40 marks stay as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameFromText(c.in), c.name) << testing::PrintToString(c.in);
        EXPECT_EQ(ComposedName(c.name), c.name) << testing::PrintToString(c.name);
    }
    EXPECT_EQ(MakeSafeFileName(L"Ge\x0301ne\x0301tique.qf"), L"G\x00E9n\x00E9tique");
    EXPECT_EQ(MakeIdentifierName(L"\x212Bngstrom", true, true, false), L"\x00E5ngstrom");
    // Only composition: a title's other characters stay.
    EXPECT_EQ(ComposedName(L"a\tb\x200B" L"e\x0301"), L"a\tb\x200B\x00E9");
    // A long text of such clusters is taken in one pass.
    std::wstring many;
    for (int i = 0; i < 2000; ++i) many += stacked + L"e\x0301";
    EXPECT_EQ(ComposedName(many).size(), many.size() - 2000);
}

// Names one file on a disk blind to letter case that composes names have one key, whatever the
// process locale; names such a disk tells apart keep keys of their own.
TEST(FileNameKey, NamesOneFileWhereCaseAndCompositionDoNotCount) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        // Every pair such a folder holds as one (as ICU folds between compositions) has one key.
        for (const FoldPair& pair : FoldPairs()) {
            ASSERT_EQ(CaseFoldKey(pair.one), CaseFoldKey(pair.other)) << testing::PrintToString(pair.one);
            EXPECT_EQ(FileNameKey(pair.one + L".qf"), FileNameKey(pair.other + L".qf"))
                << testing::PrintToString(pair.one) << locale;
        }
        const std::vector<std::vector<std::wstring>> one = {
            {L"Cells.qf", L"CELLS.qf", L"cells.QF"},
            {L"Caf\x00E9.qf", L"CAF\x00C9.qf", L"Cafe\x0301.qf", L"CAFE\x0301.qf"},
            {L"\x03A9mega", L"\x03C9mega", L"\x2126mega"},                            // the ohm sign too
            {L"\x039F\x0394\x039F\x03A3", L"\x03BF\x03B4\x03BF\x03C2", L"\x03BF\x03B4\x03BF\x03C3"},  // final sigma
            {L"I", L"i", L"\x0131"},                                                  // dotless i: capital I
            {L"\x212Bngstrom \x212A", L"\x00E5ngstrom k"},                         // angstrom and kelvin signs
            {L"\x1F88", L"\x0391\x0313\x0345", L"\x1F00\x03B9"},                   // composed, then folded
            {L"\x00DF", L"ss", L"SS", L"\x1E9E"},                                      // sharp s: two letters
            {L"\x01C4", L"\x01C5", L"\x01C6"},
        };
        std::set<std::wstring> keys;
        for (const auto& names : one) {
            for (const std::wstring& name : names)
                EXPECT_EQ(FileNameKey(name), FileNameKey(names.front())) << testing::PrintToString(name) << locale;
            keys.insert(FileNameKey(names.front()));
        }
        EXPECT_EQ(keys.size(), one.size()) << locale;
        for (const auto& [a, b] : std::vector<std::pair<std::wstring, std::wstring>>{
                 {L"Caf\x00E9", L"Cafe"}, {L"\x00DF", L"s"}, {L"a\x0301\x0323", L"a\x0301"}, {L"\x00C5", L"A"},
                 {L"D\x017E", L"\x01C6"}, {L"\x0130", L"i"}})
            EXPECT_NE(FileNameKey(a), FileNameKey(b)) << testing::PrintToString(a) << locale;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// The key of a name is the fold of the whole name, however long, whatever lies in it: values
// that name no character stay as they are, and a name of ASCII is only lower-cased.
TEST(FileNameKey, TakesWholeNamesOfAnyText) {
    std::wstring longName;
    for (int i = 0; i < 5000; ++i) longName += L"Stra\x00DF" L"e \xFB01 \x1FB3";
    EXPECT_EQ(FileNameKey(longName), CaseFoldKey(longName));
    EXPECT_EQ(FileNameKey(longName).size(), longName.size() + 3 * 5000);  // each of "ß", "ﬁ" and "ᾳ" folds into two
    EXPECT_EQ(FileNameKey(L"A\xD800\x00DF"), std::wstring(L"a\xD800ss"));
    EXPECT_EQ(FileNameKey(L"Unit 1.QF"), L"unit 1.qf");
    EXPECT_EQ(FileNameKey(L""), L"");
}

TEST(IdentifierName, Table) {
    struct Case {
        const wchar_t* in;
        bool lower, underscores, limit;
        const wchar_t* out;
    } cases[] = {
        {L"My Quiz", false, false, false, L"My Quiz"},
        {L"My Quiz: Part 2!", true, true, false, L"my_quiz_part_2"},
        {L"?!.,;", true, true, true, L"untitled"},
        {L"", false, false, false, L"untitled"},
        {L"a-b_c", true, true, true, L"a-b_c"},
        // cut at 31 characters, then the trailing underscores go
        {L"abcdefghijklmnopqrstuvwxyz_____12345678", false, false, true, L"abcdefghijklmnopqrstuvwxyz"},
        {L"abcdefghijklmnopqrstuvwxyz_____12345678", false, false, false,
         L"abcdefghijklmnopqrstuvwxyz_____12345678"},
        {L"___", false, false, true, L"_"},
        // Greek, Cyrillic and accented letters are letters, and lower as such
        {L"\x0391\x03BB\x03B3\x03B5\x03B2\x03C1\x03B1 \x0422\x0415\x0421\x0422 \x00C9t\x00E9", true, true,
         false, L"\x03B1\x03BB\x03B3\x03B5\x03B2\x03C1\x03B1_\x0442\x0435\x0441\x0442_\x00E9t\x00E9"},
        {L"\x00BFQu\x00E9? \x2014 \x00BD", false, false, false, L"Qu\x00E9  "},
        // a hostile title's controls never reach a folder or zip entry name
        {L"Unit\v1\f\x01\x9F", false, false, false, L"Unit 1 "},
        {L"Unit\v1\f2", true, true, false, L"unit_1_2"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeIdentifierName(c.in, c.lower, c.underscores, c.limit), c.out) << c.in;
}

TEST(IdentifierName, IndependentOfTheProcessLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "C.UTF-8"}) {
        std::setlocale(LC_ALL, name);
        EXPECT_EQ(MakeIdentifierName(L"\x0394\x00C9 x", true, true, true), L"\x03B4\x00E9_x") << name;
        EXPECT_EQ(MakeSafeFileName(L"\x2003\x0394"), L"\x0394") << name;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
