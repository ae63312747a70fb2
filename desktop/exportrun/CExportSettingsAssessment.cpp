/*
 * Describes the assessment settings of three targets and converts them to what each target
 * expects. A table gives every setting's name and the letters of the targets it applies to; a
 * setting's index is its place in that table. Stored values live in values under a key built from
 * the format's version word and the name. GetTargetValue reads a stored value and rewrites it into
 * the current target's vocabulary, which the owner's format code selects.
 */
#include "desktop/exportrun/CExportSettingsAssessment.h"

#include <cstdint>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "desktop/exportrun/CExportSettings.h"

namespace {

// Format codes of the three targets; Letter maps them to the table letters.
enum : int { kVista = 12, kYax = 19, kAngel = 21 };

struct Setting {
    const wchar_t* name;
    // An empty string applies to no target, as for TypeYAX, so IsApplicable reports false for it
    // everywhere.
    const char* targets;  // V WebCT Vista, A ANGEL 6.2, Y YAX 2.5
};

// Position is the index used everywhere, and Index below and the raw numbers in GetTargetValue
// depend on this order: entry 11 is Hide, 34 is FeedbackQuestionText.
const Setting kSettings[CExportSettingsAssessment::kCount] = {
    {L"Title", "VAY"},
    {L"SubTitle", "A"},
    {L"TypeWebCT", "V"},
    {L"TypeYAX", ""},
    {L"Directions", "AY"},
    {L"Duration", "VAY"},
    {L"MaxAttempt", "VA"},
    {L"MinTimeBetweenAttempts", "V"},
    {L"ScrambleQuestions", "VA"},
    {L"ScrambleAnswers", "A"},
    {L"AllowAssessmentRevisit", "Y"},
    {L"Hide", "A"},
    {L"StartDateTime", "AY"},
    {L"EndDateTime", "AY"},
    {L"ProctorPassword", "V"},
    {L"ProctorPasswordRequired", "Y"},
    {L"IPAddressLimit", "V"},
    {L"IPAddressMask", "V"},
    {L"QuestionTitle", "V"},
    {L"DisplayOfQuestions", "VA"},
    {L"DuringAsmntShowHints", "Y"},
    {L"DuringAsmntShowCorrect", "Y"},
    {L"DuringAsmntShowFeedback", "Y"},
    {L"DuringAsmntShowTotalScore", "Y"},
    {L"TimeWarning", "A"},
    {L"CanPrint", "Y"},
    {L"SubmitAfterExpiration", "V"},
    {L"AutoSubmit", "A"},
    {L"FeedbackSubmissionMessage", "VY"},
    {L"SubmissionEmail", "V"},
    {L"ScoreToRecord", "V"},
    {L"ScoreReleaseWebCT", "V"},
    {L"ScoreReleaseAngel", "A"},
    {L"ScoreReleaseYAX", "Y"},
    {L"FeedbackQuestionText", "VA"},
    {L"FeedbackStudentResponse", "VA"},
    {L"FeedbackStudentEval", "V"},
    {L"AfterSubmitShowCorrectAnswer", "VAY"},
    {L"AfterSubmitShowFeedback", "VAY"},
    {L"FeedbackGraderComments", "VA"},
    {L"FeedbackQuestionScore", "VA"},
    {L"FeedbackTotalScore", "VAY"},
    {L"ResultsEmail", "VY"},
};

enum Index : unsigned {
    kTitle = 0, kTypeWebCT = 2, kTypeYAX = 3, kDuration = 5, kHide = 11, kStartDateTime = 12,
    kEndDateTime = 13, kDisplayOfQuestions = 19, kDuringShowCorrect = 21, kDuringShowFeedback = 22,
    kScoreToRecord = 30, kScoreReleaseWebCT = 31, kScoreReleaseAngel = 32, kScoreReleaseYAX = 33,
    kFeedbackQuestionText = 34, kFeedbackStudentResponse = 35, kFeedbackStudentEval = 36,
    kAfterSubmitShowCorrect = 37, kAfterSubmitShowFeedback = 38,
};

// Any other code gives 0, and IsApplicable then reports false for every setting.
char Letter(int code) {
    switch (code) {
        case kVista: return 'V';
        case kAngel: return 'A';
        case kYax: return 'Y';
        default: return 0;
    }
}

// Picks the word of the first value that matches v, or the fallback.
std::wstring Choose(const std::wstring& v, std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> words,
                    const std::wstring& fallback) {
    // Exact match only. Choose("2", {{"1","Examination"},{"2","Self-assessment"}}, "Survey") gives
    // "Self-assessment"; "5" gives "Survey".
    for (auto& [value, word] : words)
        if (v == value) return word;
    return fallback;
}

// Formats the number after converting it to int32.
std::wstring Number(int64_t n) { return q_lib2::int_to_string<std::wstring>(static_cast<int32_t>(n)); }

}  // namespace

