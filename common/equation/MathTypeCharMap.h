// Unicode for the characters that equation data stores under private-use codes.
#pragma once

#include <cstddef>
#include <cstdint>

struct MathTypeCharMapRow {
    uint32_t code;
    uint32_t replacement;
    uint32_t final;  // never set in the shipped rows, which list each code once
};

extern const MathTypeCharMapRow kMathTypeCharMap[];

// The Unicode character for a listed private-use code; every other code unchanged.
uint32_t MapMathTypeCharToUnicode(uint32_t code);
