/*
 * Checks the CRC-32 against known check values, their signed decimal text and zlib, including a
 * value built from two pieces. Also checks the layout, shared seed, counter step and uniqueness of
 * generated identifiers.
 */
#include "common/core/q_crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>

#include "common/core/q_number.h"

namespace q_lib2 {
namespace {

uint32_t checksum(const std::string& bytes) {
    // Adds the standard initial and final inversions; for the empty string the two cancel to 0.
    return ~crc32_update(0xFFFFFFFFu, bytes.data(), static_cast<int32_t>(bytes.size()));
}

TEST(Crc32, StandardValuesAndStoredText) {
    EXPECT_EQ(checksum("123456789"), 0xCBF43926u);
    // 0xCBF43926 read as a signed 32-bit value is 3421780262 minus 2^32, which is -873187034.
    EXPECT_EQ(int_to_string<std::wstring>(static_cast<int32_t>(checksum("123456789"))), L"-873187034");
    EXPECT_EQ(checksum("abc"), 0x352441C2u);
    EXPECT_EQ(int_to_string<std::wstring>(static_cast<int32_t>(checksum("abc"))), L"891568578");
    EXPECT_EQ(checksum(""), 0u);
    EXPECT_EQ(crc32_update(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, MatchesZlibAndPiecesGiveTheWholeValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string texts[] = {
        "a", "The quick brown fox jumps over the lazy dog", std::string(1, '\0'), all,
        std::string(100000, '\xFF'), "{\\rtf1\\ansi caf\xE9}",
    };
    for (const std::string& t : texts) {
        // zlib's crc32 applies both inversions itself, starting from the value it returns for no
        // data.
        const uLong expected = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(t.data()),
                                     static_cast<uInt>(t.size()));
        EXPECT_EQ(checksum(t), expected) << t.size();
        // For the one-byte text the first piece is empty, so a zero-length update in the chain is
        // checked too.
        const size_t half = t.size() / 2;
        uint32_t crc = crc32_update(0xFFFFFFFFu, t.data(), static_cast<int32_t>(half));
        crc = crc32_update(crc, t.data() + half, static_cast<int32_t>(t.size() - half));
        EXPECT_EQ(~crc, expected);
    }
}

// Accepts upper-case digits only, so it also checks the case of the identifier's digits.
bool all_hex(const std::wstring& s) {
    for (wchar_t c : s)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
    return true;
}

TEST(MakeGuid, BracedAndBareForms) {
    const std::wstring a = make_guid(false);
    const std::wstring b = make_guid(false);
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[0], L'{');
    EXPECT_EQ(a[9], L'-');
    EXPECT_EQ(a[18], L'-');
    EXPECT_EQ(a[35], L'}');
    EXPECT_TRUE(all_hex(a.substr(1, 8) + a.substr(10, 8) + a.substr(19, 16)));
    EXPECT_EQ(a.substr(0, 9), b.substr(0, 9));  // one seed per run
    // Index 1 is the seed's top hex digit and index 5 holds its bits 15 to 12, so a digit of at
    // most 7 means that group's top bit is clear.
    EXPECT_LE(a[1], L'7');                       // the identifier's first value keeps its top bit clear
    EXPECT_LE(a[5], L'7');                       // and so is its bit 15
    // Consecutive identifiers differ in their counter digits.
    EXPECT_EQ(hex_to_int(b.substr(14, 4)), (hex_to_int(a.substr(14, 4)) + 1) & 0xFFFF);

    const std::wstring bare = make_guid(true);
    EXPECT_EQ(bare.size(), 32u);
    EXPECT_TRUE(all_hex(bare));
    // Stripping removes only the brace and dashes, so the bare form starts with the same seed
    // digits.
    EXPECT_EQ(bare.substr(0, 8), a.substr(1, 8));

    std::set<std::wstring> many;
    for (int i = 0; i < 1000; ++i) many.insert(make_guid(true));
    EXPECT_EQ(many.size(), 1000u);
}

TEST(MakeGuid, StripNonHex) {
    EXPECT_EQ(strip_non_hex(L"x1-a F", true), L"1aF");
    EXPECT_EQ(strip_non_hex(L"x1-a F", false), L"x1-a F");
    EXPECT_EQ(strip_non_hex(L"\xFF10", true), L"");  // full-width digits are no hex digits
}

}  // namespace
}  // namespace q_lib2
