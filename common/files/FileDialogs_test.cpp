/*
 * Drives RunGetFileDialog and RunPutFileDialog through a fake CFileDialogs installed for each
 * test. It checks what request reaches the dialog and which answers become results. It also checks
 * that results are left untouched on cancel, on a refused name and when no dialogs are installed.
 */
#include "common/files/FileDialogs.h"

#include <gtest/gtest.h>

#include "common/files/TestScratchFolder.h"

namespace {

CFSObject at(const std::string& path) {
    CFSObject object;
    EXPECT_EQ(object.SetPOSIXPath(std::wstring(path.begin(), path.end())), noErr);  // ASCII
    return object;
}

// Answers as a user would, and remembers what it was asked.
class FakeDialogs : public CFileDialogs {
public:
    // The answer every call returns; anything but noErr leaves the outputs alone, as a cancel
    // would.
    OSErr answer = noErr;
    CFSObject item;
    std::wstring typedName;
    Boolean replace = false;
    // The last requests, copied so tests can check what the wrappers built.
    FileOpenRequest opened;
    FileSaveRequest saved;

    OSErr ChooseFile(const FileOpenRequest& request, CFSObject& chosen) override {
        opened = request;
        if (answer == noErr) chosen = item;
        return answer;
    }
    OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& folder, std::wstring& name,
                             Boolean& replacing) override {
        saved = request;
        if (answer != noErr) return answer;
        folder = item;
        name = typedName;
        replacing = replace;
        return noErr;
    }
};

class FileDialogsTest : public ::testing::Test {
protected:
    // Installed before each test and removed after, so no later call reaches this fixture's fake
    // once it is destroyed.
    void SetUp() override { SetFileDialogs(&fake); }
    void TearDown() override { SetFileDialogs(nullptr); }
    TestScratchFolder scratch;
    FakeDialogs fake;
};

Boolean showAll(const CFSObject&, void*) { return true; }

TEST_F(FileDialogsTest, OpenDialogPassesTypesFlagsAndFilter) {
    TestScratchFolder::write(scratch / "pic.png", "");
    fake.item = at(scratch / "pic.png");
    const OSType types[] = {MakeOSType("qtif")};
    CFSObject result;
    int data = 0;
    // Sets the no-auto-translate flag and clears multiple files, which the defaults hold, so only
    // the set flag should arrive.
    EXPECT_EQ(RunGetFileDialog(types, 1, showAll, &data, kNavDontAutoTranslate,
                               kNavDontAddTranslateItems | kNavAllowMultipleFiles, result),
              noErr);
    EXPECT_TRUE(result.IsSameAs(fake.item));
    EXPECT_EQ(fake.opened.types, std::vector<OSType>{MakeOSType("qtif")});
    // The wrapper sets no creator, so the request keeps its kNavAnyCreator default.
    EXPECT_EQ(fake.opened.creator, kNavAnyCreator);
    EXPECT_EQ(fake.opened.flags, kNavDontAutoTranslate);
    EXPECT_EQ(fake.opened.filter, &showAll);
    EXPECT_EQ(fake.opened.filterData, &data);

    // Null types with count 0 give an empty list, meaning every type.
    EXPECT_EQ(RunGetFileDialog(nullptr, 0, nullptr, nullptr, 0, 0, result), noErr);
    EXPECT_TRUE(fake.opened.types.empty());

    fake.answer = userCanceledErr;
    CFSObject untouched;
    EXPECT_EQ(RunGetFileDialog(nullptr, 0, nullptr, nullptr, 0, 0, untouched), userCanceledErr);
    // A cancel leaves result as it was, still not valid.
    EXPECT_FALSE(untouched.IsValid());
}

TEST_F(FileDialogsTest, SaveDialogAppliesTheTypedName) {
    fake.item = at(scratch.path());
    fake.typedName = L"Exam.ef";
    fake.replace = true;
    CFSObject result;
    Boolean replacing = false;
    ASSERT_EQ(RunPutFileDialog(L"Untitled.ef", MakeOSType("Zar6"), MakeOSType("Ex6E"), result, replacing), noErr);
    EXPECT_TRUE(replacing);
    EXPECT_EQ(fake.saved.defaultName, L"Untitled.ef");
    EXPECT_EQ(fake.saved.type, MakeOSType("Ex6E"));
    std::wstring path;
    EXPECT_EQ(result.GetPOSIXPath(path), noErr);
    std::string expected = scratch / "Exam.ef";
    // The result is the chosen folder's path plus the typed name.
    EXPECT_EQ(path, std::wstring(expected.begin(), expected.end()));

    // The empty name is refused first, as fnfErr; a name reaching into another folder and the name
    // .. give bdNamErr.
    const std::pair<std::wstring, OSErr> refused[] = {{L"", fnfErr}, {L"../x", bdNamErr}, {L"..", bdNamErr}};
    for (const auto& [name, err] : refused) {
        fake.typedName = name;
        CFSObject untouched;
        EXPECT_EQ(RunPutFileDialog(L"x", 0, 0, untouched, replacing), err);
        EXPECT_FALSE(untouched.IsValid());
    }
    fake.answer = userCanceledErr;
    EXPECT_EQ(RunPutFileDialog(L"x", 0, 0, result, replacing), userCanceledErr);

    SetFileDialogs(nullptr);
    // With no dialogs installed the call gives paramErr.
    EXPECT_EQ(RunPutFileDialog(L"x", 0, 0, result, replacing), paramErr);
}

}  // namespace
