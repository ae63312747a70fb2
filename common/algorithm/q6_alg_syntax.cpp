/*
 * Rewrites an expression text into a token form and back. tokenize_expression runs these steps in
 * order: line breaks become spaces, literal contents are url-encoded, and the text is optionally
 * wrapped in parentheses. Next, operator symbols and then operator words outside literals become
 * five-character ~xxx~ tokens, and if, choose, switch and sum before ( get the qhn_ prefix.
 * Finally, spaces are removed, binary minus and plus are told apart from signs, and factorial and
 * power terms are grouped in parentheses. get_operands finds the texts on either side of a token
 * for that grouping, and detokenize_expression turns tokens back into written operators through
 * the token table.
 */
#include "common/algorithm/q6_alg_syntax.h"

#include <array>

#include "common/algorithm/q_x_algorithm.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"

namespace q6_alg {

// Every token is five characters long. get_operands and detokenize_expression step over tokens by
// that fixed width.
const std::string tok_fac = "~fac~", tok_not = "~not~", tok_exp = "~exp~", tok_mul = "~mul~",
                  tok_div = "~div~", tok_idv = "~idv~", tok_mod = "~mod~", tok_rem = "~rem~",
                  tok_cat = "~cat~", tok_add = "~add~", tok_sub = "~sub~", tok_lss = "~lss~",
                  tok_grt = "~grt~", tok_leq = "~leq~", tok_geq = "~geq~", tok_eql = "~eql~",
                  tok_neq = "~neq~", tok_eqv = "~eqv~", tok_and = "~and~", tok_ior = "~ior~",
                  tok_xor = "~xor~", tok_imp = "~imp~";

const std::string list_separator = "|";
const std::string image_ref_open = "<![**[";
const std::string image_ref_close = "]]>";
const std::string image_ref_res = "res:";

namespace {

struct token_entry {
    const std::string* token;
    const char* written;
};

// Maps each token to one written form: both <= and =< come back as <=, both >= and => as >=, and
// both = and == as =.
const std::array<token_entry, 22>& token_table() {
    static const std::array<token_entry, 22> table = {{
        {&tok_fac, "!"},   {&tok_not, "not"}, {&tok_exp, "^"},   {&tok_mul, "*"},
        {&tok_div, "/"},   {&tok_idv, "\\"},  {&tok_mod, "mod"}, {&tok_rem, "rem"},
        {&tok_cat, "&"},   {&tok_add, "+"},   {&tok_sub, "-"},   {&tok_lss, "<"},
        {&tok_grt, ">"},   {&tok_leq, "<="},  {&tok_geq, ">="},  {&tok_eql, "="},
        {&tok_neq, "<>"},  {&tok_eqv, "eqv"}, {&tok_and, "and"}, {&tok_ior, "or"},
        {&tok_xor, "xor"}, {&tok_imp, "imp"},
    }};
    return table;
}

// Unlike in is_word_separator, a space does not end a name here.
bool is_name_separator(char c) { return c != ' ' && is_word_separator(c); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }
bool is_sign(char c) { return c == '+' || c == '-' || static_cast<unsigned char>(c) == en_dash; }

// pos is 0-based; true when the character there is a sign rather than an operator.
bool in_sign_context(const std::string& t, size_t pos) {
    // A + or - at the start, or after +, -, (, ~, comma or |, is a sign. The ~ covers a sign right
    // after a token, as in a~mul~-b.
    if (pos == 0) return true;
    const char p = t[pos - 1];
    return p == '+' || p == '-' || p == '(' || p == '~' || p == ',' || p == '|';
}

// The sign of an exponent as in 1e-5, but not the minus of the name x2e minus 5.
bool is_exponent_sign(const std::string& t, size_t pos) {
    // For 1e-5 the walk back over 1 reaches the start, so the sign is kept. For x2e-5 it meets x,
    // so the minus becomes a binary operator.
    if (pos < 2) return false;
    const char e = t[pos - 1];
    if (e != 'e' && e != 'E') return false;
    const char before = t[pos - 2];
    if (!is_ascii_digit(before) && before != '-') return false;
    size_t i = pos - 2;  // walk back from the character before the letter
    while (true) {
        const char c = t[i];
        if (!(is_ascii_digit(c) || c == '.')) {
            if (is_ascii_letter(c) || c == '_') return false;
            return true;  // start-like character: sign, en dash or any other separator
        }
        if (i == 0) return true;
        --i;
    }
}

void classify_signs(std::string& t, char sign, const std::string& token) {
    size_t pos = t.find(sign);
    while (pos != std::string::npos) {
        // Signs are skipped, and each binary occurrence is replaced by the token with the search
        // resuming after it. So a-b gives a~sub~b, while (-b) and 1e-5 are left alone.
        if (in_sign_context(t, pos) || is_exponent_sign(t, pos)) {
            pos = t.find(sign, pos + 1);
            continue;
        }
        t.replace(pos, 1, token);
        pos = t.find(sign, pos + token.size());
    }
}

void encode_string_literals(std::string& t) {
    size_t from = 0;
    while (true) {
        const size_t open = t.find('"', from);
        // A quote at the very end, or a literal without a closing quote, stops the encoding and
        // leaves the rest as it is. A backslash skips the character after it.
        if (open == std::string::npos || open + 1 >= t.size()) return;
        size_t i = open + 1;
        size_t close = std::string::npos;
        while (i < t.size()) {
            if (t[i] == '\\') {
                i += 2;
                continue;
            }
            if (t[i] == '"') {
                close = i;
                break;
            }
            ++i;
        }
        if (close == std::string::npos) return;
        const std::string encoded =
            q_lib2::url_encode(q_lib2::unescape_c(t.substr(open + 1, close - open - 1)), true);
        t.replace(open + 1, close - open - 1, encoded);
        from = open + 1 + encoded.size() + 1;
    }
}

// Replaces the left operand (signs dropped) and the token at 0-based tokpos by a group.
void group_operators(std::string& t, const std::string& token, bool with_right) {
    size_t pos = t.find(token);
    while (pos != std::string::npos) {
        std::string left, right;
        // Leading signs of the left operand stay outside the group, so -a~fac~ becomes -(a~fac~).
        // Chains group left to right: 2~exp~3~exp~4 becomes (2~exp~3)~exp~4 and then
        // ((2~exp~3)~exp~4), since the grouped left side is read as one bracketed operand.
        get_operands(t, static_cast<unsigned>(pos + 1), left, right, true);
        size_t signs = 0;
        while (signs < left.size() && (left[signs] == '+' || left[signs] == '-')) ++signs;
        const std::string operand = left.substr(signs);
        const size_t start = pos - operand.size();
        if (with_right) {
            t.replace(start, operand.size() + token.size() + right.size(),
                      "(" + operand + token + right + ")");
        } else {
            t.replace(start, operand.size() + token.size(), "(" + operand + token + ")");
        }
        // The inserted ( moved the token one place right, so searching from pos + 2 passes the
        // occurrence just grouped.
        pos = t.find(token, pos + 2);
    }
}

// Applies f to the parts of a token text outside its closed string literals; a literal's content
// is data, also where it spells an operator word.
template <typename F>
std::string outside_literals(const std::string& t, F f) {
    std::string out;
    size_t from = 0;
    while (from < t.size()) {
        const size_t open = t.find('"', from);
        const size_t close = open == std::string::npos ? open : t.find('"', open + 1);
        if (close == std::string::npos) {
            out += f(t.substr(from));
            break;
        }
        out += f(t.substr(from, open - from));
        out += t.substr(open, close - open + 1);
        from = close + 1;
    }
    return out;
}

std::string replace_whole_words(const std::string& text, const std::string& word,
                                const std::string& replacement, bool need_paren) {
    if (word.empty()) return text;  // an empty word would be found at every position forever
    std::string t = text;
    unsigned start = 1;
    while (true) {
        // Positions passed to and returned by q_lib2::find are 1-based here, with 0 meaning no
        // match.
        const unsigned p = q_lib2::find(t, word, start, true);
        if (p == 0) break;
        const size_t i = p - 1;
        const size_t after = i + word.size();
        const bool left_ok = i == 0 || is_word_separator(t[i - 1]);
        const bool right_ok = after >= t.size() || is_word_separator(t[after]);
        // A function name must be followed directly by ( because spaces are still present. So if(
        // is renamed, but if ( and a name called if are not.
        const bool paren_ok = !need_paren || (after < t.size() && t[after] == '(');
        if (left_ok && right_ok && paren_ok) {
            t.replace(i, word.size(), replacement);
            // Searching resumes after the replacement, so a replacement that contains the word is
            // not matched again.
            start = static_cast<unsigned>(i + replacement.size() + 1);
        } else {
            start = static_cast<unsigned>(after + 1);
        }
        if (start > t.size()) break;
    }
    return t;
}

}  // namespace

bool is_word_separator(char c) {
    switch (c) {
    case ',': case '~': case '+': case '-': case '(': case ')': case '"': case ' ': case '|':
        return true;
    default:
        return false;
    }
}

bool is_operand_char(char c) {
    return is_name_char(c) || c == '.' || c == '+' || c == '-' ||
           static_cast<unsigned char>(c) == en_dash;
}

void tokenize_expression(std::string& expr, bool wrap) {
    if (expr.empty()) return;
    std::string t = expr;
    for (char& c : t)
        if (c == '\r' || c == '\n') c = ' ';
    encode_string_literals(t);
    if (wrap) t = "(" + t + ")";

    static const std::array<std::pair<const char*, const std::string*>, 15> symbols = {{
        {"!", &tok_fac},  {"^", &tok_exp},  {"*", &tok_mul},  {"/", &tok_div},  {"\\", &tok_idv},
        {"&", &tok_cat},  {"<>", &tok_neq}, {"<=", &tok_leq}, {"=<", &tok_leq}, {">=", &tok_geq},
        {"=>", &tok_geq}, {"<", &tok_lss},  {">", &tok_grt},  {"==", &tok_eql}, {"=", &tok_eql},
    }};
    // Longer symbols come before their prefixes, so <>, <= and == each become one token before <
    // or = are replaced.
    for (const auto& s : symbols) t = q_lib2::replace_all(t, s.first, *s.second, false);

    static const std::array<std::pair<const char*, const std::string*>, 8> words = {{
        {"mod", &tok_mod}, {"rem", &tok_rem}, {"not", &tok_not}, {"eqv", &tok_eqv},
        {"and", &tok_and}, {"xor", &tok_xor}, {"or", &tok_ior},  {"imp", &tok_imp},
    }};
    for (const auto& w : words)
        t = outside_literals(t, [&](const std::string& part) { return replace_word(part, w.first, *w.second); });

    static const std::array<std::pair<const char*, const char*>, 4> controls = {{
        {"if", "qhn_if"}, {"choose", "qhn_choose"}, {"switch", "qhn_switch"}, {"sum", "qhn_sum"},
    }};
    for (const auto& c : controls)
        t = outside_literals(t, [&](const std::string& part) {
            return replace_function_name(part, c.first, c.second);
        });

    std::string compact;
    compact.reserve(t.size());
    // Spaces are removed after word and name replacement, which need them as separators. They must
    // be gone before sign classification and grouping, which read neighbouring characters.
    for (char c : t)
        if (c != ' ') compact += c;
    t.swap(compact);

    // Minus is classified before plus, so in a-+b the + follows ~sub~ and stays a sign.
    classify_signs(t, '-', tok_sub);
    classify_signs(t, '+', tok_add);
    // Factorial is grouped before power, so 2~exp~3~fac~ becomes (2~exp~(3~fac~)).
    group_operators(t, tok_fac, false);
    group_operators(t, tok_exp, true);
    expr.swap(t);
}

std::string detokenize_expression(const std::string& expr) {
    std::string t = expr;
    size_t pos = t.find('~');
    while (pos != std::string::npos) {
        // Each ~ starts a five-character slice, and a slice that is not a token is left as it is.
        // Only operator tokens are turned back, not literals, groups or qhn_ names.
        const std::string written = operator_token(t.substr(pos, 5));
        if (!written.empty()) t.replace(pos, 5, written);
        pos = t.find('~', pos + 1);
    }
    return t;
}

std::string operator_token(const std::string& token) {
    for (const auto& e : token_table())
        if (*e.token == token) return e.written;
    return "";
}

std::string replace_word(const std::string& text, const std::string& word,
                         const std::string& replacement) {
    return replace_whole_words(text, word, replacement, false);
}

std::string replace_function_name(const std::string& text, const std::string& name,
                                  const std::string& replacement) {
    return replace_whole_words(text, name, replacement, true);
}

std::string word_before(const std::string& text, unsigned pos) {
    // pos is the 1-based place of the (, and the name runs back to the nearest separator. For
    // example, x,sin( with pos 6 gives sin.
    if (pos <= 1) return "";
    size_t end = std::min<size_t>(pos - 1, text.size());  // 0-based index of the "("
    size_t begin = end;
    while (begin > 0 && !is_name_separator(text[begin - 1])) --begin;
    return text.substr(begin, end - begin);
}

void get_operands(const std::string& text, unsigned pos, std::string& left, std::string& right,
                  bool calls) {
    left.clear();
    right.clear();
    // pos is the 1-based start of a five-character token. When it lies outside the text, both
    // operands stay empty.
    if (pos == 0 || pos > text.size()) return;
    const size_t tok = pos - 1;

    if (tok > 0) {
        const size_t last = tok - 1;
        // A left operand that ends in a quote runs back to the previous quote, or to the start
        // when there is none.
        if (text[last] == '"') {
            const size_t open = last == 0 ? std::string::npos : text.rfind('"', last - 1);
            const size_t from = open == std::string::npos ? 0 : open;
            left = text.substr(from, tok - from);
        } else if (text[last] == ')' && calls) {
            int depth = 0;
            size_t i = last;
            size_t open = 0;
            bool found = false;
            while (true) {
                if (text[i] == ')') ++depth;
                else if (text[i] == '(' && --depth == 0) {
                    open = i;
                    found = true;
                    break;
                }
                if (i == 0) break;
                --i;
            }
            if (!found) open = 0;
            const std::string name = found ? word_before(text, static_cast<unsigned>(open + 1)) : "";
            const size_t from = open - name.size();
            left = text.substr(from, tok - from);
        } else {
            size_t from = tok;
            while (from > 0 && is_operand_char(text[from - 1])) --from;
            left = text.substr(from, tok - from);
        }
    }

    size_t i = tok + 5;
    if (i >= text.size()) return;
    if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        const size_t end = close == std::string::npos ? text.size() : close + 1;
        right = text.substr(i, end - i);
        return;
    }
    const size_t from = i;
    bool taken = false;  // a letter, digit, "_" or "." since the start or the last e/E
    // A sign is taken only before any other operand character or right after e or E. So after
    // ~exp~, the text -2e-3+x gives -2e-3.
    while (i < text.size()) {
        const char c = text[i];
        // With calls, a ( takes the balanced group and ends the operand, so sin(x) is read whole.
        if (calls && c == '(') {
            int depth = 0;
            while (i < text.size()) {
                if (text[i] == '(') ++depth;
                else if (text[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
            break;
        }
        if (!is_operand_char(c)) break;
        if (is_sign(c)) {
            if (taken) break;
        } else if (c == 'e' || c == 'E') {
            taken = false;
        } else {
            taken = true;
        }
        ++i;
    }
    right = text.substr(from, i - from);
}

void check_name(const std::string& name) {
    // Throws at the first character that is not an ASCII letter, digit or _. An empty name passes.
    for (char c : name)
        if (!is_name_char(c)) throw q_x_invalid_name(name);
}

}  // namespace q6_alg
