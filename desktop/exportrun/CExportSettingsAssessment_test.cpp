/*
 * Tests how assessment settings are stored under per-target keys and translated for each target.
 * Each test picks a target with `settings.format.SetCode`, stores text in `assessment.values`
 * through the `Set` helper, then reads the result back through `GetTargetValue`, `GetValue`,
 * `GetKey` or `IsApplicable`. Because keys carry the target's version word, a value stored under
 * one target is not visible under another.
 */
#include "desktop/exportrun/CExportSettingsAssessment.h"

#include <gtest/gtest.h>

#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/ExportTestFacts.h"

namespace {

// Format codes for the targets the tests switch between; `kIms` is a target whose keys have an
// empty version word.
enum : int { kVista = 12, kYax = 19, kAngel = 21, kIms = 20 };

class Assessment : public ExportSettingsTest {
protected:
    Assessment() : settings(window) {}

    // Stores a setting for the current target by name.
    void Set(const std::wstring& name, const std::wstring& value) {
        for (unsigned i = 0; i < CExportSettingsAssessment::kCount; ++i) {
            std::wstring n, key;
            settings.assessment.GetName(i, n);
            if (n != name) continue;
            settings.assessment.GetKey(i, key);
            settings.assessment.values.SetValue(key, value);
            return;
        }
        FAIL() << "no setting";
    }
    std::wstring Target(unsigned index) {
        // Prefilled so the test can tell that `GetTargetValue` overwrote the output.
        std::wstring value = L"junk";
        EXPECT_EQ(settings.assessment.GetTargetValue(index, value), 0);
        return value;
    }

