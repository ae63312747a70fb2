// The export staging placing n top-level items over n earlier ones, each asked whether a window
// or another copy holds it: with no window open, and with a bank of 100 chapters open. And the
// recovery of a run killed halfway through placing n items. Each linear in n ("growth" per
// doubling near 1).
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/bench_growth.h"
#include "bench/bench_program.h"
#include "common/files/DocumentGuard.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/exportrun/ExportStaging.h"

namespace {

constexpr int kOpenBankChapters = 100;

CFSObject At(const std::string& path) {
    CFSObject item;
    item.SetPOSIXPath(std::wstring(path.begin(), path.end()));
    return item;
}

std::string ItemName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "item %05d.html", i);
    return name;
}

void WriteItems(const std::string& folder, int count, const char* version) {
    for (int i = 0; i < count; ++i) std::ofstream(folder + "/" + ItemName(i)) << version;
}

// The program, with a bank of 100 chapters open when asked, and a place holding n earlier items.
struct StagingFixture {
    StagingFixture(int items, bool bankOpen) {
        bench::EnsureApplication();
        CFSObject unused;
        app = bench::StartProgram(home, unused);
        if (bankOpen) {
            const CFSObject bank = bench::MakeBank(home.path() + "/bank", kOpenBankChapters, 1);
            Boolean wasOpen = false;
            if (app->OpenDocumentFile(bank, false, wasOpen, window) != noErr) window = nullptr;
        }
        place = home.path().toStdString() + "/place";
        QDir().mkpath(QString::fromStdString(place));
        WriteItems(place, items, "EARLIER");
    }
    ~StagingFixture() {
        if (window != nullptr) window->DoClose();
    }
    QTemporaryDir home;
    std::unique_ptr<CQuorvel> app;
    CQuorvelWindow* window = nullptr;
    std::string place;
};

// One export's staging: begun, the outputs written, placed over the earlier ones.
void BM_PlaceItems(benchmark::State& state) {
    const int items = int(state.range(0));
    const bool bankOpen = state.range(1) != 0;
    StagingFixture fixture(items, bankOpen);
    if (bankOpen && fixture.window == nullptr) return state.SkipWithError("the bank did not open");
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ExportStaging staging;
        {
            CHeldDocuments held;
            if (staging.Begin(At(fixture.place), ExportStaging::HeldItems(held)) != noErr)
                return state.SkipWithError("no staging");
        }
        std::wstring path;
        staging.Folder().GetPOSIXPath(path);
        WriteItems(std::string(path.begin(), path.end()), items, "NEW");
        state.ResumeTiming();
        const double start = bench::CpuSeconds();
        std::wstring failed;
        CHeldDocuments held;
        if (staging.Place(CFSObject(), ExportStaging::HeldItems(held), failed) != noErr)
            return state.SkipWithError("the items were not placed");
        cpu += bench::CpuSeconds() - start;
    }
    bench::ReportGrowth(state, bankOpen ? "place beside an open bank" : "place", items, cpu);
}
BENCHMARK(BM_PlaceItems)
    ->ArgsProduct({{1024, 4096, 16384}, {0, 1}})
    ->ArgNames({"items", "bank"})
    ->Unit(benchmark::kMillisecond);

// A run killed halfway through placing n items (in a child process), then the next export to
// that place recovering it.
void BM_RecoverKilledRun(benchmark::State& state) {
    const int items = int(state.range(0));
    StagingFixture fixture(items, false);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const pid_t child = fork();
        if (child == 0) {
            ExportStaging staging;
            if (staging.Begin(At(fixture.place)) != noErr) _exit(2);
            std::wstring path;
            staging.Folder().GetPOSIXPath(path);
            WriteItems(std::string(path.begin(), path.end()), items, "NEW");
            // The journal, then two steps an item: killed with half the items exchanged.
            int steps = 0;
            ExportStaging::SetStepHook([&](ExportStaging::Stage) {
                if (++steps == 1 + items) raise(SIGKILL);
            });
            std::wstring failed;
            staging.Place(CFSObject(), nullptr, failed);
            _exit(3);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFSIGNALED(status))
            return state.SkipWithError("the run was not killed");
        state.ResumeTiming();
        const double start = bench::CpuSeconds();
        ExportStaging next;
        {
            CHeldDocuments held;
            if (next.Begin(At(fixture.place), ExportStaging::HeldItems(held)) != noErr)
                return state.SkipWithError("no staging");
        }
        cpu += bench::CpuSeconds() - start;
        state.PauseTiming();
        next.Discard();
        state.ResumeTiming();
    }
    bench::ReportGrowth(state, "recover", items, cpu);
}
BENCHMARK(BM_RecoverKilledRun)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
