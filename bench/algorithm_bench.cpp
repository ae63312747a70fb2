// Generating instances of an algorithmic question: definition read, values drawn under the
// conditions, and the question's expressions shown; expressions evaluated afresh and answered
// from the context's cache.
#include <benchmark/benchmark.h>

#include "common/algorithm/q6_alg_handles.h"
#include "common/algorithm/q6_alg_numeric.h"

namespace {

const std::string definition =
    "<algorithm>"
    "<var_range><name>a</name><low>1</low><high>9</high></var_range>"
    "<var_range><name>b</name><low>-9</low><high>9</high><disallow>0</disallow></var_range>"
    "<var_range><name>c</name><low>1</low><high>20</high><increment>0.5</increment></var_range>"
    "<var_range decimal_places=\"2\"><name>rate</name><low>0.01</low><high>0.09</high><increment>0.005</increment></var_range>"
    "<var_list><name>item</name><group>g</group><item>\"apples\"</item><item>\"pears\"</item><item>\"plums\"</item></var_list>"
    "<var_list><name>price</name><group>g</group><item>1.25</item><item>0.75</item><item>2.5</item></var_list>"
    "<var_equation decimal_places=\"2\"><name>total</name><expr>a * price</expr></var_equation>"
    "<var_equation><name>disc</name><expr>b^2 - 4*a*c</expr></var_equation>"
    "<var_equation decimal_places=\"2\" thousands_separator=\"true\"><name>payment</name>"
    "<expr>abs(pmt(rate/12, 12*a, 1000*c))</expr></var_equation>"
    "<function><name>sq</name><param>x</param><expr>x*x</expr></function>"
    "<var_equation coeff=\"reg\"><name>k</name><expr>sq(b) - a</expr></var_equation>"
    "<condition><expr>disc &lt;&gt; 0</expr></condition>"
    "<condition><expr>a + c &gt; 3</expr></condition>"
    "</algorithm>";

void BM_GenerateInstances(benchmark::State& state) {
    q6_alg::seed_random_with(1);
    for (auto _ : state) {
        const int h = q6_alg::context_create(0, definition, nullptr, "");
        benchmark::DoNotOptimize(q6_alg::context_evaluate_text(
            h, "[item] [total] [payment] [k] [round(disc/a, 0.01)]", nullptr, false, false));
        q6_alg::context_release(h);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["instances/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerateInstances)->Iterations(10000);

// A damaged text of one term and then 100000 unclosed "[": one pass, not one per bracket.
void BM_TextOfUnclosedBrackets(benchmark::State& state) {
    const std::string text = "[1+1] " + std::string(100000, '[');
    const int h = q6_alg::context_create(0, definition, nullptr, "");
    for (auto _ : state) benchmark::DoNotOptimize(q6_alg::context_evaluate_text(h, text, nullptr, false, true));
    q6_alg::context_release(h);
}
BENCHMARK(BM_TextOfUnclosedBrackets)->Iterations(20);

// Expressions of the variables, evaluated afresh each time (raw values never use the cache).
void BM_EvaluateExpressions(benchmark::State& state) {
    q6_alg::seed_random_with(1);
    const int h = q6_alg::context_create(0, definition, nullptr, "");
    const std::string text =
        "[a * price + 3] [b^2 - 4*a*c] [sqrt(abs(disc)) / (2*a)] [round(payment, 0.01)] [sq(a + b) - k] "
        "[max(a, c, 7) * min(b, 2)] [total / 3 + rate * 100] [if(a > 4, a * 2, b)] [item & \" each\"] [c mod 3]";
    for (auto _ : state) benchmark::DoNotOptimize(q6_alg::context_evaluate_text(h, text, nullptr, false, true));
    q6_alg::context_release(h);
    state.counters["per_expression"] =
        benchmark::Counter(10, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateExpressions);

// The same expressions shown again come from the cache, which holds every expression shown:
// a lookup should cost about the same with 100 or 10,000 of them in it.
void BM_ExpressionCache(benchmark::State& state) {
    q6_alg::seed_random_with(1);
    const int h = q6_alg::context_create(0, definition, nullptr, "");
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += "[a * " + std::to_string(i) + " + b] ";
    q6_alg::context_evaluate_text(h, text, nullptr, false, false);  // fills the cache
    for (auto _ : state) benchmark::DoNotOptimize(q6_alg::context_evaluate_text(h, text, nullptr, false, false));
    q6_alg::context_release(h);
    state.counters["per_expression"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpressionCache)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
