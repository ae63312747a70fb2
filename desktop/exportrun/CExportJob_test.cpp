#include "desktop/exportrun/CExportJob.h"

#include <gtest/gtest.h>
#include <QString>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <deque>
#include <map>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/core/q_string.h"
#include "common/export/testkit/export_testkit.h"
#include "common/files/FileDialogs.h"
#include "common/files/TestPlantedWorkFolder.h"
#include "common/files/TestScratchFolder.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/CUpdate.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/exportrun/ExportStaging.h"
#include "desktop/exportrun/ExportRunTestFacts.h"
#include "desktop/exportrun/ExportTestFacts.h"
#include "platform/gui/LMenuBar.h"
#include "platform/base/WholeFile.h"
#include "platform/base/test_disk_util.h"
#include "platform/base/test_flush_util.h"
#include "platform/base/test_user_util.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/UPreferenceStore.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Answers the export dialogs: the options dialog gives the results queued (then Cancel).
struct FakeDialogs : CExportDialogSequence {
    CExportJob& job;
    int code;
    std::function<void(CExportSettings&)> configure;
    std::deque<int> optionResults;
    int* optionsShown;

    FakeDialogs(CExportJob& job_, int code_, std::function<void(CExportSettings&)> configure_,
                std::deque<int> results, int* shown)
        : job(job_), code(code_), configure(std::move(configure_)), optionResults(std::move(results)),
          optionsShown(shown) {}
    int RunFormatDialog() override {
        job.settings.format.SetCode(code);
        return 0;
    }
    int RunOptionsDialog() override {
        ++*optionsShown;
        if (optionResults.empty()) return userCanceledErr;
        const int result = optionResults.front();
        optionResults.pop_front();
        if (configure) configure(job.settings);
        return result;
    }
};

Strings ZipNames(const std::string& path) {
    Strings names;
    int err = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (archive == nullptr) return {"<no zip>"};
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.emplace_back(zip_get_name(archive, i, 0));
    zip_close(archive);
    return names;
}

bool Contains(const Strings& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The contents of the files below the folder, and of every file in the zips among them.
Strings OutputTexts(const fs::path& folder) {
    Strings texts;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        if (e.path().extension() != ".zip") {
            texts.push_back(TestScratchFolder::read(e.path().string()));
            continue;
        }
        zip_t* archive = zip_open(e.path().c_str(), ZIP_RDONLY, nullptr);
        for (zip_int64_t i = 0; archive != nullptr && i < zip_get_num_entries(archive, 0); ++i) {
            zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
            std::string text;
            char buffer[4096];
            for (zip_int64_t n; entry != nullptr && (n = zip_fread(entry, buffer, sizeof buffer)) > 0;)
                text.append(buffer, size_t(n));
            if (entry != nullptr) zip_fclose(entry);
            texts.push_back(text);
        }
        if (archive != nullptr) zip_close(archive);
    }
    return texts;
}

// The files below the folder, relative and sorted.
Strings Tree(const fs::path& folder) {
    Strings names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Items below the folder, and entries of the archives there, whose paths are one where letter
// case (by Unicode's rules) and composition do not count, as "a and b".
Strings OneFile(const fs::path& folder) {
    Strings paths;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(e.path(), folder).string();
        paths.push_back(path);
        zip_t* archive = e.path().extension() == ".zip" ? zip_open(e.path().c_str(), ZIP_RDONLY, nullptr) : nullptr;
        for (zip_int64_t i = 0; archive != nullptr && i < zip_get_num_entries(archive, 0); ++i)
            paths.push_back(path + "/" + zip_get_name(archive, zip_uint64_t(i), 0));
        if (archive != nullptr) zip_close(archive);
    }
    std::map<QString, std::string> keys;
    Strings alike;
    for (const std::string& path : paths) {
        const QString key = QString::fromStdString(path).normalized(QString::NormalizationForm_C).toCaseFolded();
        if (const auto [at, added] = keys.emplace(key, path); !added) alike.push_back(at->second + " and " + path);
    }
    return alike;
}