int CExportSettingsAssessment::Code() const { return mOwner->format.GetCode(); }

int CExportSettingsAssessment::IsApplicable(unsigned index, bool& applicable) const {
    applicable = false;
    // applicable has already been set to false, so callers see false with the error.
    if (index >= kCount) return kNoSuchSetting;
    const char letter = Letter(Code());
    for (const char* t = kSettings[index].targets; letter != 0 && *t != 0; ++t)
        if (*t == letter) applicable = true;
    return 0;
}

int CExportSettingsAssessment::GetName(unsigned index, std::wstring& name) const {
    name.clear();
    if (index >= kCount) return kNoSuchSetting;
    name = kSettings[index].name;
    return 0;
}

int CExportSettingsAssessment::GetKey(unsigned index, std::wstring& key) const {
    key.clear();
    std::wstring name;
    if (int err = GetName(index, name)) return err;
    std::wstring word;
    mOwner->format.GetVersionWord(word);
    // With version word W, Duration's key is ASMNT_W_Duration.
    key = L"ASMNT_" + word + L"_" + name;
    return 0;
}

int CExportSettingsAssessment::GetValue(unsigned index, std::wstring& value) const {
    value.clear();
    std::wstring key;
    if (int err = GetKey(index, key)) return err;
    // Values are keyed by version word, so settings stored under another format's word are not
    // found here.
    if (!values.Contains(key)) return kNotStored;
    value = values.entries.find(key)->second;
    // A title that trims to empty is replaced by the source document's title.
    if (index == kTitle && q_lib2::trim(value).empty()) mOwner->source.GetDocumentTitle(value);
    return 0;
}

// Errors are dropped: an unknown or unstored setting reads as an empty string.
std::wstring CExportSettingsAssessment::Stored(unsigned index) const {
    std::wstring value;
    GetValue(index, value);
    return value;
}

std::wstring CExportSettingsAssessment::TargetBoolean(const std::wstring& value) const {
    // Only ANGEL gets "1"/"0", with anything but "true" becoming "0"; other targets receive the
    // text unchanged.
    if (Code() == kAngel) return value == L"true" ? L"1" : L"0";
    return value;
}

// Combines the feedback flags into one Vista word. Question text and student response on with
// show-correct on and student-eval off gives withCorrectAnswer.
std::wstring CExportSettingsAssessment::FeedbackDisplay() const {
    auto on = [this](unsigned index) { return Stored(index) == L"true"; };
    if (!on(kFeedbackQuestionText)) return L"doNotDisplay";
    if (!on(kFeedbackStudentResponse)) return L"questionOnly";
    const bool correct = on(kAfterSubmitShowCorrect), eval = on(kFeedbackStudentEval);
    if (correct && eval) return L"withCorrectAnswerAndStudentEval";
    if (correct) return L"withCorrectAnswer";
    if (eval) return L"withStudentEval";
    return L"withStudentAnswer";
}

