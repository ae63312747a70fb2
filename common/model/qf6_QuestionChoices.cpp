// Services of a question that depend on the content of its texts: which choices may move and
// the scrambled order built from them, the question's algorithm context with its choice
// constants, and the variable pass over the body's texts.
#include <cstdlib>
#include <exception>
#include <string_view>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/qf6_frame.h"
#include "common/textconv/rtf_specfilter.h"
#include "common/textconv/rtf_to_txt.h"

namespace q6 {

namespace {

// Only multiple choice and multiple selection questions scramble choices, keep a choice order and
// get choice constants.
bool takes_choice_order(int32_t type) {
    return type == qf6_Question::kMultipleChoice || type == qf6_Question::kMultipleSelection;
}

// substr clamps to the string's length, so a string shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Choices that speak of the others ("ALL OF THE ABOVE") stay where they are, with every
// choice after them.
bool is_above_choice(const std::string& t) {
    // The text was already trimmed, uppercased and cut to 60 characters. find returns a 1-based
    // position, or 0 when the phrase is absent.
    if (ends_with(t, "THE ABOVE") || starts_with(t, "EACH OF THE")) return true;
    for (const char* phrase : {"NONE OF THE ABOVE", "ALL OF THE ABOVE", "ALL OF THESE", "NONE OF THESE"})
        if (q_lib2::find(t, phrase, 1, true) != 0) return true;
    return false;
}

// The dashes on both sides keep "-1-" from matching inside "-12-": movable_entry(3) is "-3-".
std::string movable_entry(int32_t i) { return "-" + q_lib2::int_to_string(i) + "-"; }

}  // namespace

// Looks at the first " WORD " in choice j's text. A choice letter must follow it, possibly in
// parentheses, ending the text or followed by a space or punctuation. A choice letter must precede
// it, possibly as "(B)" or followed by a comma. With n = 4, "B OR D" in choice 4 pins choices 2, 4
// and 4.
void qf6_Question::PinLetterPair(const std::string& t, int32_t j, int32_t n, const std::string& word,
                                 std::vector<bool>& movable) {
    // Positions count from 1 as in the text functions; at(k) is the character at position k.
    const auto at = [&t](size_t k) { return static_cast<unsigned char>(t[k - 1]); };
    // With n = 4, only 'A' to 'D' (65 to 68) name a choice.
    const auto names_choice = [n](unsigned char c) { return c >= 'A' && static_cast<int32_t>(c) <= 64 + n; };
    const std::string pattern = " " + word + " ";
    const size_t p = q_lib2::find(t, pattern, 1, true);
    if (p == 0) return;

    size_t a = p + pattern.size();
    // a is the position just after the pattern, so text that ends with the pattern has no second
    // letter.
    if (a > t.size()) return;
    const bool secondInParens = at(a) == '(';
    if (secondInParens && ++a > t.size()) return;
    const unsigned char second = at(a);
    if (!names_choice(second)) return;
    // A letter at the very end of the text needs no terminator.
    if (a < t.size()) {
        const unsigned char next = at(a + 1);
        const bool ends = secondInParens ? next == ')'
                                         : (next == ' ' || next == '.' || next == ')' || next == ':' ||
                                            next == ';' || next == ',');
        if (!ends) return;
    }

    // A pattern at the start of the text leaves no room for a first letter.
    if (p == 1) return;
    size_t b = p - 1;
    const bool commaForm = at(b) == ',';
    if (commaForm) {
        // In "A, B, AND C" the character before " AND " is the comma, so stepping back past it
        // reaches 'B'.
        if (b == 1) return;
        --b;
    }
    const bool firstInParens = at(b) == ')';
    if (firstInParens) {
        if (b == 1) return;
        --b;
    }
    if (!names_choice(at(b))) return;
    if (b > 1) {
        const unsigned char before = at(b - 1);
        if (before != ' ' && !(firstInParens && before == '(')) return;
    }

    if (commaForm) {
        // The comma form names a list, so every choice is pinned.
        for (int32_t i = 1; i <= n; ++i) movable[static_cast<size_t>(i)] = false;
        return;
    }
    // Subtracting 64 maps 'A' to 1. names_choice has already limited both letters to 1..n, which
    // stays inside the vector of size n+1.
    movable[at(b) - 64u] = false;
    movable[second - 64u] = false;
    movable[static_cast<size_t>(j)] = false;
}

std::string qf6_Question::FindMovableByText() {
    body.EnsureLoaded();
    // Other types return just "-", so none of their choices are movable.
    if (!takes_choice_order(type)) return "-";
    const int32_t n = body.GetChoiceCount();
    std::vector<std::string> compare(static_cast<size_t>(n) + 1);
    for (int32_t i = 1; i <= n; ++i) {
        std::string plain = q_parse::rtf_to_plain(body.texts[static_cast<uint32_t>(i)], nullptr, false, false);
        // Choices are compared by plain text cut to its first 60 characters.
        if (plain.size() > 59) plain.resize(60);
        compare[static_cast<size_t>(i)] = q_lib2::to_upper(q_lib2::trim(plain));
    }
    std::vector<bool> movable(static_cast<size_t>(n) + 1, true);
    movable[0] = false;
    // Each choice that speaks of "the above" pins itself and every choice after it. With n = 4 and
    // choice 4 "ALL OF THE ABOVE", the result is "-1-2-3-".
    for (int32_t j = n; j >= 1; --j) {
        const std::string& t = compare[static_cast<size_t>(j)];
        if (is_above_choice(t))
            for (int32_t k = j; k <= n; ++k) movable[static_cast<size_t>(k)] = false;
        for (const char* word : {"AND", "OR", "&"}) PinLetterPair(t, j, n, word, movable);
    }
    std::string list = "-";
    for (int32_t i = 1; i <= n; ++i)
        if (movable[static_cast<size_t>(i)]) list += q_lib2::int_to_string(i) + "-";
    return list;
}

void qf6_Question::GetMovableChoices(std::vector<bool>& out, bool ignoreLocks) {
    body.EnsureLoaded();
    const int32_t n = body.GetChoiceCount();
    out.assign(static_cast<size_t>(n) + 1, false);
    const std::string byText = FindMovableByText();
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t lock = body.GetLockMode(static_cast<uint32_t>(i));
        // Lock 0, or ignoreLocks, leaves the decision to the text. Otherwise lock 2 forces the
        // choice movable even when its text would pin it, and lock 1 fixes it.
        if (lock == 0 || ignoreLocks)
            out[static_cast<size_t>(i)] = byText.find(movable_entry(i)) != std::string::npos;
        else
            out[static_cast<size_t>(i)] = lock == 2;
    }
}

