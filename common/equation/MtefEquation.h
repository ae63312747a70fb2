// MathType equation data (MTEF versions 1 to 5) read into records: lines, characters,
// templates, piles, matrices, embellishments and rulers, with the font, encoding and colour
// definitions that characters refer to. The data comes from other people's files: a read
// that would pass the end of the data throws q_lib2::q_io_endoffile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/core/BoundedArray.h"
#include "common/core/q_stream.h"

struct MtefRecord;
// Records owned by their list, indexed from 1; high is 0 for an empty list.
using MtefRecordList = BoundedArray<std::unique_ptr<MtefRecord>>;

enum MtefRecordType : uint8_t {
    kMtefEnd = 0,
    kMtefLine = 1,
    kMtefChar = 2,
    kMtefTemplate = 3,
    kMtefPile = 4,
    kMtefMatrix = 5,
    kMtefEmbellishment = 6,
    kMtefRuler = 7,
    kMtefFontStyleDef = 8,
    kMtefColorDef = 16,
    kMtefFontDef = 17,
    kMtefEncodingDef = 19,
};

struct MtefRecord {
    MtefRecord() = default;
    MtefRecord(const MtefRecord&) = delete;
    MtefRecord& operator=(const MtefRecord&) = delete;

    uint8_t type = kMtefEnd;

    bool has_nudge = false;
    bool has_embellishments = false;
    bool has_font_position8 = false;
    bool has_font_position16 = false;
    bool no_mtcode = false;
    bool has_line_spacing = false;
    bool has_ruler = false;
    bool color_cmyk = false;
    bool color_spot = false;
    bool color_named = false;
    int16_t nudge_dx = 0;
    int16_t nudge_dy = 0;

    // The objects of a line, template or pile, the elements of a matrix (row by row) or the
    // embellishments of a character.
    MtefRecordList objects;

    // line
    int16_t line_spacing = 0;

    // character: a negative typeface -n refers to font style definition n
    int16_t typeface = 0;
    uint16_t mtcode = 0;
    uint8_t font_position8 = 0;
    uint16_t font_position16 = 0;
    uint8_t size_code = 0;
    uint16_t size_value = 0;
    uint16_t color = 0;
    uint32_t output_code = 0;  // filled by the MathML conversion

    // template
    uint8_t selector = 0;
    uint16_t variation = 0;
    uint8_t template_options = 0;

    // pile and matrix
    uint8_t halign = 0;
    uint8_t valign = 0;
    uint8_t hjust = 0;
    uint8_t vjust = 0;
    uint8_t rows = 0;
    uint8_t columns = 0;
    // 0 none, 1 solid, 2 dashed, 3 dotted; entries 1..rows+1 and 1..columns+1
    BoundedArray<uint8_t> row_lines;
    BoundedArray<uint8_t> column_lines;

    // embellishment
    uint8_t embellishment = 0;

    // ruler
    uint8_t tab_count = 0;
    BoundedArray<uint8_t> tab_types;
    BoundedArray<uint16_t> tab_offsets;

    // font style definition: bit 0 bold, bit 1 italic
    uint16_t font_number = 0;
    uint8_t char_style = 0;

    // colour definition: red, green, blue or cyan, magenta, yellow, black
    int16_t color_values[4] = {0, 0, 0, 0};

    // font definition
    uint16_t encoding_number = 0;

    // name of a colour, font or encoding definition, and its running number
    std::string name;
    uint16_t number = 0;
};

class MtefEquation {
public:
    // Nesting of lists beyond this is refused as damaged data (q_lib2::q_io_cannotread).
    static constexpr size_t kMaxDepth = 200;

    MtefEquation();
    ~MtefEquation();
    MtefEquation(const MtefEquation&) = delete;
    MtefEquation& operator=(const MtefEquation&) = delete;

    // The values of newly created equation data, with no records.
    void Reset();
    // Reads a whole equation, replacing what the model held. False for a version other than
    // 1 to 5 or 101 (nothing read after the version byte).
    bool ReadHeader(const std::string& data);

    // The character style of the character's font style, or 4 when it has none.
    uint8_t CharStyleOf(const MtefRecord& character) const;
    std::string FontNameOf(const MtefRecord& character) const;
    std::string EncodingNameOf(const MtefRecord& character) const;

    static MtefRecord& AppendRecord(MtefRecordList& list, uint8_t type);

    uint8_t version = 5;
    uint8_t platform = 1;
    uint8_t product = 1;
    uint8_t product_version = 4;
    uint8_t product_subversion = 0;
    std::string application_key;
    uint8_t options = 0;

    MtefRecordList records;
    MtefRecordList font_styles;
    MtefRecordList fonts;
    MtefRecordList encodings;
    MtefRecordList colors;

    uint8_t size_code = 0;
    uint16_t size_value = 0;
    uint16_t color = 0;
    uint16_t next_color = 1;
    uint16_t next_font = 1;
    uint16_t next_encoding = 5;

    q_lib2::q_stream stream;
    uint8_t version_read = 0;

private:
    // Records read are gathered per list and moved into the list when it closes, so that
    // reading stays linear in the size of the data.
    struct Gathered {
        MtefRecordList* list;
        std::vector<std::unique_ptr<MtefRecord>> records;
    };

    // Version 5 rules, or the rules of versions 1 to 4 and 101.
    void ReadRecords(bool old_rules);
    void ReadObject(uint8_t type, uint8_t opt, bool old_rules);
    void ReadCharacter(MtefRecord& ch, uint8_t opt, bool old_rules);
    void ReadDefinition(uint8_t type);
    void ReadOldDefinition(uint8_t type);
    uint8_t Byte();
    MtefRecord& NewRecord(uint8_t type);
    MtefRecord& NewDefinition(Gathered& table, uint8_t type);
    void OpenList(MtefRecordList& list);
    bool CloseList();
    void FlushAll();
    void ReadNudge(MtefRecord& record);
    void ReadRulerBody(MtefRecord& ruler);
    void ReadInlineRuler(MtefRecord& owner);
    void ReadPartitionLines(BoundedArray<uint8_t>& lines, uint8_t count);
    void ReadMatrix(MtefRecord& matrix);
    void ReadSize();
    void ReadDimensions(uint8_t count);
    void ReadPreferences();
    void Skip(uint32_t count);

    std::vector<Gathered> open_;
    Gathered gathered_styles_{&font_styles, {}};
    Gathered gathered_fonts_{&fonts, {}};
    Gathered gathered_encodings_{&encodings, {}};
    Gathered gathered_colors_{&colors, {}};
};

uint16_t ReadMtefValue(q_lib2::q_stream& stream);
int32_t ReadMtefSignedValue(q_lib2::q_stream& stream);
std::string ReadMtefString(q_lib2::q_stream& stream);
