// What both versions of the UMX exam XML share: the frame of the file, the settings block, the
// escaping that keeps the file plain ASCII XML, the choice elements and the scramble range.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/HTMLConv_Base.h"

namespace q6 {
class qf6_Question;
}

namespace qrv_conv {

// The frame both versions write (settings, references, instructions, records), their options
// and the elements they write alike; each version says how an element holds its XHTML.
class UMXConv_Base : public HTMLConv_Base {
public:
    std::string GetScrambleRange(uint32_t index);

protected:
    explicit UMXConv_Base(int version) : version_(version) {}

    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteInstruction(uint32_t index) override;

    // The XHTML as the content of an element of this version.
    virtual std::string HoldXhtml(const std::string& xhtml) = 0;
    // One line: the element around the XHTML of a piece of RTF.
    void WriteXhtmlElement(const std::string& name, const std::string& rtf);
    // GEN_RESPONSE when the general feedback has text.
    void WriteGeneralFeedback(q6::qf6_Question& question);
    // Every choice, with its RESPONSE when the feedback has text.
    void WriteChoices(q6::qf6_Question& question);
    // Only the feedback of the element that is the answer.
    void WriteTrueFalseFeedback(q6::qf6_Question& question);

private:
    std::string XhtmlElementLine(const std::string& name, const std::string& xhtml, const std::string& attributes);
    // A reference's or an instruction's element around its XHTML: version 2 numbers it with an
    // "id", version 1 follows it with an empty line.
    void WriteNumberedElement(const std::string& name, uint32_t index, const std::string& xhtml,
                              const std::string& attributes);

    int version_;
};

namespace umx {

// Fills every empty setting of the version's list with its default, then writes the root line,
// the settings block and its closing line.
void WriteHead(HTMLConv_Base& conv, int version);

// Text for element content: "&", "<" and ">" escaped, every character above 127 as a numeric
// reference of its code point, so that the file reads the same as ASCII, UTF-8 or Latin-1.
std::string Text(const std::wstring& text);
// The same for an attribute value between double quotes ("&", "<" and '"' escaped).
std::string Attribute(const std::wstring& text);


// Letters of the choices that may move when the choices are scrambled, locks honoured.
std::string ScrambleRange(q6::qf6_Question& question);
// Upper-case letters of the choices flagged correct, joined by ",".
std::string CorrectLetters(q6::qf6_Question& question);
// Upper-case letter of the correct choice, empty without one.
std::string CorrectLetter(q6::qf6_Question& question);
// The type code when one writer serves every question type.
const char* TypeCode(int32_t type);


}  // namespace umx
}  // namespace qrv_conv