// The names in the folder, hidden ones too, sorted.
Strings Listing(const fs::path& folder) {
    Strings names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A chapter no converter gets through: its item order names a question the file does not have.
CountedPtr<q6::qf6_File> DamagedChapter() {
    CountedPtr<q6::qf6_File> damaged = qrv_kit::one_question({1, "Which?", {{"A"}, {"B"}}}).file;
    damaged->itemOrder.resize_keep(1, damaged->itemOrder.count + 1);
    damaged->itemOrder.last() = {q6::qf6_File::kItemQuestion, 99};
    return damaged;
}

// A chapter of text that hardly compresses, so that its output meets a disk's end or a limit.
CountedPtr<q6::qf6_File> LargeChapter() {
    qrv_kit::kit_file large;
    uint32_t state = 3;
    for (int i = 0; i < 40; ++i) {
        std::string words;
        for (int c = 0; c < 600; ++c) words += char('a' + (state = state * 1103515245u + 12345u) % 26);
        large.add(qrv_kit::question_plan{q6::qf6_Question::kEssay, words});
    }
    return large.file;
}

class ExportRunTest : public ExportRunFixture {
protected:
    void SetUp() override {
        ExportRunFixture::SetUp();
        ExportServices().showErrorAlert = [this](const std::wstring& text) {
            alerts.push_back(text);
            progressAtAlert = {log.progress, log.max};
        };
        ExportServices().runUploadDoneDialog = [this] {
            ++uploadDoneShown;
            return uploadDoneAnswer;
        };
        ExportServices().openCoursePage = [this](upload::CUploadContext&) {
            ++coursePagesOpened;
            return 1;
        };
        ExportServices().runMoodleNotice = [this](bool& checked) {
            noticeShownChecked.push_back(checked);
            checked = noticeLeavesChecked;
            return msg_OK;
        };
        ExportServices().isOptionKeyDown = [this] { return optionKey; };
    }

    // One export run of the target from the source kind (the chapter index for one chapter).
    int Export(int code, int sourceKind, int destination = CExportSettingsDestination::kFile, int chapterIndex = 1) {
        job = std::make_unique<CExportJob>(source);
        job->settings.format.SetCode(code);
        job->settings.source.sourceChoice = sourceKind;
        job->settings.source.chapterIndex = chapterIndex;
        job->settings.destination.destination = destination;
        return job->Export();
    }

    // The "qhn" folders in the private temporary folder, where the runs make their work folders
    // (the open question files keep their stores there as "qhn" files).
    static Strings WorkFolders() {
        CFSObject temporary;
        std::wstring path;
        if (temporary.SetSpecialFolder(kUserDomain, kTemporaryFolderType) != noErr || temporary.GetPOSIXPath(path) != noErr)
            return {"<no temporary folder>"};
        Strings names;
        for (const auto& e : fs::directory_iterator(q_lib2::narrow(path)))
            if (e.is_directory() && e.path().filename().string().rfind("qhn", 0) == 0) names.push_back(e.path().filename());
        return names;
    }

    // Runs the whole command with the target chosen and the options dialog answering OK once.
    int RunCommand(int code, std::function<void(CExportSettings&)> configure = nullptr) {
        int optionsShown = 0;
        ExportServices().makeDialogs = [&](CExportJob& j) {
            return std::make_unique<FakeDialogs>(j, code, configure, std::deque<int>{0}, &optionsShown);
        };
        CExportJob command(source);
        return command.Run();
    }

    std::unique_ptr<CExportJob> job;
    std::pair<int32_t, int32_t> progressAtAlert{-1, -1};
    int uploadDoneShown = 0;
    MessageT uploadDoneAnswer = msg_OK;
    int coursePagesOpened = 0;
    std::vector<bool> noticeShownChecked;
    bool noticeLeavesChecked = false;
    bool optionKey = false;
};

TEST_F(ExportRunTest, FileGroupsOfEachSourceKind) {
    struct Case {
        const char* what;
        int window, code, sourceKind;
        std::wstring typed;
        std::wstring proposed;
        Strings written;  // among the files below the output folder
    };
    const std::vector<Case> cases = {
        {"exam to HTML", 1, qrv_conv::kTargetHTML, 0, L"", L"chapter_one.html", {"chapter_one.html"}},
        {"typed name goes through the naming", 0, qrv_conv::kTargetHTML, 1, L"My Exam.html", L"chapter_two.html",
         {"my_exam.html"}},
        {"every chapter on its own", 0, qrv_conv::kTargetHTML, 2, L"", L"Biology",
         {"Biology/chapter_one.html", "Biology/chapter_three.html", "Biology/chapter_two.html"}},
        {"every chapter on its own, packages", 0, qrv_conv::kTargetIMSQTI12, 2, L"", L"Biology",
         {"Biology/Chapter One.zip", "Biology/Chapter Three.zip", "Biology/Chapter Two.zip"}},
        {"one package", 0, qrv_conv::kTargetIMSQTI12, 1, L"", L"Chapter Two.zip", {"Chapter Two.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directories(out);
        files.proposed.clear();
        files.typedName = c.typed;
        source.kind = c.window;
        source.selected = c.window == 1 ? 0 : 1;
        EXPECT_EQ(Export(c.code, c.sourceKind), 0);
        EXPECT_TRUE(alerts.empty()) << q_lib2::narrow(alerts.empty() ? L"" : alerts.back());
        ASSERT_EQ(files.proposed.size(), 1u);
        EXPECT_EQ(files.proposed[0], c.proposed);
        const Strings tree = Tree(out);
        for (const auto& name : c.written) EXPECT_TRUE(Contains(tree, name)) << name;
        EXPECT_EQ(WorkFolders(), Strings{});
    }
}

TEST_F(ExportRunTest, EveryChapterInOnePackageNamesFilesForThePackage) {
    EXPECT_EQ(Export(qrv_conv::kTargetANGEL, 3), 0);
    const Strings names = ZipNames((out / "Biology.zip").string());
    for (const char* name : {"qhn00001.xml", "qhn00002.xml", "qhn00003.xml", "imsmanifest.xml"})
        EXPECT_TRUE(Contains(names, name)) << name;
}

TEST_F(ExportRunTest, EveryChapterInOneExportNeedsAPackageTarget) {
    for (int code : {int(qrv_conv::kTargetHTML), int(qrv_conv::kTargetWebCTVista)}) {
        alerts.clear();
        // WebCT Vista only stays Vista on its way to a server.
        EXPECT_NE(Export(code, 3, code == qrv_conv::kTargetHTML ? 1 : 0), 0);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], L"An error occurred while preparing to export: Every chapter in one export needs a "
                             L"package target.");
        EXPECT_EQ(log.dialogs, 0);
        EXPECT_EQ(Tree(out), Strings{});
    }
}

TEST_F(ExportRunTest, WebCTVistaSavedToAFileIsTheWebCT4Package) {
    source.selected = 1;
    EXPECT_EQ(Export(qrv_conv::kTargetWebCTVista, 1), 0);
    const Strings names = ZipNames((out / "Chapter Two.zip").string());
    EXPECT_TRUE(Contains(names, "qhnman001/data/questionDB.xml"));
    for (const auto& name : names) EXPECT_EQ(name.find("X-WEBCT-VISTA-V0"), std::string::npos) << name;
}

TEST_F(ExportRunTest, ProgressCountsFivePerFileAndPackageAndFortyFivePerUpload) {
    EXPECT_EQ(Export(qrv_conv::kTargetHTML, 1), 0);
    EXPECT_EQ(log.max, 5);
    EXPECT_EQ(log.progress, 5);
    EXPECT_EQ(log.lines[0], L"Exporting:");
    EXPECT_EQ(log.lines[2], L"Converting:");
    EXPECT_EQ(log.lines[3], L"Chapter Two");

    int32_t maxAtUpload = 0;
    ExportServices().runCE4Upload = [&](upload::CUploadContext&, upload::CUploadTaskDialog&, const CE4UploadRequest&) {
        maxAtUpload = log.max;
        return 1;
    };
    EXPECT_EQ(Export(qrv_conv::kTargetWebCT4, 1, CExportSettingsDestination::kUpload), 0);
    EXPECT_EQ(maxAtUpload, 55);
    EXPECT_EQ(log.lines[0], L"Uploading:");
    EXPECT_EQ(log.progress, 55);
}

TEST_F(ExportRunTest, ConverterReportsChangeNothingVisible) {
    CUpdate update;
    update.taskDialog->SetProgressMax(20);
    update.taskDialog->SetProgress(5);
    update.advance(7);
    update.step();
    update.notify();
    update.report(3, "Converting reference");
    EXPECT_EQ(log.progress, 5);
    EXPECT_EQ(log.lines[2], L"");
    EXPECT_FALSE(update.is_cancelled());
    log.cancelled = true;
    EXPECT_TRUE(update.is_cancelled());  // a converter learns of the dialog's Cancel
}

TEST_F(ExportRunTest, FailedConversionShowsTheConverterErrorWithTheBarFull) {
    source.files[1] = DamagedChapter();
    EXPECT_EQ(Export(qrv_conv::kTargetHTML, 1), CExportJob::kConvertFailed);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind(L"An error occurred while converting the content: ", 0), 0u);
    EXPECT_GT(alerts[0].size(), std::wstring(L"An error occurred while converting the content: ").size());
    EXPECT_EQ(progressAtAlert, std::make_pair(int32_t(5), int32_t(5)));
}

TEST_F(ExportRunTest, CancelDuringConversionEndsSilently) {
    log.cancelAtFirstPoll = true;
    EXPECT_EQ(Export(qrv_conv::kTargetHTML, 1), userCanceledErr);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ExportRunTest, ReplacedItemThatCannotBeDeletedFailsTheSave) {
    const fs::path stuck = out / "chapter_two.html";
    fs::create_directories(stuck);
    TestScratchFolder::write((stuck / "locked").string(), "x");
    if (geteuid() != 0) {
        fs::permissions(stuck, fs::perms::owner_read | fs::perms::owner_exec);
    } else if (system(("chattr +i '" + (stuck / "locked").string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "nothing here keeps root from deleting";
    }
    files.replacing = true;
    EXPECT_NE(Export(qrv_conv::kTargetHTML, 1), 0);
    system(("chattr -i '" + (stuck / "locked").string() + "' 2>/dev/null").c_str());
    fs::permissions(stuck, fs::perms::owner_all);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], L"An error occurred while saving the content: Could not save file chapter_two.html: the "
                         L"folder or the file cannot be written. Every earlier file is as it was, and no new file is left.");
    EXPECT_EQ(Listing(out), Strings{"chapter_two.html"});
}

