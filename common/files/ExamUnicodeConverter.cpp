/*
 * Converts text between wide strings and Windows-1252 bytes, UTF-16 units, Pascal strings, HFS
 * names and Core Foundation strings, and formats integers. One instance, made during static
 * initialisation, owns the iconv descriptors, a character-to-byte table built once in the
 * constructor, and a work buffer that ToWide and CFStringToWide fill under the mutex. Narrow to
 * wide goes through iconv in pieces, keeping a byte it cannot convert as the character of that
 * value. Wide to narrow uses the table, falling back to whole clusters when combining characters
 * appear. Core Foundation strings pass as UTF-32 little-endian bytes.
 */
#include "common/files/ExamUnicodeConverter.h"

#include "common/files/TextClusters.h"

#include <cerrno>
#include <cstring>

namespace {

// The value iconv_open returns on failure; a descriptor holding it is never used or closed.
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// The five bytes Windows-1252 leaves unassigned; they stand for the character of the same value.
bool is_unassigned_1252(uint32_t c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

// Wide text as UTF-32 little-endian bytes, whatever the host order.
std::string utf32le_bytes(const std::wstring& text) {
    // Four bytes per character, lowest first: L'\x20AC' gives AC 20 00 00.
    std::string bytes(text.size() * 4, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>((c >> (8 * b)) & 0xFF);
    }
    return bytes;
}

// One iconv call over at most kPiece bytes of input. glibc finds the input position of a bad
// character by converting its input again from the start, so whole-text calls would make a text
// full of unconvertible characters quadratic.
size_t iconv_piece(iconv_t cd, char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
    constexpr size_t kPiece = 16384;
    // A text of 40000 bytes is fed as 16384, 16384, then 7232.
    size_t piece = inLeft < kPiece ? inLeft : kPiece;
    const size_t rest = inLeft - piece;
    size_t r = iconv(cd, &in, &piece, &out, &outLeft);
    const int err = errno;
    // Bytes the call left unread in its piece are added back to the rest, so inLeft counts all
    // unread input; errno is restored so the caller sees iconv's own.
    inLeft = rest + piece;
    errno = err;
    // A piece done whole is not the end of the text: report it as a full buffer to go on.
    if (r != static_cast<size_t>(-1) && inLeft > 0) {
        errno = E2BIG;
        return static_cast<size_t>(-1);
    }
    return r;
}

// Forces the single instance into being during static initialisation.
[[maybe_unused]] ExamUnicodeConverter& gStartupInstance = ExamUnicodeConverter::Instance();

}  // namespace

// Opens the descriptors in order and stops at the first that fails, leaving the later ones as
// kNoDescriptor and the byte table unbuilt; conversions through a missing descriptor return empty
// text.
ExamUnicodeConverter::ExamUnicodeConverter()
    : utf32Encoding_(CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant,
                                        kUnicodeUTF32LEFormat)),
      utf16Encoding_(CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant,
                                        kUnicodeUTF16LEFormat)),
      toNarrow_(kNoDescriptor),
      fromNarrow_(kNoDescriptor),
      from1252_(kNoDescriptor) {
    toNarrow_ = iconv_open("CP1252", "WCHAR_T");
    if (toNarrow_ == kNoDescriptor) return;
    fromNarrow_ = iconv_open("WCHAR_T", "CP1252");
    if (fromNarrow_ == kNoDescriptor) return;
    from1252_ = iconv_open("WCHAR_T", "CP1252");
    // The table needs both fromNarrow_ and toNarrow_, so it is built last.
    MakeByteTable();
}

// Closes only the descriptors that were opened.
ExamUnicodeConverter::~ExamUnicodeConverter() {
    for (iconv_t cd : {toNarrow_, fromNarrow_, from1252_})
        if (cd != kNoDescriptor) iconv_close(cd);
}

// A function-local static, built on the first call (at the latest by gStartupInstance) and
// destroyed at exit.
ExamUnicodeConverter& ExamUnicodeConverter::Instance() {
    static ExamUnicodeConverter instance;
    return instance;
}

// Each UTF-16 unit becomes one wchar_t of the same value; copying stops at a zero or after n - 1
// units, the zero is always written and the result is always 0. A null source gives an empty
// string.
int ExamUnicodeConverter::UTF16ToWide(const UniChar* source, wchar_t* dest, long n) {
    if (n < 1 || !dest) return 0;
    long i = 0;
    if (source)
        for (; i < n - 1 && source[i] != 0; ++i) dest[i] = static_cast<wchar_t>(source[i]);
    dest[i] = 0;
    return 0;
}

