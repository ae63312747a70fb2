/*
 * Reads a question's grading settings XML into per-part grading data, moves settings text between
 * its stored and parsed forms, and turns answer choices into plain text for grading.
 * qf6_GradingSettings::Load parses the settings once into a shared q_xml_doc for part 1, and later
 * parts reuse that document. Each part picks its platform element by target and choice identifier,
 * then builds either text answers or numeric parameters from the chosen method. Answer text goes
 * from RTF to XHTML, then through tag stripping, escaping and reference decoding, into 8-bit or
 * wide text. classify then labels that text numeric, text or ungradable.
 */
#include "common/model/qf6_GradingSettings.h"

#include <algorithm>
#include <unordered_map>

#include "common/core/BlankText.h"
#include "common/core/XMLChBuffer.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/files/ExamUnicodeConverter.h"
#include "common/files/FileNameCodec.h"
#include "common/files/TextClusters.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/html_entities.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace q6 {

namespace {

using q_lib2::q_xml_doc;
using DOMElement = xercesc::DOMElement;

// When the element is null the fallback is returned, so callers can pass a missing element and get
// defaults without checking it.
std::wstring attr(const DOMElement* e, const wchar_t* name, const wchar_t* fallback) {
    return e ? q_xml_doc::get_attribute(e, name, fallback) : std::wstring(fallback);
}

// Only the exact lowercase "yes" counts as true, so "Yes" or "true" read as false.
bool yes(const DOMElement* e, const wchar_t* name, const wchar_t* fallback) { return attr(e, name, fallback) == L"yes"; }

// Unknown names, including an empty one, read as auto, the same as a missing attribute. Parse
// lowercases the name first, so "Text" also maps to text.
int32_t kind_code(const std::wstring& name) {
    if (name == L"auto") return kAnswerAuto;
    if (name == L"text") return kAnswerText;
    if (name == L"numeric") return kAnswerNumeric;
    if (name == L"ungradable") return kAnswerUngradable;
    return kAnswerAuto;
}

bool contains_ci(const std::string& s, const std::string& what) { return q_lib2::find(s, what, 1, true) != 0; }

}  // namespace

// Codes 1 to 4 map to relaxed, exact, regex and formula. Any other code is stored but leaves name
// as it was, so name and code can then disagree.
void qf6_GradingMethod::SetMethod(int32_t newCode) {
    static const char* const names[] = {"relaxed", "exact", "regex", "formula"};
    code = newCode;
    if (newCode >= 1 && newCode <= 4) name = names[newCode - 1];
}

qf6_GradingPart::~qf6_GradingPart() = default;

// If the narrowed text is all ASCII, there is nothing to decode. Otherwise the decoded text is
// used only when widening the narrowed bytes gives back the stored text, so nothing was lost, and
// those bytes decode as UTF-8. In every other case the stored text is returned unchanged.
std::wstring SettingsText(const std::wstring& stored) {
    const std::string bytes = q_lib2::narrow(stored);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return stored;
    std::wstring decoded;
    if (q_lib2::widen(bytes) == stored && UTF8ToWide(bytes, decoded) == noErr) return decoded;
    return stored;
}

namespace {

// Writes one decimal character reference. For U+00E9 the digits come out reversed as 3, 3, 2 and
// are written back as "&#233;".
void put_reference(std::wstring& out, wchar_t c) {
    // A character XML cannot hold reads as U+FFFD from either form. The digits are written
    // here: formatting through the library costs many times the rest of the work.
    uint32_t code = XMLSafeChar(static_cast<uint32_t>(c));
    // Ten digits hold any uint32_t, whose largest value is 4294967295.
    wchar_t digits[10];
    size_t n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + code % 10);
        code /= 10;
    } while (code != 0);
    out += L"&#";
    while (n > 0) out += digits[--n];
    out += L';';
}

bool starts_at(const std::wstring& text, size_t at, const wchar_t* what) {
    // compare clamps the length to what is left of the text, so a mark cut short by the end of the
    // text does not match.
    return text.compare(at, std::char_traits<wchar_t>::length(what), what) == 0;
}

// Copies text[at..] up to and with the end mark (or to the text's end) as it is; returns the
// position after it.
size_t copy_through(const std::wstring& text, size_t at, const wchar_t* end, std::wstring& out) {
    const size_t found = text.find(end, at);
    // With no end mark, the rest of the text is copied and the scan ends.
    const size_t stop = found == std::wstring::npos ? text.size() : found + std::char_traits<wchar_t>::length(end);
    out.append(text, at, stop - at);
    return stop;
}

}  // namespace

