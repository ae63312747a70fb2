// Question files at bank scale: opening a bank of 20 chapters of 500 questions and reading
// every body, and saving a 5,000-question chapter after one edit. Each run also reports the
// peak resident memory it reached.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/core/CountedPtr.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"

namespace {

// Resets the peak resident size of the process, so that a run's peak is its own.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_megabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

CFSObject object(const std::string& path) {
    CFSObject o;
    o.SetPOSIXPath(std::wstring(path.begin(), path.end()));
    return o;
}

// A private folder for the generated files and the temporary files of the saves.
const std::string& work_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/quorvel-model-bench-XXXXXX";
        const std::string made = mkdtemp(pattern);
        setenv("TMPDIR", (made + "/tmp").c_str(), 1);
        std::filesystem::create_directories(made + "/tmp");
        std::filesystem::create_directories(made + "/bank");
        return made;
    }();
    return folder;
}

void make_chapter(const std::string& path, const std::wstring& bank, const std::wstring& title, uint32_t count) {
    q6::qf6_File file;
    file.fileInfo.SetIdentifier(bank);
    file.fileInfo.SetName(title, false);
    file.InsertItems(q6::qf6_File::kItemQuestion, 0, count);
    for (uint32_t i = 1; i <= count; ++i) {
        q6::qf6_Question& q = file.GetQuestion(i);
        q.description = L"Question " + std::to_wstring(i);
        (*q.userFields[L"Topic"]).insert(L"Topic " + std::to_wstring(i % 12));
        q.SetChoiceCount(4);
        for (uint32_t c = 0; c <= 4; ++c)
            q.body.texts[c] = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0\\fs24 Element " + std::to_string(c) +
                              " of question " + std::to_string(i) + " with some words of text.}";
        q.body.correctAnswer = 2;
    }
    file.RebuildFieldIndexes();
    file.Save(object(path), true);
}

const std::string& bank_file() {
    static const std::string path = [] {
        const std::string folder = work_folder() + "/bank";
        q6::qf6_BankDescriptor bank;
        bank.identifier = L"{bench-bank}";
        bank.description = L"Benchmark bank";
        for (int c = 1; c <= 20; ++c) {
            const std::string name = "chapter" + std::to_string(c) + ".qf";
            const std::wstring title = L"Chapter " + std::to_wstring(c);
            make_chapter(folder + "/" + name, bank.identifier, title, 500);
            bank.AddFile(title, std::wstring(name.begin(), name.end()));
        }
        bank.Write(object(folder + "/QuestionBank.qb"));
        return folder + "/QuestionBank.qb";
    }();
    return path;
}

void BM_OpenBankAndLoadEveryBody(benchmark::State& state) {
    const std::string descriptor = bank_file();
    const std::string folder = work_folder() + "/bank/";
    reset_peak();
    for (auto _ : state) {
        q6::qf6_BankDescriptor bank;
        bank.Read(object(descriptor));
        std::vector<CountedPtr<q6::qf6_File>> chapters;
        size_t bytes = 0;
        for (uint32_t e = 1; e <= bank.entries.high; ++e) {
            chapters.emplace_back();
            q6::qf6_File& file = *chapters.back();
            const std::wstring& name = bank.entries[e]->fileName;
            file.Open(object(folder + std::string(name.begin(), name.end())));
            for (uint32_t i = 1; i <= file.GetQuestionCount(); ++i)
                for (uint32_t c = 0; c <= 4; ++c) bytes += file.GetQuestion(i).GetChoice(c).GetText().size();
        }
        if (chapters.size() != 20) state.SkipWithError("chapters not matched");
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["questions"] = 20 * 500;
    state.counters["peak_MB"] = peak_megabytes();
}
BENCHMARK(BM_OpenBankAndLoadEveryBody)->Unit(benchmark::kMillisecond);

void BM_SaveLargeChapterAfterOneEdit(benchmark::State& state) {
    static const std::string path = [] {
        const std::string p = work_folder() + "/large.qf";
        make_chapter(p, L"{bench-bank}", L"Large", 5000);
        return p;
    }();
    q6::qf6_File file;
    file.Open(object(path));
    reset_peak();
    int round = 0;
    for (auto _ : state) {
        file.GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Edited " + std::to_string(++round) + "}");
        file.Save(object(path), false);
    }
    state.counters["questions"] = 5000;
    state.counters["peak_MB"] = peak_megabytes();
}
BENCHMARK(BM_SaveLargeChapterAfterOneEdit)->Unit(benchmark::kMillisecond);

}  // namespace
