/*
 * Checks the grading settings reader and the shared answer text services. The Grading fixture adds
 * questions of a given type with plain choice texts and, when given, a stored "GradingXML" value.
 * Each settings test loads a qf6_GradingSettings for one target and inspects the parts GetPart
 * returns. The GradingText tests call the free functions directly with tables of cases, running
 * each case through both the 8-bit and the wide overloads where the two are compared. Settings
 * normally go in through SetValue, which stores them in the stored form; a test writes the entries
 * map directly only when a value must stay exactly as a file holds it.
 */
#include "common/model/qf6_GradingSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/core/q_string.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/record_test_util.h"

using q6::qf6_GradingSettings;
using q6::qf6_Question;

namespace {

// Every question a test adds lives in this fixture's file, so each one is released together with
// the fixture.
class Grading : public q6_test::temp_folder_test {
protected:
    // Questions are indexed from 1 to count inclusive, so the loop releases the algorithm context
    // of each question.
    ~Grading() override {
        for (uint32_t i = 1; i <= file.questions.count; ++i) file.questions[i].ReleaseAlgorithmContext();
    }

    // The choice count is set before the texts because GetChoice takes indexes 1..count. An empty
    // xml leaves the value unset, so Load finds no settings and every part takes the target
    // defaults.
    qf6_Question& add(int32_t type, const std::vector<std::string>& choices, const std::wstring& xml = L"") {
        qf6_Question& q = q6_test::add_question(file);
        q.SetType(type);
        q.SetChoiceCount(static_cast<int32_t>(choices.size()));
        for (size_t i = 0; i < choices.size(); ++i) q.GetChoice(static_cast<uint32_t>(i + 1)).SetText(choices[i]);
        if (!xml.empty()) q.values.SetValue(L"GradingXML", xml);
        return q;
    }

    // The identifier serves as a platform's partid, which ties that platform to one answer
    // element.
    std::wstring id(qf6_Question& q, uint32_t i) { return q.GetChoice(i).GetIdentifier(); }

    q6::qf6_File file;
};

}  // namespace

// The expected values give the defaults: kind Auto, no override and no platform. The method is
// "relaxed" for the online targets yax and ims2p1 and "exact" otherwise. The numeric method is
// exact_value, with digit, err and perc each "0", so the three joined read "000".
TEST_F(Grading, WithoutSettingsEveryPartTakesTheTargetDefaults) {
    qf6_Question& q = add(qf6_Question::kShortAnswer, {"a", "b"});
    for (const char* target : {"yax", "ims2p1", "other"}) {
        qf6_GradingSettings s;
        s.Load(q, target);
        ASSERT_EQ(s.parts.count, 2u);
        q6::qf6_GradingPart* p = s.GetPart(2);
        EXPECT_EQ(p->kind, q6::kAnswerAuto);
        EXPECT_FALSE(p->orderImportant);
        EXPECT_FALSE(p->override);
        EXPECT_EQ(p->platform, nullptr);
        const bool online = std::string(target) != "other";
        EXPECT_EQ(p->GetAnswers()->method.name, online ? "relaxed" : "exact");
        EXPECT_TRUE(p->GetAnswers()->answers.empty());
        const q6::NumericGradingParams* n = p->GetNumericParams();
        EXPECT_EQ(n->name, "exact_value");
        EXPECT_EQ(n->digit + n->err + n->perc, "000");
        // For an online target, thousands, scientific and dollars are all on. For "other" the
        // conjunction must be false, so at least one of them is off.
        EXPECT_EQ(n->thousands && n->scientific && n->dollars, online);
        EXPECT_FALSE(n->arithmetic || n->paren_neg);
        // An index past the choice count throws instead of returning null.
        EXPECT_THROW(s.GetPart(3), q_lib2::q_x_outofbounds);
    }
}

