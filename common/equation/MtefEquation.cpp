/*
 * Parses MTEF equation bytes from a memory stream into a tree of MtefRecord objects and model-wide
 * definition tables. ReadHeader resets the model, picks the old or version 5 record rules from the
 * version byte and runs ReadRecords, which passes each tag to the object, size or definition
 * readers. New records go into the gathered vector on top of the open_ stack: OpenList pushes a
 * child list, and CloseList or FlushAll moves a whole vector into its list with one resize. The
 * current size and colour are state that later characters copy, so their order in the data
 * matters.
 */
#include "common/equation/MtefEquation.h"

#include "common/core/q_exception.h"

using q_lib2::q_stream;

namespace {

// Appends every gathered record after the list's last index and empties the vector; an empty list
// (count 0) counts as high 0, so three records go to 1..3 of an empty list, or to 3..5 of a list
// with high 2.
void MoveInto(MtefRecordList& list, std::vector<std::unique_ptr<MtefRecord>>& gathered) {
    if (gathered.empty()) return;
    const uint32_t old_high = list.count == 0 ? 0 : list.high;
    list.resize_keep(1, old_high + static_cast<uint32_t>(gathered.size()));
    for (size_t k = 0; k < gathered.size(); ++k) list[old_high + 1 + static_cast<uint32_t>(k)] = std::move(gathered[k]);
    gathered.clear();
}

}  // namespace

// One byte gives 0 to 254; the byte 255 escapes to a following 16-bit value, e.g. FF 34 12 gives
// 0x1234, so 255 itself needs the three-byte form.
uint16_t ReadMtefValue(q_stream& stream) {
    const uint8_t b = static_cast<uint8_t>(stream.read_int8());
    if (b != 255) return b;
    return static_cast<uint16_t>(stream.read_int16());
}

// Same layout as ReadMtefValue, biased to be signed: a single byte loses 128 (0x80 gives 0, 0x00
// gives -128), and the escaped 16-bit form loses 32768 (FF 00 80 gives 0).
int32_t ReadMtefSignedValue(q_stream& stream) {
    const uint8_t b = static_cast<uint8_t>(stream.read_int8());
    if (b != 255) return static_cast<int32_t>(b) - 128;
    return static_cast<int32_t>(static_cast<uint16_t>(stream.read_int16())) - 32768;
}

// Reads bytes up to a NUL, which is consumed but not stored; data that ends before a NUL makes the
// stream read throw.
std::string ReadMtefString(q_stream& stream) {
    std::string text;
    for (;;) {
        const char c = static_cast<char>(stream.read_int8());
        if (c == '\0') return text;
        text += c;
    }
}

MtefEquation::MtefEquation() { Reset(); }

MtefEquation::~MtefEquation() = default;

// Restores the default header fields, empties every record and definition list, and leaves one
// open entry, the top-level records list, so NewRecord has a target. Encoding numbers start at 5
// because EncodingNameOf reserves 1 to 4 for built-in encodings.
void MtefEquation::Reset() {
    version = 5;
    platform = 1;
    product = 1;
    product_version = 4;
    product_subversion = 0;
    application_key = "QHEE4";
    options = 0;
    open_.clear();
    for (Gathered* g : {&gathered_styles_, &gathered_fonts_, &gathered_encodings_, &gathered_colors_})
        g->records.clear();
    records.resize(1, 0);
    font_styles.resize(1, 0);
    fonts.resize(1, 0);
    encodings.resize(1, 0);
    colors.resize(1, 0);
    open_.push_back({&records, {}});
    size_code = 0;
    size_value = 0;
    color = 0;
    next_color = 1;
    next_font = 1;
    next_encoding = 5;
}

// Builds a model outside reading: puts the new record straight into the list at high+1 (1 for an
// empty list), without the gathered vectors, and returns a reference owned by the list.
MtefRecord& MtefEquation::AppendRecord(MtefRecordList& list, uint8_t type) {
    auto record = std::make_unique<MtefRecord>();
    record->type = type;
    const uint32_t old_high = list.count == 0 ? 0 : list.high;
    list.resize_keep(1, old_high + 1);
    list[old_high + 1] = std::move(record);
    return *list[old_high + 1];
}