void qf6_Question::ScrambleChoices(std::vector<int32_t>& out) {
    body.EnsureLoaded();
    const int32_t n = body.GetChoiceCount();
    out.resize(static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i <= n; ++i) out[static_cast<size_t>(i)] = i;
    std::vector<bool> movable;
    GetMovableChoices(movable, false);
    // The pool is built only when it is empty. MarkChanged drops it, so a changed question starts
    // again from its movable choices in ascending order.
    if (movablePool.empty())
        for (int32_t i = 1; i <= n; ++i)
            if (movable[static_cast<size_t>(i)]) movablePool.push_back(i);
    // The pool is shuffled from the order it had, so scrambles of an unchanged question go on
    // from the last permutation.
    for (size_t k = 1; k < movablePool.size(); ++k) {
        // Each entry k swaps with a random entry 0..k, which shuffles the pool.
        const size_t r = static_cast<size_t>(std::rand()) % (k + 1);
        std::swap(movablePool[k], movablePool[r]);
    }
    size_t next = 0;
    // Movable positions take pool entries in ascending order, and pinned positions keep their own
    // index. With n = 4, choices 1 to 3 movable and a pool of [3,1,2], the order is [0,3,1,2,4].
    for (int32_t i = 1; i <= n && next < movablePool.size(); ++i)
        if (movable[static_cast<size_t>(i)]) out[static_cast<size_t>(i)] = movablePool[next++];
    // The order is kept in choiceOrder because GetAlgorithmContext uses it to name the choice
    // constants.
    choiceOrder = out;
}

void qf6_Question::RestoreChoiceOrder(const std::string& savedValues) {
    const frame::xml_doc_ptr doc(new q_lib2::q_xml_doc());
    // Malformed text throws here, before the context is touched.
    q_lib2::q_xml_doc::DOMElement* root = doc->load(savedValues, L"ContextXML");
    if (!root) return;
    // Any valid saved document releases the context, even for types without a choice order, so the
    // next GetAlgorithmContext builds a new one from the saved values.
    algorithmContext = q6_alg::context_release(algorithmContext);
    if (!takes_choice_order(type)) return;
    body.EnsureLoaded();
    const std::wstring order = q_lib2::q_xml_doc::get_text(q_lib2::q_xml_doc::find_element(root, L"ChoiceOrder"));
    const size_t n = static_cast<size_t>(body.GetChoiceCount());
    // The order needs exactly one letter per choice; otherwise the previous order stays.
    if (order.empty() || order.size() != n) return;
    // The letters come from a file: an order naming a choice the question lacks is not taken.
    for (const wchar_t letter : order)
        if (letter < L'A' || static_cast<size_t>(letter - 64) > n) return;
    choiceOrder.resize(n + 1, 0);
    // "CAB" with three choices gives choiceOrder[1..3] = 3, 1, 2.
    for (size_t i = 1; i <= n; ++i) choiceOrder[i] = static_cast<int32_t>(order[i - 1]) - 64;
}