// An earlier export chosen for replacing stays until the new output is complete: a cancelled
// or failed run leaves it as it was and nothing of its own beside it.
TEST_F(ExportRunTest, AReplacedExportStaysUntilTheNewOneIsComplete) {
    struct Target {
        const char* what;
        int code, sourceKind;
    };
    const std::vector<Target> targets = {{"plain file", qrv_conv::kTargetWebCT3, 1},
                                         {"package", qrv_conv::kTargetIMSQTI12, 1},
                                         {"folder of every chapter", qrv_conv::kTargetHTML, 2}};
    for (const Target& t : targets) {
        // Where the output lands when nothing is there.
        source = FakeExportSource();
        fs::remove_all(out);
        fs::create_directories(out);
        files.typedName.clear();
        files.replacing = false;
        ASSERT_EQ(Export(t.code, t.sourceKind), 0) << t.what;
        const Strings fresh = Listing(out);
        ASSERT_EQ(fresh.size(), 1u) << t.what;
        const fs::path earlier = out / fresh[0];
        const bool folder = fs::is_directory(earlier);
        for (const char* ending : {"cancelled", "failed", "succeeded"}) {
            SCOPED_TRACE(::testing::Message() << t.what << ", " << ending);
            const std::string what(ending);
            source = FakeExportSource();
            if (what == "failed") source.files[1] = DamagedChapter();
            log.cancelAtFirstPoll = what == "cancelled";
            log.cancelled = false;
            alerts.clear();
            fs::remove_all(out);
            fs::create_directories(earlier);
            if (!folder) fs::remove(earlier);
            const fs::path earlierFile = folder ? earlier / "earlier.txt" : earlier;
            TestScratchFolder::write(earlierFile.string(), "EARLIER");
            files.typedName = q_lib2::widen(fresh[0]);
            files.replacing = true;
            const int status = Export(t.code, t.sourceKind);
            EXPECT_EQ(Listing(out), fresh);
            EXPECT_EQ(WorkFolders(), Strings{});
            if (what == "succeeded") {
                EXPECT_EQ(status, 0);
                EXPECT_FALSE(fs::exists(earlierFile) && TestScratchFolder::read(earlierFile.string()) == "EARLIER");
                EXPECT_EQ(fs::is_directory(earlier), folder);
            } else {
                EXPECT_NE(status, 0);
                EXPECT_EQ(TestScratchFolder::read(earlierFile.string()), "EARLIER");
            }
            EXPECT_EQ(alerts.size(), what == "failed" ? 1u : 0u);
        }
    }
}