TEST_F(Grading, PlatformsMethodsAndOverride) {
    qf6_Question& q = add(qf6_Question::kShortAnswer, {"a", "b", "c"});
    // The first platform, for element 2, holds an answer with a credit, an empty answer, an answer
    // inside a group, and an overriding correct value with units and padding. The second names no
    // element. The third gives element 3 numeric tolerance settings.
    const std::wstring xml =
        L"<online_grading order_important=\"yes\">"
        L"<platform name=\"ims2p1\" partid=\"" + id(q, 2) + L"\" current_method=\"Text\">"
        L"<method type=\"text\" grading=\"Relaxed\"><answer credit=\"0.5\">one</answer><answer></answer>"
        L"<group><answer>two</answer></group><correct override=\"yes\" units=\"kg\">  42 </correct></method>"
        L"</platform>"
        L"<platform name=\"yax\" partid=\"nowhere\" current_method=\"Numeric\">"
        L"<method type=\"Numeric\"><correct override=\"yes\">1</correct></method></platform>"
        L"<platform name=\"yax\" partid=\"" + id(q, 3) + L"\" current_method=\"numeric\">"
        L"<method type=\"numeric\" grading=\"toler_perc\"><input_options thousands=\"no\" paren_neg=\"yes\"/>"
        L"</method></platform>"
        L"</online_grading>";
    q.values.SetValue(L"GradingXML", xml);
    qf6_GradingSettings s;
    s.Load(q, "ims2p1");

    // Element 1 takes the yax platform that names no element; its method type is not lower case.
    q6::qf6_GradingPart* p1 = s.GetPart(1);
    EXPECT_TRUE(p1->orderImportant);
    // current_method "Numeric" still yields the numeric kind, so its letter case does not count.
    // The override sits inside the method that was not matched, so it stays off.
    EXPECT_EQ(p1->kind, q6::kAnswerNumeric);
    EXPECT_FALSE(p1->override);
    EXPECT_EQ(p1->GetNumericParams()->name, "exact_value");

    q6::qf6_GradingPart* p2 = s.GetPart(2);
    EXPECT_EQ(p2->kind, q6::kAnswerText);
    // "Relaxed" becomes code 1 with the lower-case name.
    EXPECT_EQ(p2->GetAnswers()->method.code, 1);
    EXPECT_EQ(p2->GetAnswers()->method.name, "relaxed");
    // The empty answer is passed over, and the one inside a group is kept. An answer without a
    // credit attribute gets "1.0".
    EXPECT_EQ(p2->GetAnswers()->answers, (std::vector<std::wstring>{L"one", L"two"}));
    EXPECT_EQ(p2->GetAnswers()->credits, (std::vector<std::string>{"0.5", "1.0"}));
    EXPECT_TRUE(p2->override);
    // The overriding text loses the spaces around it: "  42 " reads "42".
    EXPECT_EQ(p2->correctText, L"42");
    EXPECT_EQ(p2->units, L"kg");

    // Element 3 reads the yax platform whose partid names it, although the target is ims2p1.
    // toler_perc is code 4. perc comes out "0.01" although the method gives none, while digit and
    // err stay "0".
    const q6::NumericGradingParams* n3 = s.GetPart(3)->GetNumericParams();
    EXPECT_EQ(n3->code, 4);
    EXPECT_EQ(n3->perc, "0.01");
    EXPECT_EQ(n3->digit, "0");
    EXPECT_EQ(n3->err, "0");
    // thousands="no" turns that option off and paren_neg="yes" turns it on. scientific and dollars
    // keep the online defaults.
    EXPECT_FALSE(n3->thousands);
    EXPECT_TRUE(n3->scientific && n3->dollars && n3->paren_neg);

    // Truncated XML makes Load raise the parser's exception rather than fall back to defaults.
    q.values.SetValue(L"GradingXML", L"<online_grading><platform");
    EXPECT_ANY_THROW(s.Load(q, "yax"));
}

