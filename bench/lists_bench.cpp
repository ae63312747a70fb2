// The item list of a document window: rebuilding it for a large chapter (rows, cell texts, the
// list's model) and rebuilding it under a user-field filter. Goal: each under 50 ms for 10,000
// questions in a release build, and linear in the number of questions.
#include "bench/bench_app.h"
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelWindow.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

// An exam window over a chapter of n questions, each with the field "Topic" (ten values).
struct ExamFixture {
    explicit ExamFixture(int n) {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
        app = std::make_unique<CQuorvel>();
        exam = dynamic_cast<CQuorvelWindow*>(LWindow::CreateWindow(CQuorvelExam::kLayoutID, app.get()));
        exam->Show();  // the Filters strip filters only while it is shown
        q6::qf6_File* file = exam->GetFile(0);
        file->InsertItems(q6::qf6_File::kItemQuestion, 0, uint32_t(n));
        for (int i = 1; i <= n; ++i) {
            q6::qf6_Question& question = file->GetQuestion(uint32_t(i));
            question.title = L"Which of these is question " + std::to_wstring(i) + L"?";
            question.userFields[L"Topic"]->insert(L"Topic " + std::to_wstring(i % 10));
        }
        file->RebuildFieldIndexes();
        exam->UpdateCurrentFile();
        exam->RebuildItemList(false);
    }
    QTemporaryDir home;
    std::unique_ptr<CQuorvel> app;
    CQuorvelWindow* exam = nullptr;
};

void BM_RebuildItemList(benchmark::State& state) {
    bench::EnsureApplication();
    ExamFixture fixture(int(state.range(0)));
    for (auto _ : state) fixture.exam->RebuildItemList(false);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RebuildItemList)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_RebuildItemListFiltered(benchmark::State& state) {
    bench::EnsureApplication();
    ExamFixture fixture(int(state.range(0)));
    CQuorvelWindow* exam = fixture.exam;
    if (!exam->IsStripShown(CQuorvelWindow::kStripFilters)) exam->ToggleToolbarStrip(CQuorvelWindow::kStripFilters);
    exam->GetFilterBar()->GetFieldsButton()->ChooseMenuItem(2);  // "Topic"
    exam->GetFilterBar()->FindPopup(L"Topic")->SetValue(3);      // its first value
    for (auto _ : state) exam->RebuildItemList(false);
    state.counters["listed"] = double(exam->GetItemRowCount());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RebuildItemListFiltered)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
