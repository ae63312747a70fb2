// The self-grading test page: every question of the item range as radio buttons or a text field,
// a "Grade the Test" button, and in the page's head a generated program that grades the form in
// the browser and replaces the page by a review of every question. The radio values disclose the
// key, which offline grading needs: the page is for practice, not for secure testing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/export/HTMLConv_Base.h"

namespace qrv_conv {

class DHTMLConv : public HTMLConv_Base {
public:
    DHTMLConv() = default;
    ~DHTMLConv() override = default;

    // A text for a JavaScript string literal between double quotes: cut at the first NUL,
    // backslash and quote escaped, CR and LF as \r and \n, "<" as \x3C so that no text can end
    // the literal or the script element.
    static std::string EscapeJsString(const std::string& text);

    std::string GetQuestionWithChoicesXhtml(uint32_t index);
    std::string GetCorrectLettersXhtml(uint32_t index);
    std::string GetChoicesXhtmlEscaped(uint32_t index);

    // Name prefixes of the form fields and of the program's arrays.
    std::string qt, at, rt, rd, re, gre, ua, ca, as, ta, hd;
    // The picture tags, with plain double quotes; the program escapes them for its literals.
    std::string stop_tag, text_tag, response_tag, correct_tag, wrong_tag, radio_correct_tag, radio_on_tag,
        radio_off_tag;

protected:
    void SetDefaultOptions() override;
    bool WriteDocument() override;
    void SetDefaultResourceOptions() override;
    bool WriteRecord(uint32_t index, const std::string& label) override;
    bool WriteInstruction(uint32_t index) override;

    // False when the user cancelled the record loop.
    bool WriteBodyForm();
    int32_t WriteGradingScript();

private:
    void AssignNames();
    std::string ChoiceXhtml(uint32_t index, int32_t choice);
    std::string RadioButton(const std::string& label, bool correct);

    bool png_icons = true;
};

}  // namespace qrv_conv