// Rewrites settings XML so that characters above ASCII in character data, CDATA and attribute
// values become numeric references. Element names, comments, processing instructions and the
// document type are copied as they are. The scan splits the text into these constructs by their
// opening marks and does not parse the XML.
std::wstring SettingsStoredForm(const std::wstring& settings) {
    std::wstring out;
    // The extra quarter leaves room for the references, which are longer than the characters they
    // replace.
    out.reserve(settings.size() + settings.size() / 4);
    size_t i = 0;
    while (i < settings.size()) {
        const wchar_t c = settings[i];
        if (c != L'<') {
            // Character data: a run of ASCII as it is, each other character by reference.
            const size_t start = i;
            while (i < settings.size() && settings[i] != L'<' && static_cast<uint32_t>(settings[i]) < 0x80) ++i;
            out.append(settings, start, i - start);
            // An empty run means the current character is not ASCII, since it is not '<'. One
            // reference is written and the loop resumes, so "é<" becomes "&#233;<".
            if (i == start) put_reference(out, settings[i++]);
        } else if (starts_at(settings, i, L"<!--")) {
            i = copy_through(settings, i, L"-->", out);
        } else if (starts_at(settings, i, L"<?")) {
            i = copy_through(settings, i, L"?>", out);
        } else if (starts_at(settings, i, L"<![CDATA[")) {
            out += L"<![CDATA[";
            // A CDATA section cannot hold a reference, so each character above ASCII closes the
            // section, is written as a reference outside it, and a new section opens.
            // "<![CDATA[aé]]>" becomes "<![CDATA[a]]>&#233;<![CDATA[]]>".
            for (i += 9; i < settings.size() && !starts_at(settings, i, L"]]>"); ++i) {
                if (static_cast<uint32_t>(settings[i]) < 0x80) {
                    out += settings[i];
                } else {
                    out += L"]]>";
                    put_reference(out, settings[i]);
                    out += L"<![CDATA[";
                }
            }
            // An unterminated section is left open at the end of the text.
            if (i < settings.size()) {
                out += L"]]>";
                i += 3;
            }
        } else if (starts_at(settings, i, L"<!")) {
            // The document type, with its internal subset.
            int depth = 0;
            for (; i < settings.size(); ++i) {
                out += settings[i];
                // Square brackets are counted so that a '>' inside the internal subset does not
                // end the declaration.
                if (settings[i] == L'[') ++depth;
                if (settings[i] == L']' && depth > 0) --depth;
                if (settings[i] == L'>' && depth == 0) {
                    ++i;
                    break;
                }
            }
        } else {
            // A tag: its names as they are, its attribute values by reference.
            wchar_t quote = 0;
            for (; i < settings.size(); ++i) {
                const wchar_t t = settings[i];
                // Only inside a quoted value is a character above ASCII replaced by a reference. A
                // value ends only at the same quote character that opened it.
                if (quote != 0 && static_cast<uint32_t>(t) >= 0x80) {
                    put_reference(out, t);
                    continue;
                }
                out += t;
                if (quote != 0) {
                    if (t == quote) quote = 0;
                } else if (t == L'"' || t == L'\'') {
                    quote = t;
                } else if (t == L'>') {
                    ++i;
                    break;
                }
            }
        }
    }
    return out;
}

bool IsGradingSettingsKey(const std::wstring& key) {
    static const std::wstring kKey = L"gradingxml";
    // Matching folds only ASCII capitals, so "GradingXML" matches. The length check rejects other
    // keys before any characters are compared.
    if (key.size() != kKey.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const wchar_t c = key[i] >= L'A' && key[i] <= L'Z' ? static_cast<wchar_t>(key[i] - L'A' + L'a') : key[i];
        if (c != kKey[i]) return false;
    }
    return true;
}

bool IsBlankAnswer(const std::wstring& text) { return IsBlankText(text); }

