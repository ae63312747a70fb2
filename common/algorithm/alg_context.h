// One live instance of an algorithm: the items of its definition with their values, an optional
// parent whose variables it also sees, and the caches that make evaluation repeatable.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/algorithm/alg_record.h"
#include "common/algorithm/alg_value.h"
#include "common/core/BoundedArray.h"
#include "common/core/CountedPtr.h"
#include "common/core/q_string.h"

namespace q6_alg {

// Process-wide display values of the variable handed out last.
struct display_settings_t {
    int decimal_places = -1;
    bool scientific_notation = false;
    bool thousands_separator = false;
    int separate_start = 1000;
    int coeff = 0;

    void reset() { *this = display_settings_t{}; }
    void take(const alg_record& r);
};
extern display_settings_t display_settings;

struct ci_less {
    bool operator()(const std::string& a, const std::string& b) const {
        return q_lib2::to_upper(a) < q_lib2::to_upper(b);
    }
};

using value_array = BoundedArray<alg_value>;

// The eleven operator levels, tightest first.
const std::vector<std::vector<const std::string*>>& operator_levels();
void init_operator_levels();

class alg_context {
public:
    alg_context();
    alg_context(const alg_context&) = delete;
    alg_context& operator=(const alg_context&) = delete;

    bool precomputed = false;
    alg_context* parent = nullptr;
    int user_calls = 0;
    int depth = 0;
    long long expansions = 0;  // user-function bodies spliced since the last evaluation
    long long sum_passes = 1;  // product of the pass counts of the sums now running
    std::map<std::string, std::string, ci_less> group_index;
    alg_variable_list variables;
    void* user_data = nullptr;
    // Keeps the parent alive while this context refers to it, also after its handle is released.
    std::vector<CountedPtr<alg_context>> parent_share;

    void clear_busy_marks();
    void set_parent(alg_context* p);
    void add_constant(const std::string& name, const alg_value& value);
    int variable_kind(const std::string& name) const;

    // Argument checks of the built-ins, operators and generation.
    void check_param_count(unsigned given, unsigned expected, const std::string& fname) const;
    void require_type(const alg_value& v, const std::string& code, const std::string& fname) const;
    void require_match(const alg_value& a, const alg_value& b, const std::string& fname) const;
    int group_item_count(const std::string& name);
    int group_position(const std::string& name);

    static void find_innermost_parens(const std::string& text, int& open, int& close);

    // Evaluation.
    void call_function(std::string& text, bool tokenized);
    void call_user_function(const std::string& name, value_array& args, unsigned count,
                            std::string& result, bool expand);
    void define(const std::string& algdef, const std::string& saved);
    bool generate_values(std::string& reason);
    std::string evaluate(const std::string& expr, bool raw);
    void precompute(const std::string& stop);

private:
    alg_value evaluate_text(const std::string& text, bool tokenized);
};

// Definitions and saved values.
void read_algdef(alg_variable_list& list, const std::string& text, bool prepare);
void read_context_xml(alg_variable_list& list, const std::string& text);
bool parse_saved_value(const std::string& text, alg_value& out);
// The preparation step the exporters' algorithm translator runs between reading and
// translating a definition; it has nothing to do.
template <typename Translator>
void prepare_algdef(Translator&) {}

// Evaluation stages.
void parse_operand(alg_context& ctx, const std::string& operand, alg_value& out,
                   const std::string& subject, bool literal_only);
void evaluate_operators(alg_context& ctx, std::string& text, unsigned open, unsigned close);
void evaluate_variable(alg_context& ctx, const std::string& name, alg_value& out);
void builtin_control(alg_context& ctx, std::string& text);
void builtin_function(alg_context& ctx, std::string& expr, int open, int close,
                      const std::string& name);
std::string group_thousands(const std::string& text);

// Limits on what one evaluation may build, so that no definition can hang or exhaust memory.
constexpr size_t max_text_size = 1u << 20;       // strings built by &, strcat, sum
constexpr long long max_sum_steps = 100000;       // iterations of one sum
constexpr long long max_expansions = 1000;  // user-function bodies spliced in one evaluation

}  // namespace q6_alg