// Reset runs first, so a refused version or a throw leaves no earlier content behind.
bool MtefEquation::ReadHeader(const std::string& data) {
    Reset();
    stream.open_memory(data);
    try {
        version_read = Byte();
        switch (version_read) {
            // Versions 1 and 101 have no further header bytes; only the platform differs.
            case 1:
                platform = 0;
                ReadRecords(true);
                break;
            case 101:
                platform = 1;
                ReadRecords(true);
                break;
            // Versions 2 to 4 carry platform and product bytes but use the old record rules;
            // version stays 5 as Reset set it, while version_read keeps the byte as read.
            case 2:
            case 3:
            case 4:
            case 5:
                platform = Byte();
                product = Byte();
                product_version = Byte();
                product_subversion = Byte();
                if (version_read != 5) {
                    ReadRecords(true);
                    break;
                }
                version = 5;
                // Only version 5 has the application key and options byte before its records.
                application_key = ReadMtefString(stream);
                options = Byte();
                ReadRecords(false);
                break;
            // Returns before FlushAll; nothing has been gathered yet.
            default:
                return false;
        }
    } catch (...) {
        // The model keeps what was read before the failure.
        FlushAll();
        throw;
    }
    FlushAll();
    return true;
}

// Unsigned, so tag and option comparisons see 0 to 255.
uint8_t MtefEquation::Byte() { return static_cast<uint8_t>(stream.read_int8()); }

// New objects go to the gathered vector of the innermost open list and only appear in that list
// once it is closed or flushed.
MtefRecord& MtefEquation::NewRecord(uint8_t type) {
    if (open_.empty()) throw q_lib2::q_x_outofbounds();
    auto& gathered = open_.back().records;
    gathered.push_back(std::make_unique<MtefRecord>());
    gathered.back()->type = type;
    return *gathered.back();
}

// Definitions go to their table's gathered vector whatever the list nesting, so a definition
// inside a line still reaches the model-wide table.
MtefRecord& MtefEquation::NewDefinition(Gathered& table, uint8_t type) {
    table.records.push_back(std::make_unique<MtefRecord>());
    table.records.back()->type = type;
    return *table.records.back();
}

// The limit counts the top-level entry, so 199 nested lists can be open at once and the 200th
// throws.
void MtefEquation::OpenList(MtefRecordList& list) {
    if (open_.size() >= kMaxDepth) throw q_lib2::q_io_cannotread();
    open_.push_back({&list, {}});
}

// False when only the top-level entry remains, which ReadRecords takes as the final end record;
// otherwise the innermost list receives its records and is popped, so later records go to its
// parent.
bool MtefEquation::CloseList() {
    if (open_.size() < 2) return false;
    MoveInto(*open_.back().list, open_.back().records);
    open_.pop_back();
    return true;
}

// Runs both at the normal end and after a throw: each list still open, innermost first, receives
// its records, the stack is cut back to the top-level entry, and the four definition tables are
// filled. Data that ends without its end records still yields a full tree.
void MtefEquation::FlushAll() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) MoveInto(*it->list, it->records);
    open_.resize(open_.empty() ? 0 : 1);
    for (Gathered* g : {&gathered_styles_, &gathered_fonts_, &gathered_encodings_, &gathered_colors_})
        MoveInto(*g->list, g->records);
}

// Two bytes of 128 select the wide form with two 16-bit offsets; otherwise both bytes are stored
// as read, 0 to 255, with no bias.
void MtefEquation::ReadNudge(MtefRecord& record) {
    record.has_nudge = true;
    const uint8_t dx = Byte();
    const uint8_t dy = Byte();
    if (dx == 128 && dy == 128) {
        record.nudge_dx = stream.read_int16();
        record.nudge_dy = stream.read_int16();
    } else {
        record.nudge_dx = dx;
        record.nudge_dy = dy;
    }
}

// A tab count byte, then a type byte and a 16-bit offset per tab, stored at 1..count; a count of 0
// leaves both arrays untouched.
void MtefEquation::ReadRulerBody(MtefRecord& ruler) {
    ruler.tab_count = Byte();
    if (ruler.tab_count == 0) return;
    ruler.tab_types.resize(1, ruler.tab_count);
    ruler.tab_offsets.resize(1, ruler.tab_count);
    for (uint32_t k = 1; k <= ruler.tab_count; ++k) {
        ruler.tab_types[k] = Byte();
        ruler.tab_offsets[k] = static_cast<uint16_t>(stream.read_int16());
    }
}