// An export saved to a disk that is full before the run, fills up in the middle of it, meets a
// quota, or has room, as one file and as a zip package: the new output whole, or one alert
// naming the failed stage, the earlier output as it was, and nothing of the run left.
TEST_F(ExportRunTest, AnExportOnAFullDiskSaysSoAndKeepsTheEarlierOutput) {
    TestDisk disk(scratch / "disk", 1024 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    out = fs::path(disk.Path()) / "out";
    files.folder = out.string();
    for (const auto& [what, code] : {std::pair{"one file", qrv_conv::kTargetWebCT3}, std::pair{"a package", qrv_conv::kTargetIMSQTI12}}) {
        source = FakeExportSource();
        source.files[1] = LargeChapter();
        fs::remove_all(out);
        fs::create_directories(out);
        files.typedName.clear();
        files.replacing = false;
        ASSERT_EQ(Export(code, 1), 0) << what;
        const Strings fresh = Listing(out);
        ASSERT_EQ(fresh.size(), 1u) << what;
        for (const TestDiskKind kind :
             {TestDiskKind::kRoom, TestDiskKind::kFullBefore, TestDiskKind::kFillsMidway, TestDiskKind::kQuota}) {
            SCOPED_TRACE(std::string(what) + ", " + TestDiskKindName(kind));
            alerts.clear();
            fs::remove_all(out);
            TestScratchFolder::write((out / fresh[0]).string(), "EARLIER");
            files.typedName = q_lib2::widen(fresh[0]);
            files.replacing = true;
            int status = 0;
            {
                TestDiskState full(disk, kind, 8192);
                ASSERT_TRUE(full.Ready());
                status = Export(code, 1);
            }
            EXPECT_EQ(Listing(out), fresh);
            EXPECT_EQ(WorkFolders(), Strings{});
            if (kind == TestDiskKind::kRoom) {
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(alerts.empty());
                EXPECT_GT(fs::file_size(out / fresh[0]), 8192u);
                continue;
            }
            EXPECT_NE(status, 0);
            EXPECT_EQ(TestScratchFolder::read((out / fresh[0]).string()), "EARLIER");
            ASSERT_EQ(alerts.size(), 1u);
            const std::string said = q_lib2::narrow(alerts[0]);
            EXPECT_EQ(said.rfind("An error occurred while ", 0), 0u) << said;
            if (kind == TestDiskKind::kFullBefore) {
                EXPECT_EQ(said, "An error occurred while preparing to export: Could not save file " + fresh[0] +
                                    ": the disk is full.");
            }
            if (kind == TestDiskKind::kQuota) {
                EXPECT_EQ(said, "An error occurred while converting the content: A file of the export could not be "
                                "written: the file is larger than the file-size limit allows.");
            }
        }
    }
}

// What an output file is, as far as another run's may differ only in its numbered identifiers:
// a package by the names of its entries, digits aside, any other file by its size.
Strings OutputContent(const fs::path& file) {
    if (file.extension() != ".zip") return {std::to_string(fs::file_size(file))};
    Strings names = ZipNames(file.string());
    for (std::string& name : names) std::replace_if(name.begin(), name.end(), ::isdigit, '#');
    return names;
}

// Every target saved over an earlier output the teacher chose follows the chosen-file rule: a
// link into another folder stays a link and the file it names takes the new export, an earlier
// output of mode 0640 keeps its mode, and one that may not be written is refused with the alert
// and left as it was. Single files, a page with its picture folder, and every package (the
// companion files of WebCT, Vista and Desire2Learn inside theirs).
TEST_F(ExportRunTest, AnExportOverAChosenFileKeepsItsLinkAndModeOrIsRefused) {
    using namespace qrv_conv;
    const struct {
        const char* what;
        int code, chapter;
    } targets[] = {{"HTML, a page with its pictures", kTargetHTML, 0},
                   {"WebCT 3", kTargetWebCT3, 1},
                   {"PageOut", kTargetPageOut, 1},
                   {"YAX", kTargetYAX, 1},
                   {"WebCT 4", kTargetWebCT4, 1},
                   {"WebCT Vista", kTargetWebCTVista, 1},
                   {"Blackboard 5 pool", kTargetBB5Pool, 1},
                   {"Blackboard 6 pool", kTargetBB6Pool, 1},
                   {"Blackboard 6 QTI", kTargetBB6QTI, 1},
                   {"Blackboard 7 QTI", kTargetBB7QTI, 1},
                   {"YAX 2.5", kTargetYAX25, 1},
                   {"IMS QTI 1.2", kTargetIMSQTI12, 1},
                   {"ANGEL", kTargetANGEL, 1},
                   {"Desire2Learn", kTargetD2L, 1},
                   {"Moodle", kTargetMoodle, 1}};
    const fs::path synced = fs::path(scratch.path()) / "synced";
    for (const auto& t : targets) {
        // The output as it comes where nothing was.
        source = FakeExportSource();
        fs::remove_all(out);
        fs::create_directories(out);
        files.typedName.clear();
        files.replacing = false;
        ASSERT_EQ(Export(t.code, 1, CExportSettingsDestination::kFile, t.chapter), 0) << t.what;
        const std::string name = q_lib2::narrow(files.proposed.back());
        const Strings fresh = Listing(out);
        const Strings expected = OutputContent(out / name);
        for (const std::string row : {"a link into another folder", "mode 0640", "may not be written"}) {
            SCOPED_TRACE(std::string(t.what) + ", " + row);
            source = FakeExportSource();
            alerts.clear();
            fs::remove_all(out);
            fs::remove_all(synced);
            fs::create_directories(out);
            fs::create_directories(synced);
            const bool link = row == "a link into another folder", refused = row == "may not be written";
            const fs::path earlier = link ? synced / name : out / name;
            TestScratchFolder::write(earlier.string(), "EARLIER");
            fs::permissions(earlier, fs::perms(0640));
            if (link) fs::create_symlink(earlier, out / name);
            if (refused && !TestScratchFolder::lock(earlier.string(), true)) {
                ADD_FAILURE() << "nothing here keeps this user from writing " << earlier;
                continue;
            }
            files.typedName = q_lib2::widen(name);
            files.replacing = true;
            const int status = Export(t.code, 1, CExportSettingsDestination::kFile, t.chapter);
            if (refused) TestScratchFolder::lock(earlier.string(), false);
            EXPECT_EQ(WorkFolders(), Strings{});
            if (refused) {
                EXPECT_NE(status, 0);
                const std::wstring said = L"An error occurred while saving the content: Could not save file " +
                                          q_lib2::widen(name) +
                                          L": the folder or the file cannot be written. Every earlier file is as it "
                                          L"was, and no new file is left.";
                EXPECT_EQ(alerts, std::vector<std::wstring>{said});
                EXPECT_EQ(Listing(out), Strings{name});
                EXPECT_EQ(TestScratchFolder::read(earlier.string()), "EARLIER");
                continue;
            }
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(alerts.empty()) << q_lib2::narrow(alerts.empty() ? L"" : alerts[0]);
            EXPECT_EQ(Listing(out), fresh);
            EXPECT_EQ(fs::is_symlink(out / name), link);
            if (link) {
                EXPECT_EQ(fs::read_symlink(out / name), earlier);
            }
            EXPECT_EQ(Listing(synced), link ? Strings{name} : Strings{});
            EXPECT_EQ(fs::status(earlier).permissions(), fs::perms(0640));
            EXPECT_EQ(OutputContent(earlier), expected);
        }
    }
}

// An export to a name another user planted as a link in a shared folder (sticky, anyone may make
// items in it) is refused with the link named: the file it names stays as it was, and nothing of
// the run is left.
TEST_F(ExportRunTest, AnExportToALinkAnotherUserPlantedIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links are made through setpriv, as root";
    const fs::path shared = fs::path(scratch.path()) / "shared", secret = fs::path(scratch.path()) / "secret";
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    ASSERT_TRUE(MakeSharedFolder(shared.string(), 0));
    if (!UserCanWriteIn(kOtherTestUser, shared.string())) GTEST_SKIP() << "a second user cannot reach the folder here";
    // The package's own name, planted before the run.
    ASSERT_EQ(Export(qrv_conv::kTargetIMSQTI12, 1), 0);
    const std::string name = q_lib2::narrow(files.proposed.back());
    TestScratchFolder::write(secret.string(), "EARLIER");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_TRUE(LinkAsUser(kOtherTestUser, secret.string(), (shared / name).string()));
    source = FakeExportSource();
    alerts.clear();
    files.folder = shared.string();
    files.typedName = q_lib2::widen(name);
    files.replacing = true;
    EXPECT_NE(Export(qrv_conv::kTargetIMSQTI12, 1), 0);
    EXPECT_EQ(alerts, std::vector<std::wstring>{L"An error occurred while saving the content: Could not save file " +
                                                q_lib2::widen(name) + L": the link \"" +
                                                q_lib2::widen((fs::canonical(shared) / name).string()) +
                                                L"\" was made by another user in a shared folder, and such a link "
                                                L"is not followed. Every earlier file is as it was, and no new "
                                                L"file is left."});
    EXPECT_EQ(TestScratchFolder::read(secret.string()), "EARLIER");
    EXPECT_EQ(Listing(shared), Strings{name});
    EXPECT_EQ(WorkFolders(), Strings{});
}

// Where the private work folder of a package or an upload cannot be used (another user's folder
// or link planted in a shared folder, a link, a file) or made, the alert names it and says why;
// nothing is written into the planted item, and nothing of the run is left. An export that needs
// no work folder goes on past a planted item as ever, the save dialog proposing its name.
TEST_F(ExportRunTest, AWorkFolderThatCannotBeUsedIsNamedInTheAlert) {
    ASSERT_EQ(Export(qrv_conv::kTargetWebCT3, 1), 0);
    const std::wstring proposed = files.proposed.back();
    ASSERT_FALSE(proposed.empty());
    fs::remove_all(out / q_lib2::narrow(proposed));
    TestPlantedWorkFolder planted(scratch.path());
    const struct {
        const char* what;
        int destination;
        std::wstring prefix;
    } runs[] = {{"a package saved to a file", CExportSettingsDestination::kFile,
                 L"An error occurred while packaging the content: "},
                {"an upload", CExportSettingsDestination::kUpload, L"An error occurred while preparing to export: "}};
    ExportServices().runCE4Upload = [](upload::CUploadContext&, upload::CUploadTaskDialog&, const CE4UploadRequest&) {
        return 1;
    };
    for (const TestPlantedWorkFolder::Row& row : planted.Rows()) {
        for (const auto& r : runs) {
            SCOPED_TRACE(row.what + ", " + r.what);
            if (const std::string skipped = planted.Plant(row); !skipped.empty()) {
                if (r.destination == CExportSettingsDestination::kFile)
                    std::cout << "[ SKIPPED  ] " << row.what << ": " << skipped << "\n";
                continue;
            }
            alerts.clear();
            EXPECT_NE(Export(qrv_conv::kTargetWebCT4, 1, r.destination), 0);
            EXPECT_EQ(alerts, std::vector<std::wstring>{r.prefix + q_lib2::widen(row.why)});
            EXPECT_TRUE(planted.Untouched());
            EXPECT_EQ(Listing(out), Strings{});
            EXPECT_EQ(uploadDoneShown, 0);
        }
        // Where TMPDIR itself takes files (a converter drafts its page there).
        SCOPED_TRACE(row.what + ", a file that needs no work folder");
        if (row.what.find("mkdir") != std::string::npos || !planted.Plant(row).empty()) continue;
        alerts.clear();
        EXPECT_EQ(Export(qrv_conv::kTargetWebCT3, 1), 0);
        EXPECT_EQ(files.proposed.back(), proposed);
        EXPECT_EQ(alerts, std::vector<std::wstring>{});
        EXPECT_TRUE(planted.Untouched());
        fs::remove_all(out / q_lib2::narrow(proposed));
    }
}

// Past a file-size limit (ulimit -f, as schools set one), in a process that starts as the
// programs do: a package export over an earlier one fails with its alert, the earlier package
// stays whole, nothing of the run is left, and the process goes on.
TEST_F(ExportRunTest, APackagePastTheFileSizeLimitFailsAndTheProcessGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    source.files[1] = LargeChapter();
    ASSERT_EQ(Export(qrv_conv::kTargetIMSQTI12, 1), 0);
    const Strings fresh = Listing(out);
    ASSERT_EQ(fresh.size(), 1u);
    TestScratchFolder::write((out / fresh[0]).string(), "EARLIER");
    files.typedName = q_lib2::widen(fresh[0]);
    files.replacing = true;
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_DFL);
            KeepRunningPastFileSizeLimits();
            struct rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 8192;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const int status = Export(qrv_conv::kTargetIMSQTI12, 1);
            const bool kept = status != 0 && alerts.size() == 1 && Listing(out) == fresh &&
                              TestScratchFolder::read((out / fresh[0]).string()) == "EARLIER" && WorkFolders().empty();
            // Without the leak check of a normal end, whose report would change the status.
            ::_exit(kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExportRunTest, CancelledSaveDialogBringsTheOptionsBack) {
    int optionsShown = 0;
    ExportServices().makeDialogs = [&](CExportJob& j) {
        return std::make_unique<FakeDialogs>(
            j, qrv_conv::kTargetHTML,
            [](CExportSettings& s) { s.destination.destination = CExportSettingsDestination::kFile; },
            std::deque<int>{0}, &optionsShown);
    };
    files.cancel = true;
    CExportJob command(source);
    EXPECT_EQ(command.Run(), 0);
    EXPECT_EQ(optionsShown, 2);
    EXPECT_EQ(files.proposed.size(), 1u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ExportRunTest, WordProcessorTargetGoesToTheWindowsOwnSave) {
    int optionsShown = 0;
    ExportServices().makeDialogs = [&](CExportJob& j) {
        return std::make_unique<FakeDialogs>(j, qrv_conv::kTargetRTF, nullptr, std::deque<int>{}, &optionsShown);
    };
    CExportJob command(source);
    EXPECT_EQ(command.Run(), 0);
    EXPECT_EQ(source.rtfSaves, 1);
    EXPECT_EQ(optionsShown, 0);
    EXPECT_TRUE(alerts.empty());

    // Its failure is said, with the reason the save gives; a cancel is not.
    source.saveResult = ioErr;
    source.saveFailure = L"Could not save file Final.rtf: the folder is not there.";
    EXPECT_EQ(CExportJob(source).Run(), ioErr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], L"An error occurred while saving the content: Could not save file Final.rtf: the folder is "
                         L"not there.");
    source.saveResult = userCanceledErr;
    EXPECT_EQ(CExportJob(source).Run(), userCanceledErr);
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(ExportRunTest, MoodleNoticeFollowsItsPreference) {
    auto stored = [] {
        auto value = UPreferenceStore::Current().CopyValue(kMoodleNoticePreference);
        return value && value->AsBool() ? std::to_string(*value->AsBool()) : std::string("unset");
    };
    EXPECT_EQ(Export(qrv_conv::kTargetMoodle, 1), 0);  // unset: shown unchecked, left so
    EXPECT_EQ(noticeShownChecked, std::vector<bool>{false});
    EXPECT_EQ(stored(), "1");

    noticeLeavesChecked = true;
    EXPECT_EQ(Export(qrv_conv::kTargetMoodle, 1), 0);
    EXPECT_EQ(stored(), "0");

    EXPECT_EQ(Export(qrv_conv::kTargetMoodle, 1), 0);  // false: only with the Option key
    EXPECT_EQ(noticeShownChecked.size(), 2u);
    optionKey = true;
    EXPECT_EQ(Export(qrv_conv::kTargetMoodle, 1), 0);
    EXPECT_EQ(noticeShownChecked, (std::vector<bool>{false, false, true}));

    ResetMoodleExportSuccessfulWarning();
    EXPECT_EQ(stored(), "unset");
}

TEST_F(ExportRunTest, CE4UploadGetsTheZipAndTheCourseTitle) {
    source.titles[1] = L"Cells: Part 2!";
    CE4UploadRequest seen;
    bool zipThere = false;
    ExportServices().runCE4Upload = [&](upload::CUploadContext& context, upload::CUploadTaskDialog& dialog,
                                        const CE4UploadRequest& request) {
        seen = request;
        zipThere = request.zip.Exists() && context.job->GetStoredTargetCode() == qrv_conv::kTargetWebCT4 &&
                   context.progress == &dialog;
        return 1;
    };
    uploadDoneAnswer = msg_OpenCourse;
    job = std::make_unique<CExportJob>(source);
    job->settings.format.SetCode(qrv_conv::kTargetWebCT4);
    job->settings.source.sourceChoice = 1;
    job->settings.source.chapterIndex = 1;
    job->settings.destination.destination = CExportSettingsDestination::kUpload;
    job->settings.destination.userName = L"teacher";
    MaskPassword(job->settings.destination.password, L"s3cret");
    EXPECT_EQ(job->Export(), 0);
    EXPECT_TRUE(zipThere);
    std::wstring zipName;
    seen.zip.GetName(zipName);
    EXPECT_EQ(zipName.substr(zipName.size() - 4), L".zip");
    EXPECT_EQ(seen.targetCode, qrv_conv::kTargetWebCT4);
    EXPECT_EQ(seen.courseTitle, L"Cells Part 2");
    EXPECT_EQ(seen.userName, L"teacher");
    EXPECT_EQ(seen.password, L"s3cret");
    EXPECT_FALSE(seen.zip.Exists());  // the private work folder went with the run
    EXPECT_EQ(uploadDoneShown, 1);
    EXPECT_EQ(coursePagesOpened, 1);
    EXPECT_EQ(files.proposed.size(), 0u);
}

TEST_F(ExportRunTest, VistaUploadGetsThePackageFolderWhichIsDeletedAfterwards) {
    CFSObject seen;
    bool folderThere = false;
    ExportServices().runVistaUpload = [&](upload::CUploadContext&, upload::CUploadTaskDialog&, const VistaUploadRequest& request) {
        seen = request.folder;
        folderThere = request.folder.Exists() && !request.examWindow;
        return 1;
    };
    EXPECT_EQ(Export(qrv_conv::kTargetWebCTVista, 1, CExportSettingsDestination::kUpload), 0);
    std::wstring name;
    seen.GetName(name);
    EXPECT_EQ(name, L"X-WEBCT-VISTA-V0");
    EXPECT_TRUE(folderThere);
    EXPECT_FALSE(seen.Exists());
    EXPECT_EQ(uploadDoneShown, 1);
    EXPECT_EQ(coursePagesOpened, 0);
    EXPECT_EQ(WorkFolders(), Strings{});
}

TEST_F(ExportRunTest, FailedUploadShowsItsMessage) {
    ExportServices().runCE4Upload = [](upload::CUploadContext&, upload::CUploadTaskDialog&, const CE4UploadRequest&) { return 5; };
    EXPECT_EQ(Export(qrv_conv::kTargetWebCT4, 1, CExportSettingsDestination::kUpload), CExportJob::kUploadFailed);
    ASSERT_EQ(alerts.size(), 1u);
    const QString text = UStrings::GetIndexedString(kUploadMessages, 5);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(alerts[0], L"An error occurred while uploading the content: " + text.toStdWString());
    EXPECT_EQ(uploadDoneShown, 0);
}

TEST_F(ExportRunTest, WithoutAQuestionFileNothingIsWritten) {
    struct Case {
        const char* what;
        int code;
        bool emptyBank;
        int sourceKind;
    };
    const std::vector<Case> cases = {
        {"word processor, two chapters selected", qrv_conv::kTargetRTF, false, 1},
        {"web page, two chapters selected", qrv_conv::kTargetDHTML, false, 1},
        {"one chapter of an empty bank", qrv_conv::kTargetIMSQTI12, true, 1},
        {"every chapter of an empty bank", qrv_conv::kTargetHTML, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source = FakeExportSource();
        source.selected = -1;
        if (c.emptyBank) source.files.clear(), source.titles.clear();
        alerts.clear();
        files.proposed.clear();
        EXPECT_EQ(RunCommand(c.code,
                             [&](CExportSettings& settings) {
                                 settings.source.sourceChoice = c.sourceKind;
                                 settings.destination.destination = CExportSettingsDestination::kFile;
                             }),
                  0);
        EXPECT_EQ(source.rtfSaves + source.webPageSaves, 0);
        EXPECT_EQ(files.proposed, std::vector<std::wstring>{});
        EXPECT_EQ(Tree(out), Strings{});
        if (c.emptyBank) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0], L"An error occurred while preparing to export: There is no question file to export.");
        } else {
            EXPECT_EQ(alerts, std::vector<std::wstring>{});  // the command ends silently
        }
    }
}

