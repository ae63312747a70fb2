/*
 * Exercises records on a file holding three references and an instruction. The tests round-trip a
 * reference through the clipboard form and read a hand-built record with style 0 and a body
 * without resources. They check that temporary keys are dropped once a record changes, that
 * SetText refreshes the title, checksum and flags, how unloaded bodies pick store names, and how
 * algorithm contexts are cached, released and rejected.
 */
#include "common/model/qf6_BasicRecord.h"

#include <gtest/gtest.h>

#include "common/core/q_exception.h"
#include "common/model/model_test_util.h"
#include "common/model/qf6_File.h"
#include "common/model/record_test_util.h"

namespace {

class Records : public q6_test::temp_folder_test {
protected:
    Records() {
        for (int i = 0; i < 3; ++i) q6_test::add_reference(file);
        q6_test::add_instruction(file);
    }

    q6::qf6_Reference& reference(uint32_t i) { return file.references[i]; }

    q6::qf6_File file;
};

// Builds a body frame as the file stores it (version 1, byte length, text, algorithm) with no
// resources section, so Read must stop early.
std::string body_frame(const std::string& text, const std::wstring& algorithm) {
    q6_test::memory_stream body;
    body.s.write_string32(text);
    body.s.write_wstring(algorithm);
    q6_test::memory_stream frame;
    frame.s.write_int32(1);
    frame.s.write_int32(static_cast<int32_t>(body.s.size()));
    frame.s.write_from(body.s, body.s.size());
    return frame.bytes();
}

}  // namespace

TEST_F(Records, ReferenceRoundTripThroughTheClipboardForm) {
    q6::qf6_Reference& ref = reference(2);
    ref.SetDescription(L"Passage");
    ref.SetText("{\\rtf1\\ansi A shared passage}");
    ref.SetOptionA(true);
    ref.SetOptionB(true);
    ref.SetSubNumbering(true);
    ref.SetSubNumberStyle(2);
    // Style 3 is above 2 and is ignored, so the copy must read 2.
    ref.SetSubNumberStyle(3);  // ignored
    ref.originId = L"{bank}";
    ref.originNumber = L"2";
    ref.values.SetValue(L"_vqz", L"1");
    ref.SetResourceData("pic1", std::string("\x89PNG\0\x01", 6));
    ref.SetResourceAttribute("pic1", "width", "40");

    q6_test::memory_stream clip;
    ref.WriteToStream(clip.s);
    clip.s.position = 0;
    q6::qf6_Reference& copy = reference(3);
    copy.ReadFromStream(clip.s);
    EXPECT_EQ(copy.description, L"Passage");
    EXPECT_EQ(copy.title, L"A shared passage");
    EXPECT_TRUE(copy.separateGroup && copy.fixedOrder && copy.subNumbering);
    EXPECT_EQ(copy.subNumberStyle, 2);
    EXPECT_EQ(copy.originId, L"{bank}");
    EXPECT_EQ(copy.originNumber, L"2");
    EXPECT_EQ(copy.changeMask, ref.changeMask);
    EXPECT_EQ(copy.values.GetValue(std::wstring(L"_vqz")), L"1");  // the clipboard keeps temporary keys
    EXPECT_EQ(copy.body.GetText(), "{\\rtf1\\ansi A shared passage}");
    // Looking up "PIC1" finds the resource stored as "pic1".
    EXPECT_EQ(copy.GetResourceData("PIC1"), std::string("\x89PNG\0\x01", 6));
    EXPECT_EQ(copy.GetResourceAttribute("pic1", "width"), "40");
    // A body read from the clipboard is loaded and modified, since it has no file copy to reload
    // from.
    EXPECT_TRUE(copy.body.modified && copy.body.loaded);
}

TEST_F(Records, StyleZeroReadsAsOneAndBodiesWithoutResources) {
    q6_test::memory_stream header;
    header.s.write_wstring(L"d");
    header.s.write_wstring(L"t");
    // Five option bytes, then a style of 0 that must read back as 1, then three empty origin
    // strings, a changeMask of 5 and an empty map.
    for (int i = 0; i < 5; ++i) header.s.write_int8(0);
    header.s.write_int32(0);  // style 0
    for (int i = 0; i < 3; ++i) header.s.write_wstring(L"");
    header.s.write_int32(5);
    header.s.write_int32(0);  // empty keyed map
    q6_test::memory_stream record;
    record.s.write_int32(1);
    record.s.write_int32(static_cast<int32_t>(header.s.size()));
    record.s.write_from(header.s, header.s.size());
    const std::string bytes = record.bytes() + body_frame("{\\rtf1 x}", L"<alg/>");
    q6_test::memory_stream in(bytes);
    q6::qf6_Reference& ref = reference(1);
    ref.ReadFromStream(in.s);
    EXPECT_EQ(ref.subNumberStyle, 1);
    EXPECT_EQ(ref.changeMask, 5);
    EXPECT_EQ(ref.body.GetAlgorithm(), L"<alg/>");
    BoundedArray<std::string> names;
    ref.list_names(names);
    EXPECT_EQ(names.count, 1u);  // only the empty slot 0
    // The position at the end proves both frames were consumed.
    EXPECT_EQ(in.s.position, bytes.size());
}

