// A bank of 20 chapters of 500 questions (one in five with a picture) exported to one IMS QTI 1.2
// package through the whole export run, the dialogs faked, beside the same conversions and the
// packaging called directly. The run should stay within 1.5 times the direct calls. The
// growth of the process's peak memory is reported per run size: a run holds one chapter's
// conversion at a time, so 20 chapters should need no more than 5. And each chapter of a bank
// on its own as static web pages, with titles alike in their first 25 characters (so alike
// that each page must choose its own picture folder) and unlike: linear in the chapters
// ("growth" per doubling near 1).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_exportrun.h"
#include "bench/bench_growth.h"
#include "common/export/package/ContentPackage.h"
#include "common/export/targets/RunConversion.h"

namespace {

constexpr int kQuestionsPerChapter = 500;

std::vector<CountedPtr<q6::qf6_File>>& Chapters(int count) {
    static std::vector<std::unique_ptr<qrv_kit::kit_file>> made;
    static std::vector<CountedPtr<q6::qf6_File>> files;
    while (static_cast<int>(made.size()) < count) {
        std::vector<qrv_kit::question_plan> plans;
        for (int n = 1; n <= kQuestionsPerChapter; ++n) {
            const std::string text = "Question " + std::to_string(n) + ": which of these fits?";
            qrv_kit::question_plan q{q6::qf6_Question::kMultipleChoice,
                                     n % 5 == 0 ? "{\\rtf1\\ansi " + text + " " + qrv_kit::picture_rtf() + "}" : text,
                                     {{"First"}, {"Second"}, {"Third"}, {"Fourth"}}};
            q.correct = 1 + n % 4;
            q.feedback = "Because.";
            plans.push_back(q);
        }
        made.push_back(std::make_unique<qrv_kit::kit_file>());
        made.back()->add_all(plans);
        files.push_back(made.back()->file);
    }
    return files;
}

struct BenchSource : bench::ChapterSource {
    CountedPtr<q6::qf6_File> GetFileEntry(int index) const override {
        return index >= 0 && index < count ? Chapters(count)[static_cast<size_t>(index)] : CountedPtr<q6::qf6_File>(nullptr);
    }
};

using bench::FakedRun;

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ExportRunOfBank(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Chapters(count);
    FakedRun faked;
    BenchSource source;
    source.count = count;
    const long before = PeakKilobytes();
    for (auto _ : state) {
        CExportJob job(source);
        job.settings.format.SetCode(qrv_conv::kTargetIMSQTI12);
        job.settings.source.sourceChoice = CExportSettingsSource::kAllChapters;
        job.settings.destination.destination = CExportSettingsDestination::kFile;
        if (job.Export() != 0) state.SkipWithError(qrv_kit::utf8(faked.alert).c_str());
    }
    state.counters["peak_growth_MB"] = static_cast<double>(PeakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_ExportRunOfBank)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// The same conversions and packaging, called directly.
void BM_ConvertAndPackageBank(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<CountedPtr<q6::qf6_File>>& chapters = Chapters(count);
    qrv_kit::export_run folder;
    // The run's own facts, so that the converters get the same options.
    UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
    BenchSource source;
    source.count = count;
    CExportJob job(source);
    job.settings.format.SetCode(qrv_conv::kTargetIMSQTI12);
    job.settings.source.sourceChoice = CExportSettingsSource::kAllChapters;
    job.settings.destination.destination = CExportSettingsDestination::kFile;
    const qrv_conv::ExportFacts facts = job.MakeFacts();
    CFSObject zip;
    zip.SetPOSIXPath(qrv_kit::wide(folder.folder() + "/bank.zip"));
    for (auto _ : state) {
        CFSObject package;
        package.SetPOSIXPath(qrv_kit::wide(folder.folder() + "/package"));
        for (int i = 0; i < count; ++i) {
            const std::wstring name = qrv_conv::GetPackageFileName(facts, i + 1);
            const CFSObject output = qrv_conv::GetExportFileName(facts, package, name);
            std::string message;
            if (!qrv_conv::RunConversion(chapters[static_cast<size_t>(i)], nullptr, output, "IMS1p2",
                                         qrv_conv::BuildConversionOptions(facts, name, package, i, L""), message,
                                         nullptr))
                state.SkipWithError(message.c_str());
        }
        std::string error;
        if (!qrv_conv::PackageContent(facts, zip, package, L"Bench Bank", error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_ConvertAndPackageBank)->Arg(20)->Unit(benchmark::kMillisecond);

// Chapters of four questions, the first with a picture, and their titles.
struct TitledSource : BenchSource {
    bool alike = false;
    std::wstring Title(int index) const {
        const std::wstring unit = std::to_wstring(index + 1);
        return alike ? L"Introduction to Chemistry, unit " + unit : L"Unit " + unit + L": introduction to chemistry";
    }
    std::vector<std::wstring> GetChapterNames() const override {
        std::vector<std::wstring> names;
        for (int i = 0; i < count; ++i) names.push_back(Title(i));
        return names;
    }
    CountedPtr<q6::qf6_File> GetFileEntry(int index) const override {
        static qrv_kit::kit_file chapter = [] {
            qrv_kit::kit_file file;
            for (int n = 1; n <= 4; ++n) {
                const std::string text = "Question " + std::to_string(n) + ": which of these fits?";
                qrv_kit::question_plan q{q6::qf6_Question::kMultipleChoice,
                                         n == 1 ? "{\\rtf1\\ansi " + text + " " + qrv_kit::picture_rtf() + "}" : text,
                                         {{"First"}, {"Second"}}};
                q.correct = 1;
                file.add(q);
            }
            return file;
        }();
        return index >= 0 && index < count ? chapter.file : CountedPtr<q6::qf6_File>(nullptr);
    }
    std::wstring GetFileTitle(int index) const override { return Title(index); }
};

void BM_EachChapterAsPages(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool alike = state.range(1) != 0;
    FakedRun faked;
    TitledSource source;
    source.count = count;
    source.alike = alike;
    double cpu = 0;
    for (auto _ : state) {
        CExportJob job(source);
        job.settings.format.SetCode(qrv_conv::kTargetHTML);
        job.settings.source.sourceChoice = CExportSettingsSource::kEachChapter;
        job.settings.destination.destination = CExportSettingsDestination::kFile;
        const double start = bench::CpuSeconds();
        if (job.Export() != 0) state.SkipWithError(qrv_kit::utf8(faked.alert).c_str());
        cpu += bench::CpuSeconds() - start;
    }
    bench::ReportGrowth(state, alike ? "pages alike" : "pages unlike", count, cpu);
}
BENCHMARK(BM_EachChapterAsPages)
    ->ArgsProduct({{100, 200, 400}, {1, 0}})
    ->ArgNames({"chapters", "alike"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