namespace {

// The settings' characters as UTF-8 for the parser, without the declaration: an encoding it
// names would read the bytes as other characters.
std::string settings_source(const std::wstring& stored) {
    std::wstring text = XMLSafeText(SettingsText(stored));
    // The declaration is dropped only when "<?xml" is followed by white space, so a processing
    // instruction such as "<?xml-stylesheet" is kept. Everything through the first "?>" is then
    // erased.
    const bool declared = text.compare(0, 5, L"<?xml") == 0 && text.size() > 5 &&
                          (text[5] == L' ' || text[5] == L'\t' || text[5] == L'\r' || text[5] == L'\n');
    const size_t end = declared ? text.find(L"?>") : std::wstring::npos;
    if (end != std::wstring::npos) text.erase(0, end + 2);
    std::string bytes;
    WideToUTF8(text, bytes);  // every character is a scalar value here
    return bytes;
}

}  // namespace

// Builds a fresh document owned through a shared_ptr and released by q_xml_doc::destroy. Load
// hands this same document to the later parts. The other overload then does all the reading.
void qf6_GradingPart::Parse(const std::wstring& xml, const std::string& forTarget, const std::wstring& identifier,
                            int32_t index) {
    target = forTarget;
    platform = nullptr;
    root = nullptr;
    document.reset(new q_xml_doc(), [](q_xml_doc* doc) { q_xml_doc::destroy(doc); });
    document->load(settings_source(xml), L"online_grading");
    Parse(document, forTarget, identifier, index);
}

// Platform lookup order: first the target's name with this part's identifier, then "yax" with this
// identifier. Last, and for part 1 only, the first "yax" platform whatever its part id.
void qf6_GradingPart::Parse(const std::shared_ptr<q_xml_doc>& loaded, const std::string& forTarget,
                            const std::wstring& identifier, int32_t index) {
    target = forTarget;
    document = loaded;
    root = loaded->document->getDocumentElement();
    platform = nullptr;
    orderImportant = yes(root, L"order_important", L"no");

    const std::wstring wideTarget = q_lib2::widen(target);
    platform = q_xml_doc::find_element_by_attributes(root, L"platform", L"name", wideTarget, L"", L"partid",
                                                     identifier, L"");
    if (!platform)
        platform = q_xml_doc::find_element_by_attributes(root, L"platform", L"name", L"yax", L"", L"partid",
                                                         identifier, L"");
    if (!platform && index == 1) platform = q_xml_doc::find_element_by_attribute(root, L"platform", L"name", L"yax", L"");

    // A missing platform gives "auto". The method element is then looked up by this lowercased
    // name.
    const std::wstring current = q_lib2::to_lower(attr(platform, L"current_method", L"auto"));
    kind = kind_code(current);
    const DOMElement* method =
        platform ? q_xml_doc::find_element_by_attribute(platform, L"method", L"type", current, L"") : nullptr;
    // Only the text and numeric kinds build data here. For other kinds, GetAnswers and
    // GetNumericParams build defaults when asked.
    if (kind == kAnswerText) {
        answers = std::make_unique<GradingEntry>();
        ParseAnswers(*answers, method);
    } else if (kind == kAnswerNumeric) {
        numeric = std::make_unique<NumericGradingParams>();
        ParseNumeric(*numeric, method);
    }

    // Reset on every parse, so a part whose method has no correct element carries no override from
    // an earlier parse.
    override = false;
    correctText.clear();
    units.clear();
    const DOMElement* correct = method ? q_xml_doc::find_element(const_cast<DOMElement*>(method), L"correct") : nullptr;
    if (yes(correct, L"override", L"no")) {
        override = true;
        correctText = text_clusters::Compose(q_xml_doc::get_text(correct));
        units = text_clusters::Compose(attr(correct, L"units", L""));
    }
}

// Built on first use with no method element. That gives relaxed on an online target, exact
// otherwise, and no answers.
GradingEntry* qf6_GradingPart::GetAnswers() {
    if (!answers) {
        answers = std::make_unique<GradingEntry>();
        ParseAnswers(*answers, nullptr);
    }
    return answers.get();
}

NumericGradingParams* qf6_GradingPart::GetNumericParams() {
    if (!numeric) {
        numeric = std::make_unique<NumericGradingParams>();
        ParseNumeric(*numeric, nullptr);
    }
    return numeric.get();
}

