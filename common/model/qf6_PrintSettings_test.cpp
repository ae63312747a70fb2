/*
 * Checks that a print settings record written and read back keeps its settings and numbered maps,
 * and that the modified flag decides whether the keys "_t_scratch" and "_tmp" survive. It also
 * checks that a frame longer than what Read knows is skipped to its end, and that a damaged
 * numbered count fails with end of file.
 */
#include "common/model/qf6_PrintSettings.h"

#include <gtest/gtest.h>

#include "common/core/q_exception.h"
#include "common/core/q_stream.h"
#include "common/model/model_test_util.h"

TEST(PrintSettings, RecordRoundTripWithNumberedMaps) {
    q6::qf6_PrintSettings record;
    record.settings.SetValue(L"MarginTop", L"1000");
    record.settings.SetValue(L"_t_scratch", L"gone once modified");
    record.numberedMaps[5]->SetValue(L"five", L"5");
    record.numberedMaps[-2]->SetValue(L"minus", L"-2");
    record.numberedMaps[-2]->SetValue(L"_tmp", L"kept while unmodified");

    for (bool modified : {false, true}) {
        record.modified = modified;
        q6_test::memory_stream out;
        record.Write(out.s);
        // The trailing int shows that Read consumes the frame exactly and no more.
        out.s.write_int32(0x55);  // whatever follows the record
        out.s.position = 0;

        bool dirty = false;
        q6::qf6_PrintSettings back;
        back.ownerDirty = &dirty;
        // A map already held under number 9 must survive Read, and dirty must stay false because
        // reading is not a change.
        back.numberedMaps[9]->SetValue(L"kept", L"yes");
        back.modified = true;
        back.Read(out.s);
        EXPECT_FALSE(back.modified);
        EXPECT_FALSE(dirty);
        EXPECT_EQ(out.s.read_int32(), 0x55);
        EXPECT_EQ(back.settings.GetValue(std::wstring(L"MarginTop")), L"1000");
        EXPECT_EQ(back.settings.Contains(L"_t_scratch"), !modified);
        ASSERT_EQ(back.numberedMaps.size(), 3u);
        EXPECT_EQ(back.numberedMaps.begin()->first, -2);  // ascending numbers
        EXPECT_EQ(back.numberedMaps[-2]->Contains(L"_tmp"), !modified);
        EXPECT_EQ(back.numberedMaps[5]->GetValue(std::wstring(L"five")), L"5");
        EXPECT_EQ(back.numberedMaps[9]->GetValue(std::wstring(L"kept")), L"yes");
    }
    // The numbered maps are written -2 first: right after the settings map's bytes.
    q6_test::memory_stream out;
    record.modified = false;
    record.Write(out.s);
    const std::string bytes = out.bytes();
    // The count 2 followed directly by the number -2, both as little-endian int32.
    EXPECT_NE(bytes.find(std::string("\x02\0\0\0\xfe\xff\xff\xff", 8)), std::string::npos);
    EXPECT_LT(bytes.find(std::string("\xfe\xff\xff\xff", 4)), bytes.find(std::string("\x05\0\0\0", 4)));
}

TEST(PrintSettings, LongerFrameIsSkippedAndDamagedCountsFail) {
    // Frame of 16 bytes: an empty map, a numbered count of -3, then 8 unknown bytes.
    const std::string record = std::string("\x01\0\0\0\x10\0\0\0", 8) + std::string("\0\0\0\0\xfd\xff\xff\xff", 8) +
                               std::string("ABCDEFGH", 8) + "tail";
    q6_test::memory_stream in(record);
    q6::qf6_PrintSettings back;
    back.Read(in.s);
    EXPECT_TRUE(back.numberedMaps.empty());
    // An 8-byte frame header plus the 16-byte body gives 24: the negative count reads no maps, the
    // 8 unknown bytes are skipped and "tail" is left unread.
    EXPECT_EQ(in.s.position, 24u);

    // A numbered count far beyond the body ends at the body's end.
    const std::string damaged = std::string("\x01\0\0\0\x0c\0\0\0", 8) + std::string("\0\0\0\0\xff\xff\xff\x7f", 8) +
                                std::string("\x01\0\0\0", 4);
    q6_test::memory_stream bad(damaged);
    q6::qf6_PrintSettings victim;
    victim.modified = true;
    EXPECT_THROW(victim.Read(bad.s), q_lib2::q_io_endoffile);
    // Read clears modified only after the last map, so a failed read leaves it as it was.
    EXPECT_TRUE(victim.modified);
}
