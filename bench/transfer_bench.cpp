// Copying questions into an exam: the chosen rows of a 10,000-question chapter written as item
// data, read back and pasted into an empty exam file. Goal: 1,000 questions under 0.2 s in a
// release build, and linear in the number of questions copied: the time per question at 1,000,
// 2,000 and 4,000 within 1.3x of each other.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>

#include "common/core/CountedPtr.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CExamScrap.h"
#include "desktop/items/CItemRowList.h"

namespace {

constexpr int kChapterQuestions = 10000;

// A chapter of 10,000 questions, each with its own text, and its rows.
struct Chapter {
    Chapter() {
        file->InsertItems(q6::qf6_File::kItemQuestion, 0, kChapterQuestions);
        for (int i = 1; i <= kChapterQuestions; ++i) {
            q6::qf6_Question& question = file->GetQuestion(uint32_t(i));
            question.description = L"Question " + std::to_wstring(i);
            question.GetChoice(0).SetText("{\\rtf1\\mac {\\f0 Which of these is question " + std::to_string(i) +
                                          "?}}");
        }
        rows.BuildFromFile(*file, 0, nullptr);
    }
    CountedPtr<q6::qf6_File> file;
    CItemRowList rows;
};

Chapter& SharedChapter() {
    static Chapter chapter;
    return chapter;
}

void BM_CopyQuestionsIntoExam(benchmark::State& state) {
    Chapter& chapter = SharedChapter();
    // Every tenth question, as a teacher picks them through a chapter.
    std::set<SInt32> selection;
    for (SInt32 row = 0; SInt32(selection.size()) < state.range(0); row += kChapterQuestions / SInt32(state.range(0)))
        selection.insert(row);
    for (auto _ : state) {
        CountedPtr<q6::qf6_File> exam;
        std::string data;
        CExamScrap::WriteRows(*chapter.file, chapter.rows, selection, data);
        CExamScrap().PasteData(data, *exam, 0, false, nullptr, nullptr);
        if (exam->GetQuestionCount() != uint32_t(state.range(0))) state.SkipWithError("questions missing");
        benchmark::DoNotOptimize(exam->GetItemCount());
    }
    state.SetComplexityN(state.range(0));
    state.counters["s/question"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyQuestionsIntoExam)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
