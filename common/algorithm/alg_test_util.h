// Helpers shared by the engine's tests.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/algorithm/alg_context.h"
#include "common/algorithm/q6_alg_handles.h"
#include "common/algorithm/q6_alg_numeric.h"
#include "common/algorithm/q_x_algorithm.h"

namespace q6_alg::test {

// The value of an author's expression, reduced the way the evaluator reduces every expression.
inline alg_value run(alg_context& c, const std::string& expr) {
    std::string t = expr;
    c.depth = 0;
    c.user_calls = 0;
    c.call_function(t, false);
    alg_value v;
    parse_operand(c, t, v, "", true);
    return v;
}

// The message of the engine exception that f throws; "" when it throws none.
inline std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const q_x_algorithm& x) {
        return x.message;
    }
    return "";
}

inline std::string xml_text(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '&') o += "&amp;";
        else o += c;
    }
    return o;
}

inline std::string algdef(const std::string& items) { return "<algorithm>" + items + "</algorithm>"; }

inline std::string equation(const std::string& name, const std::string& expr,
                            const std::string& attrs = "") {
    return "<var_equation" + attrs + "><name>" + name + "</name><expr>" + xml_text(expr) +
           "</expr></var_equation>";
}

inline std::string range(const std::string& name, const std::string& low, const std::string& high,
                         const std::string& inc = "", const std::string& extra = "",
                         const std::string& attrs = "") {
    return "<var_range" + attrs + "><name>" + name + "</name><low>" + xml_text(low) + "</low><high>" + xml_text(high) +
           "</high><increment>" + xml_text(inc) + "</increment>" + extra + "</var_range>";
}

inline std::string list_var(const std::string& name, const std::string& items,
                        const std::string& group = "") {
    return "<var_list><name>" + name + "</name><group>" + group + "</group>" + items +
           "</var_list>";
}

inline std::string function(const std::string& name, const std::string& params,
                            const std::string& body) {
    return "<function><name>" + name + "</name>" + params + "<expr>" + xml_text(body) + "</expr></function>";
}

inline std::string condition(const std::string& expr) {
    return "<condition><expr>" + xml_text(expr) + "</expr></condition>";
}

// The position of the named item in the context's list.
inline unsigned item_index(alg_context& c, const std::string& name) {
    for (unsigned i = 1; i <= c.variables.size(); ++i)
        if (c.variables[i].name == name) return i;
    return 0;
}

// A context defined from the items, owned by the test.
struct defined_context {
    alg_context ctx;
    explicit defined_context(const std::string& items, const std::string& saved = "") {
        ctx.define(algdef(items), saved);
    }
};

// A test with one context and the value or error of an expression in it.
struct engine_test : ::testing::Test {
    alg_context c;
    alg_value eval(const std::string& e) { return run(c, e); }
    std::string error(const std::string& e) {
        return message_of([&] { eval(e); });
    }
};

}  // namespace q6_alg::test
