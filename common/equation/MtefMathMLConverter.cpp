/*
 * Turns the records of an equation into MathML text by building a Xerces DOM and then serializing
 * it. Convert reads the data into equation_, creates a document whose root is math, and hands the
 * top record list to ConvertList. ConvertList groups each stretch of consecutive character records
 * for ConvertStretch and passes every other record to ConvertRecord. ConvertStretch asks
 * ClassifyChar for each character's style, which also fixes the character's output code, and
 * WriteTokenRun writes each stretch of equal style as one token, split into operators and wrapped
 * by ApplyEmbellishments. Elements enter the tree through AttachChild, which fills the placeholder
 * pending in the innermost slot of placeholders_ before it falls back to appending; all element
 * helpers use document_, so they work only while Convert has a document open.
 */
#include "common/equation/MtefMathMLConverter.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>

#include "common/algorithm/q6_alg_handles.h"
#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_string.h"
#include "common/equation/MathTypeCharMap.h"

using xercesc::DOMElement;

namespace {

// The MathML namespace, given to the root and to every created element so that all of them share
// one namespace.
const wchar_t kMathMLNamespace[] = L"http://www.w3.org/1998/Math/MathML";

// Ids of embellished characters, unique across conversions so that two never share a token.
std::atomic<uint32_t> embellishment_counter{0};

// Skips 0 after the counter wraps, because an id of 0 in MtefRunStyle means no embellishment; a
// fresh id per embellished character keeps SameRun from joining it with a neighbour, so "a",
// dotted "b", "c" give three tokens.
uint32_t NextEmbellishmentId() {
    uint32_t id = ++embellishment_counter;
    if (id == 0) id = ++embellishment_counter;  // 0 means "not embellished"
    return id;
}

// An inclusive range of output codes and the token kind its characters get.
struct CharClassRange {
    uint32_t first, last;
    int32_t kind;
};

// ClassifyChar searches these rows in order and the first range holding the code wins, so an
// earlier row overrides a later one that overlaps it: 0x393 meets the operator row 0x0391 to
// 0x03A9 before the identifier row 0x0386 to 0x045F, while 0x3B1 hits the identifier row above
// both.
const CharClassRange kMtefCharClassRanges[] = {
    {0x0030, 0x0039, MtefRunStyle::kNumber},     {0x0061, 0x007A, MtefRunStyle::kIdentifier},
    {0x0041, 0x005A, MtefRunStyle::kIdentifier}, {0x03B1, 0x03C9, MtefRunStyle::kIdentifier},
    {0x0391, 0x03A9, MtefRunStyle::kOperator},   {0x0021, 0x002F, MtefRunStyle::kOperator},
    {0x003A, 0x0040, MtefRunStyle::kOperator},   {0x005B, 0x005F, MtefRunStyle::kOperator},
    {0x007B, 0x007E, MtefRunStyle::kOperator},   {0x00C0, 0x00D6, MtefRunStyle::kIdentifier},
    {0x00D8, 0x00F6, MtefRunStyle::kIdentifier}, {0x01C0, 0x01C3, MtefRunStyle::kOperator},
    {0x00F8, 0x0233, MtefRunStyle::kIdentifier}, {0x025B, 0x025B, MtefRunStyle::kIdentifier},
    {0x0386, 0x045F, MtefRunStyle::kIdentifier}, {0x2102, 0x215E, MtefRunStyle::kIdentifier},
    {0xFB00, 0xFB06, MtefRunStyle::kIdentifier},
};

// How an embellishment is placed around its character: not at all, as an over or under accent, as
// a superscript or as a prescript.
enum Wrapper : uint8_t { kNoWrapper, kOver, kUnder, kSup, kPrescript };

// One row of the embellishment table: the wrapper and the operator text written inside it.
struct Embellishment {
    Wrapper wrapper;
    const wchar_t* text;
};

// By embellishment type 0 to 37.
const Embellishment kMtefEmbellishmentTable[] = {
    {kNoWrapper, L""},         {kNoWrapper, L""},         {kOver, L"."},
    {kOver, L".."},            {kOver, L"..."},           {kSup, L"\u2032"},
    {kSup, L"\u2032\u2032"},   {kPrescript, L"\u2035"},   {kOver, L"\u02DC"},
    {kOver, L"^"},             {kNoWrapper, L""},         {kOver, L"\u2192"},
    {kOver, L"\u2190"},        {kOver, L"\u2194"},        {kOver, L"\u21C0"},
    {kOver, L"\u21BC"},        {kNoWrapper, L""},         {kOver, L"\u00AF"},
    {kSup, L"\u2032\u2032\u2032"}, {kOver, L"\u2322"},    {kOver, L"\u2323"},
    {kNoWrapper, L""},         {kNoWrapper, L""},         {kNoWrapper, L""},
    {kOver, L"...."},          {kUnder, L"."},            {kUnder, L".."},
    {kUnder, L"..."},          {kUnder, L"...."},         {kUnder, L"\u00AF"},
    {kUnder, L"\u02DC"},       {kUnder, L"\u2322"},       {kUnder, L"\u2323"},
    {kUnder, L"\u2192"},       {kUnder, L"\u2190"},       {kUnder, L"\u2194"},
    {kUnder, L"\u21C0"},       {kUnder, L"\u21BC"},
};

// Two characters join one token only when every style field matches; embellishment_id differs for
// each embellished character, so such a character never shares a token.
bool SameRun(const MtefRunStyle& a, const MtefRunStyle& b) {
    return a.kind == b.kind && a.variable == b.variable && a.bold == b.bold && a.fraktur == b.fraktur &&
           a.script == b.script && a.double_struck == b.double_struck && a.italic_variable == b.italic_variable &&
           a.embellishment_id == b.embellishment_id && a.point_size == b.point_size &&
           a.style_bits == b.style_bits && a.font_name == b.font_name;
}

// Deleters for the Xerces serializer and output, which are freed with release rather than delete.
struct ReleaseSerializer {
    void operator()(xercesc::DOMLSSerializer* s) const { s->release(); }
};
struct ReleaseOutput {
    void operator()(xercesc::DOMLSOutput* o) const { o->release(); }
};

}  // namespace