TEST_F(ExportRunTest, PackageRunsLeaveNoWorkFolderWhateverTheEnding) {
    const CountedPtr<q6::qf6_File> damaged = DamagedChapter();
    struct Target {
        int code, destination;
    };
    std::vector<Target> targets = {{qrv_conv::kTargetWebCT4, CExportSettingsDestination::kUpload},
                                   {qrv_conv::kTargetWebCTVista, CExportSettingsDestination::kUpload}};
    for (int code = qrv_conv::kTargetWebCT4; code <= qrv_conv::kTargetMoodle; ++code)
        if (qrv_conv::IsPackageTarget(code)) targets.push_back({code, CExportSettingsDestination::kFile});
    for (const Target& t : targets)
        for (const char* ending : {"cancelled", "conversion failed", "upload failed"}) {
            const std::string what(ending);
            if (what == "upload failed" && t.destination != CExportSettingsDestination::kUpload) continue;
            SCOPED_TRACE(::testing::Message() << "target " << t.code << " to " << t.destination << ", " << ending);
            source = FakeExportSource();
            if (what == "conversion failed") source.files[1] = damaged;
            log.cancelAtFirstPoll = what == "cancelled";
            log.cancelled = false;
            ExportServices().runCE4Upload = [](upload::CUploadContext&, upload::CUploadTaskDialog&,
                                               const CE4UploadRequest&) { return 5; };
            ExportServices().runVistaUpload = [](upload::CUploadContext&, upload::CUploadTaskDialog&,
                                                 const VistaUploadRequest&) { return 5; };
            EXPECT_NE(Export(t.code, 3 - (t.code == qrv_conv::kTargetWebCTVista ? 2 : 0), t.destination), 0);
            EXPECT_EQ(WorkFolders(), Strings{});
        }
}