TEST_F(Records, TemporaryKeysAreKeptUntilTheRecordChanges) {
    q6::qf6_Instruction& ins = file.instructions[1];
    ins.values.SetValue(L"_vqz", L"1");
    ins.values.SetValue(L"Note", L"kept");
    // Reads the written header frame back: it skips version and length, then five strings
    // (description, title, three origin fields, since an instruction adds none) and changeMask,
    // and reads the map.
    const auto written = [&](bool clipboard) {
        q6_test::memory_stream out;
        ins.Write(out.s, clipboard);
        q6_test::memory_stream copy(out.bytes());
        q6::qf6_KeyValueMap seen;
        q_lib2::q_stream header;
        copy.s.read_int32();
        copy.s.read_substream(static_cast<uint32_t>(copy.s.read_int32()), header);
        for (int i = 0; i < 5; ++i) header.read_wstring();
        header.read_int32();
        seen.Read(header);
        return seen.Contains(L"_vqz");
    };
    ins.modified = false;
    EXPECT_TRUE(written(false));
    ins.modified = true;
    // A modified record written for the file drops "_vqz", while the clipboard form keeps it.
    EXPECT_FALSE(written(false));
    EXPECT_TRUE(written(true));
}

TEST_F(Records, SetTextRefreshesTitleAndChecksum) {
    q6::qf6_Instruction& ins = file.instructions[1];
    ins.changeMask = 0;
    ins.modified = file.modified = false;
    ins.SetText("123456789");
    // The standard check value CBF43926, stored as a signed number; storing it is not a key change.
    EXPECT_EQ(ins.values.GetValue(std::wstring(L"_CRC32")), L"-873187034");
    EXPECT_EQ(ins.GetTextCRC32(), 0xCBF43926u);
    EXPECT_EQ(ins.changeMask, 1);
    EXPECT_TRUE(ins.modified && file.modified);

    ins.modified = file.modified = false;
    ins.SetText("123456789");
    // Setting identical text must not mark the record or the file.
    EXPECT_FALSE(ins.modified || file.modified);

    ins.SetText("{\\rtf1\\ansi   " + std::string(300, 'w') + "}");
    // After the control word, two spaces and 254 letters fill the 256-character cut, and trimming
    // removes the spaces.
    EXPECT_EQ(ins.title, std::wstring(256 - 2, L'w'));  // 256 characters kept, then trimmed
}

TEST_F(Records, ParkedBodiesTakeTheirStoreNames) {
    q6::qf6_Reference& ref = reference(3);
    ref.SetText("{\\rtf1 three}");
    // Another entry already holds "R3": the body is parked under a suffixed name.
    q6_test::memory_stream other("someone else");
    // Occupying "R3" forces free_store_name to choose a longer name that starts with it.
    file.swapStore->Write("R3", other.s);
    ref.body.Unload();
    EXPECT_TRUE(ref.body.parked);
    EXPECT_EQ(ref.body.storeName.rfind("R3", 0), 0u);
    EXPECT_GT(ref.body.storeName.size(), 2u);
    EXPECT_EQ(ref.body.GetText(), "{\\rtf1 three}");
    EXPECT_FALSE(ref.body.modified);

    q6::qf6_Reference& two = reference(2);
    two.SetText("{\\rtf1 two}");
    two.body.Unload();
    EXPECT_EQ(two.body.storeName, "R2");
    two.body.GetText();
    two.body.Unload();  // not modified since loading: simply dropped, still parked
    EXPECT_EQ(two.body.GetText(), "{\\rtf1 two}");
}

TEST_F(Records, AlgorithmContextsAreMadeOnceAndReleased) {
    q6::qf6_Reference& ref = reference(1);
    const int32_t handle = ref.GetAlgorithmContext(nullptr, false, std::string());
    EXPECT_GT(handle, 0);
    EXPECT_EQ(ref.GetAlgorithmContext(nullptr, false, std::string()), handle);
    ref.ReleaseAlgorithmContext();
    EXPECT_EQ(ref.algorithmContext, 0);
    // The XML check runs before the try, so malformed saved values throw even when tolerant is
    // true.
    EXPECT_ANY_THROW(ref.GetAlgorithmContext(nullptr, true, "<ContextXML"));  // saved values not XML
}