// Null when the list is empty or k lies outside low to high; an index within bounds gives the
// slot's pointer as stored, and callers still test that pointer for null.
MtefRecord* MtefRecordAt(MtefRecordList& list, uint32_t k) {
    if (list.count == 0 || k < list.low || k > list.high) return nullptr;
    return list[k].get();
}

// A line record with no objects counts as unusable, just like a missing slot.
bool MtefSlotUsable(MtefRecordList& list, uint32_t k) {
    const MtefRecord* record = MtefRecordAt(list, k);
    if (!record) return false;
    return !(record->type == kMtefLine && record->objects.count == 0);
}

// A new converter for each call, so prefix, placeholders and document never carry over between
// calls; only the embellishment counter is shared.
std::string ConvertMtefToMathML(const std::string& mtefData, const std::string& prefix) {
    MtefMathMLConverter converter(prefix);
    return converter.Convert(mtefData);
}

// An empty prefix leaves has_prefix_ false and the names unprefixed; otherwise prefix_ already
// ends in ":", so "m" turns "mi" into "m:mi".
MtefMathMLConverter::MtefMathMLConverter(const std::string& prefix) {
    if (!prefix.empty()) {
        prefix_ = q_lib2::widen(prefix + ":", 2);
        has_prefix_ = true;
    }
}

// Convert releases and clears document_ when it succeeds, so a document is left here only when a
// conversion threw midway.
MtefMathMLConverter::~MtefMathMLConverter() {
    if (document_) document_->release();
}

