#include "common/textconv/rtf_specfilter.h"

#include <string_view>
#include <unordered_map>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_errlog.h"
#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_res_resolver.h"
#include "common/core/q_string.h"
#include "common/textconv/rtf_text_helpers.h"

namespace q_parse {

namespace {

// Tokens missing from the table map to other, which only goes through write_word and its skip
// check.
enum class word_id {
    other,
    open_group,
    close_group,
    bin,
    up_down,
    tab_stop,
    indent,
    metafile,
    picture,
    object,
    object_type,
    object_data,
    result,
    var,
    var_name,
    var_format,
    var_value,
    resobj,
    resobj_name,
    resobj_value,
    hex_byte,
};

// The table is built once, on first use. Keys are whole tokens as the reader delivers them,
// backslash included, so "\'" matches the hex escape, whose byte comes in as the parameter.
const std::unordered_map<std::string_view, word_id>& word_table() {
    static const std::unordered_map<std::string_view, word_id> table = {
        {"{", word_id::open_group},
        {"}", word_id::close_group},
        {"\\bin", word_id::bin},
        {"\\dn", word_id::up_down},
        {"\\up", word_id::up_down},
        {"\\tx", word_id::tab_stop},
        {"\\tqr", word_id::tab_stop},
        {"\\tqc", word_id::tab_stop},
        {"\\tqdec", word_id::tab_stop},
        {"\\tb", word_id::tab_stop},
        {"\\tldot", word_id::tab_stop},
        {"\\tlmdot", word_id::tab_stop},
        {"\\tlhyph", word_id::tab_stop},
        {"\\tlul", word_id::tab_stop},
        {"\\tlth", word_id::tab_stop},
        {"\\tleq", word_id::tab_stop},
        {"\\fi", word_id::indent},
        {"\\cufi", word_id::indent},
        {"\\li", word_id::indent},
        {"\\lin", word_id::indent},
        {"\\culi", word_id::indent},
        {"\\ri", word_id::indent},
        {"\\rin", word_id::indent},
        {"\\curi", word_id::indent},
        {"\\adjustright", word_id::indent},
        {"\\QHWMF", word_id::metafile},
        {"\\QHMACPICT", word_id::metafile},
        {"\\QHPNG", word_id::picture},
        {"\\object", word_id::picture},
        {"\\QHOBJECT", word_id::object},
        {"\\QHOBJTYPE", word_id::object_type},
        {"\\QHOBJDATA", word_id::object_data},
        {"\\QHRESULT", word_id::result},
        {"\\QHVAR", word_id::var},
        {"\\QHVARNAME", word_id::var_name},
        {"\\QHVARFMT", word_id::var_format},
        {"\\QHVARVALUE", word_id::var_value},
        {"\\QHRESOBJ", word_id::resobj},
        {"\\QHRESOBJNAME", word_id::resobj_name},
        {"\\QHRESOBJVALUE", word_id::resobj_value},
        {"\\'", word_id::hex_byte},
    };
    return table;
}

// set_option stores the matching position plus one, so the first name here is option 1.
const char* const option_names[] = {
    "REMOVEUPDN",        "REGENVARS",       "UPDATEEQUATIONS", "HASVARIABLES",
    "REMOVETABSETTINGS", "REMOVEINDENTSETTINGS", "SOLVEVARIABLES", "REMOVEVARIABLES",
    "CHECKDYNAMICYAX",   "CHECKRESOURCES",
};

// The result string set when a variable is found, either by its name group or by a resource's
// data.
const char* const has_var = "HAS_VAR";
// The result string for a failed dynamic check. Once set, it also stops the error from being
// reported again.
const char* const yax_fail = "YAX_FAIL_DYN_CHECK";
constexpr int yax_plot_error = 13;

// The stacks exist only after begin; reading a top before that is an indexing fault.
template <class Stack>
auto top(Stack& stack) -> decltype(stack.back()) {
    if (stack.empty()) throw q_lib2::q_x_outofbounds();
    return stack.back();
}

template <class Stack>
void push_copy(Stack& stack) {
    // The value is copied before push_back because growing the vector could invalidate a reference
    // to its last element.
    const auto value = top(stack);
    stack.push_back(value);
}

template <class Stack>
void pop_keep_bottom(Stack& stack) {
    // An unmatched closing brace leaves the bottom entry in place, so later reads of the top still
    // see the state begin set.
    if (stack.empty()) throw q_lib2::q_x_outofbounds();
    if (stack.size() > 1) stack.pop_back();
}

// A control word (a backslash and letters) needs a delimiter before text that follows it;
// braces and control symbols do not.
bool is_control_word(const std::string& token) {
    // \par counts as a control word, but \{, \' and the single-character braces do not, since they
    // fail either the letter test or the length test.
    return token.size() > 1 && token[0] == '\\' &&
           ((token[1] >= 'a' && token[1] <= 'z') || (token[1] >= 'A' && token[1] <= 'Z'));
}

}  // namespace

rtf_specfilter::rtf_specfilter() = default;

rtf_specfilter::~rtf_specfilter() = default;

// The option is reset first, so an unknown name leaves no earlier option in force. The name is
// upper-cased before comparison, so matching ignores case.
void rtf_specfilter::set_option(const std::string& name) {
    const std::string upper = q_lib2::to_upper(name);
    option = opt_none;
    for (int i = 0; i < static_cast<int>(std::size(option_names)); ++i) {
        if (upper == option_names[i]) {
            option = i + 1;
            return;
        }
    }
}

// delimited starts true so that text at the very start gets no blank in front of it. Clearing
// result also drops any HAS_VAR or YAX_FAIL_DYN_CHECK left by an earlier parse.
void rtf_specfilter::begin() {
    picture_stack.assign(3, false);
    skip_stack.assign(3, false);
    kind_stack.assign(3, kind_other);
    delimited = true;
    bin_remaining = 0;
    result.clear();
}

// A word without a parameter passes 0 with hasParam false, so write_word writes it without digits.
void rtf_specfilter::on_token(const std::string& word) { handle_token(word, 0, false); }

void rtf_specfilter::on_token_param(const std::string& word, int param) { handle_token(word, param, true); }

// The resolver is the user data attached to the algorithm context. It may be null, and every
// caller checks for that.
q_lib2::q_res_resolver* rtf_specfilter::resolver() const {
    return static_cast<q_lib2::q_res_resolver*>(q6_alg::context_get_user_data(context));
}

// Quiet mode and empty tokens write nothing and leave delimited unchanged.
void rtf_specfilter::write_token(const std::string& token) {
    if (quiet || token.empty()) return;
    write(token);
    // The filter's own fix: a control symbol such as \\ or \~ takes no delimiter, so text
    // after it must not get a blank that was never in the source.
    delimited = !is_control_word(token);
}

void rtf_specfilter::handle_token(const std::string& word, int value, bool hasParam) {
    const auto& table = word_table();
    const auto found = table.find(word);
    const word_id id = found == table.end() ? word_id::other : found->second;
    // Both variable options skip the variable group and hide the \QHVARNAME word. They differ on
    // the name's text and on the value group.
    const bool solve_or_remove = option == opt_solve_variables || option == opt_remove_variables;

    switch (id) {
    case word_id::other:
        break;
    // A new group starts with its parent's picture, skip and kind state, and any change made
    // inside it is undone by its closing brace.
    case word_id::open_group:
        push_copy(picture_stack);
        push_copy(skip_stack);
        push_copy(kind_stack);
        break;
    case word_id::close_group:
        pop_keep_bottom(picture_stack);
        pop_keep_bottom(skip_stack);
        pop_keep_bottom(kind_stack);
        break;
    // \bin is never written. Its count, with negative counts taken as 0, tells on_text and
    // rtf_append_run how many of the following bytes are binary.
    case word_id::bin:
        bin_remaining = value > 0 ? value : 0;
        return;
    case word_id::up_down:
        if (option == opt_remove_updn && !top(picture_stack)) return;
        break;
    case word_id::tab_stop:
        if (option == opt_remove_tab_settings) return;
        break;
    case word_id::indent:
        if (option == opt_remove_indent_settings) return;
        break;
    case word_id::metafile:
        top(picture_stack) = true;
        top(kind_stack) = kind_other;
        break;
    case word_id::picture:
        top(picture_stack) = true;
        break;
    case word_id::object:
        top(picture_stack) = true;
        top(kind_stack) = kind_other;
        object_seen = true;
        break;
    case word_id::object_type:
        top(kind_stack) = kind_other;
        break;
    case word_id::object_data:
        top(kind_stack) = kind_object_data;
        break;
    case word_id::result:
        top(picture_stack) = false;
        break;
    // The variable group's own words and text are skipped under SOLVEVARIABLES and
    // REMOVEVARIABLES.
    case word_id::var:
        top(kind_stack) = kind_other;
        if (solve_or_remove) top(skip_stack) = true;
        break;
    // Because the name group clears skip, its text can still pass under REMOVEVARIABLES. Under
    // SOLVEVARIABLES, on_text drops that text as a variable name.
    case word_id::var_name:
        // The name group opens again inside a skipped variable field.
        top(kind_stack) = kind_var_name;
        top(skip_stack) = false;
        if (option == opt_has_variables) result = has_var;
        if (solve_or_remove) return;
        break;
    case word_id::var_format:
        if (solve_or_remove) top(skip_stack) = true;
        top(kind_stack) = kind_other;
        break;
    case word_id::var_value:
        top(kind_stack) = kind_other;
        // Under REMOVEVARIABLES the value group is skipped as well, together with everything
        // nested in it.
        if (option == opt_remove_variables) top(skip_stack) = true;
        break;
    // object_seen stays set for the rest of the parse. The name is cleared here so that it can be
    // collected from the name group's text.
    case word_id::resobj:
        top(kind_stack) = kind_other;
        object_seen = true;
        resobj_name.clear();
        break;
    case word_id::resobj_name:
        top(kind_stack) = kind_resobj_name;
        break;
    case word_id::resobj_value:
        resource_step(word, value, hasParam);
        return;
    // \'e9 arrives with value 233 and is handled as a one-byte text run, so it is escaped and
    // delimited like any other text.
    case word_id::hex_byte:
        on_text(std::string(1, static_cast<char>(value)));
        return;
    }
    write_word(word, value, hasParam);
}

void rtf_specfilter::write_word(const std::string& word, int value, bool hasParam) {
    // A skipped group writes no words. A parameter is appended in decimal, so \fs with 24 is
    // written as \fs24.
    if (top(skip_stack)) return;
    write_token(hasParam ? word + q_lib2::int_to_string(value) : word);
}

void rtf_specfilter::resource_step(const std::string& word, int value, bool hasParam) {
    // The name came from the text: it is only ever a key into the question's own resources.
    q_lib2::q_res_resolver* const res = resolver();
    // CHECKRESOURCES marks the resource even in quiet mode. REGENVARS and SOLVEVARIABLES mark it
    // only when not quiet, then skip the rest of the group unless an object has been seen.
    switch (option) {
    case opt_check_resources:
        if (res) mark_used(*res);
        write_word(word, value, hasParam);
        break;
    case opt_regen_vars:
    case opt_solve_variables:
        write_word(word, value, hasParam);
        if (!quiet && res) mark_used(*res);
        if (!object_seen) top(skip_stack) = true;
        break;
    case opt_has_variables:
    case opt_check_dynamic_yax:
        // A nonzero result from find for "[$" in the resource's data counts as a variable. For the
        // dynamic check, the error is logged only the first time the result changes to the failure
        // string.
        if (res && q_lib2::find(res->get_data(resource_name()), "[$", 1, true) != 0) {
            if (option == opt_has_variables) {
                result = has_var;
            } else if (result != yax_fail) {
                result = yax_fail;
                if (error_log) error_log->report(yax_plot_error, -1);
            }
        }
        write_word(word, value, hasParam);
        break;
    default:
        write_word(word, value, hasParam);
        break;
    }
}

void rtf_specfilter::mark_used(q_lib2::q_res_resolver& res) {
    // A bookkeeping mark: stored without marking the question changed.
    res.set_attribute(resource_name(), "_used", "true", true);
}

void rtf_specfilter::on_text(const std::string& run) {
    // Skipped text still uses up the pending binary count, with 0 as the floor: with 5 pending, a
    // 3-byte run leaves 2.
    if (top(skip_stack)) {
        bin_remaining = run.size() >= static_cast<size_t>(bin_remaining)
                            ? 0
                            : bin_remaining - static_cast<int>(run.size());
        return;
    }
    std::string text;
    rtf_append_run(run, text, bin_remaining);
    const int kind = top(kind_stack);
    // The resource name is collected before the quiet and drop checks, so it is gathered even when
    // nothing is written.
    if (kind == kind_resobj_name) resobj_name += text;
    // Object data is dropped under UPDATEEQUATIONS and SOLVEVARIABLES.
    if ((option == opt_update_equations || option == opt_solve_variables) && kind == kind_object_data) return;
    if (option == opt_solve_variables && kind == kind_var_name) return;
    if (text.empty() || quiet) return;
    rtf_escape(text);
    // A blank is added only after a control word, so "\b" followed by "x" becomes "\b x".
    if (!delimited) {
        write(" ");
        delimited = true;
    }
    write(text);
}

}  // namespace q_parse
