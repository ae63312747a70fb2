#include "desktop/app/CPreferences.h"

#include <gtest/gtest.h>

#include <cstring>

#include "desktop/app/app_test_util.h"
#include "platform/base/MacMemory.h"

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

}  // namespace