std::string MtefMathMLConverter::Convert(const std::string& data) {
    // The base slot for the top level; ConvertList pops a slot only while more than one remains,
    // so this slot is never removed.
    placeholders_.assign(1, nullptr);
    result_.clear();
    equation_.ReadHeader(data);  // an unknown version leaves no records: an empty "math"

    // The XML platform is set up before the DOM implementation is looked up.
    XMLPlatformInit();
    xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    // A document left by an earlier conversion that threw is released before a new one is made.
    if (document_) document_->release();
    document_ = nullptr;
    XMLChBuffer ns(kMathMLNamespace);
    const std::wstring root_text = has_prefix_ ? prefix_ + L"math" : std::wstring(L"math");
    XMLChBuffer root_name(root_text);
    document_ = impl->createDocument(ns.Get(), root_name.Get(), nullptr);
    DOMElement* root = document_->getDocumentElement();
    // Set as a namespace declaration, so that the writer does not declare the namespace twice.
    root->setAttributeNS(xercesc::XMLUni::fgXMLNSURIName, u"xmlns", ns.Get());
    // Builds the whole tree; reading or range errors thrown here leave Convert with the document
    // still held, for the destructor or the next call to release.
    ConvertList(root, equation_.records);

    // The writer and output are released on every way out of this function, including a throw.
    std::unique_ptr<xercesc::DOMLSSerializer, ReleaseSerializer> writer(impl->createLSSerializer());
    std::unique_ptr<xercesc::DOMLSOutput, ReleaseOutput> output(impl->createLSOutput());
    xercesc::MemBufFormatTarget target(1023);
    // Characters outside this encoding come out as character references, such as the tests'
    // &#x393;, while Latin-1 ones such as the macron stay raw bytes.
    output->setEncoding(u"ISO8859-1");
    output->setByteStream(&target);
    // Writing the root element rather than the document gives text with no XML declaration,
    // starting at the math tag.
    writer->write(root, output.get());
    // Copies the bytes out before the document and the target go away.
    result_.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    document_->release();
    document_ = nullptr;
    return result_;
}

DOMElement* MtefMathMLConverter::CreateElement(const std::wstring& local_name) {
    // The buffer points into the text: keep the text alive while it is used.
    const std::wstring text = has_prefix_ ? prefix_ + local_name : local_name;
    XMLChBuffer name(text);
    // In the root's namespace: the writer would otherwise take each element out of it.
    XMLChBuffer ns(kMathMLNamespace);
    return document_->createElementNS(ns.Get(), name.Get());
}

void MtefMathMLConverter::SetAttribute(DOMElement* element, const wchar_t* name, const std::wstring& value) {
    // The buffers leave out what XML cannot hold, so that damaged data cannot stop the writer.
    XMLChBuffer n(name), v(value);
    element->setAttribute(n.Get(), v.Get());
}

// The text passes through XMLChBuffer; the tests show 0x01, 0xD800 and 0xFFFE coming out as U+FFFD
// while a tab stays.
void MtefMathMLConverter::AppendText(DOMElement* element, const std::wstring& text) {
    XMLChBuffer t(text);
    element->appendChild(document_->createTextNode(t.Get()));
}

// Appends directly and never through a placeholder, for elements whose place inside their parent
// is fixed.
DOMElement* MtefMathMLConverter::Append(DOMElement* parent, const std::wstring& local_name) {
    DOMElement* element = CreateElement(local_name);
    parent->appendChild(element);
    return element;
}

DOMElement* MtefMathMLConverter::AppendOperator(DOMElement* parent, const std::wstring& text, bool stretchy) {
    DOMElement* mo = Append(parent, L"mo");
    if (stretchy) SetAttribute(mo, L"stretchy", L"true");
    AppendText(mo, text);
    return mo;
}

