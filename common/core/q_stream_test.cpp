/*
 * Tests q_stream by running one set of cases on three kinds of stream: bytes in memory, a file,
 * and a file read through a window. The parameterized fixture starts each case on an empty stream,
 * and put() writes raw bytes and rewinds to 0 so the case can read them back. Those cases compare
 * the exact little-endian bytes written and check that failed reads throw q_io_endoffile without
 * moving the position. They also check that declared lengths are refused before use, that writes
 * overwrite and extend, and how substreams copy. Separate tests cover window reads around the
 * stream's own writes, closed and one-way streams, open dispositions, and a file that shrinks
 * while open.
 */
#include "common/core/q_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/core/q_exception.h"
#include "common/files/TestScratchFolder.h"

namespace q_lib2 {
namespace {

// A refused path fails the calling test through EXPECT_EQ instead of throwing, and the object is
// returned either way.
CFSObject at(const std::string& path) {
    CFSObject object;
    std::wstring wide(path.begin(), path.end());  // scratch paths are ASCII
    EXPECT_EQ(object.SetPOSIXPath(wide), noErr);
    return object;
}

// Runs each case on a memory stream, a file stream and a file stream read through a window.
class StreamKinds : public ::testing::TestWithParam<int> {
protected:
    // Parameter 0 gives an empty memory stream. Otherwise access 3 (read and write) with
    // disposition 2 (create_always) gives an empty file, so every case starts from zero bytes.
    // Only parameter 2 turns the window on.
    void SetUp() override {
        if (GetParam() == 0) {
            stream.open_memory("");
            return;
        }
        stream.open(at(scratch / "s.bin"), 3, 2);
        stream.read_through_window(GetParam() == 2);
    }
    // Everything written so far.
    std::string bytes() {
        // The buffer is sized from size() because read_all fills exactly that many bytes.
        std::string all(stream.size(), '\0');
        // The position is saved and restored, so a test can keep writing where it was after
        // checking the bytes.
        uint32_t saved = stream.position;
        stream.read_all(all.data());
        stream.position = saved;
        return all;
    }
    // Writes at the current position rather than replacing the content, so bytes beyond the new
    // ones stay. The rewind makes the following reads start at offset 0.
    void put(const std::string& raw) {
        stream.write(uint32_t(raw.size()), raw.data());
        stream.position = 0;
    }

