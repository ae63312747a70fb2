#include "bankinstall/CInfFile.h"

#include <gtest/gtest.h>

#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"

namespace {

struct Lookup {
    const char* text;
    const wchar_t* section;
    const wchar_t* key;
    int result;
    const wchar_t* value;
};

class CInfFileTest : public ::testing::Test {
protected:
    // Writes text as the descriptor, opens and parses it.
    void load(CInfFile& reader, const std::string& text) {
        TestScratchFolder::write(scratch / "data.inf", text);
        CFSObject file;
        std::wstring path;
        ASSERT_EQ(UTF8ToWide(scratch / "data.inf", path), noErr);
        ASSERT_EQ(file.SetPOSIXPath(path), noErr);
        ASSERT_EQ(reader.Open(file), noErr);
        ASSERT_EQ(reader.Parse(), noErr);
    }

    TestScratchFolder scratch;
    CInfFile inf;
};

TEST_F(CInfFileTest, LookupsFollowTheFormat) {
    const Lookup cases[] = {
        // Case-blind sections and keys; values trimmed at both ends, inner blanks kept.
        {"[file1]\nfile=Biology.zip   \nQB_Folder=Biology\n", L"FILE1", L"qb_folder", 0, L"Biology"},
        {"[file1]\nfile=Biology.zip   \nQB_Folder=Biology\n", L"file1", L"file", 0, L"Biology.zip"},
        {"[s]\nk =   two words  \n", L"s", L"K", 0, L"two words"},
        // White space inside headers and keys is dropped.
        {"[ file 1 ]\nqb 1 = a.qb\n", L"file1", L"qb1", 0, L"a.qb"},
        // A comment after a value ends it; the next line stands on its own.
        {"[s]\nfile=Biology.zip ;remark\nnext=1\n", L"s", L"file", 0, L"Biology.zip"},
        {"[s]\nfile=Biology.zip ;remark\nnext=1\n", L"s", L"next", 0, L"1"},
        {"[s]\nfile=Biology.zip # remark = x\n", L"s", L"file", 0, L"Biology.zip"},
        // Comment lines that look like keys store nothing.
        {"[s]\n#file=x\n  ;qb=y\n", L"s", L"#file", -2, L""},
        {"[s]\n#file=x\n  ;qb=y\n", L"s", L"file", -2, L""},
        // A later value wins, also under a reopened section.
        {"[s]\nk=1\nk=2\n", L"s", L"k", 0, L"2"},
        {"[s]\nk=1\n[t]\nx=0\n[S]\nK=3\n", L"s", L"k", 0, L"3"},
        // The last key line counts only with its line end; CR LF and CR work too.
        {"[s]\nk=v", L"s", L"k", -2, L""},
        {"[s]\r\nk=v\r\n", L"s", L"k", 0, L"v"},
        {"[s]\rk=v\r", L"s", L"k", 0, L"v"},
        // Damaged lines: a header without "]" ends at its line end; text after "]" is a key
        // line; a key line without "=" takes its value from the next line.
        {"[s\nk=v\n", L"s", L"k", 0, L"v"},
        {"[s] k=v\n", L"s", L"k", 0, L"v"},
        {"[s]\nlonely\nvalue\n", L"s", L"lonely", 0, L"value"},
        // Keys before any header have no section.
        {"k=v\n[s]\n", L"s", L"k", -2, L""},
        {"", L"file1", L"file", -1, L""},
        {"[s]\n", L"t", L"k", -1, L""},
        // Text that is valid UTF-8 is read as such.
        {"[s]\nk=Biolog\xc3\xad" "a\n", L"s", L"k", 0, L"Biolog\u00eda"},
        {"[s]\nk=Bio\xe9\n", L"s", L"k", 0, L"Bio\u00e9"},
    };
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.text);
        CInfFile reader;
        load(reader, c.text);
        std::wstring value = L"stale";
        EXPECT_EQ(reader.GetValue(c.section, c.key, value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(CInfFileTest, ReadsAcrossBufferBlocks) {
    std::string text = "[file1]\n";
    for (int i = 1; i <= 60; ++i) text += "qb" + std::to_string(i) + " = bank number " + std::to_string(i) + ".qb\n";
    load(inf, text);
    std::wstring value;
    EXPECT_EQ(inf.GetValue(L"file1", L"qb1", value), 0);
    EXPECT_EQ(value, L"bank number 1.qb");
    EXPECT_EQ(inf.GetValue(L"file1", L"QB60", value), 0);
    EXPECT_EQ(value, L"bank number 60.qb");
}

TEST_F(CInfFileTest, MissingFileIsFileNotFound) {
    CFSObject file;
    std::wstring path;
    ASSERT_EQ(UTF8ToWide(scratch / "none.inf", path), noErr);
    ASSERT_EQ(file.SetPOSIXPath(path), noErr);
    EXPECT_EQ(inf.Open(file), fnfErr);
}

}  // namespace