// The innermost list's pending placeholder is used once. Its slot is cleared first, then the child
// takes the placeholder's place if the placeholder still sits in the tree; a detached placeholder
// or an empty slot leaves the child appended to parent.
void MtefMathMLConverter::AttachChild(DOMElement* parent, DOMElement* child) {
    DOMElement* placeholder = placeholders_.empty() ? nullptr : placeholders_.back();
    if (placeholder) {
        placeholders_.back() = nullptr;
        if (xercesc::DOMNode* holder = placeholder->getParentNode()) {
            holder->replaceChild(child, placeholder);
            return;
        }
    }
    parent->appendChild(child);
}

// Pushes a slot so that placeholders set while this list is converted stay with it, and pops the
// slot at the end unless only the base slot is left. An empty list gives high 0 and converts
// nothing; scanning starts at 1, and indexes below list.low simply read as missing.
void MtefMathMLConverter::ConvertList(DOMElement* parent, MtefRecordList& list) {
    placeholders_.push_back(nullptr);
    const uint32_t high = list.count == 0 ? 0 : list.high;
    uint32_t k = 1;
    while (k <= high) {
        MtefRecord* record = MtefRecordAt(list, k);
        // Missing slots are skipped, and any record that is not a character is converted on its
        // own.
        if (!record || record->type != kMtefChar) {
            if (record) ConvertRecord(parent, *record);
            ++k;
            continue;
        }
        std::vector<MtefRecord*> chars;
        // Collects the stretch of consecutive characters up to the first missing or non-character
        // record, which the outer loop handles next; x, +, = and 2 in a row become one stretch.
        for (; k <= high && (record = MtefRecordAt(list, k)) && record->type == kMtefChar; ++k) chars.push_back(record);
        ConvertStretch(parent, chars);
    }
    if (placeholders_.size() > 1) placeholders_.pop_back();
}

// Each character is compared with the style of the current token's first character; a token is
// written whenever the style changes, and the last token is written after the loop.
void MtefMathMLConverter::ConvertStretch(DOMElement* parent, const std::vector<MtefRecord*>& chars) {
    if (chars.empty()) return;
    MtefCharRun run;
    run.chars = chars;
    run.first = 1;
    run.last = static_cast<uint32_t>(chars.size());
    // codes holds the raw MathType codes rather than the mapped ones, so "[$" and "]" are looked
    // for in the codes as stored.
    for (const MtefRecord* c : chars) run.codes += static_cast<wchar_t>(c->mtcode);
    MtefRunStyle style = ClassifyChar(run, 1);
    uint32_t start = 1;
    // For "[$a][$b]" the spans are 1 to 4 and 5 to 8; at i = 5 both styles are variable and i
    // equals span_start, so "[$a]" is written and a new token starts.
    for (uint32_t i = 2; i <= run.last; ++i) {
        MtefRunStyle next = ClassifyChar(run, i);
        // A variable span stays one token; the next span starts its own.
        const bool same = (style.variable && next.variable) ? i != run.span_start : SameRun(style, next);
        if (!same) {
            WriteTokenRun(parent, run, start, i - 1, style);
            start = i;
            style = next;
        }
    }
    WriteTokenRun(parent, run, start, run.last, style);
}

void MtefMathMLConverter::ConvertRecord(DOMElement* parent, MtefRecord& record) {
    // Dispatches on record type; types without a case, such as embellishment records met in a
    // list, write nothing.
    switch (record.type) {
        case kMtefLine: {
            // The mrow goes through AttachChild, so a line can fill a pending placeholder, and its
            // objects are converted in a slot of their own.
            DOMElement* mrow = CreateElement(L"mrow");
            AttachChild(parent, mrow);
            ConvertList(mrow, record.objects);
            break;
        }
        case kMtefChar:
            // A lone character record is written as a stretch of one.
            ConvertStretch(parent, {&record});
            break;
        case kMtefTemplate:
            ConvertTemplate(parent, record);
            break;
        case kMtefPile: {
            DOMElement* table = CreateElement(L"mtable");
            AttachChild(parent, table);
            SetAttribute(table, L"displaystyle", L"true");
            SetAttribute(table, L"columnalign", L"left");
            // Each pile slot becomes one row with one cell; a missing slot leaves its cell empty,
            // and rows are appended directly rather than through AttachChild.
            const uint32_t high = record.objects.count == 0 ? 0 : record.objects.high;
            for (uint32_t k = 1; k <= high; ++k) {
                DOMElement* mtd = Append(Append(table, L"mtr"), L"mtd");
                if (MtefRecord* line = MtefRecordAt(record.objects, k)) ConvertRecord(mtd, *line);
            }
            break;
        }
        case kMtefMatrix:
            ConvertMatrix(parent, record);
            break;
        default:
            break;
    }
}