// The grading name maps to codes 1 to 4 by its place in names. A missing or unknown name goes to
// SetMethod, which also replaces name. Formula grading, or a missing method, collects no answers.
void qf6_GradingPart::ParseAnswers(GradingEntry& entry, const DOMElement* method) const {
    entry.method.code = 0;
    entry.answers.clear();
    entry.credits.clear();
    const std::wstring grading = attr(method, L"grading", L"");
    entry.method.name = q_lib2::narrow(grading);
    static const wchar_t* const names[] = {L"relaxed", L"exact", L"regex", L"formula"};
    const auto found = std::find(std::begin(names), std::end(names), grading);
    if (found != std::end(names))
        entry.method.code = static_cast<int32_t>(found - std::begin(names)) + 1;
    else
        entry.method.SetMethod(OnlineTarget() ? 1 : 2);
    if (grading == L"formula" || !method) return;
    // getElementsByTagName finds answer elements at any depth under the method, in document order.
    const xercesc::DOMNodeList* list = method->getElementsByTagName(u"answer");
    for (XMLSize_t i = 0; i < list->getLength(); ++i) {
        const auto* answer = static_cast<const DOMElement*>(list->item(i));
        const std::wstring text = text_clusters::Compose(q_xml_doc::get_text(answer));
        // A blank answer is skipped together with its credit, so answers and credits stay
        // parallel. A missing credit reads as "1.0".
        if (IsBlankAnswer(text)) continue;
        entry.answers.push_back(text);
        entry.credits.push_back(q_lib2::narrow(attr(answer, L"credit", L"1.0")));
    }
}

// Drops empty alternatives and those whose key equals the given answer's. It also merges
// alternatives with equal keys, keeping the first spelling and position and the highest credit.
// Example with ignoreCase false: answers {"Paris","Paris","Rome"}, credits {"0.5","1.0"}, answer
// "Rome". The result is {"Paris"} with credit "1.0"; Rome's missing credit would have read as
// "1.0".
void GradingEntry::JoinAlternatives(const std::wstring& answer, bool ignoreCase) {
    const auto key = [ignoreCase](const std::wstring& text) {
        return ignoreCase ? text_clusters::CaselessKey(text) : text_clusters::Compose(text);
    };
    const std::wstring answerKey = key(answer);
    std::unordered_map<std::wstring, size_t> kept;
    std::vector<std::wstring> joined;
    std::vector<std::string> joinedCredits;
    for (size_t i = 0; i < answers.size(); ++i) {
        const std::string credit = i < credits.size() ? credits[i] : std::string("1.0");
        const std::wstring k = key(answers[i]);
        if (answers[i].empty() || k == answerKey) continue;
        // emplace inserts only on a key's first appearance. at->second is then that key's index in
        // joined.
        const auto [at, first] = kept.emplace(k, joined.size());
        if (first) {
            joined.push_back(answers[i]);
            joinedCredits.push_back(credit);
        } else if (q_lib2::string_to_double(credit) > q_lib2::string_to_double(joinedCredits[at->second])) {
            joinedCredits[at->second] = credit;
        }
    }
    answers = std::move(joined);
    credits = std::move(joinedCredits);
}

// The grading name maps to codes 1 to 5 by its place in names, and an unknown name becomes
// exact_value with code 1. Values come from the grading_params element whose grading attribute
// matches the name as read.
void qf6_GradingPart::ParseNumeric(NumericGradingParams& params, const DOMElement* method) const {
    params = NumericGradingParams{};
    const std::wstring grading = attr(method, L"grading", L"exact_value");
    params.name = q_lib2::narrow(grading);
    static const wchar_t* const names[] = {L"exact_value", L"exact_sigd", L"toler_abs", L"toler_perc", L"toler_sigd"};
    const auto found = std::find(std::begin(names), std::end(names), grading);
    if (found != std::end(names)) {
        params.code = static_cast<int32_t>(found - std::begin(names)) + 1;
    } else {
        params.code = 1;
        params.name = "exact_value";
    }
    auto* start = const_cast<DOMElement*>(method);
    const DOMElement* values =
        start ? q_xml_doc::find_element_by_attribute(start, L"grading_params", L"grading", grading, L"") : nullptr;
    auto read = [&](const wchar_t* name, const wchar_t* fallback) { return q_lib2::narrow(attr(values, name, fallback)); };
    params.digit = read(L"digit", L"0");
    params.err = read(L"err", L"0");
    params.perc = read(L"perc", L"0");
    // Each method gets its own fallbacks: digit 1 for the significant-digit kinds, err 0.1 for
    // toler_abs, perc 0.01 for toler_perc, and digit 1 with err 1 for toler_sigd. An attribute
    // that is present reads the same both times.
    switch (params.code) {
    case 2: params.digit = read(L"digit", L"1"); break;
    case 3: params.err = read(L"err", L"0.1"); break;
    case 4: params.perc = read(L"perc", L"0.01"); break;
    case 5:
        params.digit = read(L"digit", L"1");
        params.err = read(L"err", L"1");
        break;
    default: break;
    }
    const DOMElement* options = start ? q_xml_doc::find_element(start, L"input_options") : nullptr;
    // Thousands separators, scientific notation and dollar signs are allowed by default only on an
    // online target. arithmetic and paren_neg always default to no.
    const wchar_t* onlineDefault = OnlineTarget() ? L"yes" : L"no";
    params.thousands = yes(options, L"thousands", onlineDefault);
    params.scientific = yes(options, L"scientific", onlineDefault);
    params.dollars = yes(options, L"dollars", onlineDefault);
    params.arithmetic = yes(options, L"arithmetic", L"no");
    params.paren_neg = yes(options, L"paren_neg", L"no");
}

