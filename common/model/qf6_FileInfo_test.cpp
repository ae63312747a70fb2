/*
 * Tests the title fallbacks, which setters mark the info and its file modified, the framed record
 * round trip with version-1, longer and truncated frames, and carrying properties across a change
 * of file. Each test uses the fileInfo of a fresh qf6_File, so the file's flag can be checked
 * beside the info's.
 */
#include "common/model/qf6_FileInfo.h"

#include <gtest/gtest.h>

#include "common/core/q_exception.h"
#include "common/core/q_stream.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"

namespace {

// The info is the file's own member, so GetTitle can fall back to file.fileSpec; folder() gives a
// place for those specs.
class FileInfo : public q6_test::temp_folder_test {
protected:
    q6::qf6_File file;
    q6::qf6_FileInfo& info = file.fileInfo;
};

}  // namespace

TEST_F(FileInfo, TitleFallsBackToOverrideTitleAndFileName) {
    EXPECT_EQ(info.GetTitle(), L"");  // no file yet
    file.fileSpec = q6_test::fs_object(folder() + "/Chapter 3.qf");
    EXPECT_EQ(info.GetTitle(), L"Chapter 3");
    info.SetName(L"Algebra", false);
    EXPECT_EQ(info.GetTitle(), L"Algebra");
    info.SetName(L"Untitled Exam-2", true);
    EXPECT_EQ(info.GetTitle(), L"Untitled Exam-2");
}

// Values equal to the current ones and the override leave both flags clear. The underscore key is
// expected not to mark, while the USER_ key does.
TEST_F(FileInfo, SettersMarkOnlyRealChanges) {
    info.SetName(L"", false);
    info.SetIdentifier(L"");
    info.SetName(L"Anything", true);  // the override never marks
    EXPECT_FALSE(info.modified);
    EXPECT_FALSE(file.modified);

    info.attributes.SetValue(L"_x", L"temporary");
    EXPECT_FALSE(info.modified);
    EXPECT_FALSE(file.modified);

    info.SetIdentifier(L"{bank-1}");
    EXPECT_TRUE(info.modified && file.modified);
    // Both flags are cleared by hand so that each setter is checked on its own.
    info.modified = file.modified = false;
    info.attributes.SetValue(L"USER_Abbreviation", L"ALG");
    EXPECT_TRUE(info.modified && file.modified);
    info.modified = file.modified = false;
    info.SetName(L"Algebra", false);
    EXPECT_TRUE(info.modified && file.modified);
}

// The trailing 77 checks that Read stops exactly at the frame's end. The lower-case lookup expects
// keys to match without regard to case. The underscore key is expected to be dropped when writing.
TEST_F(FileInfo, RecordRoundTrip) {
    info.SetIdentifier(L"{bank-1}");
    info.extraText = L"extra";
    info.algorithmDefinition = L"<alg/>";
    info.attributes.SetValue(L"USER_Abbreviation", L"ALG");
    info.attributes.SetValue(L"_t_temp", L"never written");
    info.SetName(L"Algebra \u0416", false);
    info.SetName(L"shown only", true);

    q6_test::memory_stream out;
    info.Write(out.s);
    out.s.write_int32(77);
    EXPECT_TRUE(info.modified);  // writing does not clear it
    out.s.position = 0;

    q6::qf6_FileInfo fresh;
    fresh.modified = true;
    fresh.Read(out.s);
    EXPECT_EQ(out.s.read_int32(), 77);
    EXPECT_FALSE(fresh.modified);
    EXPECT_EQ(fresh.identifier, L"{bank-1}");
    EXPECT_EQ(fresh.extraText, L"extra");
    EXPECT_EQ(fresh.algorithmDefinition, L"<alg/>");
    EXPECT_EQ(fresh.attributes.GetValue(std::wstring(L"user_abbreviation")), L"ALG");
    EXPECT_FALSE(fresh.attributes.Contains(L"_t_temp"));
    EXPECT_EQ(fresh.title, L"Algebra \u0416");
    EXPECT_EQ(fresh.titleOverride, L"");

    out.s.position = 0;
    info.Read(out.s);  // an override in memory survives reading
    EXPECT_EQ(info.titleOverride, L"shown only");
}

// The header gives version 1 and length 20. Three empty strings take 12 bytes and the empty map 4,
// leaving "more" unread, so the position lands at 8 + 20 = 28 with "next" untouched.
TEST_F(FileInfo, VersionOneRecordKeepsTitleAndLongerFramesAreSkipped) {
    // version 1, three empty strings, an empty map, then 4 bytes this reader does not know
    const std::string record = std::string("\x01\0\0\0\x14\0\0\0", 8) + std::string(16, '\0') + "more" + "next";
    file.fileSpec = q6_test::fs_object(folder() + "/Chapter 3.qf");
    info.title = L"";
    q6_test::memory_stream in(record);
    info.Read(in.s);
    EXPECT_EQ(in.s.position, 28u);
    EXPECT_EQ(info.GetTitle(), L"Chapter 3");

    // A version-2 body of 8 bytes whose string length says 16 while only 4 bytes follow runs out
    // inside the frame.
    const std::string truncated = std::string("\x02\0\0\0\x08\0\0\0", 8) + std::string("\x10\0\0\0abcd", 8);
    q6_test::memory_stream bad(truncated);
    EXPECT_THROW(info.Read(bad.s), q_lib2::q_io_endoffile);
}

// After the file is pointed elsewhere and the override cleared, SetProperties restores the
// captured spec and titles without marking. Clearing both titles then shows the restored spec's
// base name.
TEST_F(FileInfo, PropertiesCarryTheFileAndBothTitlesAcrossASave) {
    file.fileSpec = q6_test::fs_object(folder() + "/exam.ef");
    info.SetName(L"Midterm", false);
    info.SetName(L"Untitled Exam-1", true);
    CFSObject where;
    std::wstring title, shown;
    info.GetProperties(where, title, shown);

    file.fileSpec = q6_test::fs_object(folder() + "/template.ex");
    info.SetName(L"", true);
    info.modified = file.modified = false;
    info.SetProperties(where, title, shown);
    EXPECT_FALSE(info.modified || file.modified);
    EXPECT_EQ(info.GetTitle(), L"Untitled Exam-1");
    info.SetName(L"", true);
    info.SetName(L"", false);
    EXPECT_EQ(info.GetTitle(), L"exam");
}
