// The IMS QTI 1.2 file in the form a course system that imports one assessment of one section
// reads: named score variable, its own question kinds, ungradable questions as essays.
#pragma once

#include "common/export/qti/IMSConv.h"

namespace qrv_conv {

class Agl62Conv : public IMSConv {
public:
    Agl62Conv() = default;
    ~Agl62Conv() override = default;

    int32_t MarkAnswerBlanks(int32_t maxBlanks, std::string& questionXhtml, bool numbered) override;
    bool WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) override;

    // The essay's one feedback: its answers, then the general feedback. Its ident, or "" when empty.
    std::wstring WriteEssayFeedback(q6::qf6_Question& question, DOMElement* item);

protected:
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;

private:
    // "itemmetadata" holding one more field whose value is material.
    void WriteKindMetadata(DOMElement* item, const char* kind, bool withPoints);
};

}  // namespace qrv_conv
