/*
 * Computes a byte-wise CRC-32 from a table built at compile time. Also builds identifiers from a
 * per-process seed, the clock, an atomic call counter and random bytes, optionally cut down to
 * their hex digits.
 */
#include "common/core/q_crc.h"

#include <array>
#include <atomic>
#include <ctime>

#include "common/core/q_numeric_base.h"
#include "common/core/q_number.h"

namespace q_lib2 {

namespace {

// Each entry is its byte run through eight reflected shift steps. For 128 the first seven shifts
// leave 1, and the eighth gives 0xEDB88320.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t guid_seed() {
    // Two 15-bit draws: bits 31 and 15 of the value stay clear.
    static const uint32_t seed = (static_cast<uint32_t>(q6_alg::random_int(0, 32767)) << 16) |
                                 static_cast<uint32_t>(q6_alg::random_int(0, 32767));
    return seed;
}

// Pre-incremented, so the first identifier carries counter 1; being atomic, concurrent calls each
// get their own value.
std::atomic<uint32_t> gGuidCounter{0};

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, int32_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Neither end is inverted, so a length of zero or less returns crc unchanged, and calls can be
    // chained across pieces of one text.
    for (int32_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::wstring make_guid(bool hexOnly) {
    const uint32_t seed = guid_seed();
    const uint32_t counter = ++gGuidCounter;
    std::wstring id = L"{";
    id += to_hex<std::wstring>(seed, 8);
    id += L"-";
    id += to_hex<std::wstring>(static_cast<uint32_t>(std::time(nullptr)), 4);
    id += to_hex<std::wstring>(counter, 4);
    id += L"-";
    for (int i = 0; i < 8; ++i) id += to_hex<std::wstring>(static_cast<uint32_t>(q6_alg::random_int(0, 255)), 2);
    id += L"}";
    return strip_non_hex(id, hexOnly);
}

std::wstring strip_non_hex(const std::wstring& text, bool apply) {
    if (!apply) return text;
    std::wstring out;
    for (wchar_t c : text)
        if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f')) out.push_back(c);
    return out;
}

}  // namespace q_lib2
