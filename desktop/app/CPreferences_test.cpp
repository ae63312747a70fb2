#include "desktop/app/CPreferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>

#include "common/files/TestScratchFolder.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CTaskDialog.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/document_test_util.h"
#include "platform/base/MacMemory.h"
#include "platform/base/wait_test_util.h"

namespace {

PrefValue::Dictionary Group(const char* name) {
    std::optional<PrefValue> group = UPreferenceStore::Current().CopyValue(name);
    if (!group || group->AsDictionary() == nullptr) return {};
    return *group->AsDictionary();
}

TEST(CPreferences, FirstReadsWriteTheirDefaultsIntoOneGroupWithoutLosingEachOther) {
    TempHome home;
    CPreferences prefs;
    EXPECT_EQ(prefs.GetEditorStandardFont(), L"Times New Roman");
    EXPECT_EQ(prefs.GetEditorFontSize(), 12);
    PrefValue::Dictionary editor = Group("kPrefsEditor");
    EXPECT_EQ(editor.at("kPrefsEditorStandardFont"), PrefValue::String(L"Times New Roman"));
    EXPECT_EQ(editor.at("kPrefsEditorFontSize"), PrefValue::Integer(12));

    // The next update check is seven days ahead, and stays where it was put.
    auto previous = SetDateTimeClock([] { return SInt64(3786825600); });
    EXPECT_EQ(prefs.GetUpdateCheckNext(), 3786825600 + 604800);
    SetDateTimeClock([] { return SInt64(3900000000); });
    EXPECT_EQ(prefs.GetUpdateCheckNext(), 3786825600 + 604800);
    SetDateTimeClock(previous);

    // The exam's geometry shares its group with the standard instruction switch.
    EXPECT_TRUE(prefs.GetAddStdInstruction());
    prefs.SetExamPosition(40, 60);
    prefs.SetExamSize(800, 600);
    EXPECT_EQ(Group("kPrefsExam").size(), 5u);
    SInt32 a = 0, b = 0;
    prefs.GetExamSize(a, b);
    EXPECT_EQ(a, 800);
    EXPECT_EQ(b, 600);
    prefs.GetQuestionBankPosition(a, b);  // nothing stored: 0
    EXPECT_EQ(a, 0);

    // Every setter is on disk when it returns.
    UFilePreferenceStore reloaded(
        QString::fromStdString(home.Path() + "/.config/quorvel/preferences.xml"));
    EXPECT_EQ(reloaded.GetValues(), UPreferenceStore::Current().GetValues());
}

TEST(CPreferences, DataValuesKeepEveryByteAndAMissingOneLeavesTheHandle) {
    TempHome home;
    CPreferences prefs;
    Handle h = NewHandle(3);
    std::memcpy(*h, "old", 3);
    EXPECT_FALSE(prefs.GetPageFormat(h));
    EXPECT_EQ(GetHandleSize(h), 3);
    EXPECT_TRUE(Group("kPrefsPrinting").empty());  // no default is written

    const char bytes[] = {'\0', 'P', '\0', '\xff', '\n'};
    SetHandleSize(h, sizeof bytes);
    std::memcpy(*h, bytes, sizeof bytes);
    HLock(h);
    prefs.SetPageFormat(h);
    EXPECT_LT(HGetState(h), 0);  // still locked
    HUnlock(h);
    Handle back = NewHandle(0);
    ASSERT_TRUE(prefs.GetPageFormat(back));
    ASSERT_EQ(GetHandleSize(back), Size(sizeof bytes));
    EXPECT_EQ(std::memcmp(*back, bytes, sizeof bytes), 0);
    DisposeHandle(h);
    DisposeHandle(back);
}

TEST(CPreferences, ASettingOfAnotherTypeCountsAsMissing) {
    TempHome home;
    UPreferenceStore::Current().SetValue("kPrefsSave", PrefValue::Integer(3));  // not a dictionary
    UPreferenceStore::Current().SetValue(
        "kPrefsEditor", PrefValue::MakeDictionary({{"kPrefsEditorFontSize", PrefValue::String(L"12")}}));
    CPreferences prefs;
    EXPECT_FALSE(prefs.GetAutoSaveExam());
    EXPECT_EQ(Group("kPrefsSave").at("kPrefsSaveAutoSaveExam"), PrefValue::Bool(false));
    EXPECT_EQ(prefs.GetEditorFontSize(), 12);
    EXPECT_EQ(Group("kPrefsEditor").at("kPrefsEditorFontSize"), PrefValue::Integer(12));
}

// Two running copies of the program write settings at the same time, each into one group they
// share and under keys of its own: every setting of both is in the file afterwards.
TEST(CPreferences, TwoCopiesWritingAtOnceKeepEverySettingOfBoth) {
    TempHome home;
    // On a memory file system where there is one: the writers' 1,200 flushed saves would hold up
    // every other program's saves on the disk meanwhile (the tests that run beside this one).
    QTemporaryDir folder(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/quorvel-prefs-XXXXXX")
                                                   : QDir::tempPath() + QStringLiteral("/quorvel-prefs-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + "/preferences.xml";
    constexpr int kSettings = 300;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (char writer : {'A', 'B'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char go = 0;
            if (::read(start[0], &go, 1) != 0) ::_exit(2);  // both start when the pipe closes
            UPreferenceStore::SetCurrent(std::make_unique<UFilePreferenceStore>(path));
            UPreferenceStore& store = UPreferenceStore::Current();
            CPreferences prefs;
            for (int i = 0; i < kSettings; ++i) {
                const std::string key = std::string(1, writer) + std::to_string(i);
                if (i % 2 == 0) {
                    prefs.SetNumberValue("kShared", key.c_str(), i);
                } else {
                    // A write that waited its bound for the other copy keeps the change for the
                    // next one.
                    store.SetValue(key, PrefValue::Integer(i));
                    store.Synchronize();
                }
            }
            // What the last writes kept goes now.
            const auto deadline = std::chrono::steady_clock::now() + kTestWait;
            while (!store.Synchronize())
                if (std::chrono::steady_clock::now() > deadline) ::_exit(3);
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    UFilePreferenceStore reread(path);
    const PrefValue::Dictionary& values = reread.GetValues();
    const std::optional<PrefValue> shared = reread.CopyValue("kShared");
    ASSERT_TRUE(shared && shared->AsDictionary() != nullptr);
    int missing = 0;
    for (char writer : {'A', 'B'})
        for (int i = 0; i < kSettings; ++i) {
            const std::string key = std::string(1, writer) + std::to_string(i);
            const PrefValue::Dictionary& holder = i % 2 == 0 ? *shared->AsDictionary() : values;
            auto it = holder.find(key);
            if (it == holder.end() || it->second != PrefValue::Integer(i)) ++missing;
        }
    EXPECT_EQ(missing, 0);
}

// Where the lock file beside the preferences cannot serve and cannot be set aside either (a link
// to nothing, in a folder that takes no changes), the teacher is told once, in an alert, that the
// settings cannot be saved and why; never while a job's progress window is up. The settings of
// the run stay in effect.
TEST(CPreferences, SettingsThatCannotBeSavedAreToldOnceAfterAnyProgressWindow) {
    TempHome home;
    const std::string folder = home.Path() + "/.config/quorvel", lock = folder + "/.preferences.xml.lock";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(folder + "/nowhere", lock);
    if (!TestScratchFolder::lock(folder, true)) GTEST_SKIP() << "this file system cannot lock a folder";
    struct Unlock {
        std::string folder;
        ~Unlock() { TestScratchFolder::lock(folder, false); }
    } unlock{folder};
    DialogAnswer told(501, 900);
    const auto runEvents = [](int milliseconds, const std::function<bool()>& until) {
        QElapsedTimer waited;
        waited.start();
        while (!until() && waited.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    {
        CQuorvel app;
        app.SetOpenDialogAtStart(false);
        // A job runs while the first settings are written.
        auto progress = std::make_unique<CTaskDialog>(&app, L"Saving Question Bank:", L"", L"", L"", false, false, 0);
        app.StartUp();
        progress->CheckCancel();
        runEvents(300, [] { return false; });
        EXPECT_EQ(told.shown, 0);
        progress.reset();
        runEvents(kTestWaitMs, [&] { return told.shown > 0; });
        ASSERT_EQ(told.shown, 1);
        ASSERT_EQ(told.texts.size(), 1u);
        const std::wstring& text = told.texts[0];
        const std::string shown = QString::fromStdWString(text).toStdString();
        EXPECT_NE(text.find(L"cannot save its settings"), std::wstring::npos) << shown;
        EXPECT_NE(shown.find(lock + " is a link to nothing and could not be set aside"), std::string::npos) << shown;
        // Once: a later setting that cannot be saved either says nothing more, and stays in effect.
        app.GetPreferences()->SetAutoSaveExam(true);
        EXPECT_TRUE(app.GetPreferences()->GetAutoSaveExam());
        runEvents(300, [] { return false; });
        EXPECT_EQ(told.shown, 1);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(lock));
}

}  // namespace