    TestScratchFolder scratch;
    q_stream stream;
};

TEST_P(StreamKinds, LittleEndianEncodings) {
    stream.write_int32(1);
    stream.write_int16(-2);
    stream.write_int8(-3);
    stream.write_wstring(L"AB");
    stream.write_wstring(std::wstring(1, wchar_t(0x1F600)));  // a surrogate pair
    stream.write_string32("xy");
    stream.write_string8(std::string(300, 's'));
    stream.write_fixed("abc", 5);
    stream.write_fixed("abc", 2);
    stream.write_text("line");
    stream.write_text("end", true);
    // Traced: 1 is 01 00 00 00, -2 is FE FF, -3 is FD. L"AB" has a byte count of 4 and units 0041
    // 0042. U+1F600 has a count of 4 and units D83D DE00, stored low byte first. The 300-character
    // string8 is cut to a length byte of 127 (7F), and the fixed fields give "abc" plus two
    // spaces, then "ab".
    std::string expected = std::string("\x01\0\0\0", 4) + "\xFE\xFF" + "\xFD" +
                           std::string("\x04\0\0\0A\0B\0", 8) + std::string("\x04\0\0\0\x3D\xD8\x00\xDE", 8) +
                           std::string("\x02\0\0\0xy", 6) + "\x7F" + std::string(127, 's') +
                           "abc  " + "ab" + "line\r\n" + "end";
    EXPECT_EQ(bytes(), expected);

    stream.position = 0;
    EXPECT_EQ(stream.read_int32(), 1);
    EXPECT_EQ(stream.read_int16(), -2);
    EXPECT_EQ(stream.read_int8(), -3);
    EXPECT_EQ(stream.read_wstring(), L"AB");
    EXPECT_EQ(stream.read_wstring(), std::wstring(1, wchar_t(0x1F600)));
    EXPECT_EQ(stream.read_string32(), "xy");
    // There is no string8 reader, so the length byte and its 127 bytes are read back as 128 raw
    // bytes.
    EXPECT_EQ(stream.read_string(128), "\x7F" + std::string(127, 's'));
}

TEST_P(StreamKinds, UnitsReadAsUnsignedAndOddCountsDropTheirLastByte) {
    // The 17 bytes are one wstring of count 4, one of count 3, and then FF FF. The reads must
    // consume exactly 8, then 7, then 2 bytes to reach the end.
    put(std::string("\x04\0\0\0\xFD\xFF\x41\0", 8) + std::string("\x03\0\0\0C\0Z", 7) + "\xFF\xFF");
    // FD FF comes back as the unit 0xFFFD and is not sign-extended.
    EXPECT_EQ(stream.read_wstring(), std::wstring(L"\xFFFD" L"A"));
    // The count 3 holds one whole unit, 'C'. The stray 'Z' byte is still consumed, which is why
    // the next int16 reads FF FF as -1.
    EXPECT_EQ(stream.read_wstring(), L"C");
    EXPECT_EQ(stream.read_int16(), -1);
    EXPECT_TRUE(stream.at_end());
}

// Wide text is stored as UTF-16: every character survives a round trip, and what UTF-16 cannot
// hold, written or read (half a pair from an older file), becomes U+FFFD instead of another
// character.
TEST_P(StreamKinds, WideTextIsStoredAsUtf16) {
    // Units as an older writer may have left them: a low half first, a high half at the end.
    put(std::string("\x06\0\0\0\x00\xDE\x3D\xD8\x41\0", 10) + std::string("\x02\0\0\0\x3D\xD8", 6));
    // DE00 arrives before any high half and becomes U+FFFD. D83D is followed by 0041, not a low
    // half, so it also becomes U+FFFD, and 'A' is kept.
    EXPECT_EQ(stream.read_wstring(), L"\uFFFD\uFFFDA");
    // The count of 2 holds only D83D, with nothing after it to pair with.
    EXPECT_EQ(stream.read_wstring(), L"\uFFFD");
    EXPECT_TRUE(stream.at_end());
    const std::wstring emoji(1, wchar_t(0x1F600));
    // The cases cover a supplementary character kept whole, the highest code point next to BMP
    // text, and high and low halves that are adjacent or separated by other characters. They also
    // cover 0x110000, which lies beyond Unicode.
    const struct {
        std::wstring written;
        std::wstring read;
    } round_trips[] = {
        {L"Unit " + emoji, L"Unit " + emoji},
        {std::wstring(1, wchar_t(0x10FFFF)) + L"\u00e9\u4e2d", std::wstring(1, wchar_t(0x10FFFF)) + L"\u00e9\u4e2d"},
        // A pair already split into two wide characters is kept as the one character it is.
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, emoji},
        {std::wstring{L'a', wchar_t(0xD83D), L'b', wchar_t(0xDE00)}, L"a\uFFFDb\uFFFD"},
        {std::wstring{wchar_t(0x110000)}, L"\uFFFD"},
    };
    // Each case writes over the previous one from offset 0 without truncating. Leftover bytes past
    // the new count are never reached, because read_wstring stops at its own count.
    for (const auto& c : round_trips) {
        stream.position = 0;
        stream.write_wstring(c.written);
        stream.position = 0;
        EXPECT_EQ(stream.read_wstring(), c.read);
    }
}

TEST_P(StreamKinds, ReadingPastTheEndThrowsAndKeepsThePosition) {
    put("abc");
    char buffer[4];
    // Asking for 4 of the 3 bytes throws before any byte is consumed.
    EXPECT_THROW(stream.read(4, buffer), q_io_endoffile);
    EXPECT_EQ(stream.position, 0u);
    stream.read(3, buffer);
    EXPECT_TRUE(stream.at_end());
    // At the end, even a single byte is refused, and the position stays at 3.
    EXPECT_THROW(stream.read_int8(), q_io_endoffile);
    EXPECT_EQ(stream.position, 3u);
}

TEST_P(StreamKinds, DeclaredLengthsAreCheckedBeforeAnythingIsAllocated) {
    // Lengths far beyond the 10 bytes there are: nothing allocated, nothing consumed.
    const std::string lengths[] = {std::string("\0\0\0\x80", 4), std::string("\xFF\xFF\xFF\xFF", 4),
                                   std::string("\x07\0\0\0", 4)};
    // Every length exceeds the 6 bytes that follow the count. Even 7, one byte too many, must be
    // caught, along with 0x80000000 and 0xFFFFFFFF.
    for (const std::string& length : lengths) {
        stream.position = 0;
        // Writing again at offset 0 overwrites the same 10 bytes each round.
        put(length + "123456");
        EXPECT_THROW(stream.read_wstring(), q_io_endoffile);
        EXPECT_EQ(stream.position, 0u);
        EXPECT_THROW(stream.read_string32(), q_io_endoffile);
        EXPECT_EQ(stream.position, 0u);
        q_stream target;
        // The raw counts given to read_substream and read_string go through the same check as the
        // counts read from the stream.
        EXPECT_THROW(stream.read_substream(0x80000000u, target), q_io_endoffile);
        EXPECT_THROW(stream.read_string(0xFFFFFFFFu), q_io_endoffile);
    }
}

TEST_P(StreamKinds, WritesOverwriteAndExtend) {
    put("ab");
    stream.position = 1;
    // Overwrites 'b' and appends 'Y', so the size grows from 2 to 3.
    stream.write(2, "XY");
    EXPECT_EQ(bytes(), "aXY");
    EXPECT_EQ(stream.size(), 3u);
    stream.position = 5;
    // Writing at 5 past a 3-byte end fills offsets 3 and 4 with zero bytes.
    stream.write(1, "z");
    EXPECT_EQ(bytes(), std::string("aXY\0\0z", 6));
}

TEST_P(StreamKinds, SubstreamsAndFixedCopies) {
    put("headbody");
    stream.position = 4;
    q_stream part;
    // The four bytes at offset 4 are copied into part. The source moves past them, and part starts
    // at 0.
    stream.read_substream(4, part);
    EXPECT_EQ(stream.position, 8u);
    EXPECT_EQ(part.position, 0u);
    EXPECT_EQ(part.read_string(4), "body");

    q_stream out;
    out.open_memory("");
    stream.position = 6;
    // Only 8 source bytes exist, so all of "headbody" is copied and two spaces pad the field to
    // 10. The copy starts at the source's offset 0 whatever its position, and the source position
    // stays 6.
    out.write_from(stream, 10);  // the source's first bytes, padded to the width
    EXPECT_EQ(stream.position, 6u);
    // part has already been read to its end, but write_from still copies from offset 0, giving
    // "bo".
    out.write_from(part, 2);
    std::string all(out.size(), '\0');
    out.read_all(all.data());
    EXPECT_EQ(all, "headbody  bo");
}

// The parameter values 0, 1 and 2 are turned into readable instance names.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StreamKinds, ::testing::Values(0, 1, 2), [](const auto& info) {
    return info.param == 0 ? "Memory" : info.param == 1 ? "File" : "WindowedFile";
});

