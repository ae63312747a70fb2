// Equation data turned into MathML: characters become identifiers, numbers, operators, text
// or spaces, templates and matrices their layout elements, and algorithm variables written as
// "[$" name "]" inside an equation stay variable references.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "common/equation/MtefEquation.h"

// The MathML text of the equation data; prefix, when not empty, is put before every element
// name with a ":". Failures of reading (q_lib2::q_io_endoffile for data that ends early) and of
// the XML library pass to the caller.
std::string ConvertMtefToMathML(const std::string& mtefData, const std::string& prefix);

// How one character is written; characters of equal style make one token.
struct MtefRunStyle {
    enum Kind : int32_t { kNumber = 1, kIdentifier = 2, kOperator = 3, kText = 4, kSpace = 6 };
    int32_t kind = 0;
    bool variable = false;  // inside a "[$" ... "]" span
    bool bold = false;
    bool fraktur = false;
    bool script = false;
    bool double_struck = false;
    bool italic_variable = false;
    uint32_t embellishment_id = 0;
    int32_t point_size = 0;
    std::string font_name;
    uint8_t style_bits = 0;  // 4: no explicit font style
};

// One stretch of consecutive characters, indexed from 1, and the variable span found last.
struct MtefCharRun {
    std::vector<MtefRecord*> chars;
    uint32_t first = 1;
    uint32_t last = 0;
    std::wstring codes;  // the MathType codes
    uint32_t scan = 0;
    uint32_t span_start = 0;
    uint32_t span_end = 0;
};

class MtefMathMLConverter {
public:
    using DOMElement = xercesc::DOMElement;

    explicit MtefMathMLConverter(const std::string& prefix);
    ~MtefMathMLConverter();
    MtefMathMLConverter(const MtefMathMLConverter&) = delete;
    MtefMathMLConverter& operator=(const MtefMathMLConverter&) = delete;

    std::string Convert(const std::string& data);

    void ConvertList(DOMElement* parent, MtefRecordList& list);
    void ConvertRecord(DOMElement* parent, MtefRecord& record);
    void ConvertTemplate(DOMElement* parent, MtefRecord& tmpl);
    void ConvertMatrix(DOMElement* parent, MtefRecord& matrix);
    // Also stores the character's output code.
    MtefRunStyle ClassifyChar(MtefCharRun& run, uint32_t index);
    void WriteTokenRun(DOMElement* parent, MtefCharRun& run, uint32_t first, uint32_t last, const MtefRunStyle& style);
    void SetTokenStyle(DOMElement* token, const MtefRunStyle& style);
    // The outermost element wrapped around the token.
    DOMElement* ApplyEmbellishments(DOMElement* token, MtefRecord& character);
    void AttachChild(DOMElement* parent, DOMElement* child);
    DOMElement* CreateElement(const std::wstring& local_name);
    static int OperatorLength(const std::wstring& text);

    MtefEquation& equation() { return equation_; }

private:
    void ConvertStretch(DOMElement* parent, const std::vector<MtefRecord*>& chars);
    void SetAttribute(DOMElement* element, const wchar_t* name, const std::wstring& value);
    void AppendText(DOMElement* element, const std::wstring& text);
    DOMElement* Append(DOMElement* parent, const std::wstring& local_name);
    DOMElement* AppendOperator(DOMElement* parent, const std::wstring& text, bool stretchy);
    // Slot k converted into the element, or a "none" element when it is not usable.
    void SlotOrNone(DOMElement* element, MtefRecordList& list, uint32_t k);
    void ConvertBigOperator(DOMElement* parent, MtefRecord& tmpl);
    void ConvertScripts(DOMElement* parent, MtefRecord& tmpl);
    void ConvertVectorAccent(DOMElement* parent, MtefRecord& tmpl);

    // One slot per list being converted; a slot holds a pending placeholder or null.
    std::vector<DOMElement*> placeholders_;
    std::wstring prefix_;
    bool has_prefix_ = false;
    MtefEquation equation_;
    xercesc::DOMDocument* document_ = nullptr;
    std::string result_;
};

// The record at k, or null when the list has none there.
MtefRecord* MtefRecordAt(MtefRecordList& list, uint32_t k);
// A slot is usable when the list has it and it is not a line without objects.
bool MtefSlotUsable(MtefRecordList& list, uint32_t k);