// Styles the 1-based character index of the run and stores its mapped output code in the record;
// later rules may replace that code, so a fraktur code becomes a plain letter.
MtefRunStyle MtefMathMLConverter::ClassifyChar(MtefCharRun& run, uint32_t index) {
    MtefRecord& c = *run.chars.at(index - 1);
    c.output_code = MapMathTypeCharToUnicode(c.mtcode);
    MtefRunStyle style;
    // Only size code 101 sets a point size: size_value read as a signed 16-bit number and divided
    // by 32 with truncation, so 384 gives 12 and -40 gives -1.
    if (c.size_code == 101) style.point_size = static_cast<int16_t>(c.size_value) / 32;
    style.font_name = equation_.FontNameOf(c);
    style.style_bits = equation_.CharStyleOf(c);

    // The span search is lazy: run.scan marks how far the last search looked, and a new search
    // starts only when index passes it. The search finds the first "[$" at positions p and p+1
    // from scan+1 on, then the first "]" from p+2; for "[$x]" that is span 1 to 4 and scan 4.
    if (index > run.scan) {
        run.span_start = run.span_end = 0;
        uint32_t start = 0;
        for (uint32_t p = std::max(run.scan + 1, run.first); p + 1 <= run.last; ++p) {
            if (run.codes[p - 1] == L'[' && run.codes[p] == L'$') {
                start = p;
                break;
            }
        }
        // Without a "[$" further on, no later character can start a span either.
        run.scan = run.last;
        if (start != 0) {
            run.scan = start + 1;
            uint32_t end = 0;
            for (uint32_t q = start + 2; q <= run.last; ++q) {
                if (run.codes[q - 1] == L']') {
                    end = q;
                    break;
                }
            }
            if (end != 0) {
                run.span_start = start;
                run.span_end = end;
                run.scan = end;
            } else {
                // A "[$" with no closing "]" makes no span and ends all later searches, so "[",
                // "$" and "x" stay separate ordinary tokens.
                run.scan = run.last;
            }
        }
    }
    // Every character of a span, brackets included, is a variable number; the method returns
    // before embellishments and typefaces are looked at, so the whole span stays one mn.
    if (run.span_start != 0 && index >= run.span_start && index <= run.span_end) {
        style.variable = true;
        style.kind = MtefRunStyle::kNumber;
        return style;
    }

    // Only embellished characters outside a variable span get a fresh id.
    if (c.has_embellishments) style.embellishment_id = NextEmbellishmentId();

    // These typefaces fix the kind whatever the code, and the others fall through to the code
    // ranges below; typeface 3 also sets italic_variable, which WriteTokenRun uses for tokens of
    // several characters.
    switch (c.typeface) {
        case 1: style.kind = MtefRunStyle::kText; return style;
        case 3: style.kind = MtefRunStyle::kIdentifier; style.italic_variable = true; return style;
        case 4: style.kind = MtefRunStyle::kIdentifier; return style;
        case 5: style.kind = MtefRunStyle::kOperator; return style;
        case 7: style.kind = MtefRunStyle::kIdentifier; style.bold = true; return style;
        case 8: style.kind = MtefRunStyle::kNumber; return style;
        case 24: style.kind = MtefRunStyle::kSpace; return style;
        default: break;
    }

    const uint32_t code = c.output_code;
    // A full stop in typeface 2 becomes a number, giving mn rather than the operator that its
    // range row would give.
    if (code == 0x2E && c.typeface == 2) {
        style.kind = MtefRunStyle::kNumber;
        return style;
    }
    // The private-use alphabets: 26 capitals, then 26 small letters.
    auto letter = [](uint32_t offset) { return offset < 26 ? 0x41 + offset : 0x61 + offset - 26; };
    // Offsets 0 to 25 give A to Z and 26 to 51 give a to z, so 0xF000 becomes A and 0xF033 becomes
    // z.
    if (code >= 0xF000 && code <= 0xF033) {
        style.kind = MtefRunStyle::kIdentifier;
        style.fraktur = true;
        c.output_code = letter(code - 0xF000);
        return style;
    }
    // Codes up to 0xF0B3 are letters and 0xF0C0 to 0xF0C9 are the digits 0 to 9, so 0xF0C9 gives
    // 9; codes 0xF0B4 to 0xF0BF keep their code but are still double-struck.
    if (code >= 0xF080 && code <= 0xF0C9) {
        style.kind = MtefRunStyle::kIdentifier;
        style.double_struck = true;
        if (code <= 0xF0B3)
            c.output_code = letter(code - 0xF080);
        else if (code >= 0xF0C0)
            c.output_code = code - 0xF0C0 + 0x30;
        return style;
    }
    if (code >= 0xF100 && code <= 0xF133) {
        style.kind = MtefRunStyle::kIdentifier;
        style.script = true;
        c.output_code = letter(code - 0xF100);
        return style;
    }
    for (const CharClassRange& range : kMtefCharClassRanges) {
        if (code >= range.first && code <= range.last) {
            style.kind = range.kind;
            return style;
        }
    }
    // Codes in no range fall back on the typeface: 2 gives an identifier, 12, 22 and 23 give a
    // number, and anything else gives an operator.
    switch (c.typeface) {
        case 2: style.kind = MtefRunStyle::kIdentifier; break;
        case 12:
        case 22:
        case 23: style.kind = MtefRunStyle::kNumber; break;
        default: style.kind = MtefRunStyle::kOperator; break;
    }
    return style;
}