// Settings are read as the characters they hold, each alternative and overriding answer whole;
// settings stored the earlier way (UTF-8 bytes, one 8-bit character each) read as they did.
TEST_F(Grading, SettingsBeyondAsciiKeepTheirCharacters) {
    qf6_Question& q = add(qf6_Question::kShortAnswer, {"Paris"});
    // The settings hold one yax platform for element 1: one alternative at credit 0.5 and an
    // overriding correct text. An optional XML declaration can be put in front.
    const auto settings = [&](const std::wstring& alternative, const std::wstring& correct,
                              const std::wstring& declaration = L"") {
        return declaration + L"<online_grading><platform name=\"yax\" partid=\"" + id(q, 1) +
               L"\" current_method=\"text\"><method type=\"text\" grading=\"exact\"><answer credit=\"0.5\">" +
               alternative + L"</answer><correct override=\"yes\">" + correct + L"</correct></method></platform>"
               L"</online_grading>";
    };
    // The earlier form of a text: its UTF-8 bytes, each read as an 8-bit character.
    const auto stored_as_bytes = [](const char* utf8) { return q_lib2::widen(utf8); };
    // Each case pairs a value as stored with the alternative and correct text it must read as.
    const struct {
        std::wstring stored;
        const wchar_t* alternative;
        const wchar_t* correct;
    } cases[] = {
        {settings(L"M\u00e1laga", L"Par\u00eds"), L"M\u00e1laga", L"Par\u00eds"},
        {settings(L"5 \u20ac", L"\u201cquoted\u201d"), L"5 \u20ac", L"\u201cquoted\u201d"},
        {settings(L"\u725b\u9813", L"\u041d\u044c\u044e\u0442\u043e\u043d"), L"\u725b\u9813",
         L"\u041d\u044c\u044e\u0442\u043e\u043d"},
        {settings(L"\U0001F600", L"\u00c3\u00a9 \u03c0"), L"\U0001F600", L"\u00c3\u00a9 \u03c0"},
        // A declared encoding names no bytes here: the characters are what they are.
        {settings(L"M\u00e1laga", L"Par\u00eds", L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), L"M\u00e1laga",
         L"Par\u00eds"},
        {settings(L"\u725b\u9813", L"x", L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), L"\u725b\u9813", L"x"},
        {stored_as_bytes("<online_grading><platform name=\"yax\" current_method=\"text\"><method type=\"text\">"
                         "<answer credit=\"0.5\">M\xc3\xa1laga 5 \xe2\x82\xac</answer><correct override=\"yes\">"
                         "\xe7\x89\x9b\xe9\xa0\x93 \xd0\x9d\xd1\x8c\xd1\x8e\xd1\x82\xd0\xbe\xd0\xbd</correct>"
                         "</method></platform></online_grading>"),
         L"M\u00e1laga 5 \u20ac", L"\u725b\u9813 \u041d\u044c\u044e\u0442\u043e\u043d"},
    };
    for (const auto& c : cases) {
        // Writing the map entry bypasses SetValue, which would convert the value to the stored
        // form. The value therefore reaches Load exactly as written here.
        q.values.entries[L"GradingXML"] = c.stored;  // as the file holds it
        qf6_GradingSettings s;
        s.Load(q, "ims2p1");
        q6::qf6_GradingPart* p = s.GetPart(1);
        // s.xml goes into the failure message so that a wrong result shows the settings as Load
        // kept them.
        EXPECT_EQ(p->GetAnswers()->answers, std::vector<std::wstring>{c.alternative}) << s.xml;
        EXPECT_EQ(p->GetAnswers()->credits, std::vector<std::string>{"0.5"}) << s.xml;
        EXPECT_TRUE(p->override);
        EXPECT_EQ(p->correctText, c.correct) << s.xml;
    }
}

// Settings given in the program are stored so that they read back as given, whatever their
// characters: those whose 8-bit forms happen to make UTF-8 ("Å²" is the UTF-8 of "Ų") too.
// The stored value holds ASCII alone, so a reader of the earlier byte form reads it alike.
TEST_F(Grading, SettingsGivenHereReadBackAsGiven) {
    qf6_Question& q = add(qf6_Question::kShortAnswer, {"x"});
    const struct {
        const wchar_t* alternative;
        const wchar_t* correct;
        const wchar_t* units;
    } cases[] = {
        {L"3.2 \u00c5\u00b2", L"NESCAF\u00c9\u00ae", L"\u00c5\u00b2"},
        {L"2\u00d7\u00bd", L"CAF\u00c9\u2026", L"m\u00b2"},
        {L"\u00c3\u00a9", L"\u00e9", L""},  // "é" as UTF-8 bytes, typed as two letters
        {L"\u725b\u9813 \U0001F600", L"\u041d\u044c\u044e\u0442\u043e\u043d", L"\u03a9"},
        {L"plain", L"ascii", L"kg"},
    };
    for (const auto& c : cases) {
        // The alternative, the correct text and the units attribute each carry the case's
        // characters, so all three places are checked on the way back.
        const std::wstring given = L"<online_grading><platform name=\"yax\" partid=\"" + id(q, 1) +
                                   L"\" current_method=\"text\"><method type=\"text\" grading=\"exact\"><answer credit=\"0.5\">" +
                                   c.alternative + L"</answer><correct override=\"yes\" units=\"" + c.units + L"\">" +
                                   c.correct + L"</correct></method></platform></online_grading>";
        q.values.SetValue(L"GradingXML", given);
        // The key is given in lower case, which reads the same entry because the map ignores
        // letter case.
        const std::wstring stored = q.values.GetValue(std::wstring(L"gradingxml"));
        // Every stored character must be below 0x80. Only then does a reader that takes the stored
        // characters as UTF-8 bytes see the same text.
        EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](wchar_t ch) { return ch < 0x80; }))
            << q_lib2::narrow(stored);
        qf6_GradingSettings s;
        s.Load(q, "ims2p1");
        q6::qf6_GradingPart* p = s.GetPart(1);
        EXPECT_EQ(p->GetAnswers()->answers, std::vector<std::wstring>{c.alternative}) << q_lib2::narrow(stored);
        EXPECT_EQ(p->correctText, c.correct) << q_lib2::narrow(stored);
        EXPECT_EQ(p->units, c.units) << q_lib2::narrow(stored);
    }
}

