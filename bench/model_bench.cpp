// Question files at bank scale: adding questions to a chapter, opening a chapter of 10,000
// questions and a bank of 20 chapters of 500 questions and reading every body, and saving a
// 5,000-question chapter after one edit. The file runs also report the peak resident memory
// they reached. Every file made here lives in one private folder that is removed at exit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/core/CountedPtr.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"

namespace {

// One line of /proc/self/status in megabytes ("VmHWM:" the peak resident size, "VmRSS:" the
// current one).
double status_megabytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

// Hands freed memory back and resets the peak resident size of the process, so that a run's
// peak is its own; returns the resident size it starts from.
double reset_peak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_megabytes("VmRSS:");
}

double peak_megabytes() { return status_megabytes("VmHWM:"); }

CFSObject object(const std::string& path) {
    CFSObject o;
    o.SetPOSIXPath(std::wstring(path.begin(), path.end()));
    return o;
}

// A private folder for the generated files and the temporary files of the saves and of the
// files' body stores; removed with everything in it when the program ends.
struct WorkFolder {
    std::string path;
    WorkFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvel-model-bench-XXXXXX";
        path = mkdtemp(pattern.data());
        setenv("TMPDIR", (path + "/tmp").c_str(), 1);
        std::filesystem::create_directories(path + "/tmp");
        std::filesystem::create_directories(path + "/bank");
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& work_folder() {
    static const WorkFolder folder;
    return folder.path;
}

// Some words of RTF, about `size` bytes.
std::string rtf_text(uint32_t question, uint32_t element, size_t size) {
    static const char* const words[] = {"cell", "membrane", "the", "energy", "of", "a", "reaction",
                                        "which", "{\\b bold}", "{\\i light}", "protein", "and"};
    std::string text = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\\f0\\fs24 ";
    text += "Element " + std::to_string(element) + " of question " + std::to_string(question) + ":";
    for (uint32_t w = question + element; text.size() < size; ++w) text += std::string(" ") + words[w % 12];
    return text + "\\par}";
}

void make_chapter(const std::string& path, const std::wstring& bank, const std::wstring& title, uint32_t count,
                  size_t textSize = 0) {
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
            q.body.texts[c] = textSize ? rtf_text(i, c, textSize)
                                       : "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0\\fs24 Element " +
                                             std::to_string(c) + " of question " + std::to_string(i) +
                                             " with some words of text.}";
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

// Seconds per question, shown with a unit prefix ("12u" is 12 microseconds).
void per_question(benchmark::State& state, uint32_t n) {
    state.counters["per_question"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
}

// A teacher's import: questions added at the end of a chapter one at a time, each given a
// description, or all in one call. Reported per question at three sizes.
void BM_AddQuestionsOneAtATime(benchmark::State& state) {
    work_folder();
    const uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        q6::qf6_File file;
        for (uint32_t i = 1; i <= n; ++i) {
            const uint32_t p = file.InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
            file.GetQuestion(uint32_t(file.GetItem(p).index)).description = L"Imported";
        }
        if (file.GetQuestion(n).numberLabel != std::to_wstring(n)) state.SkipWithError("numbering wrong");
    }
    per_question(state, n);
}
BENCHMARK(BM_AddQuestionsOneAtATime)->Arg(2500)->Arg(10000)->Arg(40000)->MinTime(2)->Unit(benchmark::kMillisecond);

void BM_AddQuestionsInOneCall(benchmark::State& state) {
    work_folder();
    const uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        q6::qf6_File file;
        file.InsertItems(q6::qf6_File::kItemQuestion, 0, n);
        if (file.GetQuestion(n).numberLabel != std::to_wstring(n)) state.SkipWithError("numbering wrong");
    }
    per_question(state, n);
}
BENCHMARK(BM_AddQuestionsInOneCall)->Arg(2500)->Arg(10000)->Arg(40000)->MinTime(2)->Unit(benchmark::kMillisecond);

// One chapter of 10,000 questions with texts of about 2 KB per question, opened and every
// body read. The program's system calls per question are counted with `strace -c -f`.
void BM_OpenChapterAndLoadEveryBody(benchmark::State& state) {
    static const std::string path = [] {
        const std::string p = work_folder() + "/chapter10000.qf";
        make_chapter(p, L"{bench-bank}", L"Ten thousand", 10000, 400);
        return p;
    }();
    const double before = reset_peak();
    for (auto _ : state) {
        q6::qf6_File file;
        file.Open(object(path));
        size_t bytes = 0;
        for (uint32_t i = 1; i <= file.GetQuestionCount(); ++i)
            for (uint32_t c = 0; c <= 4; ++c) bytes += file.GetQuestion(i).GetChoice(c).GetText().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak_megabytes();
    state.counters["peak_added_MB"] = peak_megabytes() - before;
}
BENCHMARK(BM_OpenChapterAndLoadEveryBody)->Unit(benchmark::kMillisecond);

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