// Length of the operator at the start of text: 3 for "...", lim, max or min, 2 for a listed pair,
// otherwise 1, and 0 for empty text; only the first three characters matter, so "max+" gives 3.
int MtefMathMLConverter::OperatorLength(const std::wstring& text) {
    if (text.empty()) return 0;
    if (text.size() == 1) return 1;
    if (text.size() >= 3) {
        const std::wstring three = text.substr(0, 3);
        if (three == L"..." || three == L"lim" || three == L"max" || three == L"min") return 3;
    }
    static const wchar_t* const kPairs[] = {L":=", L"//", L"*=", L"-=", L"+=", L"/=", L"->", L"..", L"||", L"&&",
                                            L"!=", L"==", L"<=", L">=", L"**", L"<>", L"!!", L"--", L"++"};
    const std::wstring two = text.substr(0, 2);
    for (const wchar_t* pair : kPairs)
        if (two == pair) return 2;
    return 1;
}

void MtefMathMLConverter::WriteTokenRun(DOMElement* parent, MtefCharRun& run, uint32_t first, uint32_t last,
                                        const MtefRunStyle& style) {
    // Each space character becomes its own mspace, with a width that depends on the code; codes
    // other than 0xEF03 to 0xEF06 write nothing, so 0xEF02 is dropped.
    if (style.kind == MtefRunStyle::kSpace) {
        for (uint32_t i = first; i <= last; ++i) {
            const uint32_t code = run.chars.at(i - 1)->output_code;
            const wchar_t* width = code == 0xEF03 || code == 0xEF04 ? L"0em"
                                   : code == 0xEF05                 ? L".67em"
                                   : code == 0xEF06                 ? L"1.67em"
                                                                    : nullptr;
            if (!width) continue;
            DOMElement* space = CreateElement(L"mspace");
            SetAttribute(space, L"width", width);
            AttachChild(parent, space);
        }
        return;
    }

    // Identifiers, and any other kind, become mi.
    const wchar_t* name = style.kind == MtefRunStyle::kNumber     ? L"mn"
                          : style.kind == MtefRunStyle::kOperator ? L"mo"
                          : style.kind == MtefRunStyle::kText     ? L"mtext"
                                                                  : L"mi";
    DOMElement* token = CreateElement(name);
    SetTokenStyle(token, style);
    // Only a token of two or more typeface-3 characters without explicit style gets italic, so
    // "ab" is italic and a lone "a" is not.
    if ((style.style_bits & 4) && style.italic_variable && last > first) SetAttribute(token, L"fontstyle", L"italic");
    DOMElement* outer = token;
    // Only the outermost wrapper is attached; text still goes into the token inside it.
    if (style.embellishment_id != 0) outer = ApplyEmbellishments(token, *run.chars.at(first - 1));
    AttachChild(parent, outer);

    // current is the element that takes text; pending collects text not yet written, so glyph
    // elements and operator splits keep their order.
    DOMElement* current = token;
    std::wstring pending;
    uint32_t operator_start = first;
    for (uint32_t i = first; i <= last; ++i) {
        const MtefRecord& c = *run.chars.at(i - 1);
        if (!style.variable && c.output_code == 0xF700 && c.typeface < 0) {
            // A character of the font with no Unicode form: name it by its place in the font.
            if (!pending.empty()) AppendText(current, pending);
            pending.clear();
            const std::wstring font = q_lib2::widen(equation_.FontNameOf(c), 2);
            const std::wstring position = std::to_wstring(c.font_position8);
            DOMElement* glyph = Append(current, L"mglyph");
            SetAttribute(glyph, L"fontfamily", font);
            SetAttribute(glyph, L"index", position);
            SetAttribute(glyph, L"alt", font + L" character " + position);
        } else {
            pending += static_cast<wchar_t>(c.output_code);
        }
        // For operators, after each character but the last, the operator starting at
        // operator_start is measured; once i reaches its end, the text is flushed and a new mo
        // starts, which is never left empty because a character follows. For "+=-", i = 1 gives
        // length 2 and does nothing, and i = 2 flushes "+=" so that "-" goes into the new mo.
        if (style.kind == MtefRunStyle::kOperator && i != last) {
            // The length of an operator depends on its first three characters only.
            std::wstring rest;
            for (uint32_t k = operator_start; k <= last && rest.size() < 3; ++k)
                rest += static_cast<wchar_t>(run.chars.at(k - 1)->output_code);
            const int n = OperatorLength(rest);
            if (operator_start + n - 1 <= i) {
                if (!pending.empty()) AppendText(current, pending);
                pending.clear();
                DOMElement* mo = CreateElement(L"mo");
                // The new operators carry the run's style but no embellishment.
                SetTokenStyle(mo, style);
                AttachChild(parent, mo);
                current = mo;
                operator_start = i + 1;
            }
        }
    }
    // Nothing is left to write when the token ended with a glyph or a flush.
    if (pending.empty()) return;
    // A variable token holding exactly "[$" ... "]" has its inner text trimmed and turned into a
    // variable reference, which the tests show as "$x" for "[$x]".
    if (style.variable && pending.size() >= 3 && pending.compare(0, 2, L"[$") == 0 && pending.back() == L']') {
        const std::string expr = q_lib2::trim(q_lib2::narrow(pending.substr(2, pending.size() - 3)));
        bool image_list = false;
        pending = q_lib2::widen(q6_alg::make_variable_reference(expr, 0, &image_list), 2);
    }
    AppendText(current, pending);
}