// Reads through the window give the file's bytes wherever they fall: inside one window, across
// its end, larger than a window, and after the stream's own writes into bytes already read.
TEST(Stream, WindowedReadsSeeTheFileAndOwnWrites) {
    TestScratchFolder scratch;
    std::string content(200000, '\0');
    // The letter depends on both i and i/300, so a read from the wrong offset is unlikely to match
    // the expected bytes by chance.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + (i * 7 + i / 300) % 26);
    TestScratchFolder::write(scratch / "big", content);
    q_stream stream;
    // Access 3 with disposition 1 (open_existing) requires the file written just above.
    stream.open(at(scratch / "big"), 3, 1);
    stream.read_through_window(true);
    auto read_at = [&](uint32_t at, uint32_t count) {
        std::string out(count, '\0');
        stream.position = at;
        stream.read(count, out.data());
        EXPECT_EQ(stream.position, at + count);
        return out;
    };
    // 65529 plus 8 ends at 65537, so that read straddles offset 65536. The last pair reads the
    // file's final 10 bytes.
    for (auto [at, count] : {std::pair{0u, 10u}, {10u, 10u}, {65529u, 8u}, {65536u, 10u}, {131000u, 10u}, {199990u, 10u}})
        EXPECT_EQ(read_at(at, count), content.substr(at, count)) << at;
    EXPECT_EQ(read_at(5, 70000), content.substr(5, 70000));
    EXPECT_EQ(read_at(65000, 2000), content.substr(65000, 2000));

    stream.position = 65100;
    // These bytes fall inside a range that was already read, so the read that follows must see
    // them and not the earlier content.
    stream.write(4, "WXYZ");
    content.replace(65100, 4, "WXYZ");
    EXPECT_EQ(read_at(65090, 20), content.substr(65090, 20));
    stream.position = 200000;
    // Writing at the old end extends the file. The following read spans the original tail and the
    // appended bytes.
    stream.write(3, "end");
    EXPECT_EQ(read_at(199998, 5), content.substr(199998) + "end");
    EXPECT_EQ(stream.size(), 200003u);

    char byte;
    stream.position = 200003;
    EXPECT_THROW(stream.read(1, &byte), q_io_endoffile);
    EXPECT_EQ(stream.position, 200003u);
    stream.close();
    // After closing, a plain read-only stream (access 1) must see the same bytes, which shows the
    // writes reached the file.
    stream.open(at(scratch / "big"), 1, 1);
    EXPECT_EQ(read_at(199998, 5), content.substr(199998) + "end");
}

