// The text helpers of the converter base: the same few texts about a question for every target.
#include <algorithm>
#include <vector>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/export/HTMLConv_Base.h"
#include "common/export/MakeExportIdentifiers.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_specfilter.h"
#include "common/textconv/rtf_to_xhtml.h"
#include "common/textconv/rtf_to_txt.h"

namespace qrv_conv {

namespace {

// Characters of the plain question text a title is made from.
const size_t kTitleSourceLength = 256;

// Writes the four XML specials as named references and anything else as its low byte. It is called
// only with values below 128, and an apostrophe passes through unchanged.
void AppendEscaped(std::string& out, uint32_t c) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += static_cast<char>(c); break;
    }
}

// For example, code 233 gives "&#233;".
std::string DecimalReference(uint32_t code) { return "&#" + std::to_string(code) + ";"; }

}  // namespace

// Leaves the choice between named and numeric references to xml_escape: é becomes "&eacute;", €
// "&#8364;", and a character beyond the BMP its full code point.
std::string HTMLConv_Base::EscapeXmlW(const std::wstring& text) { return q_parse::xml_escape(text, false, true); }

std::string HTMLConv_Base::EscapeXml(const std::string& text, bool viaWide) {
    // The wide path reads bytes through the 8-bit set, so 0x80 becomes the euro sign, "&#8364;".
    if (viaWide) return EscapeXmlW(q_lib2::widen(text));
    std::string result;
    result.reserve(text.size());
    for (char ch : text) {
        const uint32_t byte = static_cast<unsigned char>(ch);
        if (byte < 128)
            AppendEscaped(result, byte);
        else
            result += DecimalReference(byte);  // the byte value, not a code point
    }
    return result;
}

// Choice 0 is the question text and answers are choices 1 to n, each turned into XHTML through the
// shared xhtml writer.
std::string HTMLConv_Base::GetAnswerXhtml(q6::qf6_Question& question) {
    std::string result;
    const int32_t n = question.body.GetChoiceCount();
    // A missing element (an essay without its answer) reads as empty text.
    const auto answer = [&](int32_t i) {
        return i > n ? std::string() : ConvertXhtml(question.GetChoice(static_cast<uint32_t>(i)).GetText());
    };
    switch (question.type) {
    case q6::qf6_Question::kMultipleChoice: {
        const int32_t correct = question.body.GetCorrectAnswer();
        // The correct answer counts from 1: 0, or 4 out of 3 choices, gives no answer text.
        if (correct > 0 && correct <= n) result = answer(correct);
        break;
    }
    case q6::qf6_Question::kTrueFalse: {
        const int32_t correct = question.body.GetCorrectAnswer();
        // True/false writes fixed words rather than any choice text.
        if (correct == 1) result = "True";
        if (correct == 2) result = "False";
        break;
    }
    case q6::qf6_Question::kEssay:
    case q6::qf6_Question::kMatching:
        result = answer(1);
        break;
    case q6::qf6_Question::kMultipleSelection:
        // Joins the XHTML of every choice marked correct, in choice order, with no separator.
        for (int32_t i = 1; i <= n; ++i)
            if (question.GetChoice(static_cast<uint32_t>(i)).IsCorrect()) result += answer(i);
        break;
    default:
        // Other types, such as fill-in and short answer, join every choice.
        for (int32_t i = 1; i <= n; ++i) result += answer(i);
        break;
    }
    return result;
}

// For each field name, values are escaped, then trimmed, and blank ones are dropped. The bold name
// goes before the first kept value and later values follow ", ". A field with no kept value gets
// no div at all.
std::string HTMLConv_Base::GetFieldsXhtml(q6::qf6_Question& question) {
    std::string result;
    std::vector<std::wstring> names;
    question.GetFieldNames(names);
    std::vector<std::wstring> values;
    for (const std::wstring& name : names) {
        question.GetFieldValues(name, values);
        std::string line;
        for (const std::wstring& value : values) {
            const std::string text = q_lib2::trim(EscapeXmlW(value));
            if (text.empty()) continue;
            line += line.empty() ? "<b>" + EscapeXmlW(name) + ":</b> " : ", ";
            line += text;
        }
        if (!line.empty()) result += "<div>" + line + "</div>";
    }
    return result;
}

std::string HTMLConv_Base::GetRecordFieldsXhtml(uint32_t index) {
    // Makes sure the records are loaded before the question is looked up by index.
    file->LoadStructure();
    return GetFieldsXhtml(file->GetQuestion(index));
}