void qf6_GradingSettings::Clear() {
    parts.resize(1, 0);
    target.clear();
    xml.clear();
}

// Each choice 1 to n gets the part of the same index. Part 1 parses the settings text and the rest
// reuse its document. Each part still picks its own platform by its choice's identifier. With no
// choices, no part is parsed.
void qf6_GradingSettings::Load(qf6_Question& question, const std::string& forTarget) {
    Clear();
    xml = question.values.GetValue(std::wstring(L"GradingXML"));
    target = forTarget;
    const int32_t n = question.body.GetChoiceCount();
    for (int32_t i = 1; i <= n; ++i) {
        question.body.EnsureLoaded();
        const std::wstring identifier = question.GetChoice(static_cast<uint32_t>(i)).GetIdentifier();
        // The array is widened when index i is past its high bound.
        if (parts.count == 0 || parts.high < static_cast<uint32_t>(i)) parts.resize_keep(1, static_cast<uint32_t>(i));
        // Every part reads the same settings: they are parsed once.
        qf6_GradingPart& part = parts[static_cast<uint32_t>(i)];
        if (i == 1)
            part.Parse(xml, target, identifier, i);
        else
            part.Parse(parts[1].document, target, identifier, i);
    }
}

// The index is the choice number, counted from 1 as in Load.
qf6_GradingPart* qf6_GradingSettings::GetPart(int32_t index) {
    return &parts[static_cast<uint32_t>(index)];
}