// Mirrors UTF16ToWide, keeping the low 16 bits of each wide character.
int ExamUnicodeConverter::WideToUTF16(const wchar_t* source, UniChar* dest, long n) {
    if (n < 1 || !dest) return 0;
    long i = 0;
    if (source)
        for (; i < n - 1 && source[i] != 0; ++i)
            dest[i] = static_cast<UniChar>(static_cast<uint32_t>(source[i]) & 0xFFFF);
    dest[i] = 0;
    return 0;
}

// Only grows the buffer, capped at kBufferLimit and rounded up to a multiple of 4096 with at least
// four bytes spare: need 100 gives 4096, need 4096 gives 8192.
void ExamUnicodeConverter::SizeBuffer(size_t need) {
    if (need > kBufferLimit) need = kBufferLimit;
    if (need > buffer_.size()) buffer_.resize((need + 4099) & ~static_cast<size_t>(4095));
}

// Each iconv_piece call writes what fits into buffer_, which is appended to out; E2BIG goes round
// again, and any other error means the byte at in could not be converted.
std::wstring ExamUnicodeConverter::ToWide(iconv_t cd, const std::string& text) {
    std::wstring out;
    if (text.empty() || cd == kNoDescriptor) return out;
    std::lock_guard<std::mutex> hold(lock_);
    SizeBuffer(text.size() * 4);
    out.reserve(text.size());
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* op = buffer_.data();
        size_t outLeft = buffer_.size();
        size_t r = iconv_piece(cd, in, inLeft, op, outLeft);
        const int err = errno;
        size_t produced = static_cast<size_t>(op - buffer_.data()) / sizeof(wchar_t);
        size_t old = out.size();
        out.resize(old + produced);
        std::memcpy(out.data() + old, buffer_.data(), produced * sizeof(wchar_t));
        // Success ends the loop only with no input left, since iconv_piece turns success with
        // input left into E2BIG.
        if (r != static_cast<size_t>(-1)) break;
        if (err == E2BIG) continue;
        // An unassigned byte: carried as the character of the same value.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*in)));
        ++in;
        --inLeft;
    }
    // Resets the descriptor's shift state so the next text starts fresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return out;
}

std::wstring ExamUnicodeConverter::StringToWide(const std::string& text) { return ToWide(fromNarrow_, text); }

std::wstring ExamUnicodeConverter::CP1252ToWide(const std::string& text) { return ToWide(from1252_, text); }

// False when c lies beyond the table or its slot holds -1.
bool ExamUnicodeConverter::ByteOf(uint32_t c, char& byte) const {
    if (c >= bytes_.size() || bytes_[c] < 0) return false;
    byte = static_cast<char>(bytes_[c]);
    return true;
}

void ExamUnicodeConverter::MakeByteTable() {
    // Each byte read as its character and written back by the C library's converter: the
    // characters that come back as their byte make the table. The converter writes no other
    // character (and drops tag characters without a word, which the table gives no byte).
    for (int b = 0; b < 256; ++b) {
        // Decoded through ToWide, so a byte iconv rejects comes back as the character of its own
        // value.
        const std::wstring wide = ToWide(fromNarrow_, std::string(1, static_cast<char>(b)));
        if (wide.size() != 1) continue;
        const uint32_t c = static_cast<uint32_t>(wide[0]);
        if (!is_unassigned_1252(c)) {
            char out[4];
            char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(wide.data()));
            char* op = out;
            size_t inLeft = sizeof(wchar_t), outLeft = sizeof out;
            const size_t r = iconv(toNarrow_, &in, &inLeft, &op, &outLeft);
            iconv(toNarrow_, nullptr, nullptr, nullptr, nullptr);
            // Kept only when re-encoding yields exactly one byte, equal to b.
            if (r == static_cast<size_t>(-1) || op != out + 1 || static_cast<unsigned char>(out[0]) != b) continue;
        }
        // The table is indexed by code point and grows to the largest one seen, new slots -1: byte
        // 0x80 decodes to U+20AC, so the table reaches 0x20AD entries.
        if (c >= bytes_.size()) bytes_.resize(c + 1, -1);
        bytes_[c] = static_cast<int16_t>(b);
    }
}