TEST_F(ExportRunTest, ChaptersWhoseNamesComeOutAlikeGetOutputsOfTheirOwn) {
    // Alike but for letter case beyond A-Z too: a final sigma is a sigma.
    source.titles = {L"Unit 1 (a)", L"Unit 1 a", L"UNIT 1 A", L"\x039F\x03B4\x03BF\x03C2", L"\x039F\x0394\x039F\x03A3"};
    source.files = {qrv_kit::one_question({1, "Alpha?", {{"A"}, {"B"}}}).file,
                    qrv_kit::one_question({1, "Beta?", {{"A"}, {"B"}}}).file, qrv_kit::one_question({2, "Gamma?"}).file,
                    qrv_kit::one_question({2, "Delta?"}).file, qrv_kit::one_question({2, "Epsilon?"}).file};
    for (int code = qrv_conv::kTargetHTML; code <= qrv_conv::kTargetMoodle; ++code) {
        if (code == qrv_conv::kTargetDHTML) continue;
        const bool package = qrv_conv::IsPackageTarget(code);
        for (const int sourceKind : {2, 3}) {
            if (sourceKind == 3 && (!package || code == qrv_conv::kTargetWebCTVista)) continue;
            SCOPED_TRACE(::testing::Message() << "target " << code << ", source kind " << sourceKind);
            fs::remove_all(out);
            fs::create_directories(out);
            alerts.clear();
            ASSERT_EQ(Export(code, sourceKind), 0);
            EXPECT_EQ(alerts, std::vector<std::wstring>{});
            EXPECT_EQ(OneFile(out), Strings{});
            const Strings outputs = OutputTexts(out);
            for (const char* question : {"Alpha?", "Beta?", "Gamma?", "Delta?", "Epsilon?"})
                EXPECT_EQ(std::count_if(outputs.begin(), outputs.end(),
                                        [&](const std::string& o) { return o.find(question) != std::string::npos; }),
                          1)
                    << question;
        }
    }
}

// An earlier export folder that cannot be removed whole (a file in a subfolder that nothing
// may delete) is not replaced: it stays with all its items, and the run says so. Should it
// refuse only once the new output is in place, the new one stays and the run names where what
// is left of the earlier one lies. Never both lost.
TEST_F(ExportRunTest, AnEarlierExportThatCannotGoWholeIsKeptWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file nobody may delete here";
    const fs::path earlier = out / "Biology";
    auto writeEarlier = [&] {
        fs::remove_all(out);
        for (int i = 0; i < 9; ++i) TestScratchFolder::write((earlier / ("item" + std::to_string(i))).string(), "EARLIER");
        TestScratchFolder::write((earlier / "sub" / "locked").string(), "EARLIER");
    };
    const std::string locked = (earlier / "sub" / "locked").string();
    writeEarlier();
    if (!TestScratchFolder::setImmutable(locked, true)) GTEST_SKIP() << "the file system has no immutable flag";
    files.typedName = L"Biology";
    files.replacing = true;
    const Strings before = Tree(earlier);
    EXPECT_EQ(Export(qrv_conv::kTargetHTML, 2), afpAccessDenied);
    TestScratchFolder::setImmutable(locked, false);
    EXPECT_EQ(Tree(earlier), before);
    EXPECT_EQ(Listing(out), Strings{"Biology"});
    EXPECT_EQ(alerts, std::vector<std::wstring>{L"An error occurred while saving the content: Could not save file "
                                                L"Biology: the folder or the file cannot be written. Every earlier "
                                                L"file is as it was, and no new file is left."});

    // The file becomes undeletable only after the check, while the outputs move.
    writeEarlier();
    alerts.clear();
    bool lockedNow = false;
    ExportStaging::SetStepHook([&](ExportStaging::Stage stage) {
        if (stage == ExportStaging::Stage::kPlace && !lockedNow) lockedNow = TestScratchFolder::setImmutable(locked, true);
    });
    const int status = Export(qrv_conv::kTargetHTML, 2);
    ExportStaging::SetStepHook(nullptr);
    const fs::path kept = out / "Biology (earlier export)";
    TestScratchFolder::setImmutable((kept / "sub" / "locked").string(), false);
    ASSERT_TRUE(lockedNow);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Listing(out), (Strings{"Biology", "Biology (earlier export)"}));
    EXPECT_TRUE(fs::exists(earlier / "chapter_one.html"));
    EXPECT_EQ(TestScratchFolder::read((kept / "sub" / "locked").string()), "EARLIER");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find(q_lib2::widen(kept.string())), std::wstring::npos) << qrv_kit::utf8(alerts[0]);
}

// An export killed between changing an earlier item for its new one and moving the earlier one
// aside; since then the teacher saved another file under that name. The next export there, done
// or cancelled, keeps the earlier item beside it and says where.
TEST_F(ExportRunTest, AnEarlierItemAnUnfinishedExportCannotPutBackIsKeptAndNamed) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "done");
        fs::remove_all(out);
        TestScratchFolder::write((out / "Notes.txt").string(), "EARLIER");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CFSObject place;
            ExportStaging staging;
            if (place.SetPOSIXPath(q_lib2::widen(out.string())) != noErr || staging.Begin(place) != noErr) _exit(2);
            std::wstring folder;
            staging.Folder().GetPOSIXPath(folder);
            TestScratchFolder::write(q_lib2::narrow(folder) + "/Notes.txt", "NEW");
            int step = 0;
            ExportStaging::SetStepHook([&](ExportStaging::Stage) {
                if (++step == 2) raise(SIGKILL);
            });
            std::wstring failed;
            staging.Place(CFSObject(), nullptr, failed);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(TestScratchFolder::read((out / "Notes.txt").string()), "NEW");
        fs::remove(out / "Notes.txt");
        TestScratchFolder::write((out / "Notes.txt").string(), "TEACHER");

        alerts.clear();
        log.cancelAtFirstPoll = cancel;
        log.cancelled = false;
        files.typedName = L"chapter_two.webct";
        EXPECT_EQ(Export(qrv_conv::kTargetWebCT3, 1), cancel ? userCanceledErr : 0);
        const fs::path kept = out / "Notes.txt (earlier export)";
        EXPECT_EQ(Listing(out), cancel ? (Strings{"Notes.txt", "Notes.txt (earlier export)"})
                                       : (Strings{"Notes.txt", "Notes.txt (earlier export)", "chapter_two.webct"}));
        EXPECT_EQ(TestScratchFolder::read((out / "Notes.txt").string()), "TEACHER");
        EXPECT_EQ(TestScratchFolder::read(kept.string()), "EARLIER");
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find(L"\"" + q_lib2::widen(kept.string()) + L"\""), std::wstring::npos)
            << qrv_kit::utf8(alerts[0]);
    }
    log.cancelAtFirstPoll = false;
}