int CExportSettingsAssessment::GetTargetValue(unsigned index, std::wstring& value) const {
    value.clear();
    const std::wstring v = Stored(index);
    const int code = Code();
    // Start and end dates have no target form and are refused like unknown indexes.
    if (index >= kCount || index == kStartDateTime || index == kEndDateTime) return kNoSuchSetting;
    switch (index) {
        case kTypeWebCT:
            value = Choose(v, {{L"1", L"Examination"}, {L"2", L"Self-assessment"}}, L"Survey");
            break;
        case kTypeYAX:
            // Hide set to true forces -1; otherwise 4→0, 1→1, 2→2, 6→3, 7→4, and any other value
            // passes through.
            value = Stored(kHide) == L"true"
                        ? L"-1"
                        : Choose(v, {{L"4", L"0"}, {L"1", L"1"}, {L"2", L"2"}, {L"6", L"3"}, {L"7", L"4"}}, v);
            break;
        case kDuration: {
            // Whole minutes, rounded up; 64 bits so that no stored number overflows.
            const int64_t minutes = (int64_t{q_lib2::string_to_int(v)} + 59) / 60;
            if (code == kVista)
                value = minutes <= 0 ? L"M0" : L"M" + Number(minutes);
            else if (code == kAngel)
                value = minutes <= 0 ? L"" : Number(minutes);
            else if (code == kYax)
                value = minutes <= 0 ? L"-1" : Number(minutes);
            else
                value = v;
            break;
        }
        case kDisplayOfQuestions:
            // Vista maps 0 and 1 to words and all else to oneByOneRestricted; ANGEL keeps 0 and 1
            // and maps the rest to 2; YAX keeps the text.
            if (code == kVista)
                value = Choose(v, {{L"0", L"allAtOnce"}, {L"1", L"oneByOne"}}, L"oneByOneRestricted");
            else if (code == kAngel)
                value = Choose(v, {{L"0", L"0"}, {L"1", L"1"}}, L"2");
            else
                value = v;
            break;
        case kDuringShowCorrect:
        case kDuringShowFeedback:
        case kAfterSubmitShowCorrect:
        case kAfterSubmitShowFeedback:
            // For YAX, "false" becomes "3" and anything else "0".
            value = code == kYax ? (v == L"false" ? L"3" : L"0") : TargetBoolean(v);
            break;
        case kScoreToRecord:
            // Vista maps 1, 2 and 3 and treats every other value as Average; other targets keep
            // the text.
            value = code == kVista ? Choose(v, {{L"1", L"First"}, {L"2", L"Last"}, {L"3", L"Highest"}}, L"Average") : v;
            break;
        case kScoreReleaseWebCT:
            value = Choose(v, {{L"1", L"releaseAfterSubmission"}, {L"2", L"releaseAfterAllGrading"}}, L"doNotRelease");
            break;
        case kScoreReleaseAngel:
            // "1" becomes "0"; every other value, empty included, becomes "2".
            value = v == L"1" ? L"0" : L"2";
            break;
        case kScoreReleaseYAX:
            // Only "4" counts as release, then rendered as a boolean for the target.
            value = TargetBoolean(v == L"4" ? L"true" : L"false");
            break;
        case kFeedbackQuestionText:
        case kFeedbackStudentResponse:
        case kFeedbackStudentEval:
            // For Vista all three settings yield the same combined word.
            value = code == kVista ? FeedbackDisplay() : TargetBoolean(v);
            break;
        // The remaining on/off settings by raw index, from ScrambleQuestions (8) through
        // FeedbackTotalScore (41).
        case 8: case 9: case 10: case 11: case 15: case 18: case 20: case 23:
        case 25: case 26: case 27: case 39: case 40: case 41:
            value = TargetBoolean(v);
            break;
        default:
            // Text settings such as Title or Directions go out unchanged.
            value = v;
            break;
    }
    return 0;
}