// The ruler's tag byte is not checked. Callers read the ruler before opening the owner's list, so
// it becomes its own record in the current list, right after its owner; the owner only gets
// has_ruler.
void MtefEquation::ReadInlineRuler(MtefRecord& owner) {
    owner.has_ruler = true;
    Byte();  // the ruler's own tag
    ReadRulerBody(NewRecord(kMtefRuler));
}

// Stores count+1 two-bit values at 1..count+1, four per byte from the lowest bits up: count 3
// needs one byte and 0b11100100 gives 0, 1, 2, 3; count 4 needs a second byte. The 32-bit sum
// keeps count 255 from wrapping to 0.
void MtefEquation::ReadPartitionLines(BoundedArray<uint8_t>& lines, uint8_t count) {
    const uint32_t values = count + 1u;
    lines.resize(1, values);
    uint8_t bits = 0;
    for (uint32_t k = 0; k < values; ++k) {
        if (k % 4 == 0) bits = Byte();
        lines[k + 1] = (bits >> (2 * (k % 4))) & 3;
    }
}

// Layout bytes and both partition line arrays come first; then the elements list opens, and the
// elements follow as records up to its end record.
void MtefEquation::ReadMatrix(MtefRecord& matrix) {
    matrix.valign = Byte();
    matrix.hjust = Byte();
    matrix.vjust = Byte();
    matrix.rows = Byte();
    matrix.columns = Byte();
    ReadPartitionLines(matrix.row_lines, matrix.rows);
    ReadPartitionLines(matrix.column_lines, matrix.columns);
    OpenList(matrix.objects);
}

// 101 takes a 16-bit value directly; 100 takes an explicit code byte and a 16-bit value; any other
// byte is the code itself with a following byte biased by 128, so 0x82 stores 2 and 0x7F wraps to
// 65535 in the unsigned field.
void MtefEquation::ReadSize() {
    const uint8_t c = Byte();
    if (c == 101) {
        size_code = 101;
        size_value = static_cast<uint16_t>(stream.read_int16());
    } else if (c == 100) {
        size_code = Byte();
        size_value = static_cast<uint16_t>(stream.read_int16());
    } else {
        size_code = c;
        size_value = static_cast<uint16_t>(static_cast<int>(Byte()) - 128);
    }
}

void MtefEquation::ReadDimensions(uint8_t count) {
    // Nibble 15 ends one dimension; the count wraps in 8 bits as the format's writers keep it.
    while (count != 0) {
        // Low nibble first, then high: with count 2, the bytes 0x2F then 0xF1 end the loop, one
        // terminator in each.
        const uint8_t b = Byte();
        if ((b & 0x0F) == 0x0F) --count;
        if ((b >> 4) == 0x0F) --count;
    }
}

// Passes over preferences without storing them: an options byte, two dimension arrays, then a
// count of style entries, each a value followed by one more byte when the value is nonzero.
void MtefEquation::ReadPreferences() {
    Byte();  // options
    ReadDimensions(Byte());
    ReadDimensions(Byte());
    const uint8_t styles = Byte();
    for (uint32_t k = 0; k < styles; ++k)
        if (ReadMtefValue(stream) != 0) Byte();
}

// Compares with the bytes left instead of adding to position, so a huge length cannot overflow the
// sum; a length past the end throws end of file.
void MtefEquation::Skip(uint32_t count) {
    if (count > stream.size() - stream.position) throw q_lib2::q_io_endoffile();
    stream.position += count;
}

// Reads until the data runs out or the top-level end record; bytes after that end are ignored.
// Types 1 to 6 are objects, 7 a ruler and 9 to 14 size settings; every other type goes to the
// definition reader of the active rules.
void MtefEquation::ReadRecords(bool old_rules) {
    while (!stream.at_end()) {
        // Older versions carry the options in the tag's high four bits.
        const uint8_t tag = Byte();
        // Under old rules, tag 0x22 is a character (type 2) with options 2.
        const uint8_t type = old_rules ? tag & 0x0F : tag;
        if (type == kMtefEnd) {
            if (!CloseList()) return;
            continue;
        }
        if (open_.empty()) throw q_lib2::q_x_outofbounds();
        if (type >= kMtefLine && type <= kMtefEmbellishment) {
            // Version 5 puts the options in a separate byte after the tag.
            ReadObject(type, old_rules ? tag >> 4 : Byte(), old_rules);
            continue;
        }
        switch (type) {
            case kMtefRuler:
                ReadRulerBody(NewRecord(kMtefRuler));
                break;
            case 9:
                ReadSize();
                break;
            // Tags 10 to 14 set size codes 0 to 4 with no explicit value.
            case 10:
            case 11:
            case 12:
            case 13:
            case 14:
                size_code = type - 10;
                size_value = 0;
                break;
            default:
                if (old_rules)
                    ReadOldDefinition(type);
                else
                    ReadDefinition(type);
                break;
        }
    }
}

