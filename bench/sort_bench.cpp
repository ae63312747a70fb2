// Sorting an exam by question type: a run of questions between instructions, with a reference
// group now and then, in mixed types. Goal: under 0.2 s for 10,000 items in a release build,
// and linear in the number of items.
#include <benchmark/benchmark.h>

#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CExamSorter.h"

namespace {

// n items: an instruction every 50th, the questions in between in types 7, 6, ..., 1 over and
// over, every 10th block of them under a grouped reference.
void BuildExam(q6::qf6_File& file, int n) {
    file.InsertReferences(0, 1);
    file.GetReference(1).separateGroup = true;
    for (int i = 1; i <= n; ++i) {
        if (i % 50 == 0) {
            file.InsertItems(q6::qf6_File::kItemInstruction, 0, 1);
            continue;
        }
        const uint32_t p = file.InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
        q6::qf6_Question& question = file.GetQuestion(uint32_t(file.GetItem(p).index));
        question.SetType(7 - i % 7);
        if ((i / 50) % 10 == 3) question.referenceIndex = 1;
    }
    file.SaveItemOrder();
}

void BM_SortExam(benchmark::State& state) {
    q6::qf6_File file;
    BuildExam(file, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        file.RestoreItemOrder();
        state.ResumeTiming();
        CExamSorter(&file).Sort();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortExam)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
