// Hands a question's algorithm to the YAX system, which evaluates algorithms itself: either as
// YAX script lines (version 1 files) or as the question's definition document completed with the
// definitions of its reference and the constants and functions of its file (version 2.5 files).
#pragma once

#include <cstdint>
#include <string>

#include <xercesc/dom/DOMElement.hpp>

#include "common/algorithm/alg_record.h"


namespace q_parse {
class rtf_image_export;
}

namespace qrv_conv {

class YAXAlgTranslator {
public:
    // pictures gives the file names of the exported pictures; null: "<name>.jpg".
    YAXAlgTranslator(bool definitionForm, q_parse::rtf_image_export* pictures);

    // In script form the question's definitions are read here; a malformed text throws the XML
    // parser's exception and an invalid name the definition reader's.
    void SetSource(const std::wstring& questionDefinitions, const std::wstring& fileDefinitions,
                   const std::wstring& referenceDefinitions);
    std::string Translate();
    // The question's definition document with what it lacks of the reference's and the file's;
    // empty when the question has none. Malformed texts throw the XML parser's exception.
    std::string MergedAlgdef();

    // Whether a definition of the reference (allKinds) or of the file (constants and functions
    // only) is added: it needs a name that the question root does not define with the same kind.
    static bool AcceptDefinition(const xercesc::DOMElement* root, const xercesc::DOMElement* candidate,
                                 bool allKinds);
    static std::string WrapDecimal(const std::string& expression, int32_t decimalPlaces);

    q6_alg::alg_variable_list definitions;
    std::wstring reference_definitions;
    std::wstring file_definitions;
    std::wstring question_definitions;
    bool definition_form = false;
    q_parse::rtf_image_export* picture_export = nullptr;

private:
    std::string Script();
    std::string ImageFile(const std::string& resource) const;
};

}  // namespace qrv_conv
