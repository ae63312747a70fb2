/*
 * Holds the ground shared by both YAX writers. WriteDocument resets the topic and question
 * counters and then runs WriteRecords, while the helpers here build the pieces each record uses.
 * Prefix numbers every line as "qu.topic.question" from those counters, and WriteTopicIfNew
 * advances the topic counter when the topic changes. version2_ chooses between the two escaping
 * and text styles for HTML values, hints and field info. The algorithm line is written only under
 * the dynamic-variables option.
 */
#include "common/export/yax/YAXConvBase.h"

#include <vector>

#include "common/algorithm/alg_context.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/export/EightBitText.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/export/yax/YAXAlgTranslator.h"
#include "common/export/yax/YAXText.h"
#include "common/files/TextClusters.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

namespace {

bool IsYaxField(const std::wstring& name) {
    // Case-blind "YAX::" prefix test. Such fields hold settings and are kept out of the info text.
    return name.size() > 5 && q_lib2::narrow(q_lib2::to_upper(name.substr(0, 5))) == "YAX::";
}

}  // namespace

bool YAXConvBase::WriteDocument() {
    question_number = 0;
    topic_number = 0;
    return WriteRecords();
}

// Instructions write nothing, and the method always returns true.
bool YAXConvBase::WriteInstruction(uint32_t) { return true; }

q6::qf6_Question& YAXConvBase::Question(uint32_t index) {
    // The structure is loaded before every lookup, and each accessor here reaches questions
    // through this method.
    file->LoadStructure();
    return file->GetQuestion(index);
}

std::string YAXConvBase::Line(const std::string& prefix, const std::string& key, const std::string& value) {
    // Every YAX line ends in "@" and a newline: Line("qu.1.2", ".name", "X") gives
    // "qu.1.2.name=X@\n".
    return prefix + key + "=" + value + "@\n";
}

std::string YAXConvBase::Prefix() const {
    // Topic 1 and question 3 give "qu.1.3".
    return "qu." + q_lib2::int_to_string(topic_number) + "." + q_lib2::int_to_string(question_number);
}

std::string YAXConvBase::HtmlValue(const std::string& rtf) { return yax::EscapeHtmlValue(ConvertXhtml(rtf), version2_); }

bool YAXConvBase::WriteTopicIfNew(q6::qf6_Question& question) {
    // The file is 8-bit: what the set lacks goes in as a reference.
    const std::string topic = NarrowWithReferences(GetTopic(question));
    const std::string key = q_lib2::to_lower(topic);
    // Topics are compared case-blind, so "Algebra" after "algebra" stays in the same topic. The
    // first question always opens topic 1.
    if (topic_number != 0 && key == topic_key) return false;
    ++topic_number;
    topic_key = key;
    out.write_text("qu." + q_lib2::int_to_string(topic_number) + ".topic=" + yax::EscapeValue(topic) + "@\n");
    return true;
}

std::string YAXConvBase::MakeQuestionName(uint32_t index) {
    // At most 64 bytes, a reference to a character the set lacks never cut.
    bool cut = false;
    std::string name = NarrowWithReferences(GetQuestionTitle(Question(index)), 64, cut);
    // cut is set when the title was shortened, and a shortened title ends in "...".
    if (cut) name += "...";
    if (name.empty()) name = "(No Text)";
    return yax::EscapeValue(name);
}

std::string YAXConvBase::GetFieldsInfo(uint32_t index) {
    q6::qf6_Question& question = Question(index);
    // Composed first, so that a sign written with a combining stroke is the one sign; version 1
    // writes what the 8-bit set lacks as "?" and says so.
    bool replaced = false;
    // Each name and value is composed and XML-escaped; version 1 then reduces it to plain text and
    // notes any characters it lost.
    auto text = [&](const std::wstring& s) {
        const std::string escaped = EscapeXmlW(text_clusters::Compose(s));
        if (version2_) return escaped;
        bool lost = false;
        std::string plain = yax::PlainText(escaped, &lost);
        replaced = replaced || lost;
        return plain;
    };
    std::vector<std::wstring> names;
    question.GetFieldNames(names);
    std::string info;
    for (const std::wstring& name : names) {
        if (IsYaxField(name)) continue;
        std::vector<std::wstring> values;
        question.GetFieldValues(name, values);
        if (values.empty()) continue;
        info += text(name) + "=" + text(values[0]);
        // Each field is written as "name=v1, v2;" on its own line, and fields with no values are
        // left out.
        for (size_t i = 1; i < values.size(); ++i) info += ", " + text(values[i]);
        info += ";\n";
    }
    // Lost characters are reported once per question, not once per field.
    if (replaced) ReportCharactersReplaced(errlog, question.numberLabel, "user fields");
    return info;
}

bool YAXConvBase::HasFixedChoices(uint32_t index) {
    q6::qf6_Question& question = Question(index);
    const int32_t n = question.body.GetChoiceCount();
    std::vector<bool> movable;
    question.GetMovableChoices(movable, false);
    // Choices are indexed from 1, and a choice missing from movable counts as fixed. One fixed
    // choice makes the whole question non-permuting.
    for (int32_t i = 1; i <= n; ++i)
        if (static_cast<size_t>(i) >= movable.size() || !movable[static_cast<size_t>(i)]) return true;
    return false;
}

std::string YAXConvBase::HintLines(q6::qf6_Question& question, const std::string& prefix) {
    std::string lines;
    int32_t k = 0;
    const int32_t hints = question.body.GetHintCount();
    for (int32_t i = 1; i <= hints; ++i) {
        const std::string& hint = question.body.GetHint(static_cast<uint32_t>(i));
        // Hints without text are skipped without using a number, so if only hints 1 and 3 have
        // text they are written as .hint.1 and .hint.2.
        if (!HasPlainText(hint)) continue;
        lines += Line(prefix, ".hint." + q_lib2::int_to_string(++k),
                      yax::EscapeHtmlValue(q_lib2::trim(ConvertXhtml(hint)), version2_));
    }
    return lines;
}

std::string YAXConvBase::AlgorithmLine(q6::qf6_Question& question, const std::string& prefix) {
    // Without the dynamic-variables option, or with a blank algorithm, no line is written.
    if (GetOptionW(kOptVariables) != kVarDynamic) return std::string();
    const std::wstring& algorithm = question.body.GetAlgorithm();
    if (q_lib2::trim(algorithm).empty()) return std::string();
    std::wstring reference;
    if (question.referenceIndex > 0)
        reference = file->GetReference(static_cast<uint32_t>(question.referenceIndex)).body.GetAlgorithm();
    YAXAlgTranslator translator(version2_, &images);
    translator.SetSource(algorithm, file->fileInfo.algorithmDefinition, reference);
    // The algorithm definitions are prepared before Translate is called.
    q6_alg::prepare_algdef(translator);
    return Line(prefix, ".algorithm", yax::EscapeValue(translator.Translate()));
}

}  // namespace qrv_conv
