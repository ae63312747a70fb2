/*
 * Tests for the question file: what it writes, what it reads back, and how it behaves on damaged,
 * locked, full or linked storage. The container is checked byte for byte. It starts with a 16-byte
 * magic string and then a count and offset word for each of five lists (items, questions,
 * references, instructions, user fields). After those come offsets for four sections (type index,
 * attribute map, file information, print settings) and twenty zero words, so the first section
 * starts at byte 152. Each record or section is a frame: a version word, a byte-length word, then
 * its body. The small helpers read and patch little-endian words so a test can damage a saved file
 * at a known place before opening it again.
 */
#include "common/model/qf6_File.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/q_exception.h"
#include "common/files/TestScratchFolder.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_BankDescriptor.h"
#include "platform/base/test_disk_util.h"

namespace fs = std::filesystem;

namespace {

// Returns the whole file as raw bytes, so a test can compare two saves exactly or patch one.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Rewritten in place and cut afterwards: truncating to nothing first makes some file systems
// flush on every close, which a loop of thousands of writes cannot afford.
void write_bytes(const std::string& path, const std::string& bytes) {
    // The file is opened without O_TRUNC so the old length stays until ftruncate cuts it to the
    // new size. This also removes any tail left when the new bytes are shorter.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ASSERT_EQ(ftruncate(fd, off_t(bytes.size())), 0);
    close(fd);
}

// Reads a little-endian 32-bit word. The loop goes from the highest byte down, shifting the
// earlier bytes up: the bytes 98 00 00 00 give 0x98, which is 152.
int32_t word_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
    return int32_t(v);
}

// The inverse of word_at. It writes the low byte first and overwrites four bytes in place, so the
// caller must keep at + 4 within the string.
void put_word(std::string& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(uint32_t(value) >> (8 * i));
}

// Little-endian bytes written out by hand.
struct bytes_of {
    std::string out;
    // Each writer appends to out and returns the builder, so one expected file can be laid down as
    // a chain of calls.
    bytes_of& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) out += char(uint32_t(v) >> (8 * i));
        return *this;
    }
    bytes_of& i8(int8_t v) {
        out += char(v);
        return *this;
    }
    bytes_of& text(const std::wstring& s) {
        // A text is stored as its length in bytes (two per character) and then each character as
        // two bytes, low byte first. L"1" becomes 02 00 00 00 31 00.
        i32(int32_t(2 * s.size()));
        for (wchar_t c : s) out += {char(c & 0xff), char((c >> 8) & 0xff)};
        return *this;
    }
    bytes_of& raw(const std::string& s) {
        out += s;
        return *this;
    }
};

class QuestionFile : public q6_test::temp_folder_test {
protected:
    // Every file of a test lives in the fixture's temporary folder, so tests cannot see each
    // other's files.
    std::string path(const std::string& name) { return folder() + "/" + name; }
    CFSObject object(const std::string& name) { return q6_test::fs_object(path(name)); }

    // A small exam with values in every section: three questions (the second of reference 1
    // and of user field Topic), an instruction between them.
    void fill(q6::qf6_File& file) {
        file.fileInfo.SetIdentifier(L"{bank-7}");
        file.fileInfo.SetName(L"Algebra \u00e9", false);
        file.attributes.SetValue(L"Color", L"blue");
        file.printSettings.settings.SetValue(L"PrintKey", L"True");
        q6_test::fill_every_kind(file);
        file.GetQuestion(2).SetType(4);
        (*file.GetQuestion(2).userFields[L"Topic"]).insert(L"Cells");
        file.RebuildFieldIndexes();
    }

    // The stem text the tests expect at question i. Question 2 reads "{\rtf1 Question 2}".
    static std::string text(uint32_t i) { return "{\\rtf1 Question " + std::to_string(i) + "}"; }

    // Reads every body of the file.
    static void touch_all(q6::qf6_File& file) {
        // Reading a question's first choice, a reference body or an instruction body loads that
        // body on demand. A damaged body therefore fails here, not at open.
        for (uint32_t i = 1; i <= file.GetQuestionCount(); ++i) file.GetQuestion(i).GetChoice(0).GetText();
        for (uint32_t i = 1; i <= file.GetReferenceCount(); ++i) file.GetReference(i).body.GetText();
        for (uint32_t i = 1; i <= file.GetInstructionCount(); ++i) file.GetInstruction(i).body.GetText();
    }

    // Files left in the private temporary folder, the paged store's own file aside.
    int temp_files() {
        int n = 0;
        // The folder is TMPDIR/quorvel-<uid>. The rfind(…, 0) test is a prefix check, so only
        // names that start with "qhn" are left out of the count.
        const fs::path temporary = fs::path(getenv("TMPDIR")) / ("quorvel-" + std::to_string(getuid()));
        for (const auto& entry : fs::directory_iterator(temporary))
            if (entry.path().filename().string().rfind("qhn", 0) != 0) ++n;
        return n;
    }
};

}  // namespace

TEST_F(QuestionFile, SaveWritesTheContainerAndReopensItPending) {
    q6::qf6_File file;
    fill(file);
    // With false the document goes on reading the file it just wrote: it is open, clean, and its
    // structure waits to be read.
    file.Save(object("exam.ef"), false);

    EXPECT_TRUE(file.IsFileOpen());
    EXPECT_TRUE(file.structurePending);
    EXPECT_FALSE(file.modified);
    EXPECT_FALSE(file.readOnly);
    EXPECT_EQ(file.fileInfo.identifier, L"{bank-7}");
    EXPECT_EQ(file.fileInfo.title, L"Algebra \u00e9");
    EXPECT_EQ(file.attributes.GetValue(L"color"), L"blue");
    EXPECT_EQ(temp_files(), 0);

    const std::string bytes = read_bytes(path("exam.ef"));
    ASSERT_GE(bytes.size(), 152u);
    EXPECT_EQ(bytes.substr(0, 16), "QHNEXM6v00010000");
    // The twenty words from 72 up to the first section at 152 are all written as zero.
    for (size_t at = 72; at < 152; at += 4) EXPECT_EQ(word_at(bytes, at), 0) << at;

    // The fill gives three questions and one instruction, so there are four items. The offset of
    // each list is the word right after its count.
    EXPECT_EQ(word_at(bytes, 16), 4);  // items
    EXPECT_EQ(word_at(bytes, 24), 3);  // questions
    EXPECT_EQ(word_at(bytes, 32), 1);  // references
    EXPECT_EQ(word_at(bytes, 40), 1);  // instructions
    EXPECT_EQ(word_at(bytes, 48), 1);  // user fields
    EXPECT_EQ(word_at(bytes, 20), 152);  // the sections follow the header without gaps

    EXPECT_EQ(file.GetItemCount(), 4u);  // loads the structure
    EXPECT_FALSE(file.structurePending);
    EXPECT_EQ(file.printSettings.settings.GetValue(L"PrintKey"), L"True");
    // The third item is the instruction. It is kind 2, index 1, in the pair form the writer uses
    // for item entries.
    EXPECT_EQ(file.GetItem(3), (q6::FileStructureEntry{2, 1}));
    EXPECT_EQ(file.GetQuestion(2).referenceIndex, 1);
    EXPECT_EQ(file.GetQuestion(2).type, 4);
    // Question 3 is fourth in item order but is numbered 3. In NumberItems the instruction before
    // it takes no number, and here it does not reset the count either.
    EXPECT_EQ(file.GetQuestion(3).numberLabel, L"3");
    EXPECT_EQ(file.GetQuestion(3).orderPosition, 4);
    EXPECT_EQ(file.GetFieldIndex(L"Topic").entries[1].users, std::vector<int32_t>{2});
    // Loading the structure reads no body, so nothing is in the list of loaded bodies yet.
    EXPECT_TRUE(file.loadedBodies.empty());
    touch_all(file);
    EXPECT_EQ(file.GetQuestion(2).GetChoice(0).GetText(), text(2));
    EXPECT_EQ(file.GetInstruction(1).body.GetText(), "{\\rtf1 Answer all}");
    // Reading every body leaves the document unmodified.
    EXPECT_FALSE(file.modified);
}