// A save into a folder that is not there yet makes it (and the folders above it), whatever the
// target; a run that writes nothing takes the folders it made away again.
TEST_F(ExportRunTest, ASaveIntoAFolderNotThereYetMakesIt) {
    const struct {
        const char* what;
        int code, sourceKind;
        const char* output;
    } cases[] = {{"Moodle package", qrv_conv::kTargetMoodle, 1, "chapter_two.zip"},
                 {"plain file", qrv_conv::kTargetWebCT3, 1, "chapter_two.webct"},
                 {"each chapter", qrv_conv::kTargetIMSQTI12, 2, "Biology"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directories(out);
        files.folder = (out / "new" / "deeper").string();
        files.typedName = q_lib2::widen(c.output);
        alerts.clear();
        log.cancelAtFirstPoll = true;
        log.cancelled = false;
        EXPECT_EQ(Export(c.code, c.sourceKind), userCanceledErr);
        EXPECT_EQ(Listing(out), Strings{});
        log.cancelAtFirstPoll = false;
        log.cancelled = false;
        EXPECT_EQ(Export(c.code, c.sourceKind), 0) << (alerts.empty() ? "" : qrv_kit::utf8(alerts[0]));
        EXPECT_TRUE(fs::exists(out / "new" / "deeper" / c.output));
        EXPECT_EQ(Listing(out / "new" / "deeper"), Strings{c.output});
    }
}

// What a run keeps reaches the disk once: every output by its own flush, once, before any takes
// its place, then the place's folder once.
// Nothing in a package's folder or an upload's is flushed, being deleted; a flush that fails
// leaves the earlier output as it was.
TEST_F(ExportRunTest, ARunFlushesItsOutputsOnceAndEachFolderOnceAndNoTemporary) {
    struct Row {
        const char* what;
        int code, sourceKind, destination;
    };
    const Row rows[] = {
        {"a package", qrv_conv::kTargetIMSQTI12, 1, CExportSettingsDestination::kFile},
        {"a folder export with pictures", qrv_conv::kTargetYAX, 1, CExportSettingsDestination::kFile},
        {"pages with pictures", qrv_conv::kTargetHTML, 1, CExportSettingsDestination::kFile},
        {"each chapter on its own", qrv_conv::kTargetIMSQTI12, 2, CExportSettingsDestination::kFile},
        {"an upload", qrv_conv::kTargetWebCT4, 1, CExportSettingsDestination::kUpload},
    };
    ExportServices().runCE4Upload = [](upload::CUploadContext&, upload::CUploadTaskDialog&, const CE4UploadRequest&) {
        return 1;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(out);
        fs::create_directories(out);
        source.selected = 0;  // the chapter with a picture
        // Into an empty place, then over what the first run left there.
        for (const char* pass : {"into an empty place", "over the earlier output"}) {
            SCOPED_TRACE(pass);
            TestFlushes flushes;
            ASSERT_EQ(Export(row.code, row.sourceKind, row.destination), 0);
            ASSERT_FALSE(Tree(out).empty() && row.destination == CExportSettingsDestination::kFile);
            Strings folders;
            for (const TestFlushes::Flush& flush : flushes.All()) {
                EXPECT_EQ(flush.path.rfind(out.string(), 0), 0u) << "a temporary flushed: " << flush.path;
                if (flush.kind == FlushKind::kFolder && flush.path.find("/.export-") == std::string::npos)
                    folders.push_back(flush.path);
            }
            if (row.destination == CExportSettingsDestination::kUpload) {
                EXPECT_TRUE(flushes.All().empty());
                continue;
            }
            EXPECT_EQ(folders, Strings{out.string()}) << "the place's folder, once";
            const Strings files = flushes.Paths(FlushKind::kFile);
            EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end()) << "a file flushed twice";
            for (const std::string& kept : Tree(out))
                EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                        [&](const std::string& path) { return path.ends_with("/" + kept); }),
                          1)
                    << kept << " not flushed once";
        }
    }

    // The flush fails: the earlier page stays, and the new one is not there.
    fs::remove_all(out);
    fs::create_directories(out);
    source.selected = 0;
    ASSERT_EQ(Export(qrv_conv::kTargetHTML, 1), 0);
    const Strings earlier = OutputTexts(out);
    source.files[0] = qrv_kit::one_question({1, "A new question?", {{"A"}, {"B"}}}).file;
    TestFlushes failing;
    failing.Fail(FlushKind::kFile, EIO);
    alerts.clear();
    EXPECT_NE(Export(qrv_conv::kTargetHTML, 1), 0);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind(L"An error occurred while saving the content: ", 0), 0u) << q_lib2::narrow(alerts[0]);
    EXPECT_EQ(OutputTexts(out), earlier);
    for (const std::string& name : Listing(out)) EXPECT_EQ(name.rfind(".export-", 0), std::string::npos) << name;
}

