// Marking the variables of an expression with "$" for export targets that compute values.
#include "common/algorithm/q6_alg_handles.h"

namespace q6_alg {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

bool is_operator_word(const std::string& word) {
    static const char* const words[] = {"-",   "+",   "!",   "^",   "*",   "/",   "\\",
                                        "&",   "<>",  "<=",  "=<",  ">=",  "=>",  "<",
                                        ">",   "==",  "=",   "mod", "rem", "not", "eqv",
                                        "and", "xor", "or",  "imp"};
    // Matching is exact and case-sensitive, so Mod or AND count as names and get marked.
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

// Each loop pass counts one term: a whole string literal, a whole word, or any other single
// character, spaces and digits included. For example, a+sin(b) gives $a+sin($b) and 6 terms.
std::string mark_variables(const std::string& expr, int& terms) {
    std::string out;
    terms = 0;
    size_t i = 0;
    while (i < expr.size()) {
        const char c = expr[i];
        ++terms;
        if (c == '"') {
            out += c;
            ++i;
            while (i < expr.size()) {
                const char d = expr[i++];
                out += d;
                // A backslash copies the next character too, so an escaped quote does not end the
                // literal. An unclosed literal runs to the end.
                if (d == '\\' && i < expr.size()) {
                    out += expr[i++];
                    continue;
                }
                if (d == '"') break;
            }
        } else if (is_letter(c)) {
            size_t end = i;
            while (end < expr.size() && is_word_char(expr[end])) ++end;
            const std::string word = expr.substr(i, end - i);
            // A word directly followed by ( is a function call and stays unmarked.
            const bool call = end < expr.size() && expr[end] == '(';
            if (!is_operator_word(word) && !call) out += '$';
            out += word;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string mark_variables(const std::string& expr) {
    int terms = 0;
    return mark_variables(expr, terms);
}

std::string make_variable_reference(const std::string& expr, int handle, bool* isImageList) {
    int terms = 0;
    const std::string marked = mark_variables(expr, terms);
    if (isImageList) *isImageList = false;
    // More than one term is wrapped as ${...}. A single name such as pic becomes $pic, and only
    // then is its kind looked up, without the $, to set isImageList.
    if (terms > 1) return "${" + marked + "}";
    std::string name;
    for (char c : marked)
        if (c != '$') name += c;
    if (isImageList && context_variable_kind(handle, name) == kind_imagelist) *isImageList = true;
    return marked;
}

}  // namespace q6_alg