// For callers that need not know whether a '?' was written.
std::string ExamUnicodeConverter::WideToString(const std::wstring& text) {
    bool replaced = false;
    return WideToString(text, replaced);
}

std::string ExamUnicodeConverter::WideToString(const std::wstring& text, bool& replaced) {
    replaced = false;
    std::string out;
    if (text.empty() || toNarrow_ == kNoDescriptor) return out;
    // Text of characters that stand alone is placed a character at a time; a character without
    // an 8-bit form is one '?' that holds its place.
    out.resize(text.size());
    // The fast path writes in place, one byte per character.
    char* next = out.data();
    const int16_t* bytes = bytes_.data();
    const size_t held = bytes_.size();
    for (const wchar_t w : text) {
        const uint32_t c = static_cast<uint32_t>(w);
        if (c < 0x80) {
            *next++ = static_cast<char>(c);
            continue;
        }
        // Below U+0300 every character is placed alone; from there a character that does not stand
        // alone leaves the loop early, so next stops short of the end.
        if (c >= 0x300 && !text_clusters::CharacterStandsAlone(c)) break;
        const bool has = c < held && bytes[c] >= 0;
        *next++ = has ? static_cast<char>(bytes[c]) : '?';
        replaced = replaced || !has;
    }
    // Reaching the end means every character was placed; otherwise the whole text is done again.
    if (next == out.data() + out.size()) return out;
    // Else composed first: a character with marks that the set does not hold as one character is
    // one '?', never its bare base.
    out.clear();
    replaced = false;
    // A cluster of two or more characters gives '?', even when its base alone has a byte.
    text_clusters::ForEachPlacingCluster(text, [&](std::wstring_view cluster) {
        char byte = '?';
        if (cluster.size() != 1 || !ByteOf(static_cast<uint32_t>(cluster[0]), byte)) replaced = true;
        out.push_back(byte);
        return true;
    });
    return out;
}

std::wstring ExamUnicodeConverter::PascalToWide(ConstStr255Param text) {
    if (!text) return {};
    // text[0] holds the length and the bytes follow.
    return StringToWide(std::string(reinterpret_cast<const char*>(text + 1), text[0]));
}

StringPtr ExamUnicodeConverter::WideToPascal(const std::wstring& text, Str255 out) {
    std::string bytes = WideToString(text);
    // Bytes beyond 255 are dropped.
    size_t n = bytes.size() > 255 ? 255 : bytes.size();
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, bytes.data(), n);
    return out;
}

// Creates str when null, and the caller then owns it. The result is true only when the UTF-16
// length equals the wide length, so a character above U+FFFF, taking two units, makes it false
// though str holds the text.
bool ExamUnicodeConverter::WideToCFString(const std::wstring& text, CFMutableStringRef& str) {
    if (!str) str = CFStringCreateMutable(kCFAllocatorDefault, 0);
    if (!str) return false;
    std::string bytes = utf32le_bytes(text);
    CFStringRef made = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                               static_cast<CFIndex>(bytes.size()), utf32Encoding_, false);
    if (!made) return false;
    CFStringReplaceAll(str, made);
    CFRelease(made);
    return CFStringGetLength(str) == static_cast<CFIndex>(text.size());
}

// Reads as UTF-32 little-endian into the shared buffer, in as many passes as it needs; characters
// that cannot be given become ' '. True only when the characters read equal the UTF-16 length, so
// a surrogate pair, read as one character, gives false.
bool ExamUnicodeConverter::CFStringToWide(CFStringRef str, std::wstring& out) {
    out.clear();
    if (!str) return false;
    std::lock_guard<std::mutex> hold(lock_);
    const CFIndex n = CFStringGetLength(str);
    SizeBuffer(static_cast<size_t>(n) * 4);
    CFIndex pos = 0;
    while (pos < n) {
        CFIndex used = 0;
        CFIndex taken = CFStringGetBytes(str, CFRangeMake(pos, n - pos), utf32Encoding_, ' ', false,
                                         reinterpret_cast<UInt8*>(buffer_.data()),
                                         static_cast<CFIndex>(buffer_.size()), &used);
        // A pass that converts nothing ends the read, so the loop cannot spin.
        if (taken == 0) break;
        const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
        for (CFIndex i = 0; i + 3 < used; i += 4)
            out.push_back(static_cast<wchar_t>(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) |
                                               (static_cast<uint32_t>(b[i + 3]) << 24)));
        pos += taken;
    }
    return static_cast<CFIndex>(out.size()) == n;
}