// An item that came under the chosen name after the save dialog looked, so that the user was
// not asked to replace it, is never replaced: a folder at an each-chapter export's name (notes
// of the teacher's in it, a folder at a chapter's output name), a folder at a package's, a
// file at a single file's. The run is refused with its alert and the item stays as it came.
TEST_F(ExportRunTest, AnItemNotChosenForReplacingIsNeverReplaced) {
    const struct {
        const char* what;
        int code, sourceKind;
        std::string name;
        Strings items;  // below the name; none: the name is a file
    } rows[] = {{"each chapter on its own", qrv_conv::kTargetHTML, 2, "Biology", {"chapter_one.html/mine.txt", "notes.txt"}},
                {"a package", qrv_conv::kTargetIMSQTI12, 1, "Chapter Two.zip", {"notes.txt"}},
                {"one file", qrv_conv::kTargetWebCT3, 1, "chapter_two.webct", {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(out);
        fs::create_directories(out);
        files.typedName = q_lib2::widen(row.name);
        files.afterChoosing = [&] {
            if (row.items.empty()) TestScratchFolder::write((out / row.name).string(), "MINE");
            for (const std::string& item : row.items) TestScratchFolder::write((out / row.name / item).string(), "MINE");
        };
        alerts.clear();
        EXPECT_EQ(Export(row.code, row.sourceKind), dupFNErr);
        files.afterChoosing = nullptr;
        const Strings before = row.items.empty() ? Strings{row.name} : row.items;
        EXPECT_EQ(alerts, std::vector<std::wstring>{L"An error occurred while saving the content: Could not save file " +
                                                    q_lib2::widen(row.name) +
                                                    L": an item of that name is there, and it was not chosen to be "
                                                    L"replaced. Every earlier file is as it was, and no new file is left."});
        EXPECT_EQ(Listing(out), Strings{row.name});
        EXPECT_EQ(Tree(row.items.empty() ? out : out / row.name), before);
        EXPECT_EQ(OutputTexts(out), Strings(before.size(), "MINE"));
    }
}

// The folder the save dialog gives with "." or ".." parts is the one the system reads by it:
// the export goes there, whatever the target. Where the system reads no folder, the run says
// why and writes nothing.
TEST_F(ExportRunTest, AFolderGivenWithDotPartsIsTheOneTheSystemReads) {
    const struct {
        const char* what;
        int code, sourceKind;
        const char* output;
    } targets[] = {{"a page", qrv_conv::kTargetHTML, 1, "chapter_two.html"},
                   {"a package", qrv_conv::kTargetIMSQTI12, 1, "Chapter Two.zip"},
                   {"each chapter on its own", qrv_conv::kTargetMoodle, 2, "Biology"}};
    fs::create_directories(fs::path(scratch.path()) / "other");
    for (const auto& t : targets) {
        for (const std::string& folder : {out.string() + "/.", out.string() + "/../out/", scratch.path() + "/other/../out"}) {
            SCOPED_TRACE(std::string(t.what) + ", " + folder);
            fs::remove_all(out);
            fs::create_directories(out);
            files.folder = folder;
            files.typedName.clear();
            alerts.clear();
            EXPECT_EQ(Export(t.code, t.sourceKind), 0);
            EXPECT_EQ(alerts, std::vector<std::wstring>{});
            EXPECT_EQ(Listing(out), Strings{t.output});
        }
        SCOPED_TRACE(t.what);
        fs::remove_all(out);
        fs::create_directories(out);
        files.folder = out.string() + "/missing/../more";
        alerts.clear();
        EXPECT_EQ(Export(t.code, t.sourceKind), dirNFErr);
        EXPECT_EQ(alerts, std::vector<std::wstring>{L"An error occurred while preparing to export: The folder chosen "
                                                    L"is not there: a part of its path is missing or is not a folder."});
        EXPECT_EQ(Listing(out), Strings{});
    }
}

// A placing that fails part way says what the folder holds: every earlier file as it was (or,
// where there was none, nothing new), or, where putting back fails too, where the earlier
// export is, which the next export there puts back.
TEST_F(ExportRunTest, AFailedPlacingSaysWhatTheFolderHolds) {
    source.selected = 0;  // the chapter with a picture: a page and its picture folder
    ASSERT_EQ(Export(qrv_conv::kTargetHTML, 1, CExportSettingsDestination::kFile, 0), 0);
    const Strings listing = Listing(out), earlierFiles = Tree(out);
    ASSERT_EQ(listing.size(), 2u);
    const std::string page = fs::path(listing[0]).extension() == ".html" ? listing[0] : listing[1];
    const struct {
        const char* what;
        bool fresh;
        int error;
        bool backFails;
        const char* said;
    } rows[] = {{"over the earlier page", false, EIO, false, ". Every earlier file is as it was, and no new file is left."},
                {"into an empty folder", true, ENOSPC, false, ": the disk is full. No new file is left."},
                {"putting back fails too", false, EIO, true,
                 ". Putting the earlier export back failed too: the earlier export is in \""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(out);
        fs::create_directories(out);
        if (!row.fresh)
            for (const std::string& file : earlierFiles) TestScratchFolder::write((out / file).string(), "EARLIER");
        const Strings before = Listing(out);
        ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string& name) {
            const bool back = move == ExportStaging::Move::kBack;
            return (back && row.backFails) || (!back && name == page) ? row.error : 0;
        });
        alerts.clear();
        EXPECT_EQ(Export(qrv_conv::kTargetHTML, 1, CExportSettingsDestination::kFile, 0), OSErrFromErrno(row.error));
        ExportStaging::SetMoveHook(nullptr);
        ASSERT_EQ(alerts.size(), 1u);
        const std::string said = q_lib2::narrow(alerts[0]);
        EXPECT_EQ(said.rfind("An error occurred while saving the content: Could not save file " + page + row.said, 0), 0u)
            << said;
        if (row.backFails) {
            // The earlier pictures lie in the run's folder, named; the next export puts them back
            // before its own run (which fails here too).
            const Strings now = Listing(out);
            ASSERT_EQ(now.size(), 2u);
            EXPECT_EQ(said.substr(said.size() - now[0].size() - 2), now[0] + "\".") << said;
            ExportStaging::SetMoveHook([&](ExportStaging::Move move, const std::string&) {
                return move == ExportStaging::Move::kBack ? 0 : EIO;
            });
            EXPECT_EQ(Export(qrv_conv::kTargetHTML, 1, CExportSettingsDestination::kFile, 0), ioErr);
            ExportStaging::SetMoveHook(nullptr);
        }
        EXPECT_EQ(Listing(out), before);
        EXPECT_EQ(OutputTexts(out), Strings(row.fresh ? 0 : earlierFiles.size(), "EARLIER"));
    }
}

// Runs act as the teacher, in a child process with a home and temporary folder of the
// teacher's; true when it returned true. Waits a bounded time.
bool AsTeacher(uid_t teacher, const fs::path& home, const std::function<bool()>& act) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(teacher, teacher, teacher) != 0 ||
            setresuid(teacher, teacher, teacher) != 0)
            _exit(2);
        for (const char* name : {"HOME", "TMPDIR"}) setenv(name, home.c_str(), 1);
        _exit(act() ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        if (waited > kTestWaitMs) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        usleep(10000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The items below the folder that are not the owner's.
Strings NotOwnedBy(const fs::path& folder, uid_t owner) {
    Strings others;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (lstat(e.path().c_str(), &st) != 0 || st.st_uid != owner) others.push_back(fs::relative(e.path(), folder).string());
    }
    return others;
}

// Run as root with a teacher's home (as sudo runs it), an export into the teacher's folder is
// the teacher's, everything it puts there: a package, each chapter's folder and every file in
// it, a page and its pictures, a YAX file; new, and over the teacher's earlier export. A run
// over it that fails after its bytes are written leaves it as it was, the teacher's, with
// nothing beside. The teacher's own export over each then goes through.
TEST_F(ExportRunTest, RootsExportIntoATeachersFolderIsTheTeachers) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act for a teacher";
    constexpr uid_t kTeacher = 65534;
    const fs::path home = fs::path(scratch.path()) / "teacher";
    fs::create_directories(home);
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    for (const fs::path& folder : {out, home}) ASSERT_EQ(chown(folder.c_str(), kTeacher, kTeacher), 0);
    if (!AsTeacher(kTeacher, home, [&] { return access(out.c_str(), W_OK) == 0; }))
        GTEST_SKIP() << "a second user cannot reach this test's folder here";
    const struct {
        const char* what;
        int code, sourceKind;
    } targets[] = {{"a package", qrv_conv::kTargetIMSQTI12, 1},
                   {"each chapter on its own", qrv_conv::kTargetIMSQTI12, 2},
                   {"a page with its pictures", qrv_conv::kTargetHTML, 1},
                   {"a YAX file", qrv_conv::kTargetYAX, 1}};
    source.selected = 0;
    for (const auto& t : targets) {
        for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
        files.typedName.clear();
        files.replacing = false;
        for (const char* pass : {"new", "over the earlier export"}) {
            SCOPED_TRACE(std::string(t.what) + ", " + pass);
            alerts.clear();
            ASSERT_EQ(Export(t.code, t.sourceKind, CExportSettingsDestination::kFile, 0), 0);
            EXPECT_EQ(alerts, std::vector<std::wstring>{});
            EXPECT_EQ(NotOwnedBy(out, kTeacher), Strings{});
            files.typedName = files.proposed.back();
            files.replacing = true;
        }
        SCOPED_TRACE(t.what);
        const Strings listing = Listing(out), earlier = OutputTexts(out);
        {
            TestFlushes failing;
            failing.Fail(FlushKind::kFile, EIO);
            EXPECT_NE(Export(t.code, t.sourceKind, CExportSettingsDestination::kFile, 0), 0);
        }
        EXPECT_EQ(Listing(out), listing);
        EXPECT_EQ(OutputTexts(out), earlier);
        EXPECT_EQ(NotOwnedBy(out, kTeacher), Strings{});
        alerts.clear();
        EXPECT_TRUE(AsTeacher(kTeacher, home, [&] {
            return Export(t.code, t.sourceKind, CExportSettingsDestination::kFile, 0) == 0 && alerts.empty() &&
                   Listing(out) == listing;
        }));
    }
}

}  // namespace
