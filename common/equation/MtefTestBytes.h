// Test support: equation data built byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace mtef_test {

struct Bytes {
    std::string s;
    Bytes& b(std::initializer_list<int> bytes) {
        for (int v : bytes) s += static_cast<char>(v & 0xFF);
        return *this;
    }
    Bytes operator+(const Bytes& more) const {
        Bytes joined = *this;
        joined.s += more.s;
        return joined;
    }
    Bytes& u16(int v) { return b({v & 0xFF, (v >> 8) & 0xFF}); }
    Bytes& str(const std::string& text) {
        s += text;
        s += '\0';
        return *this;
    }
    // Version 5 records.
    Bytes& line() { return b({1, 0}); }
    Bytes& end() { return b({0}); }
    // A character of the typeface (a signed value) with a 16-bit code.
    Bytes& chr(int typeface, int code) { return b({2, 0, typeface + 128}).u16(code); }
    Bytes& chr_emb(int typeface, int code, int embellishment) {
        return b({2, 1, typeface + 128}).u16(code).b({6, 0, embellishment, 0});
    }
    Bytes& tmpl(int selector, int variation) {
        b({3, 0, selector});
        if (variation > 127) return b({0x80 | (variation & 127), variation >> 8, 0});
        return b({variation, 0});
    }
};

}  // namespace mtef_test