bool ExamUnicodeConverter::CFStringToWideBuffer(CFStringRef str, wchar_t* buffer, long byteSize) {
    // Rounded down to a multiple of 4: with four-byte wchar_t, 18 bytes give 16, room for three
    // characters and the zero.
    const long usable = byteSize > 0 ? byteSize & ~3L : 0;
    if (usable <= 0 || !buffer) return false;
    buffer[0] = 0;
    std::wstring text;
    size_t copied = 0;
    if (CFStringToWide(str, text)) {
        const size_t room = static_cast<size_t>(usable) / sizeof(wchar_t) - 1;
        copied = text.size() < room ? text.size() : room;
        std::memcpy(buffer, text.data(), copied * sizeof(wchar_t));
        buffer[copied] = 0;
    }
    // True only when the whole string fitted; a failed read leaves buffer empty.
    return str && CFStringGetLength(str) == static_cast<CFIndex>(copied);
}

// Returns -1 when WideToCFString fails, which includes text with characters above U+FFFF; longer
// names are cut to 255 UTF-16 units.
OSErr ExamUnicodeConverter::WideToUniStr255(const std::wstring& text, HFSUniStr255& name) {
    CFMutableStringRef str = nullptr;
    const bool ok = WideToCFString(text, str);
    if (!ok) {
        if (str) CFRelease(str);
        return -1;
    }
    CFIndex len = CFStringGetLength(str);
    if (len > 255) len = 255;
    name.length = static_cast<UInt16>(len);
    CFStringGetCharacters(str, CFRangeMake(0, len), name.unicode);
    CFRelease(str);
    return 0;
}

// The length is capped at 255 to stay inside name.unicode.
OSErr ExamUnicodeConverter::UniStr255ToWide(const HFSUniStr255& name, std::wstring& out) {
    const CFIndex len = name.length > 255 ? 255 : name.length;
    CFStringRef str = CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode, len);
    if (!str) return -1;
    const bool ok = CFStringToWide(str, out);
    CFRelease(str);
    return ok ? 0 : -1;
}

OSErr ExamUnicodeConverter::UniStr255ToPascal(const HFSUniStr255& name, StringPtr buffer, long bufferSize) {
    const CFIndex len = name.length > 255 ? 255 : name.length;
    CFStringRef str = CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode, len);
    if (!str) return -1;
    // Fails when the name cannot be put in Mac Roman or does not fit bufferSize.
    const bool ok = CFStringGetPascalString(str, buffer, bufferSize, kCFStringEncodingMacRoman);
    CFRelease(str);
    return ok ? 0 : -1;
}

namespace {

// The magnitude is negated in unsigned arithmetic, so INT64_MIN gives 9223372036854775808. Padding
// goes on the left up to width, then the text is cut to width keeping its start: -42, width 5, pad
// '0' gives "00-42"; 123456 with width 3 gives "123". Width 0 leaves the text as is.
template <typename S>
S format_integer(int64_t value, unsigned width, typename S::value_type pad) {
    S text;
    if (value == 0) {
        text.push_back('0');
    } else {
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        while (magnitude > 0) {
            text.insert(text.begin(), static_cast<typename S::value_type>('0' + magnitude % 10));
            magnitude /= 10;
        }
        if (value < 0) text.insert(text.begin(), '-');
    }
    if (text.size() < width) text.insert(0, width - text.size(), pad);
    if (width != 0 && text.size() > width) text.resize(width);
    return text;
}

}  // namespace

std::wstring ExamUnicodeConverter::FormatInteger(int64_t value, unsigned width, wchar_t pad) {
    return format_integer<std::wstring>(value, width, pad);
}

std::string ExamUnicodeConverter::FormatIntegerNarrow(int64_t value, unsigned width, char pad) {
    return format_integer<std::string>(value, width, pad);
}

std::wstring ExamUnicodeConverter::Int64ToWide(int64_t value) {
    // Digits and '-' are ASCII, which the CP1252 conversion leaves unchanged.
    return StringToWide(FormatIntegerNarrow(value, 0, ' '));
}