TEST(Stream, ClosedAndOneWayStreamsRefuse) {
    q_stream stream;
    char byte = 0;
    EXPECT_FALSE(stream.is_open());
    // A closed stream has no size to report and throws q_io_internal. Reads and writes fail with
    // the not-allowed exceptions, while close succeeds.
    EXPECT_THROW(stream.size(), q_io_internal);
    EXPECT_THROW(stream.read(1, &byte), q_io_readnotallowed);
    EXPECT_THROW(stream.write(1, &byte), q_io_writenotallowed);
    EXPECT_EQ(stream.close(), noErr);

    stream.open_memory("");
    EXPECT_TRUE(stream.is_open());
    EXPECT_TRUE(stream.at_end());

    TestScratchFolder scratch;
    CFSObject file = at(scratch / "f");
    // Write-only access (2) with disposition 0 creates the file. Opening again on the same object
    // then reads it with access 1.
    stream.open(file, 2, 0);
    stream.write_text("data", true);
    EXPECT_THROW(stream.read(1, &byte), q_io_readnotallowed);
    stream.open(file, 1, 1);
    EXPECT_THROW(stream.write(1, &byte), q_io_writenotallowed);
    EXPECT_EQ(stream.read_string(4), "data");
}

TEST(Stream, OpenDispositions) {
    TestScratchFolder scratch;
    CFSObject file = at(scratch / "doc.qf");
    q_stream stream;
    // Disposition 1 refuses a missing file and leaves the stream closed.
    EXPECT_THROW(stream.open(file, 3, 1), q_io_cannotopenfile);  // must exist
    EXPECT_FALSE(stream.is_open());
    stream.open(file, 3, 3);  // create new
    stream.write_text("keep", true);
    stream.close();
    // Disposition 3 refuses a file that already exists.
    EXPECT_THROW(stream.open(file, 3, 3), q_io_cannotopenfile);

    stream.open(file, 3, 0);  // open as it is
    EXPECT_EQ(stream.size(), 4u);
    // Position 0 on an opened file overwrites the first byte in place, so "keep" becomes "Keep".
    stream.write(1, "K");
    stream.close();
    EXPECT_EQ(TestScratchFolder::read(scratch / "doc.qf"), "Keep");

    // The q_path overload with disposition 2 truncates the existing file to 0 bytes.
    stream.open(q_path(file), 3, 2);  // replace
    EXPECT_EQ(stream.size(), 0u);
    stream.close();

    std::filesystem::create_directory(scratch / "folder");
    // A folder is refused and left as it was.
    EXPECT_THROW(stream.open(at(scratch / "folder"), 3, 2), q_io_cannotopenfile);
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "folder"));

    CFSObject missing_folder = at(scratch / "no/such/file");
    // Even disposition 0, which may create, fails when the parent folders do not exist.
    EXPECT_THROW(stream.open(missing_folder, 3, 0), q_io_cannotopenfile);
}

TEST(Stream, FileReadFailuresKeepThePosition) {
    TestScratchFolder scratch;
    TestScratchFolder::write(scratch / "short", "1234");
    q_stream stream;
    stream.open(at(scratch / "short"), 1, 1);
    stream.position = 2;
    // Someone else truncates the file underneath.
    TestScratchFolder::write(scratch / "short", "1");
    char buffer[2];
    EXPECT_THROW(stream.read(2, buffer), q_io_endoffile);
    EXPECT_EQ(stream.position, 2u);
}

}  // namespace
}  // namespace q_lib2
