// Moodle quiz XML: a quiz root with one question element per question, a category question at
// each change of topic; choice, true/false, short-answer and numerical questions keep Moodle's
// grading, the rest become essays.
#pragma once

#include <cstdint>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "common/export/HTMLConv_Base.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace q_lib2 {
class q_xml_doc;
}

namespace qrv_conv {

class MoodleConv : public HTMLConv_Base {
public:
    MoodleConv() = default;
    ~MoodleConv() override;

protected:
    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;
    bool WriteInstruction(uint32_t index) override;

    q_lib2::q_xml_doc* document = nullptr;
    xercesc::DOMElement* root = nullptr;
    xercesc::DOMElement* parent = nullptr;
    std::wstring last_category;
};

// The value of Moodle's grade list nearest to a percentage (100, 90, 83.33333, ... 5, 0 and the
// negatives), as Moodle writes it; its importer refuses any other fraction.
std::string MoodleGrade(double percent);

}  // namespace qrv_conv
