// Expression syntax of the algorithm language: the token form, its tokenizer and the text
// helpers that the evaluator shares with it.
#pragma once

#include <string>

namespace q6_alg {

// The 22 operator tokens, in the search order of operator_token.
extern const std::string tok_fac, tok_not, tok_exp, tok_mul, tok_div, tok_idv, tok_mod, tok_rem,
    tok_cat, tok_add, tok_sub, tok_lss, tok_grt, tok_leq, tok_geq, tok_eql, tok_neq, tok_eqv,
    tok_and, tok_ior, tok_xor, tok_imp;

// Shared static texts of the variable evaluation.
extern const std::string list_separator;  // "|"
extern const std::string image_ref_open;  // "<![**["
extern const std::string image_ref_close; // "]]>"
extern const std::string image_ref_res;   // "res:"

constexpr unsigned char en_dash = 150;

void tokenize_expression(std::string& expr, bool wrap);
std::string detokenize_expression(const std::string& expr);
std::string operator_token(const std::string& token);

std::string replace_word(const std::string& text, const std::string& word,
                         const std::string& replacement);
std::string replace_function_name(const std::string& text, const std::string& name,
                                  const std::string& replacement);
std::string word_before(const std::string& text, unsigned pos);
void get_operands(const std::string& text, unsigned pos, std::string& left, std::string& right,
                  bool calls);
void check_name(const std::string& name);

bool is_word_separator(char c);
bool is_operand_char(char c);

}  // namespace q6_alg
