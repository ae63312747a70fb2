#include "common/core/BlankText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/core/q_filenames.h"

namespace {

struct range {
    uint32_t first, last;
};

// Unicode's default-ignorable code points: shown as nothing where they have no effect.
const range kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// White space the C.UTF-8 tables do not call space: the next line and the no-break spaces.
bool IsOtherSpace(uint32_t c) { return c == 0x0085 || c == 0x00A0 || c == 0x2007 || c == 0x202F; }

}  // namespace

bool IsBlankCharacter(wchar_t c) {
    const auto code = static_cast<uint32_t>(c);
    if (IsUnicodeSpace(c) || IsOtherSpace(code)) return true;
    const auto after = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), code,
                                        [](uint32_t v, const range& r) { return v < r.first; });
    return after != std::begin(kInvisible) && code <= std::prev(after)->last;
}

bool IsBlankText(const std::wstring& text) { return std::all_of(text.begin(), text.end(), IsBlankCharacter); }
