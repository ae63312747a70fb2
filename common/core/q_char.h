// The code of a character of either string type, as an unsigned value (8-bit text is unsigned).
#pragma once

#include <cstdint>

namespace q_lib2 {

template <typename C>
constexpr uint32_t char_code(C c) {
    if constexpr (sizeof(C) == 1)
        return static_cast<unsigned char>(c);
    else
        return static_cast<uint32_t>(c);
}

}  // namespace q_lib2