namespace {

// The XHTML of answer element index, as the grading services read it.
std::string answer_xhtml(qf6_Question& question, int32_t index, bool keepVariables) {
    question.GetAlgorithmContext(nullptr, true, std::string());
    const std::string rtf = question.GetChoice(static_cast<uint32_t>(index)).GetText();
    q_parse::rtf_to_xhtml converter;
    converter.static_variables = !keepVariables;
    converter.equation_mode = 1;
    converter.mathml_prefix.clear();
    converter.honour_default_font = false;
    converter.clear_output();
    converter.begin();
    converter.reader->parse(rtf);
    converter.flush_text();
    return converter.output;
}

template <class S>
S ascii(const char* text) {
    return S(text, text + std::char_traits<char>::length(text));
}

// White space of the "C" locale only: a no-break space is part of an answer.
template <class S>
S trim_space(const S& text) {
    return q_lib2::trim_right(q_lib2::trim_left(text));
}

// Any "m/s" is taken out and reported as the units. Commas are removed and the text is trimmed.
// Outside probe mode, text starting with '$' is the whole number. Otherwise the number is the part
// string_to_double consumes, and leftOver counts the rest. Example: "1,250 m/s" gives units "m/s",
// number "1250". If 2 characters of "12kg" are consumed, number is "12" and leftOver 2.
template <class S>
void split_number(const S& text, bool probe, S& number, S& units, int32_t& leftOver) {
    units.clear();
    S t = text;
    const S speed = ascii<S>("m/s");
    if (q_lib2::find(t, speed, 1, true) != 0) {
        units = speed;
        t = q_lib2::replace_all(t, speed, S());
    }
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    t = trim_space(t);
    if (!probe && !t.empty() && t[0] == '$') {
        number = t;
        leftOver = 0;
        return;
    }
    unsigned used = 0;
    q_lib2::string_to_double(t, used);
    // The min keeps a reported count beyond the text from reading past its end.
    const size_t n = std::min<size_t>(used, t.size());
    number = t.substr(0, n);
    leftOver = static_cast<int32_t>(t.size() - n);
}

bool is_blank(const std::wstring& text) { return IsBlankAnswer(text); }
bool is_blank(const std::string& text) { return IsBlankAnswer(q_lib2::widen(text)); }

// Auto is resolved first. Any reference above 127, empty text, more than 100 characters, a
// carriage return, or markup for breaks, paragraphs, images, math or scripts makes it ungradable.
// Otherwise the probe decides: "3.5" is numeric, "3.5 kg" is text because characters are left
// over. A requested kind other than auto is kept, and numeric is then split into number and units.
template <class S>
void classify(const std::string& xhtml, const S& cleaned, bool above127, int32_t requestedKind, S& text, S& units,
              int32_t& kind) {
    kind = requestedKind;
    if (requestedKind == kAnswerAuto) {
        bool markup = false;
        for (const char* tag : {"<br", "</div><div", "</p><p", "<img", "<math", "<sup>", "<sub>"})
            markup = markup || contains_ci(xhtml, tag);
        if (above127 || cleaned.empty() || cleaned.size() > 100 || cleaned.find('\r') != S::npos || markup) {
            kind = kAnswerUngradable;
        } else {
            S number, probeUnits;
            int32_t leftOver = 0;
            split_number(cleaned, true, number, probeUnits, leftOver);
            kind = leftOver == 0 ? kAnswerNumeric : kAnswerText;
        }
    }
    if (kind == kAnswerNumeric) {
        int32_t leftOver = 0;
        split_number(cleaned, false, text, units, leftOver);
    } else {
        text = cleaned;
    }
    // A right answer that shows nothing (a picture alone leaves a no-break space) would give the
    // credit to a blank response, or to none.
    if ((kind == kAnswerText || kind == kAnswerNumeric) && is_blank(text)) kind = kAnswerUngradable;
}

// Markup removed, then the replacements that come before the references are decoded.
std::string prepare_answer(const std::string& xhtml) {
    // The order matters. '@' is escaped before backslashes are doubled, so "@" ends as two
    // backslashes and '@'. "&#36;" is replaced after the doubling, so its two backslashes are not
    // doubled again.
    std::string t = StripMarkupTags(xhtml);
    for (const char* dash : {"&ndash;", "&#8211;", "&#150;"}) t = q_lib2::replace_all(t, dash, "-", true);
    t = q_lib2::replace_char(t, static_cast<char>(150), '-');
    t = q_lib2::replace_all(t, "@", "\\@");
    t = q_lib2::replace_all(t, "\\", "\\\\");
    return q_lib2::replace_all(t, "&#36;", "\\\\$", true);
}

// Hands the text between references to plain and the code of each reference to reference.
// References are decoded once: what one puts in is never read as the start of another.
template <class Plain, class Reference>
void decode_references(const std::string& t, Plain plain, Reference reference) {
    // A reference runs from each '&' to the first ';' after it, whatever lies between: "a & b;"
    // hands over "a " and "& b;". With no further '&', or no ';' after one, the rest is plain.
    size_t i = 0;
    while (i < t.size()) {
        const size_t amp = t.find('&', i);
        if (amp == std::string::npos) break;
        const size_t semi = t.find(';', amp);
        if (semi == std::string::npos) break;
        plain(t.substr(i, amp - i));
        reference(q_parse::entity_to_code(t.substr(amp, semi - amp + 1)));
        i = semi + 1;
    }
    if (i < t.size()) plain(t.substr(i));
}

// Rejects zero, negative codes, surrogate codes and anything past U+10FFFF, so such references add
// nothing.
bool is_character(int code) { return code >= 1 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

}  // namespace

// A choice index below 1 is ungradable with whole left true. Otherwise the choice is converted to
// XHTML and classified.
void GetOnlineAnswerText(qf6_Question& question, int32_t index, int32_t requestedKind, std::string& text,
                         std::string& units, int32_t& kind, bool keepVariables, bool* whole) {
    text.clear();
    units.clear();
    if (whole) *whole = true;
    if (index < 1) {
        kind = kAnswerUngradable;
        return;
    }
    ClassifyAnswerText(answer_xhtml(question, index, keepVariables), requestedKind, text, units, kind, whole);
}

void GetOnlineAnswerText(qf6_Question& question, int32_t index, int32_t requestedKind, std::wstring& text,
                         std::wstring& units, int32_t& kind, bool keepVariables) {
    text.clear();
    units.clear();
    if (index < 1) {
        kind = kAnswerUngradable;
        return;
    }
    ClassifyAnswerText(answer_xhtml(question, index, keepVariables), requestedKind, text, units, kind);
}

// held is false when any cluster could not become one 8-bit byte. That makes the answer ungradable
// whatever classify chose.
void ClassifyAnswerText(const std::string& xhtml, int32_t requestedKind, std::string& text, std::string& units,
                        int32_t& kind, bool* whole) {
    text.clear();
    units.clear();
    bool above127 = false, held = true;
    const std::string cleaned = CleanAnswerText(xhtml, above127, &held);
    classify(xhtml, cleaned, above127, requestedKind, text, units, kind);
    // What 8-bit text cannot hold is no answer to grade against.
    if (!held) kind = kAnswerUngradable;
    if (whole) *whole = held;
}

// The wide form has no held check: only references above 127 turn an auto answer ungradable.
void ClassifyAnswerText(const std::string& xhtml, int32_t requestedKind, std::wstring& text, std::wstring& units,
                        int32_t& kind) {
    text.clear();
    units.clear();
    bool above127 = false;
    const std::wstring cleaned = CleanAnswerTextWide(xhtml, above127);
    classify(xhtml, cleaned, above127, requestedKind, text, units, kind);
}

// References up to 255 become that byte of the narrow encoding, other valid codes become the
// character, and invalid codes are dropped. Each single-character cluster the converter maps to a
// byte is kept. Other clusters are dropped and held turns false. The result is trimmed.
std::string CleanAnswerText(const std::string& xhtml, bool& above127, bool* whole) {
    above127 = false;
    // Decoded into wide text and narrowed once, composed: "e" and a combining acute are the
    // 8-bit "é", "©" and a variation selector its "©". A code up to 255 stands for that byte.
    std::wstring wide;
    decode_references(
        prepare_answer(xhtml), [&](const std::string& plain) { wide += q_lib2::widen(plain); },
        [&](int code) {
            if (code > 127) above127 = true;
            if (code >= 1 && code <= 255)
                wide += q_lib2::widen(std::string(1, static_cast<char>(code)));
            else if (is_character(code))
                wide += static_cast<wchar_t>(code);
        });
    const ExamUnicodeConverter& converter = ExamUnicodeConverter::Instance();
    bool held = true;
    std::string out;
    out.reserve(wide.size());
    text_clusters::ForEachPlacingCluster(wide, [&](std::wstring_view cluster) {
        // A character the 8-bit text lacks, or one with marks it cannot hold as one, is left out.
        char byte;
        if (cluster.size() == 1 && converter.ByteOf(static_cast<uint32_t>(cluster[0]), byte))
            out.push_back(byte);
        else
            held = false;
        return true;
    });
    if (whole) *whole = held;
    return q_lib2::trim(out);
}

std::wstring CleanAnswerTextWide(const std::string& xhtml, bool& above127) {
    above127 = false;
    std::wstring out;
    decode_references(
        prepare_answer(xhtml), [&](const std::string& plain) { out += q_lib2::widen(plain); },
        [&](int code) {
            if (code > 127) above127 = true;
            // The 8-bit form puts these in as bytes of the narrow encoding: the same characters.
            if (code >= 128 && code <= 159)
                out += q_lib2::widen(std::string(1, static_cast<char>(code)));
            else if (is_character(code))
                out += static_cast<wchar_t>(code);
        });
    // Composed as a student's keyboard gives the text: "e" and a combining acute are "é".
    return trim_space(text_clusters::Compose(out));
}

// Removes each '<' through the next '>'. A '<' with no later '>' stops the scan, and the rest is
// kept: "a<b>c<d" gives "ac<d" before trimming.
std::string StripMarkupTags(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t lt = text.find('<', i);
        if (lt == std::string::npos) break;
        const size_t gt = text.find('>', lt);
        if (gt == std::string::npos) break;
        out.append(text, i, lt - i);
        i = gt + 1;
    }
    // i can equal the size after a final tag, so it is clamped before appending.
    out.append(text, std::min(i, text.size()), std::string::npos);
    return q_lib2::trim(out);
}

