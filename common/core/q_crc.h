// The CRC-32 with which records fingerprint their text, and the identifiers given to new items.
#pragma once

#include <cstdint>
#include <string>

namespace q_lib2 {

// The running CRC-32 (reflected polynomial 0xEDB88320) after length bytes, without the initial
// and final inversions: start from 0xFFFFFFFF and invert the end result for the standard value.
uint32_t crc32_update(uint32_t crc, const void* data, int32_t length);

// "{SSSSSSSS-TTTTCCCC-RRRRRRRRRRRRRRRR}": a per-run seed, the time's low 16 bits, a call counter
// and eight random bytes, in upper-case hex; with hexOnly the 32 digits alone.
std::wstring make_guid(bool hexOnly);

// With apply, only the hex digits of the text, in their order; otherwise the text unchanged.
std::wstring strip_non_hex(const std::wstring& text, bool apply);

}  // namespace q_lib2
