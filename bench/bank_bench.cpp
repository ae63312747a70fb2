// Opening a question bank: the descriptor, every chapter's question file behind the progress
// dialog, the chapter list and the first chapter's item list, until the window is shown.
// Goal: under 0.5 s for 20 chapters of 500 questions in a release build, and linear in the
// number of questions. Closing and saving after one edit at the same sizes, with the heap the
// open window holds ("heap_MB"); and a second bank opened beside a first of as many chapters,
// whose cost per chapter ("us_per_chapter") stays flat as the banks grow. Saving a bank whose
// every chapter changed, alone and beside a second bank of as many chapters: linear in the
// chapters ("growth" per doubling near 1). The same save of 250 to 2,000 chapters on the build
// folder's disk, where a flush costs what it costs on a teacher's disk, with the listings of the
// bank's folder, its flushes and the files' flushes counted: the listings and the folder's
// flushes stay as they are whatever the chapters, each file is flushed once, and the cost is
// linear (wall and CPU "growth" near 1).
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

#include "bench/bench_app.h"
#include "bench/bench_growth.h"
#include "bench/bench_program.h"
#include "common/core/CountedPtr.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "platform/base/WholeFile.h"
#include "platform/base/test_listing_util.h"
#include "platform/gui/UPreferenceStore.h"

#include <atomic>
#include <chrono>
#include <sys/stat.h>