// Where XML takes no reference (names, comments, processing instructions, the document type),
// the characters stay; a CDATA section is closed around each; quotes of either kind hold values.
TEST(GradingText, StoredFormReferencesWhatXmlAllows) {
    // Each reference is the decimal code point of one character, for example U+00E9 becomes
    // &#233;. U+1F600 becomes the single &#128512;, not one reference per UTF-16 unit.
    const struct {
        const wchar_t* given;
        const wchar_t* stored;
    } cases[] = {
        {L"<a>\u00c5\u00b2</a>", L"<a>&#197;&#178;</a>"},
        {L"<a u=\"\u00c5\" v='\u00bd\"'>\U0001F600</a>", L"<a u=\"&#197;\" v='&#189;\"'>&#128512;</a>"},
        {L"<r\u00e9>\u00e9</r\u00e9>", L"<r\u00e9>&#233;</r\u00e9>"},
        {L"<!-- caf\u00e9 --><a/>", L"<!-- caf\u00e9 --><a/>"},
        {L"<?xml version=\"1.0\"?><?pi \u00e9?><a/>", L"<?xml version=\"1.0\"?><?pi \u00e9?><a/>"},
        {L"<!DOCTYPE a [<!ENTITY e \"\u00e9\">]><a/>", L"<!DOCTYPE a [<!ENTITY e \"\u00e9\">]><a/>"},
        {L"<a><![CDATA[x\u00e9<y]]>\u00e9</a>", L"<a><![CDATA[x]]>&#233;<![CDATA[<y]]>&#233;</a>"},
        {L"<a>\xFFFE\xD800</a>", L"<a>&#65533;&#65533;</a>"},  // what XML cannot hold reads U+FFFD either way
        {L"<a unclosed=\"\u00e9", L"<a unclosed=\"&#233;"},
        {L"\u00e9<", L"&#233;<"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(q6::SettingsStoredForm(c.given), c.stored) << q_lib2::narrow(c.given);
}

// With kind 0 requested the call classifies the answer. A line break, an image, a superscript or
// an entity beyond ASCII leaves it ungradable, yet the cleaned text is still returned.
TEST(GradingText, Classification) {
    const struct {
        const char* xhtml;
        int32_t kind;
        const char* text;
        const char* units;
    } cases[] = {
        {"<div>12.5</div>", q6::kAnswerNumeric, "12.5", ""},
        {"<div>1,250 m/s</div>", q6::kAnswerNumeric, "1250", "m/s"},
        {"<div>12 kg</div>", q6::kAnswerText, "12 kg", ""},
        {"<div>a<br />b</div>", q6::kAnswerUngradable, "ab", ""},
        {"<div><img src=\"x\"/></div>", q6::kAnswerUngradable, "", ""},
        {"<div>caf&eacute;</div>", q6::kAnswerUngradable, "caf\xe9", ""},
        {"<div>x<sup>2</sup></div>", q6::kAnswerUngradable, "x2", ""},
    };
    for (const auto& c : cases) {
        std::string text, units;
        int32_t kind = -1;
        q6::ClassifyAnswerText(c.xhtml, q6::kAnswerAuto, text, units, kind);
        EXPECT_EQ(kind, c.kind) << c.xhtml;
        EXPECT_EQ(text, c.text) << c.xhtml;
        EXPECT_EQ(units, c.units) << c.xhtml;
    }
    std::string text, units;
    int32_t kind = -1;
    // Plain text of 101 letters comes out ungradable, so the length bound lies below that.
    q6::ClassifyAnswerText("<div>" + std::string(101, 'a') + "</div>", q6::kAnswerAuto, text, units, kind);
    EXPECT_EQ(kind, q6::kAnswerUngradable);
    // When numeric is requested the dollar sign stays in the text. kind is not checked here, and
    // text and units are reused from the call above.
    q6::ClassifyAnswerText("<div>$5</div>", q6::kAnswerNumeric, text, units, kind);
    EXPECT_EQ(text, "$5");
}

// Answers beyond Latin-1 keep their characters in the wide form; the 8-bit form holds what the
// narrow encoding holds and calls the rest ungradable, never an empty right answer.
TEST(GradingText, AnswersBeyondLatin1) {
    // Each case runs through both overloads, because the wide and 8-bit forms may differ in text
    // and kind for the same markup.
    const struct {
        const char* xhtml;
        int32_t requested;
        const wchar_t* wideText;
        int32_t wideKind;
        const char* narrowText;
        int32_t narrowKind;
    } cases[] = {
        {"<div>&#957;&#953;&#959;&#973;&#964;&#969;&#957;</div>", q6::kAnswerText, L"\u03bd\u03b9\u03bf\u03cd\u03c4\u03c9\u03bd",
         q6::kAnswerText, "", q6::kAnswerUngradable},
        {"<div>&#960;</div>", q6::kAnswerText, L"\u03c0", q6::kAnswerText, "", q6::kAnswerUngradable},
        {"<div>Par&#237;s</div>", q6::kAnswerText, L"Par\u00eds", q6::kAnswerText, "Par\xeds", q6::kAnswerText},
        {"<div>5 &#8364;</div>", q6::kAnswerText, L"5 \u20ac", q6::kAnswerText, "5 \x80", q6::kAnswerText},
        {"<div>&#957;</div>", q6::kAnswerAuto, L"\u03bd", q6::kAnswerUngradable, "", q6::kAnswerUngradable},
        {"<div>12 &#937;</div>", q6::kAnswerNumeric, L"12", q6::kAnswerNumeric, "12", q6::kAnswerUngradable},
        // Nothing left to compare: ungradable whatever was asked.
        {"<div> </div>", q6::kAnswerText, L"", q6::kAnswerUngradable, "", q6::kAnswerUngradable},
        {"<div>abc</div>", q6::kAnswerNumeric, L"", q6::kAnswerUngradable, "", q6::kAnswerUngradable},
        {"<div><img src=\"a.png\" />&#160;</div>", q6::kAnswerText, L"\u00a0", q6::kAnswerUngradable, "\xa0",
         q6::kAnswerUngradable},
        {"<div>&nbsp;x&#160;</div>", q6::kAnswerText, L"\u00a0x\u00a0", q6::kAnswerText, "\xa0x\xa0", q6::kAnswerText},
        // A character the 8-bit text drops leaves it short: as ungradable as a "?".
        {"<div>ab&#xE0000;cd</div>", q6::kAnswerText, L"ab\U000E0000cd", q6::kAnswerText, "abcd", q6::kAnswerUngradable},
    };
    for (const auto& c : cases) {
        std::wstring wideText, wideUnits;
        int32_t wideKind = -1;
        q6::ClassifyAnswerText(c.xhtml, c.requested, wideText, wideUnits, wideKind);
        EXPECT_EQ(wideText, c.wideText) << c.xhtml;
        EXPECT_EQ(wideKind, c.wideKind) << c.xhtml;
        std::string text, units;
        int32_t kind = -1;
        q6::ClassifyAnswerText(c.xhtml, c.requested, text, units, kind);
        EXPECT_EQ(text, c.narrowText) << c.xhtml;
        EXPECT_EQ(kind, c.narrowKind) << c.xhtml;
    }
    // whole starts true, so the call must clear it when it drops the character; above is set
    // because a reference beyond ASCII was met.
    bool above = false, whole = true;
    EXPECT_EQ(q6::CleanAnswerText("a&#1488;b", above, &whole), "ab");
    EXPECT_TRUE(above);
    EXPECT_FALSE(whole);
    // The wide form puts two backslashes before "@" and "$", as the 8-bit form does, and keeps the
    // emoji whole.
    EXPECT_EQ(q6::CleanAnswerTextWide("a@&#128512;&#36;", above), L"a\\\\@\U0001F600\\\\$");
}

// The 8-bit answer is the text composed: accents written as combining marks are the set's
// letters, a variation selector goes, and what stays a character with marks is no answer.
TEST(GradingText, EightBitAnswersAreComposed) {
    const struct {
        const char* xhtml;
        const char* text;
        bool whole;
    } cases[] = {
        {"<div>cafe&#769;</div>", "caf\xe9", true},
        {"<div>A&#778;ngstr&ouml;m, n&#771;</div>", "\xc5ngstr\xf6m, \xf1", true},
        {"<div>&#169;&#65039; NESCAF\xc9&#174;&#65039;</div>", "\xa9 NESCAF\xc9\xae", true},
        {"<div>x &#8800; y</div>", "x  y", false},
        {"<div>a =&#824; b</div>", "a  b", false},
        {"<div>v&#8407;</div>", "", false},
    };
    for (const auto& c : cases) {
        // whole starts at the opposite of the expected value, so the check proves the call sets it
        // both ways.
        bool above = false, whole = !c.whole;
        EXPECT_EQ(q6::CleanAnswerText(c.xhtml, above, &whole), c.text) << c.xhtml;
        EXPECT_EQ(whole, c.whole) << c.xhtml;
        std::string text, units;
        int32_t kind = -1;
        q6::ClassifyAnswerText(c.xhtml, q6::kAnswerText, text, units, kind);
        EXPECT_EQ(kind, c.whole ? q6::kAnswerText : q6::kAnswerUngradable) << c.xhtml;
    }
}

// Answers that show nothing are no right answers, whatever white space or invisible characters
// they are made of; one such character beside a letter changes nothing.
TEST_F(Grading, BlankLookingAnswersAreUngradable) {
    const struct {
        const char* xhtml;
        const wchar_t* text;
    } blank[] = {
        {"&#12288;", L"\u3000"},                    // ideographic space
        {"&#12288;&#12288;", L"\u3000\u3000"},
        {"&#8195;", L"\u2003"},                     // em space
        {"&#8203;", L"\u200b"},                     // zero-width space
        {"&#8204;&#8205;", L"\u200c\u200d"},        // zero-width non-joiner and joiner
        {"&#8288;", L"\u2060"},                     // word joiner
        {"&#65279;", L"\ufeff"},                    // byte-order mark
        {"&#8239;&#8199;", L"\u202f\u2007"},        // narrow and figure no-break spaces
        {"&#173;", L"\u00ad"},                      // soft hyphen: in the 8-bit set too
        {"&#6158;&#12644;", L"\u180e\u3164"},       // Mongolian vowel separator, Hangul filler
        {"&#65039;&#8206;", L"\ufe0f\u200e"},       // variation selector, left-to-right mark
        {"&#917536;", L"\U000E0020"},               // tag space
    };
    // Each case checks three things: IsBlankAnswer alone and after a letter, both overloads under
    // auto and text requests, and the character as a stored alternative.
    for (const auto& c : blank) {
        const std::string xhtml = std::string("<div>") + c.xhtml + "</div>";
        EXPECT_TRUE(q6::IsBlankAnswer(c.text)) << c.xhtml;
        EXPECT_FALSE(q6::IsBlankAnswer(std::wstring(L"x") + c.text)) << c.xhtml;
        std::wstring wideText, wideUnits;
        std::string text, units;
        int32_t kind = -1;
        for (const int32_t requested : {q6::kAnswerAuto, q6::kAnswerText}) {
            q6::ClassifyAnswerText(xhtml, requested, wideText, wideUnits, kind);
            EXPECT_EQ(kind, q6::kAnswerUngradable) << c.xhtml;
            q6::ClassifyAnswerText(xhtml, requested, text, units, kind);
            EXPECT_EQ(kind, q6::kAnswerUngradable) << c.xhtml;
        }
        // As an alternative it is passed over as an empty one is.
        qf6_Question& q = add(qf6_Question::kShortAnswer, {"seven"});
        q.values.SetValue(L"GradingXML", L"<online_grading><platform name=\"yax\" current_method=\"text\"><method "
                                         L"type=\"text\"><answer>" + std::wstring(c.text) + L"</answer><answer>7</answer>"
                                         L"</method></platform></online_grading>");
        qf6_GradingSettings s;
        s.Load(q, "yax");
        // The blank alternative is passed over, leaving only "7".
        EXPECT_EQ(s.GetPart(1)->GetAnswers()->answers, std::vector<std::wstring>{L"7"}) << c.xhtml;
    }
    std::wstring text, units;
    int32_t kind = -1;
    // Invisible and wide spaces beside a letter leave the answer ordinary text.
    q6::ClassifyAnswerText("<div>&#12288;x&#8203;</div>", q6::kAnswerText, text, units, kind);
    EXPECT_EQ(kind, q6::kAnswerText);
}

// Alternatives join as the target compares them: one text once composed (and once folded where
// case is ignored) is one entry, in the place it first stood, at the highest credit of those it
// joins; one that is the answer goes, the answer giving full credit.
TEST(GradingText, JoinAlternatives) {
    using entries = std::vector<std::pair<std::wstring, std::string>>;
    const struct {
        const wchar_t* answer;
        bool ignoreCase;
        entries alternatives;
        entries joined;
    } cases[] = {
        {L"caf\u00E9", false, {{L"cafe\u0301", "0.5"}, {L"tea", "0.2"}}, {{L"tea", "0.2"}}},
        {L"10 \u00C5", false, {{L"10 \u212B", "1.0"}}, {}},
        {L"tea", false,
         {{L"cafe\u0301", "0.5"}, {L"Caf\u00E9", "0.9"}, {L"caf\u00E9", "0.8"}, {L"cafe\u0301", "0.25"}},
         {{L"cafe\u0301", "0.8"}, {L"Caf\u00E9", "0.9"}}},
        {L"tea", true,
         {{L"cafe\u0301", "0.5"}, {L"TEA", "0.5"}, {L"CAF\u00C9", "0.8"}, {L"Caf\u00E9", "0.25"}},
         {{L"cafe\u0301", "0.8"}}},
        {L"tea", false, {{L"TEA", "0.5"}}, {{L"TEA", "0.5"}}},
        {L"tea", false, {{L"x", ""}, {L"x", "0"}, {L"y", "abc"}, {L"y", "0.1"}}, {{L"x", ""}, {L"y", "0.1"}}},
        {L"", false, {}, {}},
    };
    for (const auto& c : cases) {
        q6::GradingEntry entry;
        // answers and credits are filled in parallel, one credit for each alternative.
        for (const auto& [text, credit] : c.alternatives) {
            entry.answers.push_back(text);
            entry.credits.push_back(credit);
        }
        entry.JoinAlternatives(c.answer, c.ignoreCase);
        entries joined;
        // at() checks that JoinAlternatives keeps both lists the same length.
        for (size_t i = 0; i < entry.answers.size(); ++i) joined.emplace_back(entry.answers[i], entry.credits.at(i));
        EXPECT_EQ(joined, c.joined) << q_lib2::narrow(c.answer);
    }
}

TEST(GradingText, Cleaning) {
    // above starts true, so the first check proves the call clears it when no entity beyond ASCII
    // appears.
    bool above = true;
    EXPECT_EQ(q6::CleanAnswerText("&lt;&gt;", above), "<>");
    EXPECT_FALSE(above);
    // The C++ literal "\\\\" is two backslash characters, and they are put before "@".
    EXPECT_EQ(q6::CleanAnswerText("a@b", above), "a\\\\@b");
    EXPECT_EQ(q6::CleanAnswerText("&ndash;5", above), "-5");
    // Entities are decoded once, so an escaped "&nbsp;" comes out as that literal text.
    EXPECT_EQ(q6::CleanAnswerText("&amp;nbsp;", above), "&nbsp;");
    // A numeric dollar reference gets the backslashes too. An unknown entity is removed, so the
    // spaces on either side meet.
    EXPECT_EQ(q6::CleanAnswerText("&#36;5 &unknown; x", above), "\\\\$5  x");
    EXPECT_EQ(q6::CleanAnswerText("a & b", above), "a & b");
    // The leading space is trimmed, and a "<" followed by a space is kept as text rather than read
    // as a tag.
    EXPECT_EQ(q6::StripMarkupTags(" <b>a</b> < b"), "a < b");
}

TEST(GradingText, MarkAnswerBlanks) {
    std::string t = "______ ___";
    // Both runs count as blanks because each holds at least three underscores, and they are
    // numbered in order.
    EXPECT_EQ(q6::MarkAnswerBlanks(5, t, true), 2);
    EXPECT_EQ(t, "<1> <2>");
    t = "______ ___";
    // maxCount 1 marks only the first run and leaves the second as it was.
    EXPECT_EQ(q6::MarkAnswerBlanks(1, t, true), 1);
    EXPECT_EQ(t, "<1> ___");
    t = "a ___ b ___";
    EXPECT_EQ(q6::MarkAnswerBlanks(0, t, false), 1);
    t = "______ ___";
    q6::MarkAnswerBlanks(9, t, false);
    EXPECT_EQ(t, "<answer_blank> <answer_blank>");
    t = "a __ b";
    // Two underscores make no blank, so the text is unchanged and the count is 0.
    EXPECT_EQ(q6::MarkAnswerBlanks(9, t, true), 0);
    EXPECT_EQ(t, "a __ b");
}

TEST_F(Grading, ChoiceValuesShareTheTotal) {
    // Index 0 is unused, so a question with n choices yields count n+1. The joined string lists
    // indexes 1..n.
    auto values = [](qf6_Question& q, int32_t decimals) {
        BoundedArray<std::string> v;
        q6::FormatChoiceValues(q, v, decimals, 100);
        std::string joined;
        for (uint32_t i = 1; i < v.count; ++i) joined += v[i] + "|";
        return joined;
    };
    qf6_Question& mc = add(qf6_Question::kMultipleChoice, {"a", "b", "c", "d"});
    mc.SetCorrectAnswer(2);
    // The correct choice of a multiple-choice question takes the whole total and every other
    // choice 0. With decimals 1 each value gains ".0".
    EXPECT_EQ(values(mc, 0), "0|100|0|0|");
    EXPECT_EQ(values(mc, 1), "0.0|100.0|0.0|0.0|");
    qf6_Question& match = add(qf6_Question::kMatching, {"a", "b", "c"});
    // The total is spread evenly, 100/3 giving 33 each, and the remainder of 1 goes to the last
    // value.
    EXPECT_EQ(values(match, 0), "33|33|34|");
    qf6_Question& ms = add(qf6_Question::kMultipleSelection, {"a", "b", "c", "d", "e"});
    for (uint32_t i : {1u, 3u, 5u}) ms.GetChoice(i).SetCorrect(true);
    // Three correct choices share 100 as 33.3, 33.3 and 33.4. Each wrong choice gets -33.3.
    EXPECT_EQ(values(ms, 1), "33.3|-33.3|33.3|-33.3|33.4|");
    qf6_Question& none = add(qf6_Question::kMultipleSelection, {"a", "b"});
    // With no correct choice, every value is an empty string.
    EXPECT_EQ(values(none, 0), "||");
}

TEST_F(Grading, OnlineAnswerText) {
    qf6_Question& q = add(qf6_Question::kShortAnswer,
                          {"{\\rtf1\\deff0{\\fonttbl{\\f0 Arial;}} 1,250 m/s\\par}",
                           "{\\rtf1 x{\\QHVAR{\\*\\QHVARNAME v}{\\QHVARVALUE 7}}}", "{\\rtf1 a\\line b}"});
    std::string text, units;
    int32_t kind = -1;
    // Element indexes start at 1, so index 0 yields an ungradable answer.
    q6::GetOnlineAnswerText(q, 0, q6::kAnswerAuto, text, units, kind, false);
    EXPECT_EQ(kind, q6::kAnswerUngradable);
    q6::GetOnlineAnswerText(q, 1, q6::kAnswerAuto, text, units, kind, false);
    EXPECT_EQ(kind, q6::kAnswerNumeric);
    // The RTF is reduced to its text "1,250 m/s", which classifies as a number without its
    // separator plus units.
    EXPECT_EQ(text, "1250");
    EXPECT_EQ(units, "m/s");
    q6::GetOnlineAnswerText(q, 2, q6::kAnswerAuto, text, units, kind, false);
    EXPECT_EQ(text, "x7");
    // keepVariables set writes the variable by its name after "$" instead of its value 7.
    q6::GetOnlineAnswerText(q, 2, q6::kAnswerAuto, text, units, kind, true);
    EXPECT_EQ(text, "x$v");
    // The RTF line break makes the answer ungradable, as a break does in markup.
    q6::GetOnlineAnswerText(q, 3, q6::kAnswerAuto, text, units, kind, false);
    EXPECT_EQ(kind, q6::kAnswerUngradable);
}