// The record joins the current list before its fields are read, so it comes before any ruler or
// children the reading adds. Option bit 8 means a nudge for every object type.
void MtefEquation::ReadObject(uint8_t type, uint8_t opt, bool old_rules) {
    MtefRecord& record = NewRecord(type);
    if (opt & 8) ReadNudge(record);
    switch (type) {
        case kMtefLine:
            if (opt & 4) {
                record.has_line_spacing = true;
                record.line_spacing = old_rules ? static_cast<int8_t>(Byte()) : static_cast<int16_t>(ReadMtefValue(stream));
            }
            if (opt & 2) ReadInlineRuler(record);
            // Option bit 1 marks a null line: no list is opened, so no end record follows it.
            if (!(opt & 1)) OpenList(record.objects);
            break;
        case kMtefChar:
            ReadCharacter(record, opt, old_rules);
            break;
        case kMtefTemplate: {
            record.selector = Byte();
            const uint8_t v = Byte();
            // In version 5, a variation with bit 7 set takes a high byte: 0x81 then 0x02 gives
            // 2*256+1 = 0x0201.
            record.variation = (!old_rules && (v & 0x80)) ? static_cast<uint16_t>(Byte() * 256 + (v & 127)) : v;
            record.template_options = Byte();
            OpenList(record.objects);
            break;
        }
        case kMtefPile:
            record.halign = Byte();
            record.valign = Byte();
            if (opt & 2) ReadInlineRuler(record);
            OpenList(record.objects);
            break;
        case kMtefMatrix:
            ReadMatrix(record);
            break;
        // An embellishment is one byte, with no list of its own.
        default:
            record.embellishment = Byte();
            break;
    }
}

// Old rules: versions 3 and 4 carry a 16-bit code, versions 1, 2 and 101 one byte kept as font
// position and copied into mtcode; bit 2 marks embellishments. Version 5: a 128-biased typeface,
// then the fields flagged by options 4, 16 and 32; bit 1 marks embellishments.
void MtefEquation::ReadCharacter(MtefRecord& ch, uint8_t opt, bool old_rules) {
    bool embellished;
    if (old_rules) {
        ch.typeface = static_cast<int8_t>(Byte());
        if (version_read == 3 || version_read == 4) {
            ch.mtcode = static_cast<uint16_t>(stream.read_int16());
        } else {
            ch.has_font_position8 = true;
            ch.no_mtcode = true;
            ch.font_position8 = Byte();
            ch.mtcode = ch.font_position8;
        }
        embellished = opt & 2;
    } else {
        ch.typeface = static_cast<int16_t>(ReadMtefSignedValue(stream));
        if (!(opt & 32)) ch.mtcode = static_cast<uint16_t>(stream.read_int16());
        if (opt & 4) {
            ch.has_font_position8 = true;
            ch.font_position8 = Byte();
        }
        if (opt & 16) {
            ch.has_font_position16 = true;
            ch.font_position16 = static_cast<uint16_t>(stream.read_int16());
        }
        if (opt & 32) {
            // Without a MathType code the font position stands in its place.
            ch.no_mtcode = true;
            ch.mtcode = ch.has_font_position16 ? ch.font_position16 : ch.font_position8;
        }
        embellished = opt & 1;
    }
    // The size and colour set by earlier records are copied now, so a later size record does not
    // change this character.
    ch.size_code = size_code;
    ch.size_value = size_value;
    ch.color = color;
    if (embellished) {
        ch.has_embellishments = true;
        // Embellishments are read into the character's own list up to its end record.
        OpenList(ch.objects);
    }
}

