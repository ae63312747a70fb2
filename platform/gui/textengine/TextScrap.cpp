/*
 * Converts a TextScrap to and from a little-endian byte stream. Serialize writes a four-byte tag,
 * then the length-prefixed text, then counted lists of style runs, paragraph styles and objects.
 * Parse reads them back in the same order through a bounds-checked Reader. Before allocating, it
 * checks each count against the bytes that remain, and it checks each offset against the text
 * length. Parse fills a local scrap and moves it into the output only when every check passes.
 */
#include "platform/gui/textengine/TextScrap.h"

#include <cstring>

namespace textengine {
namespace {

constexpr char kMagic[4] = {'Q', 'T', 'S', '1'};
// Limits that keep a damaged scrap from asking for huge allocations.
constexpr uint32_t kMaxBytes = 0x7FFFFFF0;

class Writer {
public:
    void U8(uint8_t v) { out.push_back(char(v)); }
    // Low byte first: 0x1234 is written as 0x34, then 0x12, and Reader::U16 rebuilds it in that
    // order.
    void U16(uint16_t v) { U8(v & 0xFF), U8(v >> 8); }
    void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    void Bytes(const std::string& s) { U32(uint32_t(s.size())), out += s; }
    std::string out;
};

class Reader {
public:
    explicit Reader(const std::string& s) : data(s) {}
    bool U8(uint8_t& v)
    {
        if (pos + 1 > data.size())
            return false;
        v = uint8_t(data[pos++]);
        return true;
    }
    bool U16(uint16_t& v)
    {
        uint8_t a, b;
        if (!U8(a) || !U8(b))
            return false;
        v = uint16_t(a | (b << 8));
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint16_t a, b;
        if (!U16(a) || !U16(b))
            return false;
        v = uint32_t(a) | (uint32_t(b) << 16);
        return true;
    }
    // The signed readers keep the bit pattern, so 0xFFFF reads back as -1, matching the casts in
    // the write path.
    bool S16(SInt16& v) { uint16_t u; return U16(u) && ((v = SInt16(u)), true); }
    bool S32(SInt32& v) { uint32_t u; return U32(u) && ((v = SInt32(u)), true); }
    bool Bytes(std::string& s)
    {
        uint32_t n;
        // Every read advances pos by no more than what remains, so pos never passes the data's
        // size and the subtraction cannot wrap.
        if (!U32(n) || n > kMaxBytes || n > data.size() - pos)
            return false;
        s.assign(data, pos, n);
        pos += n;
        return true;
    }
    // A count of records of at least `minSize` bytes each that the rest of the data can hold.
    bool Count(uint32_t& n, size_t minSize) { return U32(n) && n <= (data.size() - pos) / minSize; }
    bool AtEnd() const { return pos == data.size(); }
    const std::string& data;
    size_t pos = 0;
};

void WriteColor(Writer& w, const RGB16& c) { w.U16(c.red), w.U16(c.green), w.U16(c.blue); }
bool ReadColor(Reader& r, RGB16& c) { return r.U16(c.red) && r.U16(c.green) && r.U16(c.blue); }

// The array order is the wire order of the twelve flags for both writing and reading; i must be
// below kFlagCount.
UInt8* Flags(CharStyle& s, int i)
{
    UInt8* f[] = {&s.bold, &s.italic, &s.strike, &s.outline, &s.shadow, &s.condense,
                  &s.extend, &s.underline, &s.doubleUnderline, &s.superscript, &s.subscript, &s.fakeTab};
    return f[i];
}
constexpr int kFlagCount = 12;
// One run record is 4+2+4+4+6+6+2+12 = 40 bytes, which Parse uses as the minimum size when it
// checks the run count.
constexpr size_t kCharStyleSize = 4 + 2 + 4 + 4 + 6 + 6 + 2 + kFlagCount;
// Start, alignment, seven 32-bit fields, the reserved word and the tab count make 42 bytes; tab
// stops come on top, so this is only a minimum.
constexpr size_t kParaStyleSize = 4 + 4 + 4 * 7 + 4 + 2;

// The style is taken by value because Flags needs a non-const CharStyle.
void WriteChar(Writer& w, SInt32 start, CharStyle s)
{
    w.U32(uint32_t(start)), w.U16(uint16_t(s.font)), w.U32(uint32_t(s.size)), w.U32(uint32_t(s.shift));
    WriteColor(w, s.color), WriteColor(w, s.backColor), w.U16(uint16_t(s.transferMode));
    for (int i = 0; i < kFlagCount; ++i)
        w.U8(*Flags(s, i));
}

bool ReadChar(Reader& r, SInt32& start, CharStyle& s)
{
    if (!r.S32(start) || !r.S16(s.font) || !r.S32(s.size) || !r.S32(s.shift) || !ReadColor(r, s.color) ||
        !ReadColor(r, s.backColor) || !r.S16(s.transferMode))
        return false;
    for (int i = 0; i < kFlagCount; ++i)
        if (!r.U8(*Flags(s, i)))
            return false;
    return true;
}

}  // namespace

std::string TextScrap::Serialize() const
{
    Writer w;
    w.out.append(kMagic, 4);
    w.Bytes(bytes);
    w.U32(uint32_t(runs.size()));
    for (const Run& run : runs)
        WriteChar(w, run.start, run.style);
    w.U32(uint32_t(paragraphs.size()));
    for (const Paragraph& p : paragraphs) {
        const ParaStyle& s = p.style;
        w.U32(uint32_t(p.start)), w.U32(s.alignment), w.U32(uint32_t(s.leftIndent)), w.U32(uint32_t(s.rightIndent));
        w.U32(uint32_t(s.firstIndent)), w.U32(uint32_t(s.spaceBefore)), w.U32(uint32_t(s.spaceAfter));
        // The trailing zero fills the reserved word, which Parse reads and discards.
        w.U32(uint32_t(s.lineSpacing)), w.U32(s.border), w.U32(0);
        w.U16(uint16_t(s.tabs.count));
        for (int i = 0; i < s.tabs.count; ++i)
            w.U32(uint32_t(s.tabs.stops[i]));
    }
    w.U32(uint32_t(objects.size()));
    for (const Object& o : objects) {
        w.U32(uint32_t(o.offset)), w.U32(o.flavor), w.U16(uint16_t(o.size.height)), w.U16(uint16_t(o.size.width));
        w.Bytes(o.data);
    }
    return w.out;
}

bool TextScrap::Parse(const std::string& data, TextScrap& scrap)
{
    // The output is reset first, so every early false return leaves it empty.
    scrap = TextScrap();
    TextScrap s;
    Reader r(data);
    if (data.size() < 4 || std::memcmp(data.data(), kMagic, 4) != 0)
        return false;
    r.pos = 4;
    uint32_t n;
    if (!r.Bytes(s.bytes) || !r.Count(n, kCharStyleSize))
        return false;
    // Run and paragraph starts may equal this length, but object offsets must be below it.
    const SInt32 length = SInt32(s.bytes.size());
    for (uint32_t i = 0; i < n; ++i) {
        Run run;
        // Run starts must not decrease, although equal starts are accepted.
        if (!ReadChar(r, run.start, run.style) || run.start < 0 || run.start > length ||
            (!s.runs.empty() && run.start < s.runs.back().start))
            return false;
        s.runs.push_back(run);
    }
    if (!r.Count(n, kParaStyleSize))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        Paragraph p;
        ParaStyle& st = p.style;
        uint32_t reserved;
        if (!r.S32(p.start) || !r.U32(st.alignment) || !r.S32(st.leftIndent) || !r.S32(st.rightIndent) ||
            !r.S32(st.firstIndent) || !r.S32(st.spaceBefore) || !r.S32(st.spaceAfter) || !r.S32(st.lineSpacing) ||
            !r.U32(st.border) || !r.U32(reserved) || !r.S16(st.tabs.count))
            return false;
        // The tab count is limited before any stops are read into the fixed stops array.
        if (p.start < 0 || p.start > length || st.tabs.count < 0 || st.tabs.count > kMaxTabStops)
            return false;
        for (int t = 0; t < st.tabs.count; ++t)
            if (!r.S32(st.tabs.stops[t]))
                return false;
        s.paragraphs.push_back(p);
    }
    // An object record is at least 16 bytes: offset, flavor, height, width and the data length
    // prefix.
    if (!r.Count(n, 16))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        Object o;
        // Because an offset must be below the text length, a scrap with empty text can hold no
        // objects.
        if (!r.S32(o.offset) || !r.U32(o.flavor) || !r.S16(o.size.height) || !r.S16(o.size.width) ||
            !r.Bytes(o.data) || o.offset < 0 || o.offset >= length)
            return false;
        s.objects.push_back(std::move(o));
    }
    // Trailing bytes after the last object make the whole scrap invalid.
    if (!r.AtEnd())
        return false;
    scrap = std::move(s);
    return true;
}

}  // namespace textengine
