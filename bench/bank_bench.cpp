// Opening a question bank: the descriptor, every chapter's question file behind the progress
// dialog, the chapter list and the first chapter's item list, until the window is shown.
// Goal: under 0.5 s for 20 chapters of 500 questions in a release build, and linear in the
// number of questions.
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_app.h"
#include "bench/bench_program.h"
#include "common/core/CountedPtr.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

// A bank folder with chapters of questions, each question with a line of text.
struct BankFixture {
    BankFixture(int chapters, int questions) {
        CFSObject folder;
        app = bench::StartProgram(home, folder);
        q6::qf6_BankDescriptor descriptor;
        descriptor.identifier = L"bench bank";
        descriptor.description = L"Bench";
        for (int c = 1; c <= chapters; ++c) {
            const std::wstring name = L"Chapter " + std::to_wstring(c);
            CountedPtr<q6::qf6_File> file;
            file->InsertItems(q6::qf6_File::kItemQuestion, 1, uint32_t(questions));
            for (int i = 1; i <= questions; ++i) {
                q6::qf6_Question& question = file->GetQuestion(uint32_t(i));
                question.title = L"Which of these is question " + std::to_wstring(i) + L"?";
                question.GetChoice(0).SetText("{\\rtf1\\mac{\\fonttbl{\\f0 Times;}}\\f0\\fs24 Which of these is question " +
                                 std::to_string(i) + "?}");
            }
            file->SetSource(descriptor.identifier);
            file->fileInfo.SetName(name, false);
            CFSObject chapter;
            chapter.SetRelative(folder, name + L".qf");
            file->Save(chapter, true);
            descriptor.AddFile(name, name + L".qf");
        }
        location.SetRelative(folder, L"QuestionBank.qb");
        descriptor.Write(location);
    }
    QTemporaryDir home;
    std::unique_ptr<CQuorvel> app;
    CFSObject location;
};

void BM_OpenBank(benchmark::State& state) {
    bench::EnsureApplication();
    const int chapters = int(state.range(0)), questions = int(state.range(1));
    BankFixture fixture(chapters, questions);
    for (auto _ : state) {
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        if (fixture.app->OpenDocumentFile(fixture.location, false, wasOpen, window) != noErr || window == nullptr)
            return state.SkipWithError("the bank did not open");
        QCoreApplication::processEvents();  // the window is on the screen
        state.PauseTiming();
        if (window->GetItemRowCount() != questions) return state.SkipWithError("the first chapter is not listed");
        window->DoClose();
        state.ResumeTiming();
    }
    state.SetComplexityN(int64_t(chapters) * questions);
}
BENCHMARK(BM_OpenBank)
    ->Args({5, 500})
    ->Args({10, 500})
    ->Args({20, 500})
    ->Args({20, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
