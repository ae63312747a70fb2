// Names the program makes (from titles, with suffixes of its own) must fit the file systems'
// limit on one name: 255 bytes of UTF-8. Cuts fall between characters, never inside one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kMaxNameBytes = 255;

// The UTF-8 text cut to at most maxBytes bytes at a character boundary.
std::string CutUTF8(const std::string& text, size_t maxBytes);
// The name cut so that its UTF-8 form has at most maxBytes bytes.
std::wstring CutToUTF8Bytes(const std::wstring& name, size_t maxBytes);
// The number of bytes of the name's UTF-8 form.
size_t UTF8ByteCount(const std::wstring& name);
// A path beside the one given whose name is the given name's, cut to leave room for the suffix,
// followed by the suffix: a temporary name that fits wherever the name itself fits.
std::string PathBesideWithSuffix(const std::string& path, const std::string& suffix);