// mathvariant is decided in order: bold, then fraktur, then script, each only if no variant was
// set yet, and double-struck last, which overwrites any of them.
void MtefMathMLConverter::SetTokenStyle(DOMElement* token, const MtefRunStyle& style) {
    bool variant = false;
    // A clear bit 4 means explicit style, in which bit 1 means bold and bit 2 italic; with bit 1
    // set, a fraktur character gets bold-fraktur.
    const bool explicit_style = !(style.style_bits & 4);
    if (style.bold) {
        SetAttribute(token, L"mathvariant", L"bold");
        SetAttribute(token, L"fontweight", L"bold");
        variant = true;
    }
    if (style.fraktur && !variant) {
        SetAttribute(token, L"mathvariant", explicit_style && (style.style_bits & 1) ? L"bold-fraktur" : L"fraktur");
        variant = true;
    }
    if (style.script && !variant) {
        SetAttribute(token, L"mathvariant", explicit_style && (style.style_bits & 1) ? L"bold-script" : L"script");
        variant = true;
    }
    if (style.double_struck) {
        SetAttribute(token, L"mathvariant", L"double-struck");
        variant = true;
    }
    if (style.point_size != 0) SetAttribute(token, L"fontsize", std::to_wstring(style.point_size) + L"pt");
    // With explicit style and no variant, bit 1 gives bold-italic and otherwise normal; fontweight
    // and fontstyle are then set from bits 1 and 2, even after bold has set them.
    if (explicit_style) {
        if (!variant) SetAttribute(token, L"mathvariant", (style.style_bits & 1) ? L"bold-italic" : L"normal");
        SetAttribute(token, L"fontweight", (style.style_bits & 1) ? L"bold" : L"normal");
        SetAttribute(token, L"fontstyle", (style.style_bits & 2) ? L"italic" : L"normal");
    }
    // The font family is written unless the font is Times New Roman or Symbol, compared without
    // regard to case.
    if (!style.font_name.empty()) {
        const std::string upper = q_lib2::to_upper(style.font_name);
        if (upper != "TIMES NEW ROMAN" && upper != "SYMBOL")
            SetAttribute(token, L"fontfamily", q_lib2::widen(style.font_name, 2));
    }
}