// Each topic kind falls back to the chapter title when it yields nothing, and an unknown or
// "chapter_title" value goes straight to that title.
std::wstring HTMLConv_Base::GetTopic(q6::qf6_Question& question) {
    const std::wstring topic = GetOptionW(kOptTopic);
    std::wstring result;
    if (topic == kTopicChapterProperty) {
        // Read without adding an empty property to the chapter.
        const auto& properties = file->fileInfo.attributes.entries;
        // Properties are kept under "USER_" plus the name; find leaves a missing one absent.
        const auto found = properties.find(L"USER_" + GetOptionW(kOptTopicChapterProperty));
        if (found != properties.end()) result = found->second;
    } else if (topic == kTopicField) {
        const std::wstring field = GetOptionW(kOptTopicField);
        // The HasField check keeps reading from giving the question a new field. Empty values are
        // skipped and the rest are joined with "; ".
        if (question.HasField(field)) {
            std::vector<std::wstring> values;
            question.GetFieldValues(field, values);
            for (const std::wstring& value : values) {
                if (value.empty()) continue;
                if (!result.empty()) result += L"; ";
                result += value;
            }
        }
    } else if (topic == kTopicText) {
        result = GetOptionW(kOptTopicText);
    }
    if (result.empty()) result = file->fileInfo.GetTitle();
    return result;
}

std::wstring HTMLConv_Base::GetFirstLine(const std::wstring& text) {
    // Tabs become spaces first, so they are skipped as leading blanks and count as spaces inside
    // the line. For example, "\r\n  \tFirst line \rsecond" gives "First line ", keeping its
    // trailing space.
    std::wstring line = q_lib2::replace_char(text, L'\t', L' ');
    const size_t start = line.find_first_not_of(L"\n\r ");
    if (start == std::wstring::npos) return std::wstring();
    const size_t end = line.find_first_of(L"\n\r", start);
    return line.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::wstring HTMLConv_Base::GetQuestionPlainText(q6::qf6_Question& question) {
    q_parse::rtf_specfilter filter;
    filter.error_log = errlog;
    // The filter runs the question's text with its algorithm context, so the plain text is made
    // from its output rather than the raw RTF.
    filter.context = question.GetAlgorithmContext(errlog, false, std::string());
    filter.begin();
    filter.parse(question.GetChoice(0).GetText(), true);
    filter.flush_text();
    // Compared in lower case, so "Dynamic" counts as dynamic here, unlike IsDynamicVariables.
    const std::wstring variables = q_lib2::to_lower(GetOptionW(kOptVariables));
    const bool dynamic = variables == kVarDynamic || variables == kVarValueList;
    std::wstring plain = q_parse::rtf_to_plain_wide(filter.output, &question, dynamic, false);
    // 300 characters of text keep their first 256.
    if (plain.size() > kTitleSourceLength) plain.resize(kTitleSourceLength);
    return plain;
}

std::wstring HTMLConv_Base::GetQuestionTitle(q6::qf6_Question& question) {
    const std::wstring mode = GetOptionW(kOptTitleMode);
    const std::wstring plain = GetQuestionPlainText(question);

    const std::wstring& description = question.description;
    std::wstring title;
    if (mode == kTitleDescriptionAndFirstLine) {
        title = description;
        if (!plain.empty()) {
            if (!description.empty()) title += L" -- ";
            title += GetFirstLine(plain);
        }
    } else if (mode == kTitleDescription) {
        title = description;
    } else if (mode == kTitleFirstLine) {
        title = GetFirstLine(plain);
    } else if (mode == kTitleFirstLineFormatted) {
        title = kPlaceholderFirstLineForm;
    } else if (mode == kTitleFullText) {
        title = kPlaceholderFullTextForm;
    } else {
        // The automatic mode, and any unknown one, uses the description, or the first line when
        // the description is empty.
        title = description.empty() ? GetFirstLine(plain) : description;
    }

    std::wstring prefix;
    if (GetBoolOption(kOptTitleInclChapter, false)) prefix += MakeExportIdentifiers(file->fileInfo);
    if (GetBoolOption(kOptTitleInclQuesNum, false)) {
        if (!prefix.empty()) prefix += L"-";
        // Numbers are padded to at least 3 digits, or to the digits of the question count. With
        // 150 questions, "7" becomes "007"; with 1200, "0007".
        const size_t width = std::max<size_t>(3, std::to_wstring(file->GetQuestionCount()).size());
        const std::wstring& number = question.numberLabel;
        if (number.size() < width) prefix += std::wstring(width - number.size(), L'0');
        prefix += number;
    }
    if (!prefix.empty()) prefix = L"(" + prefix + L")";

    // Trimming removes the joining space when the prefix or the title is empty: an empty
    // description with no prefix gives "".
    title = GetBoolOption(kOptTitleInclAtEnd, false) ? title + L" " + prefix : prefix + L" " + title;
    // narrow_title once sent the title through the 8-bit set and back, turning each character the
    // set lacks into "?". Every writer now gets those characters across (an 8-bit document as
    // character references) and the set's own characters come back unchanged from that trip:
    // the title is kept as it is.
    return q_lib2::trim(title);
}

}  // namespace qrv_conv
