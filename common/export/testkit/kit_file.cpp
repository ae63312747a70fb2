/*
 * Builds in-memory question files for exporter tests, along with the text helpers they rely on.
 * One UTF-8 decoder, next_code, serves both wide() and rtf(). fill() turns a question_plan into a
 * question: it makes plain texts into RTF, puts choice identifiers in place of "{idN}" in the
 * grading XML, and sets references and fields. add and add_all run it on questions that the record
 * test helpers append. make_kit_file puts the fixed kit together from these pieces, with grading()
 * and platforms() building the same grading settings for three targets.
 */
#include <cstdint>
#include <string>

#include "common/export/testkit/export_testkit.h"
#include "common/model/record_test_util.h"

namespace qrv_kit {

namespace {

using q6::qf6_Question;

// Decodes one UTF-8 sequence at i; a broken one gives U+FFFD and moves one byte on.
uint32_t next_code(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // The lead byte gives the number of continuation bytes. For example, 0xE2 needs 2 and 0xF0
    // needs 3, while a continuation byte (0x80–0xBF) or 0xF8 and above gives 0 and so counts as
    // broken.
    const size_t extra = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Every continuation byte must lie inside the string and have the form 10xxxxxx. Otherwise
    // only the lead byte is used up.
    bool whole = extra > 0 && i + extra < s.size();
    for (size_t k = 1; whole && k <= extra; ++k) whole = (byte(i + k) & 0xC0) == 0x80;
    if (!whole) {
        ++i;
        return 0xFFFD;
    }
    // 0x3F >> extra keeps the lead's payload bits: 0x1F, 0x0F or 0x07. For "€" (E2 82 AC): 0x2,
    // then 0x82, then 0x20AC.
    uint32_t code = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
    i += extra + 1;
    return code;
}

}  // namespace

std::wstring wide(const std::string& utf8Text) {
    std::wstring out;
    for (size_t i = 0; i < utf8Text.size();) {
        const uint32_t code = next_code(utf8Text, i);
        // A four-byte lead up to 0xF7 can decode past U+10FFFF, so such values are turned into
        // U+FFFD here.
        out += static_cast<wchar_t>(code > 0x10FFFF ? 0xFFFD : code);
    }
    return out;
}

std::string utf8(const std::wstring& text) {
    std::string out;
    for (const wchar_t ch : text) {
        uint32_t c = static_cast<uint32_t>(ch);
        // Surrogate units and values out of range are encoded as U+FFFD. No lone surrogate is
        // written as three bytes.
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

std::string unicode_word(uint32_t unit) {
    const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(unit));
    return "\\u" + std::to_string(value) + "?";
}

std::string as_rtf(const std::string& text) {
    // Text that already starts with "{\rtf" is passed through unchanged, so plans can carry raw
    // RTF such as pictures and variables.
    return text.rfind("{\\rtf", 0) == 0 ? text : rtf(text);
}

std::wstring replace_all(std::wstring text, const std::wstring& what, const std::wstring& with) {
    // The search starts again after the inserted text, so a replacement that contains `what` is
    // not replaced again.
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

std::string rtf(const std::string& utf8) {
    // \fs24 is in half-points, so the text is set at 12 point in the one declared font.
    std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\\f0\\fs24 ";
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t code = next_code(utf8, i);
        if (code == '\\' || code == '{' || code == '}') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code == '\n') {
            // The space ends the control word, so text right after it is not read as part of
            // "\par".
            out += "\\par ";
        } else if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code > 0xFFFF) {
            out += unicode_word(0xD800 + ((code - 0x10000) >> 10));
            out += unicode_word(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += unicode_word(code);
        }
    }
    return out + "}";
}

kit_file::kit_file() {
    // The file info gets a pointer back to its own file, and every kit file gets the chapter
    // title.
    file->fileInfo.owner = file.get();
    file->fileInfo.title = L"Kit Chapter";
}

namespace {

void fill(qf6_Question& q, const question_plan& plan) {
    q.SetType(plan.type);
    // A True/False plan with no choices keeps the choice count that SetType gave. Any other plan
    // sets the count to its own list, even when it is empty.
    if (plan.type != qf6_Question::kTrueFalse || !plan.choices.empty())
        q.SetChoiceCount(static_cast<int32_t>(plan.choices.size()));
    // Choice 0 holds the question's own text and general feedback. The plan's choices go to
    // choices 1 to n.
    q.GetChoice(0).SetText(as_rtf(plan.text));
    if (!plan.feedback.empty()) q.GetChoice(0).GetFeedback() = as_rtf(plan.feedback);
    for (size_t i = 0; i < plan.choices.size(); ++i) {
        const choice_plan& c = plan.choices[i];
        const q6::qf6_Choice& choice = q.GetChoice(static_cast<uint32_t>(i + 1));
        choice.SetText(as_rtf(c.text));
        if (!c.feedback.empty()) choice.GetFeedback() = as_rtf(c.feedback);
        if (c.correct) choice.SetCorrect(true);
        if (c.lock != 0) choice.SetLockMode(c.lock);
    }
    // correct stays 0 for types graded through each choice (Multiple Selection), so the question's
    // correct answer is then not set.
    if (plan.correct != 0) q.SetCorrectAnswer(plan.correct);
    if (!plan.hints.empty()) {
        q.body.hints.resize(0, static_cast<uint32_t>(plan.hints.size()));
        for (size_t i = 0; i < plan.hints.size(); ++i) q.body.hints[static_cast<uint32_t>(i + 1)] = as_rtf(plan.hints[i]);
    }
    for (const auto& [name, values] : plan.fields)
        for (const std::wstring& value : values) q.userFields[name]->insert(value);
    q.description = plan.description;
    q.body.algorithm = plan.algorithm;
    // reference 0 means the plan has no reference, so the question keeps its own index.
    if (plan.reference != 0) q.referenceIndex = plan.reference;
    if (!plan.grading.empty()) {
        std::wstring xml = plan.grading;
        const int32_t n = q.body.GetChoiceCount();
        // Each "{idN}" gets choice N's identifier. The closing brace keeps "{id1}" from matching
        // inside "{id10}".
        for (int32_t i = n; i >= 1; --i)
            xml = replace_all(xml, L"{id" + std::to_wstring(i) + L"}", q.GetChoice(static_cast<uint32_t>(i)).GetIdentifier());
        q.values.SetValue(L"GradingXML", xml);
    }
}

}  // namespace

qf6_Question& kit_file::add(const question_plan& plan) {
    qf6_Question& q = q6_test::add_question(*file);
    fill(q, plan);
    return q;
}

void kit_file::add_all(const std::vector<question_plan>& plans) {
    // The new questions take a single block starting at index `first`. An empty plan list adds
    // nothing and only renumbers.
    const uint32_t first = q6_test::add_questions(*file, static_cast<uint32_t>(plans.size()));
    for (size_t i = 0; i < plans.size(); ++i) fill(file->questions[first + static_cast<uint32_t>(i)], plans[i]);
    file->RenumberQuestions();  // the plans' references count in the numbering
}

// The returned index is the one that question_plan::reference expects.
int kit_file::add_reference(const std::string& text, const std::wstring& description) {
    q6::qf6_Reference& reference = q6_test::add_reference(*file);
    reference.SetText(as_rtf(text));
    reference.description = description;
    return reference.index;
}

void kit_file::add_instruction(const std::string& text) { q6_test::add_instruction(*file).SetText(as_rtf(text)); }

kit_file one_question(const question_plan& plan) {
    kit_file one;
    one.add(plan);
    return one;
}

namespace {

// A 1x1 PNG (one red pixel), as question RTF embeds pictures.
const char kPicture[] =
    "{\\pict\\pngblip\\picw1\\pich1\\picwgoal240\\pichgoal240 "
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d4944415478da63f8cfc0f01f00050001ff56c72f0d0000000049454e44ae426082}";

std::wstring grading(const std::wstring& platformElements) {
    return L"<online_grading>" + platformElements + L"</online_grading>";
}

// The same settings of one answer for each online target that reads them.
std::wstring platforms(int part, const std::wstring& method, const std::wstring& how, const std::wstring& inner) {
    // Each target gets a platform element whose partid is the placeholder "{idN}", and fill()
    // later puts the real identifier in its place. For example, platforms(1, L"numeric",
    // L"toler_abs", …) gives three platforms, each with partid "{id1}".
    std::wstring out;
    for (const wchar_t* target : {L"ims1p2", L"yax", L"moodle"})
        out += L"<platform name=\"" + std::wstring(target) + L"\" partid=\"{id" + std::to_wstring(part) +
               L"}\" current_method=\"" + method + L"\"><method type=\"" + method + L"\" grading=\"" + how +
               L"\">" + inner + L"</method></platform>";
    return out;
}

}  // namespace

