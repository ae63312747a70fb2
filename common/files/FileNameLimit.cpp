/*
 * Cuts UTF-8 and wide names to a byte limit at character boundaries, and builds a temporary path
 * whose name still fits the 255-byte limit with its suffix.
 */
#include "common/files/FileNameLimit.h"

std::string CutUTF8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // The first byte left out must not continue the character before it.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

namespace {

size_t UTF8Length(wchar_t c) {
    const auto code = static_cast<uint32_t>(c);
    // Counts by code value alone, as WideToUTF8 encodes it.
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

}  // namespace

size_t UTF8ByteCount(const std::wstring& name) {
    size_t bytes = 0;
    for (const wchar_t c : name) bytes += UTF8Length(c);
    return bytes;
}

std::wstring CutToUTF8Bytes(const std::wstring& name, size_t maxBytes) {
    size_t bytes = 0, keep = 0;
    for (; keep < name.size(); ++keep) {
        const size_t next = UTF8Length(name[keep]);
        // Stops at the first character that would pass the limit, so nothing after it is kept,
        // even a shorter one.
        if (bytes + next > maxBytes) break;
        bytes += next;
    }
    return name.substr(0, keep);
}

std::string PathBesideWithSuffix(const std::string& path, const std::string& suffix) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Worked: an 8-byte suffix leaves 247 bytes, and a name of 3-byte characters is cut to 246, 82
    // whole characters; a suffix of 255 bytes or more leaves no room for the name.
    const size_t room = suffix.size() < kMaxNameBytes ? kMaxNameBytes - suffix.size() : 0;
    return path.substr(0, start) + CutUTF8(path.substr(start), room) + suffix;
}