int32_t qf6_Question::GetAlgorithmContext(q_lib2::q_errlog* log, bool quiet, const std::string& savedValues) {
    if (!savedValues.empty()) RestoreChoiceOrder(savedValues);
    if (algorithmContext != 0) return algorithmContext;

    body.EnsureLoaded();
    const std::wstring definition = body.algorithm;
    q_lib2::q_res_resolver* const resolver = this;
    int32_t parent = 0;
    bool haveParent = false;
    try {
        // The parent context comes from the question's reference when it has one, otherwise from
        // its file, otherwise it stays 0.
        if (qf6_Reference* reference = Reference())
            parent = reference->GetAlgorithmContext(log, quiet, std::string());
        else if (file)
            parent = file->GetAlgorithmContext(log, quiet);
        haveParent = true;
        // While context_create runs, any nested call to GetAlgorithmContext returns -1 at the
        // early check instead of starting another creation.
        algorithmContext = -1;
        algorithmContext = q6_alg::context_create(parent, definition, log, savedValues);
        q6_alg::context_set_user_data(algorithmContext, resolver);
    } catch (...) {
        const std::exception_ptr first = std::current_exception();
        // A bare context keeps the question usable: no variables, no choice constants.
        try {
            // A failure before the parent was obtained gets one quiet retry for the parent,
            // without a log.
            if (!haveParent) {
                if (qf6_Reference* reference = Reference())
                    parent = reference->GetAlgorithmContext(nullptr, true, std::string());
                else if (file)
                    parent = file->GetAlgorithmContext(nullptr, true);
            }
            // Failures of this fallback are swallowed. With quiet the caller gets whatever context
            // is in place; otherwise the first error is rethrown.
            algorithmContext = q6_alg::context_create(parent, std::string(), nullptr, std::string());
            q6_alg::context_set_user_data(algorithmContext, resolver);
        } catch (...) {
        }
        if (quiet) return algorithmContext;
        std::rethrow_exception(first);
    }

    if (takes_choice_order(type)) {
        const int32_t n = body.GetChoiceCount();
        for (int32_t i = 1; i <= n; ++i) {
            const size_t pos = static_cast<size_t>(i);
            // An order made before choices were added covers only its own positions.
            const int32_t shown = pos < choiceOrder.size() ? choiceOrder[pos] : i;
            // Each choice i adds a constant named "_" plus the letter of choiceOrder[i], holding
            // choice i's letter. With choiceOrder[1] = 3, the constant named after the third
            // letter holds the first.
            q6_alg::context_add_constant(algorithmContext, "_" + GetChoiceLetter(shown, true),
                                         GetChoiceLetter(i, true));
        }
    }
    return algorithmContext;
}

void qf6_QuestionBody::RegenerateVariables(int32_t kind, uint32_t index) {
    // Setting a text never fails because of its variables: any failure ends the pass, and the
    // texts filtered so far keep their new form.
    try {
        // The writer guard is held for the whole pass, so the file does not unload the body while
        // its texts are being filtered.
        const frame::body_write<qf6_QuestionBody> writing(*this);
        q_parse::rtf_specfilter filter;
        filter.set_option("REGENVARS");
        // With quiet false, a context failure throws here, which ends the pass before any text
        // changes.
        filter.context = owner->GetAlgorithmContext(nullptr, false, std::string());
        const auto pass = [&filter](std::string& text) {
            // One filter serves every text: begin resets it, and its output is swapped into the
            // text.
            filter.begin();
            filter.parse(text, true);
            filter.flush_text();
            text.swap(filter.output);
        };
        const uint32_t n = texts.high;
        for (uint32_t i = 0; i <= n; ++i)
            if (!(kind == 1 && i == index)) pass(texts[i]);
        for (uint32_t i = 0; i <= n; ++i)
            if (!(kind == 2 && i == index)) pass(feedback[i]);
        const int32_t h = GetHintCount();
        for (int32_t i = 1; i <= h; ++i)
            if (!(kind == 3 && static_cast<uint32_t>(i) == index)) pass(hints[static_cast<uint32_t>(i)]);
    } catch (...) {
    }
}

}  // namespace q6