TEST_F(QuestionFile, ChapterBytes) {
    q6::qf6_File file;
    // The document gets two questions, one instruction and one reference, and question 2 is tied
    // to that reference. The expected file below is then computed offset by offset.
    file.InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    file.InsertItems(q6::qf6_File::kItemInstruction, 0, 1);
    file.InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    file.InsertReferences(0, 1);
    file.GetQuestion(2).SetReference(1);
    file.Save(object("chapter.qf"), true);
    const std::string bytes = read_bytes(path("chapter.qf"));

    // Each record as its own writer lays it out.
    auto record = [](auto write) {
        // Each record is written alone into memory, so the test can place its exact bytes without
        // knowing how the record is laid out.
        q6_test::memory_stream out;
        write(out.s);
        return out.bytes();
    };
    const std::string q1 = record([&](q_lib2::q_stream& o) { file.GetQuestion(1).WriteRecord(o, false); });
    const std::string q2 = record([&](q_lib2::q_stream& o) { file.GetQuestion(2).WriteRecord(o, false); });
    const std::string r1 = record([&](q_lib2::q_stream& o) { file.GetReference(1).Write(o, false); });
    const std::string i1 = record([&](q_lib2::q_stream& o) { file.GetInstruction(1).Write(o, false); });

    // The item section is an 8-byte frame plus 15 bytes: three entries of one kind byte and one
    // index word each. The question table holds two offset words. Worked: questions = 152 + 8 + 15
    // = 175, and q1at = 175 + 8 = 183.
    const int32_t items = 152, questions = items + 8 + 15, q1at = questions + 8, q2at = q1at + int32_t(q1.size());
    // The reference and instruction tables each hold one offset word, so their records start 4
    // bytes after the table.
    const int32_t references = q2at + int32_t(q2.size()), r1at = references + 4;
    const int32_t instructions = r1at + int32_t(r1.size()), i1at = instructions + 4;
    const int32_t types = i1at + int32_t(i1.size());
    bytes_of expected;
    // A list with no entries, here the user fields, stores a count of 0 and an offset of 0.
    expected.raw("QHNEXM6v00010000").i32(3).i32(items).i32(2).i32(questions).i32(1).i32(references);
    expected.i32(1).i32(instructions).i32(0).i32(0).i32(types);
    const std::string rest = bytes.substr(size_t(types));
    // The size of the type index is its 8-byte frame plus the length word stored at byte 4 of that
    // frame.
    const int32_t typeIndexSize = 8 + word_at(rest, 4);
    // The attribute map follows the type index. The file information starts 12 bytes after it,
    // because an empty map is an 8-byte frame plus a zero count. The print settings start 28 bytes
    // after that: an 8-byte frame plus 20 bytes.
    expected.i32(types + typeIndexSize).i32(types + typeIndexSize + 12).i32(types + typeIndexSize + 40);
    for (int i = 0; i < 20; ++i) expected.i32(0);
    expected.i32(1).i32(15).i8(1).i32(1).i8(2).i32(1).i8(1).i32(2);  // (1,1) (2,1) (1,2)
    expected.i32(q1at).i32(q2at).raw(q1).raw(q2);
    expected.i32(r1at).raw(r1);
    expected.i32(i1at).raw(i1);
    // The whole file up to the type index must match byte for byte. The type index itself is
    // checked only in part, since the test takes its length from the saved file.
    ASSERT_EQ(bytes.substr(0, size_t(types)), expected.out);
    // The question-type index lists both questions under type 1.
    EXPECT_EQ(rest.substr(8, 16), bytes_of().text(L"").i32(0).i32(1).text(L"1").out.substr(0, 16));
    // After the type index come 56 bytes: the attribute map (12), the file information (28) and
    // the print settings (16).
    EXPECT_EQ(bytes.size(), size_t(types + typeIndexSize + 56));
}

