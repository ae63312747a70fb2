// Generating instances of an algorithmic question: definition read, values drawn under the
// conditions, and the question's expressions shown.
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

}  // namespace