// Walks the character's objects in order and wraps the result each time, so later embellishments
// end up outer: a prescript followed by an under bar gives munder around mmultiscripts. Objects
// that are missing, are not embellishments, or have a type beyond the table are skipped.
DOMElement* MtefMathMLConverter::ApplyEmbellishments(DOMElement* token, MtefRecord& character) {
    DOMElement* current = token;
    const uint32_t high = character.objects.count == 0 ? 0 : character.objects.high;
    for (uint32_t k = 1; k <= high; ++k) {
        const MtefRecord* emb = MtefRecordAt(character.objects, k);
        if (!emb || emb->type != kMtefEmbellishment || emb->embellishment >= std::size(kMtefEmbellishmentTable))
            continue;
        const Embellishment& row = kMtefEmbellishmentTable[emb->embellishment];
        DOMElement* wrapper = nullptr;
        switch (row.wrapper) {
            case kNoWrapper:
                // This continue moves to the next object, so rows without a wrapper add nothing.
                continue;
            case kPrescript:
                wrapper = CreateElement(L"mmultiscripts");
                wrapper->appendChild(current);
                // mprescripts and then none, ahead of the operator, place the operator as a
                // prescript superscript with no subscript.
                Append(wrapper, L"mprescripts");
                Append(wrapper, L"none");
                break;
            case kOver:
                wrapper = CreateElement(L"mover");
                wrapper->appendChild(current);
                SetAttribute(wrapper, L"accent", L"true");
                break;
            case kUnder:
                wrapper = CreateElement(L"munder");
                wrapper->appendChild(current);
                SetAttribute(wrapper, L"accentunder", L"true");
                break;
            case kSup:
                wrapper = CreateElement(L"msup");
                wrapper->appendChild(current);
                break;
        }
        // Every wrapper gets the row's text as its last child, in a non-stretchy mo.
        AppendOperator(wrapper, row.text, false);
        current = wrapper;
    }
    return current;
}