TEST_F(QuestionFile, EmptyExamBytes) {
    q6::qf6_File file;
    file.Save(object("empty.ef"), false);

    bytes_of expected;
    expected.raw("QHNEXM6v00010000");
    // Five lists, each with a count of 0 and an offset of 0.
    for (int i = 0; i < 10; ++i) expected.i32(0);  // five lists, no entries
    expected.i32(152).i32(212).i32(224).i32(252);
    for (int i = 0; i < 20; ++i) expected.i32(0);
    // 152: the question-type index: no name, text kind, no values, stamped sorted.
    expected.i32(2).i32(52).text(L"").i32(0).i32(0).i32(1).text(L"_field_sorted").text(L"1");
    // 212: the attribute map; 224: the file information; 252: the print settings.
    expected.i32(1).i32(4).i32(0);
    // The file-information body is 20 bytes: three empty texts, a zero word and one more empty
    // text.
    expected.i32(2).i32(20).text(L"").text(L"").text(L"").i32(0).text(L"");
    expected.i32(1).i32(8).i32(0).i32(0);
    EXPECT_EQ(read_bytes(path("empty.ef")), expected.out);

    EXPECT_FALSE(file.modified);
    EXPECT_EQ(file.GetItemCount(), 0u);
    // The output vector starts with a stale entry, to show that GetFieldNames replaces the
    // contents rather than appending to them.
    std::vector<std::wstring> names{L"stale"};
    file.GetFieldNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(QuestionFile, FieldIndexesAreStoredInNameOrder) {
    q6::qf6_File file;
    // The three names are added in an order that differs from their stored order, and their first
    // letters differ in case.
    for (const wchar_t* name : {L"level", L"Topic", L"Difficulty"}) file.GetFieldIndex(name).AddValue(L"x", 0);
    file.GetFieldIndex(L"Topic").AddValue(L"Cells", 0);
    file.Save(object("fields.qf"), false);

    const std::string bytes = read_bytes(path("fields.qf"));
    ASSERT_EQ(word_at(bytes, 48), 3);
    std::wstring stored;
    for (int i = 0; i < 3; ++i) {
        // The user-field table is at the offset stored in header word 52. Its entry i points to a
        // record frame. The name's length word sits at record + 8 and its characters start at
        // record + 12. Only the low byte of each character is kept, which is enough for these
        // ASCII names.
        const size_t record = size_t(word_at(bytes, size_t(word_at(bytes, 52)) + 4 * i));
        const int32_t length = word_at(bytes, record + 8);
        for (int32_t c = 0; c < length; c += 2) stored += wchar_t(uint8_t(bytes[record + 12 + c]));
        stored += L';';
    }
    // Names are ordered by character code, not by letter: 'D' (0x44) < 'T' (0x54) < 'l' (0x6C). So
    // "level" comes last.
    EXPECT_EQ(stored, L"Difficulty;Topic;level;");

    std::vector<std::wstring> names;
    file.GetFieldNames(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Difficulty", L"Topic", L"level"}));
    std::vector<std::wstring> values;
    file.GetFieldIndex(L"Topic").GetValues(values);
    // Values follow the same code order: 'C' comes before 'x'.
    EXPECT_EQ(values, (std::vector<std::wstring>{L"Cells", L"x"}));
    EXPECT_EQ(file.GetFieldIndex(L"Topic").owner, &file);
    EXPECT_FALSE(file.modified);
}

TEST_F(QuestionFile, FileAlgorithmContext) {
    q6::qf6_File file;
    // With no algorithm definition, no context is made and the call returns 0 each time.
    EXPECT_EQ(file.GetAlgorithmContext(nullptr, false), 0);
    EXPECT_EQ(file.GetAlgorithmContext(nullptr, false), 0);

    // A condition that no value of x satisfies fails while the context is defined.
    file.fileInfo.algorithmDefinition =
        L"<algorithm><var_range><name>x</name><low>1</low><high>2</high><increment></increment></var_range>"
        L"<condition><expr>x &gt; 5</expr></condition></algorithm>";
    // With true, a definition that cannot be met gives -1 instead of an exception.
    EXPECT_EQ(file.GetAlgorithmContext(nullptr, true), -1);
    EXPECT_EQ(file.GetAlgorithmContext(nullptr, false), -1);  // not tried again
    file.ReleaseAlgorithmContexts();
    EXPECT_EQ(file.algorithmContext, 0);
    // Once released, the same definition is tried again. With false the failure throws, and -1 is
    // still recorded as the context.
    EXPECT_ANY_THROW(file.GetAlgorithmContext(nullptr, false));
    EXPECT_EQ(file.algorithmContext, -1);

    file.ReleaseAlgorithmContexts();
    file.fileInfo.algorithmDefinition = L"<algorithm><var_equation><name>y</name><expr>4</expr></var_equation></algorithm>";
    // A definition that can be met gives a positive handle. Later calls reuse that handle instead
    // of building a new context.
    const int32_t handle = file.GetAlgorithmContext(nullptr, false);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(file.GetAlgorithmContext(nullptr, false), handle);
    EXPECT_EQ(q6_alg::context_evaluate_text(handle, "y", nullptr, false, false), "4");
    file.Clear();  // releases it
    EXPECT_EQ(file.algorithmContext, 0);
    // After Clear the handle no longer names a context.
    q6_alg::context_entry gone;
    EXPECT_FALSE(q6_alg::context_find(handle, gone));
}

TEST_F(QuestionFile, BodiesLoadOnDemandAndAtMostThreeStay) {
    {
        q6::qf6_File maker;
        maker.InsertItems(q6::qf6_File::kItemQuestion, 0, 5);
        for (uint32_t i = 1; i <= 5; ++i) maker.GetQuestion(i).GetChoice(0).SetText(text(i));
        maker.Save(object("five.qf"), true);
    }
    q6::qf6_File file;
    file.Open(object("five.qf"));
    ASSERT_EQ(file.GetQuestionCount(), 5u);
    q6::qf6_Question& first = file.GetQuestion(1);
    // The first question is edited and read twice. Both loads are of the same body, and it stays
    // loaded.
    first.GetChoice(0).SetText("{\\rtf1 Edited}");
    file.GetQuestion(1).GetChoice(0).GetText();  // the same question twice stays loaded
    EXPECT_TRUE(first.body.loaded);
    // With a limit of three, loading bodies 2, 3 and 4 leaves the list as [1, 2, 3, 4].
    // NotifyBodyLoaded then finds 1 as the oldest entry, not busy, and unloads it, leaving [2, 3,
    // 4].
    for (uint32_t i = 2; i <= 4; ++i) EXPECT_EQ(file.GetQuestion(i).GetChoice(0).GetText(), text(i));
    EXPECT_FALSE(first.body.loaded);
    // The unloaded edit is kept in the store instead of being thrown away, so it is not lost when
    // the body leaves memory.
    EXPECT_TRUE(first.body.inStore);
    for (uint32_t i = 2; i <= 4; ++i) EXPECT_TRUE(file.GetQuestion(i).body.loaded) << i;
    EXPECT_EQ(file.loadedBodies.size(), 3u);

    file.Save(object("five.qf"), false);
    EXPECT_FALSE(file.modified);
    // The edit made before the body was unloaded reaches the saved file.
    EXPECT_EQ(file.GetQuestion(1).GetChoice(0).GetText(), "{\\rtf1 Edited}");
    EXPECT_EQ(file.GetQuestion(5).GetChoice(0).GetText(), text(5));
}

// The edited body is the oldest of the loaded ones when it is changed; the change (or what comes
// after it) loads further bodies, and the file unloads its oldest. The change reaches the file.
TEST_F(QuestionFile, AChangeOfTheOldestLoadedBodyIsNeverLost) {
    using q6::qf6_File;
    {
        qf6_File maker;
        maker.InsertReferences(0, 1);
        maker.GetReference(1).SetText("{\\rtf1 Passage}");
        maker.InsertItems(qf6_File::kItemInstruction, 0, 1);
        maker.GetInstruction(1).SetText("{\\rtf1 Read the passage}");
        maker.InsertItems(qf6_File::kItemQuestion, 0, 3);
        for (uint32_t i = 1; i <= 3; ++i) {
            maker.GetQuestion(i).GetChoice(0).SetText(text(i));
            maker.GetQuestion(i).SetReference(1);
        }
        maker.Save(object("passage.ef"), true);
    }
    // question(i) builds a step that loads question i's body by reading its first choice.
    const auto question = [](uint32_t i) { return [i](qf6_File& f) { f.GetQuestion(i).GetChoice(0).GetText(); }; };
    const auto passage = [](qf6_File& f) { f.GetReference(1).body.GetText(); };
    const auto instruction = [](qf6_File& f) { f.GetInstruction(1).body.GetText(); };
    using Step = std::function<void(qf6_File&)>;
    struct Case {
        const char* name;
        std::vector<Step> before;  // loads, oldest first
        Step edit;
        std::vector<Step> after;
        std::function<void(qf6_File&)> check;
    };
    // In each case the edited body is the oldest of those loaded before the edit. The steps after
    // the edit push more loads, so the edited body has to give up its place while its change is
    // still pending.
    const Case cases[] = {
        {"the stem of a question whose passage is not loaded",
         {question(1), question(2), question(3)},
         [](qf6_File& f) { f.GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Edited stem}"); },
         {},
         [](qf6_File& f) { EXPECT_EQ(f.GetQuestion(1).GetChoice(0).GetText(), "{\\rtf1 Edited stem}"); }},
        {"a picture of a question that asks its passage first",
         {question(1), question(2), question(3)},
         [](qf6_File& f) { f.GetQuestion(1).set_data("pic.png", "PNG bytes"); },
         {},
         [](qf6_File& f) {
             EXPECT_EQ(f.GetQuestion(1).get_data("pic.png"), "PNG bytes");
             EXPECT_EQ(f.GetQuestion(1).GetChoice(0).GetText(), text(1));
         }},
        {"the passage",
         {passage, question(1), question(2)},
         [](qf6_File& f) { f.GetReference(1).SetText("{\\rtf1 Edited passage}"); },
         {question(3), instruction},
         [](qf6_File& f) { EXPECT_EQ(f.GetReference(1).body.GetText(), "{\\rtf1 Edited passage}"); }},
        {"the instruction",
         {instruction, question(1), question(2)},
         [](qf6_File& f) { f.GetInstruction(1).SetText("{\\rtf1 Edited instruction}"); },
         {question(3), passage},
         [](qf6_File& f) { EXPECT_EQ(f.GetInstruction(1).body.GetText(), "{\\rtf1 Edited instruction}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the same saved file, so earlier cases cannot
        // affect it.
        fs::copy_file(path("passage.ef"), path("edited.ef"), fs::copy_options::overwrite_existing);
        {
            qf6_File file;
            file.Open(object("edited.ef"));
            for (const Step& step : c.before) step(file);
            c.edit(file);
            for (const Step& step : c.after) step(file);
            // The list may pass the limit by one. NotifyBodyLoaded keeps the entry of a body that
            // is being written (writers above zero) until a later load finds it free.
            EXPECT_LE(file.loadedBodies.size(), 4u);
            EXPECT_TRUE(file.modified);
            c.check(file);
            file.Save(object("edited.ef"), true);
        }
        qf6_File reopened;
        reopened.Open(object("edited.ef"));
        c.check(reopened);
        // An untouched body must also survive the save next to the edited one.
        EXPECT_EQ(reopened.GetQuestion(2).GetChoice(0).GetText(), text(2));
    }
}

// User-field names and values beyond U+FFFF survive a save; a name typed with a line break is
// stored with a blank in its place.
TEST_F(QuestionFile, UserFieldNamesKeepEveryCharacter) {
    // The star is one wchar_t above U+FFFF. This relies on wchar_t being 32 bits wide, as it is on
    // this platform.
    const std::wstring star(1, wchar_t(0x1F31F));
    {
        q6::qf6_File file;
        file.InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
        q6::qf6_Question& q = file.GetQuestion(1);
        EXPECT_EQ(q.AddField(L"Level " + star), L"Level " + star);
        // AddField returns the name it stores. Here the line break becomes a blank and the
        // trailing blank is dropped, so "Two\nlines " is stored as "Two lines".
        EXPECT_EQ(q.AddField(L"Two\nlines "), L"Two lines");
        (*q.userFields[L"Level " + star]).insert(L"Hard " + star);
        (*q.userFields[L"Two lines"]).insert(L"x");
        file.RebuildFieldIndexes();
        file.Save(object("fields.qf"), true);
    }
    q6::qf6_File file;
    file.Open(object("fields.qf"));
    std::vector<std::wstring> names;
    file.GetFieldNames(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Level " + star, L"Two lines"}));
    std::vector<std::wstring> values;
    file.GetQuestion(1).GetFieldValues(L"Level " + star, values);
    EXPECT_EQ(values, std::vector<std::wstring>{L"Hard " + star});
}

TEST_F(QuestionFile, LargeChapterRoundTrip) {
    q6::qf6_File file;
    file.InsertItems(q6::qf6_File::kItemQuestion, 0, 2000);
    file.InsertReferences(0, 10);
    for (uint32_t i = 1; i <= 2000; ++i) {
        q6::qf6_Question& q = file.GetQuestion(i);
        // 1 + i % 7 gives seven distinct types. i % 13 names references 1 to 9, gives 0 for
        // multiples of 13, and maps the remainders 10 to 12 to no reference.
        q.type = int32_t(1 + i % 7);
        q.referenceIndex = int32_t(i % 13 < 10 ? i % 13 : 0);
        q.description = L"Question " + std::to_wstring(i);
        (*q.userFields[L"Level"]).insert(std::to_wstring(i % 5));
    }
    file.RebuildFieldIndexes();
    file.Save(object("large.qf"), false);

    ASSERT_EQ(file.GetQuestionCount(), 2000u);
    ASSERT_EQ(file.GetItemCount(), 2000u);
    for (uint32_t i = 1; i <= 2000; ++i) {
        const q6::qf6_Question& q = file.GetQuestion(i);
        ASSERT_EQ(q.type, int32_t(1 + i % 7)) << i;
        ASSERT_EQ(q.referenceIndex, int32_t(i % 13 < 10 ? i % 13 : 0)) << i;
        ASSERT_EQ(q.description, L"Question " + std::to_wstring(i));
        // Every item is a question, so question i's place in item order is i.
        ASSERT_EQ(q.orderPosition, int32_t(i));
    }
    // Level takes the values i % 5. Each of the five values is shared by 2000 / 5 = 400 questions.
    EXPECT_EQ(file.GetFieldIndex(L"Level").entries[1].users.size(), 400u);
    EXPECT_EQ(file.typeIndex.Count(), 7u);
}

TEST_F(QuestionFile, OpenRefusesWhatIsNotAWholeQuestionFile) {
    q6::qf6_File good;
    fill(good);
    good.Save(object("good.qf"), true);
    const std::string bytes = read_bytes(path("good.qf"));

    std::string magic = bytes;
    // This changes the last byte of the 16-byte magic string.
    magic[15] = '1';
    std::string past_end = bytes;
    // Header word 64 holds the offset of the file information. It now points exactly at the end of
    // the file.
    put_word(past_end, 64, int32_t(bytes.size()));  // file information
    std::string negative_length = bytes;
    // The length word of the attribute map's frame is set to -5.
    put_word(negative_length, word_at(bytes, 60) + 4, -5);  // attribute map of no bytes
    std::string huge_length = bytes;
    // The file information now claims a length far larger than the file.
    put_word(huge_length, word_at(bytes, 64) + 4, 0x7fffffff);

    struct Case {
        const char* what;
        std::string bytes;
        // 0 means Open succeeds, 1 means a q_io_exception that is not end-of-file, and 2 means
        // end-of-file.
        int failure;  // 0 opens, 1 q_io_exception itself, 2 end of file
    } cases[] = {
        {"short file with the magic", bytes.substr(0, 151), 2},
        {"empty file", "", 2},
        {"other magic", magic, 1},
        {"offset past the end", past_end, 2},
        {"negative section length reads as empty", negative_length, 2},
        {"length beyond the file", huge_length, 2},
    };
    for (const Case& c : cases) {
        write_bytes(path("case.qf"), c.bytes);
        q6::qf6_File file;
        try {
            file.Open(object("case.qf"));
            EXPECT_EQ(c.failure, 0) << c.what;
        } catch (const q_lib2::q_io_endoffile&) {
            EXPECT_EQ(c.failure, 2) << c.what;
        } catch (const q_lib2::q_io_exception& e) {
            EXPECT_EQ(c.failure, 1) << c.what << " " << typeid(e).name();
        }
    }

    q6::qf6_File file;
    // A missing file throws. The document stays closed and has no pending structure.
    EXPECT_THROW(file.Open(object("missing.qf")), q_lib2::q_io_exception);
    EXPECT_FALSE(file.IsFileOpen());
    EXPECT_FALSE(file.structurePending);
}

TEST_F(QuestionFile, CountsBeyondTheFileFailWithoutAllocating) {
    q6::qf6_File good;
    fill(good);
    good.Save(object("good.qf"), true);
    const std::string bytes = read_bytes(path("good.qf"));

    struct Case {
        const char* what;
        size_t count_at;
        int32_t count;
        size_t offset_at;
        int32_t offset;
    } cases[] = {
        {"items without a section", 16, 0x7ffffff0, 20, 0},
        {"items past the end", 16, 0x7ffffff0, 20, int32_t(bytes.size()) + 10},
        {"items at a negative offset", 16, 0x7ffffff0, 20, -1},
        {"questions without a table", 24, 1000000, 28, 0},
        {"questions beyond their table", 24, 0x40000000, 28, word_at(bytes, 28)},
        {"references at a negative offset", 32, 0x10000000, 36, -20},
        {"instruction table past the end", 40, 1, 44, int32_t(bytes.size())},
    };
    for (const Case& c : cases) {
        // Each case pairs a huge count with an offset that has no room for it. Open succeeds
        // because the structure is read later, and LoadStructure must then hit end-of-file instead
        // of reserving that many entries.
        std::string damaged = bytes;
        put_word(damaged, c.count_at, c.count);
        put_word(damaged, c.offset_at, c.offset);
        write_bytes(path("case.qf"), damaged);
        q6::qf6_File file;
        file.Open(object("case.qf"));
        EXPECT_THROW(file.LoadStructure(), q_lib2::q_io_endoffile) << c.what;
    }

    // An item order whose body is shorter than its entries keeps the entries before the cut.
    std::string short_items = bytes;
    // Item entries are 5 bytes each. A body length of 7 holds one whole entry plus two stray
    // bytes, so only the first entry is read before the failure.
    put_word(short_items, size_t(word_at(bytes, 20)) + 4, 7);
    write_bytes(path("case.qf"), short_items);
    q6::qf6_File file;
    file.Open(object("case.qf"));
    EXPECT_THROW(file.LoadStructure(), q_lib2::q_io_endoffile);
    EXPECT_EQ(file.itemOrder[1], (q6::FileStructureEntry{1, 1}));

    // A question body whose length runs past the end fails when it is read, and only then.
    std::string long_body = bytes;
    // The first word of the question table gives question 1's record frame. Its body frame starts
    // right after that record, and body + 4 is the body's length word, which is set here to the
    // file size.
    const size_t question = size_t(word_at(bytes, word_at(bytes, 28)));
    const size_t body = question + 8 + size_t(word_at(bytes, question + 4));
    put_word(long_body, body + 4, int32_t(bytes.size()));
    write_bytes(path("case.qf"), long_body);
    file.Open(object("case.qf"));
    EXPECT_EQ(file.GetQuestionCount(), 3u);
    EXPECT_THROW(file.GetQuestion(1).GetChoice(0).GetText(), q_lib2::q_io_endoffile);
    EXPECT_EQ(file.GetQuestion(2).GetChoice(0).GetText(), text(2));
}

TEST_F(QuestionFile, ReadOnlyFilesOpenReadOnlyAndAreNotReplaced) {
    q6::qf6_File file;
    fill(file);
    file.Save(object("locked.qf"), true);
    const std::string before = read_bytes(path("locked.qf"));
    // The helper makes the file read-only. Where that is not possible the test is skipped instead
    // of failing.
    if (!TestScratchFolder::lock(path("locked.qf"), true)) GTEST_SKIP() << "cannot lock a file here";

    file.Open(object("locked.qf"));
    EXPECT_TRUE(file.readOnly);
    EXPECT_EQ(file.fileInfo.identifier, L"{bank-7}");
    file.fileInfo.SetName(L"Changed", false);
    // A save in place over a read-only file throws and leaves the bytes as they were.
    EXPECT_THROW(file.Save(object("locked.qf"), false), q_lib2::q_io_cannotreplace);
    TestScratchFolder::lock(path("locked.qf"), false);
    EXPECT_EQ(read_bytes(path("locked.qf")), before);
    EXPECT_TRUE(file.IsFileOpen());
    EXPECT_EQ(temp_files(), 0);
}

TEST_F(QuestionFile, FailedReplaceLeavesTheOldFileWholeAndTheDocumentOpen) {
    q6::qf6_File file;
    fill(file);
    file.Save(object("exam.ef"), false);
    const std::string before = read_bytes(path("exam.ef"));
    file.fileInfo.SetName(L"Changed", false);

    // With the folder locked, no file can be created or renamed in it, so the replacing step of
    // the save fails.
    if (!TestScratchFolder::lock(folder(), true)) GTEST_SKIP() << "cannot lock a folder here";
    EXPECT_THROW(file.Save(object("exam.ef"), false), q_lib2::q_io_cannotreplace);
    TestScratchFolder::lock(folder(), false);

    EXPECT_EQ(read_bytes(path("exam.ef")), before);
    // Only exam.ef is in the folder: the failed save left nothing beside it.
    EXPECT_EQ(fs::directory_iterator(folder())->path().filename(), "exam.ef");  // nothing beside it
    EXPECT_EQ(temp_files(), 0);
    EXPECT_TRUE(file.IsFileOpen());
    EXPECT_TRUE(file.modified);
    // The save loaded the records but no body: they are still read from the old file.
    EXPECT_EQ(file.GetQuestion(3).GetChoice(0).GetText(), text(3));
    EXPECT_EQ(file.GetReference(1).body.GetText(), "{\\rtf1 Shared passage}");
    // Once the folder is writable again, the same document saves without needing to be opened
    // again.
    file.Save(object("exam.ef"), false);  // works again once the folder may change
    EXPECT_EQ(file.fileInfo.title, L"Changed");
    EXPECT_EQ(file.GetQuestion(1).GetChoice(0).GetText(), text(1));
}

// A file saved as new never takes another item's place: the save says the name is taken, the
// item there stays as it was, nothing is left beside it and the document is as it was.
TEST_F(QuestionFile, ANewFileNeverTakesAnotherItemsPlace) {
    q6::qf6_File file;
    fill(file);
    // kNewOnly refuses any name that already exists.
    file.Save(object("Unit.qf"), true, q6::ReplaceMode::kNewOnly);
    const std::string before = read_bytes(path("Unit.qf"));
    file.fileInfo.SetName(L"Changed", false);
    for (const char* name : {"Unit.qf", "Link.qf"}) {
        // Link.qf is a link to None.qf, which does not exist. Even so, the name Link.qf counts as
        // taken, and nothing may be created through it.
        if (std::string(name) == "Link.qf") fs::create_symlink(path("None.qf"), path(name));
        EXPECT_THROW(file.Save(object(name), true, q6::ReplaceMode::kNewOnly), q_lib2::q_io_nametaken) << name;
    }
    EXPECT_EQ(read_bytes(path("Unit.qf")), before);
    EXPECT_FALSE(fs::exists(path("None.qf")));
    // Only Unit.qf and the link remain in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 2);
    EXPECT_EQ(temp_files(), 0);
    EXPECT_TRUE(file.modified);
}

// The bank's files on a disk that is full before the save, fills up in the middle of it, meets
// a quota, or has room: a chapter and the bank file are saved whole, or the save fails (the
// window then says so) with the earlier file as it was and nothing left beside it.
TEST_F(QuestionFile, ChaptersAndTheBankFileAreSavedWholeOrNotAtAll) {
    TestDisk disk(folder() + "/disk", 512 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const std::string bank = disk.Path() + "/bank";
    fs::create_directory(bank);
    // Both files go in one folder on the small disk.
    const CFSObject chapterFile = q6_test::fs_object(bank + "/Cells.qf"), bankFile = q6_test::fs_object(bank + "/Biology.qb");
    // A few hundred bytes, and one large enough to meet the disk's end on the way.
    const auto save = [&](bool chapter, bool large, const std::wstring& title) {
        // A chapter is written through qf6_File and the bank file through the bank descriptor.
        // large adds content big enough to run into the end of the disk.
        if (chapter) {
            q6::qf6_File file;
            fill(file);
            if (large) {
                file.InsertItems(q6::qf6_File::kItemQuestion, 0, 60);
                for (uint32_t i = 4; i <= file.GetQuestionCount(); ++i)
                    file.GetQuestion(i).GetChoice(0).SetText("{\\rtf1 " + std::string(600, 'q') + "}");
            }
            file.fileInfo.SetName(title, false);
            file.Save(chapterFile, true);
        } else {
            q6::qf6_BankDescriptor descriptor;
            descriptor.identifier = L"{bank-7}";
            descriptor.description = large ? std::wstring(30000, L'd') : title;
            descriptor.AddFile(title, L"Cells.qf");
            descriptor.Write(bankFile);
        }
    };
    const struct {
        TestDiskKind kind;
        bool large;
    } rows[] = {{TestDiskKind::kRoom, true},      {TestDiskKind::kFullBefore, false}, {TestDiskKind::kFullBefore, true},
                {TestDiskKind::kFillsMidway, true}, {TestDiskKind::kQuota, true}};
    for (const bool chapter : {true, false}) {
        const std::string name = chapter ? "Cells.qf" : "Biology.qb";
        for (const auto& row : rows) {
            SCOPED_TRACE(name + ", " + TestDiskKindName(row.kind) + (row.large ? ", large" : ", small"));
            // Each row first writes a small earlier version and keeps its bytes for comparison.
            save(chapter, false, L"Earlier");
            const std::string earlier = read_bytes(bank + "/" + name);
            bool saved = true;
            {
                // The disk condition applies only within this scope, so restoring it cannot affect
                // the checks below.
                TestDiskState state(disk, row.kind, 8192);
                ASSERT_TRUE(state.Ready());
                try {
                    save(chapter, row.large, L"Later");
                } catch (const q_lib2::q_io_exception&) {
                    saved = false;
                }
            }
            // Only the kRoom row saves, and it is a large row, so its file must be larger than
            // 8192 bytes.
            EXPECT_EQ(saved, row.kind == TestDiskKind::kRoom);
            if (saved) {
                EXPECT_GT(read_bytes(bank + "/" + name).size(), 8192u);
            } else {
                EXPECT_EQ(read_bytes(bank + "/" + name), earlier);
            }
            // The chapter pass runs first and leaves Cells.qf behind. The bank pass then finds two
            // files: Cells.qf and Biology.qb.
            EXPECT_EQ(std::distance(fs::directory_iterator(bank), fs::directory_iterator()), chapter ? 1 : 2);
            EXPECT_EQ(temp_files(), 0);
        }
    }
}

// A save through a link writes the file the link names, beside that file, and leaves the link
// (and a link to the link) as it was; a link that names nothing is not followed.
TEST_F(QuestionFile, SaveThroughALinkReplacesTheFileItNames) {
    fs::create_directory(path("real"));
    q6::qf6_File file;
    fill(file);
    file.Save(object("real/exam.ef"), true);
    // chain.ef points to link.ef, which points to the real file, so saving through chain.ef
    // follows two links.
    fs::create_symlink("real/exam.ef", path("link.ef"));
    fs::create_symlink("link.ef", path("chain.ef"));
    fs::create_symlink("real/gone.ef", path("dangling.ef"));

    for (const char* name : {"link.ef", "chain.ef"}) {
        file.Open(object(name));
        file.fileInfo.SetName(std::wstring(name, name + std::strlen(name)), false);
        file.Save(object(name), false);
        // Saving through either name leaves both links as links.
        for (const char* link : {"link.ef", "chain.ef"}) EXPECT_TRUE(fs::is_symlink(path(link))) << name;
        std::wstring title, identifier;
        // The title read from the real file is the name of the link saved through last. This shows
        // the write reached the file the links name.
        ASSERT_TRUE(q6::qf6_File::PeekFileInfo(object("real/exam.ef"), title, identifier));
        EXPECT_EQ(title, std::wstring(name, name + std::strlen(name)));
        // The document reads the file it saved, bodies and all.
        EXPECT_EQ(file.GetQuestion(3).GetChoice(0).GetText(), text(3));
    }
    // The real folder holds only exam.ef, with nothing left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("real")), fs::directory_iterator()), 1);

    // The target of a dangling link is not created: the save throws, and the link is left as it
    // was.
    EXPECT_THROW(file.Save(object("dangling.ef"), false), q_lib2::q_io_cannotreplace);
    EXPECT_TRUE(fs::is_symlink(path("dangling.ef")));
    EXPECT_FALSE(fs::exists(path("real/gone.ef")));
}

TEST_F(QuestionFile, SaveWithoutReopeningKeepsTheDocumentAsItWas) {
    q6::qf6_File file;
    fill(file);
    file.Save(object("exam.ef"), false);
    file.fileInfo.SetName(L"Shown", true);
    file.fileInfo.SetIdentifier(L"{bank-8}");
    ASSERT_TRUE(file.modified);
    // With true, the bytes go to template.ex, but the document goes on reading exam.ef and stays
    // modified.
    file.Save(object("template.ex"), true);
    EXPECT_TRUE(file.modified);
    EXPECT_TRUE(file.IsFileOpen());  // still reading its own file
    EXPECT_EQ(file.fileInfo.titleOverride, L"");
    std::wstring title, identifier;
    ASSERT_TRUE(q6::qf6_File::PeekFileInfo(object("template.ex"), title, identifier));
    // The template gets the new identifier, but its title is the stored one, not the name set with
    // true.
    EXPECT_EQ(title, L"Algebra \u00e9");
    EXPECT_EQ(identifier, L"{bank-8}");
}

TEST_F(QuestionFile, PeekFileInfoReadsTitleAndIdentifierOnly) {
    q6::qf6_File file;
    fill(file);
    file.Save(object("chapter.qf"), true);
    // Both outputs start with other values, so a successful peek must overwrite them.
    std::wstring title = L"x", identifier = L"y";
    EXPECT_TRUE(q6::qf6_File::PeekFileInfo(object("chapter.qf"), title, identifier));
    EXPECT_EQ(title, L"Algebra \u00e9");
    EXPECT_EQ(identifier, L"{bank-7}");

    // A file information record of version 1 has no title: the file's name stands for it.
    std::string bytes = read_bytes(path("chapter.qf"));
    // The first word of the file-information frame is its version.
    put_word(bytes, word_at(bytes, 64), 1);
    write_bytes(path("Old Chapter.qf"), bytes);
    EXPECT_TRUE(q6::qf6_File::PeekFileInfo(object("Old Chapter.qf"), title, identifier));
    // The title is the file name without its extension.
    EXPECT_EQ(title, L"Old Chapter");

    // A file the right size but with the wrong magic gives false.
    write_bytes(path("notes.txt"), std::string(400, 'n'));
    EXPECT_FALSE(q6::qf6_File::PeekFileInfo(object("notes.txt"), title, identifier));
    EXPECT_FALSE(q6::qf6_File::PeekFileInfo(object("missing.qf"), title, identifier));
    // A folder gives false, not an exception.
    EXPECT_FALSE(q6::qf6_File::PeekFileInfo(q6_test::fs_object(folder()), title, identifier));
    bytes.resize(bytes.size() - 3);
    // The file is cut 12 bytes into the file-information frame, so the peek has to report failure
    // on a short read.
    write_bytes(path("cut.qf"), bytes.substr(0, word_at(bytes, 64) + 12));
    EXPECT_FALSE(q6::qf6_File::PeekFileInfo(object("cut.qf"), title, identifier));
}

// Writes and opens 10,000 damaged files: several seconds under the sanitizers.
TEST_F(QuestionFile, MutatedFilesOpenOrFailCleanly) {
    q6::qf6_File good;
    fill(good);
    good.Save(object("good.qf"), true);
    const std::string bytes = read_bytes(path("good.qf"));

    // A fixed seed makes the 10,000 damaged files the same on every run.
    std::mt19937 random(14);
    q6::qf6_File file;
    int opened = 0;
    for (int round = 0; round < 10000; ++round) {
        std::string damaged = bytes;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % damaged.size();
            switch (random() % 4) {
            // The four edits are: one random byte, a random word at a random place, a cut, or a
            // small value (-8 to 391) in one of the header words 16 to 68. Those words are the
            // five count/offset pairs and the four section offsets.
            case 0: damaged[at] = char(random()); break;
            case 1: put_word(damaged, std::min(at, damaged.size() - 4), int32_t(random())); break;
            case 2: damaged.resize(at); break;
            default: put_word(damaged, 16 + 4 * (random() % 14), int32_t(random() % 400) - 8); break;
            }
            // Stopping under 8 bytes keeps the later put_word calls inside the string.
            if (damaged.size() < 8) break;
        }
        write_bytes(path("fuzz.qf"), damaged);
        // Each stage as far as it goes: false when it failed as a reader of damage may.
        const auto stage = [](const std::function<void()>& run) {
            try {
                run();
                return true;
            } catch (const q_lib2::q_io_exception&) {
            } catch (const q_lib2::q_x_exception&) {
            }
            return false;
        };
        // One document object opens every round, so each Open must also drop whatever the previous
        // round left behind.
        if (!stage([&] { file.Open(object("fuzz.qf")); })) continue;
        // The check at open finds whatever the loader would fail on, and keeps nothing.
        const bool checked = stage([&] { file.CheckStructure(); });
        EXPECT_TRUE(file.structurePending);
        const bool loaded = stage([&] { file.LoadStructure(); });
        // A file that passes CheckStructure must also load.
        EXPECT_TRUE(!checked || loaded) << "round " << round;
        // A round counts as opened only when every body is read back.
        if (loaded && stage([&] { touch_all(file); })) ++opened;
    }
    EXPECT_GT(opened, 0);
}

TEST_F(QuestionFile, KilledSaveLeavesTheOldOrTheNewFileWhole) {
    // Two versions of one file, large enough that a save takes a while.
    std::wstring big_a(200000, L'a'), big_b(300000, L'b');
    {
        q6::qf6_File file;
        file.attributes.SetValue(L"Body", big_a);
        file.Save(object("exam.ef"), true);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // The child saves forever, switching between the two versions, until it is killed.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            q6::qf6_File file;
            for (int i = 0;; ++i) {
                // Round i = 0 writes big_b, so the first save already changes the file.
                file.attributes.SetValue(L"Body", i % 2 ? big_a : big_b);
                file.Save(object("exam.ef"), true);
            }
        }
        // The kill comes after 1 to 41 milliseconds, at a random point of a save.
        usleep(useconds_t(1000 + random() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        q6::qf6_File file;
        ASSERT_NO_THROW(file.Open(object("exam.ef"))) << round;
        const std::wstring body = file.attributes.GetValue(L"Body");
        // The file must open and hold one whole version, never a mix of the two.
        EXPECT_TRUE(body == big_a || body == big_b) << round;
    }
}

// Bodies damaged behind whole tables (a text longer than its frame): a plain save fails on
// them and writes nothing; a save that keeps them writes every readable change, and copies each
// damaged body's frame byte for byte, so the file reads as before at those records.
TEST_F(QuestionFile, ASaveKeepsBodiesItCannotReadAsTheFileHoldsThem) {
    {
        q6::qf6_File file;
        fill(file);
        file.Save(object("exam.ef"), true);
    }
    std::string bytes = read_bytes(path("exam.ef"));
    // The body frame of record `index` of the list whose table offset is at `tableAt`.
    const auto body_of = [&](size_t tableAt, uint32_t index) {
        // The table word for record index (counted from 1) gives the record's frame. Its body
        // frame follows right after it.
        const size_t record = size_t(word_at(bytes, size_t(word_at(bytes, tableAt)) + 4 * (index - 1)));
        return record + 8 + size_t(word_at(bytes, record + 4));
    };
    constexpr size_t kQuestions = 28, kReferences = 36, kInstructions = 44;
    // The question's text length is pushed far beyond its frame, so the body fails to read while
    // every table stays whole.
    put_word(bytes, body_of(kQuestions, 3) + 8 + 2, 0x7ffffff0);  // the question text's length
    put_word(bytes, body_of(kReferences, 1) + 8, 0x7ffffff0);
    put_word(bytes, body_of(kInstructions, 1) + 8, 0x7ffffff0);
    const auto frame_at = [&](const std::string& of, size_t at) {
        return of.substr(at, 8 + size_t(word_at(of, at + 4)));
    };
    // The damaged frames are kept exactly as they are, to compare with the next save.
    const std::vector<std::string> frames{frame_at(bytes, body_of(kQuestions, 3)),
                                          frame_at(bytes, body_of(kReferences, 1)),
                                          frame_at(bytes, body_of(kInstructions, 1))};
    write_bytes(path("exam.ef"), bytes);
    const std::vector<q6::DamagedBody> damaged{{q6::qf6_File::kRecordQuestion, 3},
                                               {q6::qf6_File::kRecordReference, 1},
                                               {q6::qf6_File::kRecordInstruction, 1}};

    q6::qf6_File file;
    file.Open(object("exam.ef"));
    file.GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Edited}");
    file.GetQuestion(3).SetDescription(L"Head edited");
    // A plain save has to read every body, so it fails on the damaged ones and leaves the file
    // byte for byte as it was.
    EXPECT_THROW(file.Save(object("exam.ef"), false), q_lib2::q_io_cannotloadsrc);
    EXPECT_EQ(read_bytes(path("exam.ef")), bytes);
    // The damaged bodies are listed in the order question, reference, instruction.
    EXPECT_EQ(file.FindDamagedBodies(), damaged);

    std::vector<q6::DamagedBody> kept;
    // This save is given a vector, reports back what it kept, and copies those frames instead of
    // reading them.
    file.Save(object("exam.ef"), false, kept);
    EXPECT_EQ(kept, damaged);
    const std::string saved = read_bytes(path("exam.ef"));
    bytes = saved;
    EXPECT_EQ(frame_at(saved, body_of(kQuestions, 3)), frames[0]);
    EXPECT_EQ(frame_at(saved, body_of(kReferences, 1)), frames[1]);
    EXPECT_EQ(frame_at(saved, body_of(kInstructions, 1)), frames[2]);
    q6::qf6_File reread;
    reread.Open(object("exam.ef"));
    EXPECT_EQ(reread.GetQuestion(1).GetChoice(0).GetText(), "{\\rtf1 Edited}");
    EXPECT_EQ(reread.GetQuestion(2).GetChoice(0).GetText(), text(2));
    EXPECT_EQ(reread.GetQuestion(2).referenceIndex, 1);
    EXPECT_EQ(reread.GetQuestion(3).description, L"Head edited");
    EXPECT_EQ(reread.FindDamagedBodies(), damaged);

    // A frame whose length runs past the file's end keeps no bytes and stays damaged; it takes
    // in nothing of what follows it.
    put_word(bytes, body_of(kQuestions, 3) + 4, 0x7ffffff0);
    write_bytes(path("exam.ef"), bytes);
    file.Open(object("exam.ef"));
    file.GetQuestion(1).GetChoice(0).SetText("{\\rtf1 Again}");
    file.Save(object("exam.ef"), false, kept);
    EXPECT_EQ(kept, damaged);
    bytes = read_bytes(path("exam.ef"));
    // The kept frame is written with a length of 0, and the next frame still follows where it
    // belongs.
    EXPECT_EQ(word_at(bytes, body_of(kQuestions, 3) + 4), 0);
    EXPECT_EQ(file.GetQuestion(1).GetChoice(0).GetText(), "{\\rtf1 Again}");
    EXPECT_EQ(file.FindDamagedBodies(), damaged);
}