std::string picture_rtf() { return kPicture; }

kit_file make_kit_file() {
    kit_file kit;
    const std::wstring fieldWide = L"Cells & <membranes> \U0001F600";
    // The literal is split after "\xac" because a hex escape would take the following "5" as one
    // more digit.
    question_plan mc{qf6_Question::kMultipleChoice, "Which organelle makes ATP? caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d costs \xe2\x82\xac" "5 & a<b",
                     {{"Mitochondrion", "Right: the powerhouse."}, {"Ribosome"}, {"Nucleus", "No: it holds DNA."}}};
    mc.correct = 1;
    mc.feedback = "ATP comes from respiration.";
    // A hint of only spaces and field values that are padded or blank go through to the exporters
    // as they are.
    mc.hints = {"Think of energy.", "   ", "It has two membranes."};
    mc.fields = {{L"Topic", {fieldWide}}, {L"Level", {L" 2 "}}, {L"Empty", {L"  "}}};
    mc.description = L"Organelles \U0001F600";
    kit.add(mc);

    // The instruction lies between questions 1 and 2 in item order but is not counted as a
    // question.
    kit.add_instruction("Answer every question.");

    question_plan tf{qf6_Question::kTrueFalse, "The sky is blue."};
    tf.correct = 1;
    kit.add(tf);

    question_plan ms{qf6_Question::kMultipleSelection, "Which are primes?",
                     {{"2", "", true}, {"3", "", true}, {"4"}, {"5", "", true}, {"6", "Even."}}};
    kit.add(ms);

    question_plan fib{qf6_Question::kFillInTheBlank, "The capital of France is ____ .", {{"Paris"}, {"France"}}};
    // Part 1 gives an alternative answer half credit, and part 2 is graded "relaxed" with no
    // further settings.
    fib.grading = grading(platforms(1, L"text", L"relaxed", L"<answer credit=\"0.5\">paris city</answer>") +
                          platforms(2, L"text", L"relaxed", L""));
    fib.feedback = "See the map.";
    kit.add(fib);

    question_plan numeric{qf6_Question::kShortAnswer, "How many? Give 10.", {{"10"}}};
    numeric.grading =
        grading(platforms(1, L"numeric", L"toler_abs", L"<grading_params grading=\"toler_abs\" err=\"0.5\"/>"));
    kit.add(numeric);

    question_plan matching{qf6_Question::kMatching, "Match the pairs.", {{"H2O"}, {"NaCl"}}};
    matching.grading = grading(platforms(1, L"text", L"exact", L"<correct override=\"yes\">water</correct>") +
                               platforms(2, L"text", L"exact", L""));
    kit.add(matching);

    question_plan regex{qf6_Question::kShortAnswer, "Spell a colour.", {{"grey"}}};
    regex.grading = grading(platforms(1, L"text", L"regex", L"<answer>gr[ae]y</answer>"));
    kit.add(regex);

    // "]]>" would end a CDATA section early, so the model answer tests how exporters write it.
    question_plan essay{qf6_Question::kEssay, "Explain osmosis.", {{"Water moves ]]> across a membrane & more."}}};
    kit.add(essay);

    const int reference = kit.add_reference("Read the passage about cells.", L"Passage & one");
    // The text already starts with "{\rtf", so as_rtf leaves it raw. The picture is embedded once
    // as it is and once as the equation's result.
    question_plan algebra{qf6_Question::kMultipleChoice,
                          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0 What is {\\QHVAR{\\*\\QHVARNAME x}"
                          "{\\QHVARVALUE 3}} plus one? " +
                              std::string(kPicture) +
                              " {\\QHOBJECT Equation.DSMT4{\\QHOBJTYPE DSMTEF}{\\QHOBJDATA 00FF}{\\QHRESULT" +
                              kPicture + "}}}",
                          {{"4"}, {"5"}}};
    algebra.correct = 1;
    // low and high are both 3, so x is always 3, and choice 1, "4", is the right answer.
    algebra.algorithm =
        L"<algorithm><var_range><name>x</name><low>3</low><high>3</high><increment>1</increment></var_range>"
        L"</algorithm>";
    algebra.reference = reference;
    kit.add(algebra);
    return kit;
}

}  // namespace qrv_kit
