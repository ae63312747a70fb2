// What keeping many files costs, on the disk of the build folder (where a flush costs what it
// costs a teacher, unlike on tmpfs): a package of questions with a picture each through the
// export run, a folder export (YAX) with a picture per question, a web page saved with a picture
// per question, and a bank of 1,501 files (400 chapters, 1,100 pictures) installed anew and
// merged into its installed copy, which differs from it in 100 files. Each runs on a quiet disk
// (writer:0) and while another thread writes to the same disk without flushing (writer:1: a copy
// or a backup the teacher runs meanwhile, which has written 1 GB when the operation starts and
// goes on through it), and reports its flushes per run: file_flushes (a file's own) and
// folder_flushes. Nothing syncs the disk before a timed run: what the run before kept it flushed
// itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bankinstall/BankInstaller.h"
#include "bench/bench_app.h"
#include "bench/bench_exportrun.h"
#include "desktop/exportrun/ExportFileAs.h"
#include "platform/base/WholeFile.h"

namespace {

namespace fs = std::filesystem;

// A folder on the build folder's disk, with TMPDIR pointed into it while it lives, so that the
// export run's work folders and saves lie there too.
struct BuildDisk {
    BuildDisk() {
        std::string pattern = QUORVEL_BENCH_DISK "/flush-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        path = pattern;
        if (const char* tmp = std::getenv("TMPDIR")) saved = tmp;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~BuildDisk() {
        if (saved) setenv("TMPDIR", saved->c_str(), 1);
        else unsetenv("TMPDIR");
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
    std::optional<std::string> saved;
};

// Another program writing to the same disk without flushing, for the runs with writer:1: out of
// the timing it starts and writes 1 GB, then goes on writing through the timed run, and once
// the run is over it stops and its file goes.
class ConcurrentWriter {
public:
    ConcurrentWriter(benchmark::State& state, const BuildDisk& disk) : mState(state), mPath(disk.path + "/writer") {
        mOn = state.range(1) != 0;
    }
    ~ConcurrentWriter() { Stop(); }
    // Before the timed part of a run.
    void Start() {
        if (!mOn) return;
        mState.PauseTiming();
        mStop = false;
        mWritten = 0;
        mThread = std::thread([this] { Write(); });
        while (mWritten.load() < kLead && !mStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mState.ResumeTiming();
    }
    // After it.
    void End() {
        if (!mOn) return;
        mState.PauseTiming();
        Stop();
        mState.ResumeTiming();
    }

private:
    static constexpr long long kLead = 1LL << 30;
    // Enough for the longest run, and no more on the disk.
    static constexpr long long kMost = 8LL << 30;
    void Write() {
        const int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::vector<char> block(size_t(1) << 20, 'w');
        while (fd >= 0 && !mStop.load() && mWritten.load() < kMost) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0) break;
            mWritten += n;
        }
        if (fd >= 0) ::close(fd);
        if (mWritten.load() < kLead) mStop = true;  // the disk took no more: the run goes on without
    }
    void Stop() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
        ::unlink(mPath.c_str());
    }
    benchmark::State& mState;
    std::string mPath;
    bool mOn = false;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<long long> mWritten{0};
};

// The flushes of a benchmark's runs, by kind, reported per run.
struct FlushCounts {
    FlushCounts() {
        SetFlushHook([this](FlushKind kind, int) {
            ++counts[static_cast<int>(kind)];
            return 0;
        });
    }
    ~FlushCounts() { SetFlushHook(nullptr); }
    void Report(benchmark::State& state) const {
        const char* names[] = {"file_flushes", "folder_flushes"};
        for (int kind = 0; kind < 2; ++kind)
            state.counters[names[kind]] =
                benchmark::Counter(static_cast<double>(counts[kind].load()), benchmark::Counter::kAvgIterations);
    }
    std::atomic<long> counts[2] = {0, 0};
};

// Each operation on a quiet disk and with the writer (--benchmark_filter=writer:0 runs the
// quiet ones alone).
void Rows(benchmark::internal::Benchmark* bench, std::vector<long> sizes, const char* name) {
    bench->ArgNames({name, "writer"})->Unit(benchmark::kMillisecond);
    for (const long writer : {0L, 1L})
        for (const long size : sizes) bench->Args({size, writer});
}

// A chapter of n questions, each with a picture in its text.
CountedPtr<q6::qf6_File> PictureChapter(int n) {
    static std::map<int, std::unique_ptr<qrv_kit::kit_file>> made;
    std::unique_ptr<qrv_kit::kit_file>& chapter = made[n];
    if (!chapter) {
        std::vector<qrv_kit::question_plan> plans;
        for (int q = 1; q <= n; ++q) {
            qrv_kit::question_plan plan{q6::qf6_Question::kMultipleChoice,
                                        "{\\rtf1\\ansi Question " + std::to_string(q) + ": which fits? " +
                                            qrv_kit::picture_rtf() + "}",
                                        {{"First"}, {"Second"}, {"Third"}}};
            plan.correct = 1 + q % 3;
            plans.push_back(plan);
        }
        chapter = std::make_unique<qrv_kit::kit_file>();
        chapter->add_all(plans);
    }
    return chapter->file;
}

struct PictureSource : bench::ChapterSource {
    int questions = 0;
    CountedPtr<q6::qf6_File> GetFileEntry(int index) const override {
        return index >= 0 && index < count ? PictureChapter(questions) : CountedPtr<q6::qf6_File>(nullptr);
    }
};

// One chapter exported to disk through the whole run, each run over the output of the one before.
void ExportChapter(benchmark::State& state, int code) {
    BuildDisk disk;
    bench::FakedRun faked;
    PictureSource source;
    source.count = 1;
    source.questions = static_cast<int>(state.range(0));
    PictureChapter(source.questions);
    FlushCounts flushes;
    ConcurrentWriter writer(state, disk);
    for (auto _ : state) {
        writer.Start();
        CExportJob job(source);
        job.settings.format.SetCode(code);
        job.settings.source.sourceChoice = CExportSettingsSource::kOneChapter;
        job.settings.source.chapterIndex = 0;
        job.settings.destination.destination = CExportSettingsDestination::kFile;
        if (job.Export() != 0) state.SkipWithError(qrv_kit::utf8(faked.alert).c_str());
        writer.End();
    }
    flushes.Report(state);
}

void BM_KeptPackage(benchmark::State& state) { ExportChapter(state, qrv_conv::kTargetIMSQTI12); }
BENCHMARK(BM_KeptPackage)->Apply([](auto* b) { Rows(b, {1000}, "pictures"); });

void BM_KeptFolderExport(benchmark::State& state) { ExportChapter(state, qrv_conv::kTargetYAX); }
BENCHMARK(BM_KeptFolderExport)->Apply([](auto* b) { Rows(b, {50, 1000}, "pictures"); });

// Save as web page, over the page of the run before.
void BM_KeptWebPage(benchmark::State& state) {
    bench::EnsureApplication();
    BuildDisk disk;
    bench::SaveInto dialogs;
    dialogs.folder = qrv_kit::wide(disk.path);
    dialogs.name = L"Exam.html";
    SetFileDialogs(&dialogs);
    const CountedPtr<q6::qf6_File> file = PictureChapter(static_cast<int>(state.range(0)));
    FlushCounts flushes;
    ConcurrentWriter writer(state, disk);
    for (auto _ : state) {
        writer.Start();
        if (ExportFileAsDHTML(file, L"Exam.ef") != noErr) state.SkipWithError("the page was not saved");
        writer.End();
    }
    flushes.Report(state);
    SetFileDialogs(nullptr);
}
BENCHMARK(BM_KeptWebPage)->Apply([](auto* b) { Rows(b, {20, 200, 1000}, "pictures"); });

// An install package of one bank: its descriptor and an archive of 1,501 files.
struct BankPackage {
    explicit BankPackage(const std::string& root) : folder(root + "/package"), home(root + "/home") {
        const std::string bank = root + "/bank";
        fs::create_directories(bank + "/Chapters");
        fs::create_directories(bank + "/Pictures");
        fs::create_directories(folder);
        std::ofstream(bank + "/Biology.qb") << std::string(4096, 'b');
        for (int i = 0; i < 400; ++i)
            std::ofstream(bank + "/Chapters/Chapter " + std::to_string(i) + ".qf") << std::string(16384, 'c');
        for (int i = 0; i < 1100; ++i)
            std::ofstream(bank + "/Pictures/p" + std::to_string(i) + ".png") << std::string(8192, char('a' + i % 26));
        const std::string zip = "cd '" + bank + "' && /usr/bin/zip -q -r -0 '" + folder + "/Biology.zip' .";
        ready = std::system(zip.c_str()) == 0;
        std::ofstream(folder + "/data.inf") << "[file1]\nfile=Biology.zip\n";
        fs::remove_all(bank);
    }
    int Install() const {
        const std::string item = folder + "/Install.pkg";
        const char* argv[] = {"bankinstall", item.c_str(), home.c_str()};
        return RunBankInstaller(3, argv, [](const std::wstring&, const std::wstring&) { return true; });
    }
    std::string Installed() const { return home + "/Quorvel 6 Folder/Question Banks/Biology"; }
    std::string folder, home;
    bool ready = false;
};

void BM_KeptBankInstall(benchmark::State& state) {
    BuildDisk disk;
    BankPackage package(disk.path);
    if (!package.ready) {
        state.SkipWithError("zip could not make the archive");
        return;
    }
    const bool merge = state.range(0) != 0;
    if (merge) package.Install();
    FlushCounts flushes;
    ConcurrentWriter writer(state, disk);
    for (auto _ : state) {
        state.PauseTiming();
        if (!merge) {
            fs::remove_all(package.Installed());
        } else {
            // The teacher's copy differs in 100 files: the merge keeps 1,401 and rewrites those.
            for (int i = 0; i < 100; ++i)
                std::ofstream(package.Installed() + "/Pictures/p" + std::to_string(i) + ".png") << "changed";
        }
        state.ResumeTiming();
        writer.Start();
        if (package.Install() != 0 || !fs::exists(package.Installed() + "/Pictures/p1099.png"))
            state.SkipWithError("the bank was not installed");
        writer.End();
    }
    flushes.Report(state);
}
BENCHMARK(BM_KeptBankInstall)->Apply([](auto* b) { Rows(b, {0, 1}, "merge"); });

}  // namespace