void SplitAnswerNumber(const std::string& text, bool probe, std::string& number, std::string& units,
                       int32_t& leftOver) {
    split_number(text, probe, number, units, leftOver);
}

// Each run of three or more underscores becomes "<n>" when numbered, otherwise "<answer_blank>".
// Shorter runs are left. "a ___ b _____" numbered gives "a <1> b <2>". The count is checked after
// each replacement, so a first run is replaced even when maxCount is 0 or less.
int32_t MarkAnswerBlanks(int32_t maxCount, std::string& text, bool numbered) {
    int32_t count = 0;
    size_t pos = text.find("___");
    while (pos != std::string::npos) {
        size_t end = pos;
        while (end < text.size() && text[end] == '_') ++end;
        ++count;
        const std::string marker = numbered ? "<" + std::to_string(count) + ">" : "<answer_blank>";
        text.replace(pos, end - pos, marker);
        if (count >= maxCount) break;
        // The search resumes after the marker just written.
        pos = text.find("___", pos + marker.size());
    }
    return count;
}

// Credits are split in integer units of 10 to the power decimals, so the parts add up to the total
// exactly. Multiple choice gives the correct choice the whole total and the others zero. Multiple
// selection gives correct choices an equal share and wrong ones its negative. Other types split
// the total evenly, and the last value takes the remainder.
void FormatChoiceValues(qf6_Question& question, BoundedArray<std::string>& values, int32_t decimals,
                        int32_t total) {
    const int32_t n = question.body.GetChoiceCount();
    values.resize(0, static_cast<uint32_t>(std::max(0, n)));
    // More places than an int can scale to are not asked for by any exporter.
    decimals = std::clamp(decimals, 0, 9);
    const std::string places = decimals > 0 ? "." + std::string(static_cast<size_t>(decimals), '0') : "";
    const std::string zero = "0" + places;
    const std::string whole = std::to_string(total) + places;
    int64_t scale = 1;
    for (int32_t k = 0; k < decimals; ++k) scale *= 10;
    const int64_t scaled = static_cast<int64_t>(total) * scale;
    // Formats a scaled integer. With decimals 2, 5 is padded to "005" and gives "0.05", and -3333
    // gives "-33.33".
    auto point = [decimals](int64_t v) {
        const bool negative = v < 0;
        std::string digits = std::to_string(negative ? -v : v);
        if (decimals > 0) {
            if (digits.size() <= static_cast<size_t>(decimals))
                digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
            digits.insert(digits.size() - static_cast<size_t>(decimals), ".");
        }
        return negative ? "-" + digits : digits;
    };
    auto at = [&values](int32_t i) -> std::string& { return values[static_cast<uint32_t>(i)]; };
    if (question.type == qf6_Question::kMultipleChoice) {
        const int32_t correct = question.body.GetCorrectAnswer();
        for (int32_t i = 1; i <= n; ++i) at(i) = i == correct ? whole : zero;
    } else if (question.type == qf6_Question::kMultipleSelection) {
        int32_t c = 0, lastCorrect = 0;
        for (int32_t i = 1; i <= n; ++i)
            if (question.GetChoice(static_cast<uint32_t>(i)).IsCorrect()) {
                ++c;
                lastCorrect = i;
            }
        // With no correct choice, it returns before writing any value.
        if (c == 0) return;
        const int64_t share = scaled / c;
        for (int32_t i = 1; i <= n; ++i)
            at(i) = (question.GetChoice(static_cast<uint32_t>(i)).IsCorrect() ? "" : "-") + point(share);
        // This is the share plus the remainder. For total 100, decimals 2 and three correct
        // choices: scaled is 10000 and share 3333. The last correct choice gets 10000 + 3333 -
        // 9999 = 3334, shown as "33.34".
        at(lastCorrect) = point(scaled + share - c * share);
    } else if (n == 1) {
        at(1) = whole;
    } else if (n > 1) {
        const int64_t share = scaled / n;
        for (int32_t i = 1; i < n; ++i) at(i) = point(share);
        // For total 10, decimals 0 and three choices, the values are 3, 3 and 4.
        at(n) = point(scaled - (n - 1) * share);
    }
}

}  // namespace q6