void MtefEquation::ReadDefinition(uint8_t type) {
    switch (type) {
        case kMtefFontStyleDef: {
            MtefRecord& style = NewDefinition(gathered_styles_, kMtefFontStyleDef);
            style.font_number = ReadMtefValue(stream);
            style.char_style = Byte();
            break;
        }
        case 15:
            // Tag 15 selects the colour that later characters copy; it creates no record.
            color = ReadMtefValue(stream);
            break;
        case kMtefColorDef: {
            const uint8_t opt = Byte();
            MtefRecord& def = NewDefinition(gathered_colors_, kMtefColorDef);
            def.color_cmyk = opt & 1;
            def.color_spot = opt & 2;
            def.color_named = opt & 4;
            // CMYK has four components, RGB three; a name follows only with option bit 4. Colours
            // are numbered 1, 2, … in order of appearance.
            const int n = (opt & 1) ? 4 : 3;
            for (int k = 0; k < n; ++k) def.color_values[k] = static_cast<int16_t>(ReadMtefSignedValue(stream));
            if (opt & 4) def.name = ReadMtefString(stream);
            def.number = next_color++;
            break;
        }
        case kMtefFontDef: {
            MtefRecord& def = NewDefinition(gathered_fonts_, kMtefFontDef);
            def.encoding_number = ReadMtefValue(stream);
            def.name = ReadMtefString(stream);
            def.number = next_font++;
            break;
        }
        case 18:
            ReadPreferences();
            break;
        case kMtefEncodingDef: {
            MtefRecord& def = NewDefinition(gathered_encodings_, kMtefEncodingDef);
            def.name = ReadMtefString(stream);
            // Encodings are numbered from 5, after the four built-in ones.
            def.number = next_encoding++;
            break;
        }
        default:
            // Tags from 100 up carry a length value and their body is skipped; a length past the
            // end throws.
            if (type >= 100) Skip(ReadMtefValue(stream));
            break;  // 20 to 99: the tag alone
    }
}

// One old record defines a style whose font number is the typeface byte and a font of encoding 2,
// which EncodingNameOf names Unknown. A typeface byte of 0xFF becomes font number 65535, so that
// style names no existing font.
void MtefEquation::ReadOldDefinition(uint8_t type) {
    if (type != 8) return;  // 15: the tag alone
    // One record defines a font style and its font, of unknown encoding.
    const int8_t typeface = static_cast<int8_t>(Byte());
    const uint8_t style = Byte();
    const std::string name = ReadMtefString(stream);
    MtefRecord& fs = NewDefinition(gathered_styles_, kMtefFontStyleDef);
    fs.font_number = static_cast<uint16_t>(typeface);
    fs.char_style = style;
    MtefRecord& font = NewDefinition(gathered_fonts_, kMtefFontDef);
    font.encoding_number = 2;
    font.name = name;
    font.number = next_font++;
}

namespace {

// Only a negative typeface refers to a style: -n selects font_styles[n]. Zero, positive or
// out-of-range references give null; the 32-bit negation keeps -32768 from overflowing.
const MtefRecord* FontStyleOf(const MtefRecordList& styles, const MtefRecord& character) {
    if (character.typeface >= 0) return nullptr;
    const uint32_t n = static_cast<uint32_t>(-static_cast<int32_t>(character.typeface));
    if (styles.count == 0 || n < 1 || n > styles.high) return nullptr;
    return styles[n].get();
}

}  // namespace

uint8_t MtefEquation::CharStyleOf(const MtefRecord& character) const {
    const MtefRecord* style = FontStyleOf(font_styles, character);
    return style ? style->char_style : 4;
}

// Follows typeface to style to font; an empty string when any link is missing or out of range.
std::string MtefEquation::FontNameOf(const MtefRecord& character) const {
    const MtefRecord* style = FontStyleOf(font_styles, character);
    if (!style || fonts.count == 0 || style->font_number < 1 || style->font_number > fonts.high) return "";
    return fonts[style->font_number]->name;
}

// Encodings 1 to 4 are built in; 5 and up index the table from 1, so encoding 5 is encodings[1].
// Encoding 0, or one past the table, gives an empty string.
std::string MtefEquation::EncodingNameOf(const MtefRecord& character) const {
    const MtefRecord* style = FontStyleOf(font_styles, character);
    if (!style || fonts.count == 0 || style->font_number < 1 || style->font_number > fonts.high) return "";
    const uint16_t e = fonts[style->font_number]->encoding_number;
    static const char* const kBuiltIn[] = {"MTCode", "Unknown", "Symbol", "MTExtra"};
    if (e >= 1 && e <= 4) return kBuiltIn[e - 1];
    if (e >= 5 && encodings.count != 0 && e - 4u <= encodings.high) return encodings[e - 4u]->name;
    return "";
}