    FakeExportWindow window;
    CExportSettings settings;
};

TEST_F(Assessment, StoredValuesTranslateForEachTarget) {
    struct Case {
        int target;
        unsigned index;
        const wchar_t* value;
        const wchar_t* expected;
    };
    // The expectations show a duration (index 5) divided by 60 and rounded up: 90 gives M2 on
    // Vista and 2 elsewhere, and 2147483647 gives 35791395. Negative or non-numeric durations give
    // M0, an empty string or -1, depending on the target. `kIms` passes text through unchanged.
    const Case cases[] = {
        {kVista, 5, L"90", L"M2"},      {kAngel, 5, L"90", L"2"},       {kYax, 5, L"90", L"2"},
        {kVista, 5, L"60", L"M1"},      {kVista, 5, L"0", L"M0"},       {kAngel, 5, L"-100", L""},
        {kYax, 5, L"abc", L"-1"},       {kVista, 5, L"-100", L"M0"},    {kAngel, 5, L"abc", L""},
        {kIms, 5, L"90", L"90"},        {kVista, 5, L"2147483647", L"M35791395"},
        {kAngel, 8, L"true", L"1"},     {kVista, 8, L"true", L"true"},  {kAngel, 8, L"yes", L"0"},
        {kYax, 3, L"6", L"3"},          {kYax, 3, L"9", L"9"},
        {kVista, 19, L"2", L"oneByOneRestricted"}, {kAngel, 19, L"2", L"2"},
        {kVista, 19, L"5", L"oneByOneRestricted"}, {kAngel, 19, L"5", L"2"},
        {kVista, 19, L"1", L"oneByOne"}, {kIms, 19, L"5", L"5"},
        {kVista, 2, L"2", L"Self-assessment"}, {kAngel, 2, L"x", L"Survey"},
        {kYax, 21, L"false", L"3"},     {kYax, 37, L"true", L"0"},      {kAngel, 37, L"true", L"1"},
        {kVista, 30, L"3", L"Highest"}, {kAngel, 30, L"3", L"3"},
        {kAngel, 31, L"2", L"releaseAfterAllGrading"}, {kVista, 32, L"1", L"0"},
        {kYax, 33, L"4", L"true"},      {kAngel, 33, L"4", L"1"},       {kAngel, 34, L"true", L"1"},
        {kVista, 42, L"a@b.org", L"a@b.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " #" << c.index << " " << testing::PrintToString(std::wstring(c.value)));
        settings.format.SetCode(c.target);
        // Clearing between cases keeps one case's stored value from feeding another case's
        // translation.
        settings.assessment.values.Clear();
        std::wstring name;
        settings.assessment.GetName(c.index, name);
        Set(name, c.value);
        EXPECT_EQ(Target(c.index), c.expected);
    }
}

// Some target values depend on other settings: with Hide stored, type 6 on YAX becomes -1. The
// three Vista feedback indexes combine several stored flags, and only the exact text "true" counts
// as set ("TRUE" does not).
TEST_F(Assessment, HideAndFeedbackReadOtherSettings) {
    settings.format.SetCode(kYax);
    Set(L"TypeYAX", L"6");
    Set(L"Hide", L"true");
    EXPECT_EQ(Target(3), L"-1");

    settings.format.SetCode(kVista);
    EXPECT_EQ(Target(34), L"doNotDisplay");
    Set(L"FeedbackQuestionText", L"true");
    EXPECT_EQ(Target(35), L"questionOnly");
    Set(L"FeedbackStudentResponse", L"true");
    EXPECT_EQ(Target(36), L"withStudentAnswer");
    Set(L"FeedbackStudentEval", L"true");
    EXPECT_EQ(Target(34), L"withStudentEval");
    Set(L"AfterSubmitShowCorrectAnswer", L"true");
    for (unsigned i : {34u, 35u, 36u}) EXPECT_EQ(Target(i), L"withCorrectAnswerAndStudentEval");
    Set(L"FeedbackStudentEval", L"TRUE");
    EXPECT_EQ(Target(34), L"withCorrectAnswer");
}

// An unstored title reports `kNotStored` and empty text. A stored empty, whitespace-only or
// no-break-space title reads as the test window's document title, while other text is returned
// untrimmed.
TEST_F(Assessment, TitleFallsBackToTheDocumentTitleOnlyWhenStored) {
    settings.format.SetCode(kVista);
    std::wstring value = L"junk";
    EXPECT_EQ(settings.assessment.GetValue(0, value), CExportSettingsAssessment::kNotStored);
    EXPECT_EQ(value, L"");
    EXPECT_EQ(Target(0), L"");
    for (const wchar_t* blank : {L"", L"  \t ", L"\u00a0"}) {
        Set(L"Title", blank);
        EXPECT_EQ(settings.assessment.GetValue(0, value), 0);
        EXPECT_EQ(value, L"Cells");
    }
    Set(L"Title", L" Midterm ");
    settings.assessment.GetValue(0, value);
    EXPECT_EQ(value, L" Midterm ");
}

TEST_F(Assessment, KeysFollowTheTargetAndBadIndexesFail) {
    std::wstring key;
    settings.format.SetCode(kVista);
    settings.assessment.GetKey(5, key);
    EXPECT_EQ(key, L"ASMNT_VISTA3_Duration");
    Set(L"ScrambleQuestions", L"true");
    settings.format.SetCode(kAngel);
    std::wstring value;
    // The value was stored under the Vista key, so the Angel key finds nothing, and the
    // untranslated default for index 8 on Angel is "0".
    EXPECT_EQ(settings.assessment.GetValue(8, value), CExportSettingsAssessment::kNotStored);
    EXPECT_EQ(Target(8), L"0");
    settings.format.SetCode(kIms);
    settings.assessment.GetKey(5, key);
    EXPECT_EQ(key, L"ASMNT__Duration");

    bool applicable = true;
    EXPECT_EQ(settings.assessment.IsApplicable(5, applicable), 0);
    EXPECT_FALSE(applicable);
    settings.format.SetCode(kYax);
    settings.assessment.IsApplicable(42, applicable);
    EXPECT_TRUE(applicable);
    settings.assessment.IsApplicable(3, applicable);
    EXPECT_FALSE(applicable);
    settings.format.SetCode(kAngel);
    settings.assessment.IsApplicable(1, applicable);
    EXPECT_TRUE(applicable);

    // Indexes 12 and 13 fail just as indexes at or past `kCount` do. Each failing call also clears
    // its output.
    for (unsigned index : {12u, 13u, 43u, 1000u}) {
        value = L"junk";
        EXPECT_EQ(settings.assessment.GetTargetValue(index, value), CExportSettingsAssessment::kNoSuchSetting);
        EXPECT_EQ(value, L"");
    }
    key = L"junk";
    EXPECT_EQ(settings.assessment.GetKey(43, key), CExportSettingsAssessment::kNoSuchSetting);
    EXPECT_EQ(key, L"");
    applicable = true;
    EXPECT_EQ(settings.assessment.IsApplicable(43, applicable), CExportSettingsAssessment::kNoSuchSetting);
    EXPECT_FALSE(applicable);
}

}  // namespace
