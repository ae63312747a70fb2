// The question RTF filter: copies question RTF token by token into new RTF, with one option
// that drops formatting words or parts of the private variable and object groups, marks the
// resources that resource objects use, or checks the text for variables and dynamic plots.
// Every run writes \bin picture data as hex and escapes the text again.
#pragma once

#include <string>
#include <vector>

#include "common/textconv/parse_handler.h"
#include "common/textconv/rtf_reader.h"

namespace q_lib2 {
class q_res_resolver;
}

namespace q_parse {

class rtf_specfilter : public parse_handler2<rtf_reader> {
public:
    enum filter_option {
        opt_none = 0,
        opt_remove_updn = 1,
        opt_regen_vars = 2,
        opt_update_equations = 3,
        opt_has_variables = 4,
        opt_remove_tab_settings = 5,
        opt_remove_indent_settings = 6,
        opt_solve_variables = 7,
        opt_remove_variables = 8,
        opt_check_dynamic_yax = 9,
        opt_check_resources = 10,
    };

    // Which private group a text belongs to.
    enum text_kind { kind_other = 0, kind_object_data = 1, kind_var_name = 2, kind_resobj_name = 3 };

    rtf_specfilter();
    ~rtf_specfilter() override;

    void on_text(const std::string& run) override;
    void on_token(const std::string& word) override;
    void on_token_param(const std::string& word, int param) override;
    void on_end() override {}
    void begin() override;

    // Selects the option by its name, compared upper-cased; an unknown name selects 0.
    void set_option(const std::string& name);

    // The dispatch of control words, braces and symbols; hasParam tells a word that came with
    // a parameter (written back with its digits, 0 included) from one that came without.
    void handle_token(const std::string& word, int value, bool hasParam);

    // Options of the run, set by the caller.
    int option = opt_none;
    // Algorithm context whose user data is the question's resource resolver.
    int context = 0;
    // Nothing is written; the checks and the resource marking of option 10 still run.
    bool quiet = false;

    // One entry per open group, innermost last; the bottom entry is never popped.
    std::vector<bool> picture_stack;
    std::vector<bool> skip_stack;
    std::vector<int> kind_stack;

    // Text of the current resource object's name group; carries over from text to text.
    std::string resobj_name;
    bool object_seen = false;
    // The last output was a brace, a control symbol or text: text may follow without a blank.
    bool delimited = true;
    // Bytes announced by \bin still to come as hex.
    int bin_remaining = 0;
    // "", "HAS_VAR" or "YAX_FAIL_DYN_CHECK".
    std::string result;

private:
    void write_token(const std::string& token);
    // The general rule: the word, with its digits when it came with a parameter, unless the
    // innermost group is skipped.
    void write_word(const std::string& word, int value, bool hasParam);
    void resource_step(const std::string& word, int value, bool hasParam);
    void mark_used(q_lib2::q_res_resolver& res);
    q_lib2::q_res_resolver* resolver() const;
    std::string resource_name() const { return "_resobj_" + resobj_name; }
};

}  // namespace q_parse