namespace {

// A bank folder with chapters of questions, each question with a line of text.
struct BankFixture {
    BankFixture(int chapters, int questions) {
        CFSObject unused;
        app = bench::StartProgram(home, unused);
        location = MakeBank(home.path(), chapters, questions);
    }
    // Another bank in a folder of the home folder.
    CFSObject MakeBank(const QString& where, int chapters, int questions) {
        return bench::MakeBank(where, chapters, questions);
    }
    QTemporaryDir home;
    std::unique_ptr<CQuorvel> app;
    CFSObject location;
};

size_t HeapInUse() { return mallinfo2().uordblks; }

// Closes the window and lets it go as the program's event loop would: without a running loop
// its deletion waits, and every modal dialog shown later walks the closed windows too.
void Close(CQuorvelWindow* window) {
    window->DoClose();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_OpenBank(benchmark::State& state) {
    bench::EnsureApplication();
    const int chapters = int(state.range(0)), questions = int(state.range(1));
    BankFixture fixture(chapters, questions);
    for (auto _ : state) {
        state.PauseTiming();
        const size_t heapBefore = HeapInUse();
        state.ResumeTiming();
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        if (fixture.app->OpenDocumentFile(fixture.location, false, wasOpen, window) != noErr || window == nullptr)
            return state.SkipWithError("the bank did not open");
        QCoreApplication::processEvents();  // the window is on the screen
        state.PauseTiming();
        if (window->GetItemRowCount() != questions) return state.SkipWithError("the first chapter is not listed");
        state.counters["heap_MB"] = double(HeapInUse() - heapBefore) / (1 << 20);
        Close(window);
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

CQuorvelWindow* OpenBank(BankFixture& fixture, const CFSObject& location, benchmark::State& state) {
    Boolean wasOpen = false;
    CQuorvelWindow* window = nullptr;
    if (fixture.app->OpenDocumentFile(location, false, wasOpen, window) != noErr || window == nullptr) {
        state.SkipWithError("the bank did not open");
        return nullptr;
    }
    QCoreApplication::processEvents();
    return window;
}

void BM_CloseBank(benchmark::State& state) {
    bench::EnsureApplication();
    const int chapters = int(state.range(0)), questions = int(state.range(1));
    BankFixture fixture(chapters, questions);
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const size_t before = HeapInUse();
        CQuorvelWindow* window = OpenBank(fixture, fixture.location, state);
        if (window == nullptr) return;
        heap = double(HeapInUse() - before) / (1 << 20);
        state.ResumeTiming();
        window->DoClose();
        QCoreApplication::processEvents();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["heap_MB"] = heap;
}
BENCHMARK(BM_CloseBank)->Args({20, 500})->Args({20, 1000})->Unit(benchmark::kMillisecond);

// One question of the first chapter changed, then Save.
void BM_SaveBankAfterOneEdit(benchmark::State& state) {
    bench::EnsureApplication();
    const int chapters = int(state.range(0)), questions = int(state.range(1));
    BankFixture fixture(chapters, questions);
    CQuorvelWindow* window = OpenBank(fixture, fixture.location, state);
    if (window == nullptr) return;
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window->GetFile(0)->GetQuestion(1).title = L"Edited " + std::to_wstring(++edit);
        window->GetFile(0)->modified = true;
        state.ResumeTiming();
        if (window->DoSave() != 0) return state.SkipWithError("the bank did not save");
    }
    Close(window);
}
BENCHMARK(BM_SaveBankAfterOneEdit)->Args({20, 500})->Args({20, 1000})->Unit(benchmark::kMillisecond);

// A second bank of n chapters opened while a first of n is open: each of its chapters is
// looked for among the files the first window writes.
void BM_OpenSecondBank(benchmark::State& state) {
    bench::EnsureApplication();
    const int chapters = int(state.range(0));
    BankFixture fixture(chapters, 1);
    const CFSObject second = fixture.MakeBank(fixture.home.path() + "/second", chapters, 1);
    CQuorvelWindow* first = OpenBank(fixture, fixture.location, state);
    if (first == nullptr) return;
    for (auto _ : state) {
        CQuorvelWindow* window = OpenBank(fixture, second, state);
        if (window == nullptr) return;
        state.PauseTiming();
        Close(window);
        state.ResumeTiming();
    }
    state.counters["us_per_chapter"] =
        benchmark::Counter(double(chapters) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    Close(first);
}
BENCHMARK(BM_OpenSecondBank)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// Every chapter of a bank of n chapters changed, then Save; with a second bank of n chapters
// open (second argument 1), whose files each chapter file written must not be.
void BM_SaveEveryChapter(benchmark::State& state) {
    bench::EnsureApplication();
    const int chapters = int(state.range(0));
    const bool second = state.range(1) != 0;
    BankFixture fixture(chapters, 1);
    CQuorvelWindow* other = nullptr;
    if (second) {
        const CFSObject location = fixture.MakeBank(fixture.home.path() + "/second", chapters, 1);
        if ((other = OpenBank(fixture, location, state)) == nullptr) return;
    }
    CQuorvelWindow* window = OpenBank(fixture, fixture.location, state);
    if (window == nullptr) return;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int c = 0; c < chapters; ++c) window->GetFile(c)->modified = true;
        state.ResumeTiming();
        const double start = bench::CpuSeconds();
        if (window->DoSave() != 0) return state.SkipWithError("the bank did not save");
        cpu += bench::CpuSeconds() - start;
    }
    bench::ReportGrowth(state, second ? "save beside a second bank" : "save alone", chapters, cpu);
    Close(window);
    if (other != nullptr) Close(other);
}
BENCHMARK(BM_SaveEveryChapter)
    ->ArgsProduct({{50, 200, 400}, {0, 1}})
    ->ArgNames({"chapters", "second"})
    ->Unit(benchmark::kMillisecond);

// Every chapter of a bank of n chapters on the build folder's disk changed, then Save.
void BM_SaveEveryChapterOnDisk(benchmark::State& state) {
    bench::EnsureApplication();
    const int chapters = int(state.range(0));
    QTemporaryDir home, disk(QStringLiteral(QUORVEL_BENCH_DISK "/bank-bench-XXXXXX"));
    if (!disk.isValid()) return state.SkipWithError("no folder on the build folder's disk");
    CFSObject unused;
    const std::unique_ptr<CQuorvel> app = bench::StartProgram(home, unused);
    const QString where = disk.path() + "/Bank";
    const CFSObject location = bench::MakeBank(where, chapters, 1);
    Boolean wasOpen = false;
    CQuorvelWindow* window = nullptr;
    if (app->OpenDocumentFile(location, false, wasOpen, window) != noErr || window == nullptr)
        return state.SkipWithError("the bank did not open");
    QCoreApplication::processEvents();
    struct stat bankFolder{};
    ::stat(where.toStdString().c_str(), &bankFolder);
    std::atomic<long> folderFlushes{0}, fileFlushes{0};
    SetFlushHook([&](FlushKind kind, int fd) {
        struct stat flushed{};
        if (kind == FlushKind::kFile) ++fileFlushes;
        else if (::fstat(fd, &flushed) == 0 && flushed.st_ino == bankFolder.st_ino && flushed.st_dev == bankFolder.st_dev)
            ++folderFlushes;
        return 0;
    });
    double cpu = 0, wall = 0;
    long listings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int c = 0; c < chapters; ++c) window->GetFile(c)->modified = true;
        TestListings listed(where.toStdString());
        state.ResumeTiming();
        const double start = bench::CpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        if (window->DoSave() != 0) {
            SetFlushHook(nullptr);
            return state.SkipWithError("the bank did not save");
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += bench::CpuSeconds() - start;
        state.PauseTiming();
        listings += listed.Count();
        state.ResumeTiming();
    }
    SetFlushHook(nullptr);
    const double runs = double(state.iterations());
    state.counters["listings"] = double(listings) / runs;
    state.counters["folder_flushes"] = double(folderFlushes.load()) / runs;
    state.counters["file_flushes"] = double(fileFlushes.load()) / runs;
    // Wall time first, under names of its own; then CPU time, as the other families report it.
    bench::ReportGrowth(state, "save on disk, wall", chapters, wall);
    for (const std::string name : {"us_per_item", "growth"}) {
        if (state.counters.count(name) == 0) continue;
        state.counters["wall_" + name] = state.counters[name];
        state.counters.erase(name);
    }
    bench::ReportGrowth(state, "save on disk", chapters, cpu);
    Close(window);
}
BENCHMARK(BM_SaveEveryChapterOnDisk)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->ArgName("chapters")
    ->Unit(benchmark::kMillisecond);

}  // namespace
