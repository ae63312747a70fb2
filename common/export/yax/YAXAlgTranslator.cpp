/*
 * Turns a question's algorithm definitions, XML held as wide strings, into what YAX reads.
 * SetSource stores the three texts and, in script form, parses the question's text into
 * definitions. Translate then runs Script, which writes one line per definition, or MergedAlgdef.
 * MergedAlgdef parses the question's document, appends the reference's and file's definitions that
 * AcceptDefinition allows, strips e_id and ile_id, names each image's file and serialises the
 * root. Texts are narrowed to 8 bits and declared Windows-1252 before parsing.
 */
#include "common/export/yax/YAXAlgTranslator.h"

#include <map>
#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "common/algorithm/alg_context.h"
#include "common/algorithm/q6_alg_handles.h"
#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"
#include "common/core/q_xml_doc.h"
#include "common/textconv/rtf_image_export.h"

using namespace xercesc;

namespace qrv_conv {

namespace {

// Our 8-bit text is Windows-1252: declared as such, "€" and curly quotes reach the document as
// themselves rather than as control characters, and the serialiser writes them as references.
std::string WithDeclaration(const std::string& text) {
    // A text that brings its own declaration keeps it, because a second declaration after it would
    // make the document malformed. Only the exact prefix "<?xml " counts as a declaration.
    if (text.compare(0, 6, "<?xml ") == 0) return text;
    return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + text;
}

// Parses with the hardened parser (nothing outside the text is read); malformed text throws.
DOMElement* ParseDefinitions(XercesDOMParser& parser, const std::string& xml) {
    // The returned element belongs to the parser's document and lives only as long as the parser
    // does. A parse that yields no document gives null.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "algdef");
    parser.parse(source);
    DOMDocument* doc = parser.getDocument();
    return doc == nullptr ? nullptr : doc->getDocumentElement();
}

std::unique_ptr<XercesDOMParser> NewParser() { return std::unique_ptr<XercesDOMParser>(XMLNewParser()); }

// The name is upper-cased, so "X" and "x" count as the same name. A definition without a name
// element gives an empty name.
std::wstring DefinitionName(const DOMElement* definition) {
    const DOMElement* name = q_lib2::q_xml_doc::find_element(const_cast<DOMElement*>(definition), L"name");
    return name == nullptr ? std::wstring() : q_lib2::to_upper(q_lib2::q_xml_doc::get_text(name));
}

bool SameTag(const DOMNode* a, const DOMNode* b) { return XMLString::equals(a->getNodeName(), b->getNodeName()); }

bool HasTag(const DOMNode* node, const wchar_t* tag) { return XMLChToWide(node->getNodeName()) == tag; }

void RemoveAttribute(DOMElement* e, const wchar_t* name) {
    XMLChBuffer n(name);
    if (e->hasAttribute(n.Get())) e->removeAttribute(n.Get());
}

struct release_serializer {
    void operator()(DOMLSSerializer* s) const { s->release(); }
};
struct release_output {
    void operator()(DOMLSOutput* o) const { o->release(); }
};

// The element alone, unformatted, in ISO-8859-1 (characters beyond it as references).
std::string Serialize(const DOMElement* root) {
    // The "LS" feature asks for an implementation that can create serialisers. The deleters
    // release the writer and the output on return, so the bytes are copied out of the local target
    // before then.
    static const XMLCh ls[] = {chLatin_L, chLatin_S, chNull};
    auto* impl = static_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(ls));
    std::unique_ptr<DOMLSSerializer, release_serializer> writer(impl->createLSSerializer());
    std::unique_ptr<DOMLSOutput, release_output> output(impl->createLSOutput());
    XMLChBuffer encoding(L"ISO8859-1");
    output->setEncoding(encoding.Get());
    MemBufFormatTarget target;
    output->setByteStream(&target);
    writer->write(root, output.get());
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

}  // namespace

YAXAlgTranslator::YAXAlgTranslator(bool definitionForm, q_parse::rtf_image_export* pictures)
    : definition_form(definitionForm), picture_export(pictures) {
    definitions.clear();
}

void YAXAlgTranslator::SetSource(const std::wstring& questionDefinitions, const std::wstring& fileDefinitions,
                                 const std::wstring& referenceDefinitions) {
    question_definitions = questionDefinitions;
    file_definitions = fileDefinitions;
    reference_definitions = referenceDefinitions;
    // Definition form leaves all parsing to MergedAlgdef. Script form reads only the question's
    // text; the file's and reference's texts are kept, but Script does not use them.
    if (definition_form) return;
    definitions.clear();
    const std::string text = q_lib2::narrow(question_definitions);
    if (text.empty()) return;
    const std::string xml = WithDeclaration(text);
    // The definition reader reads a damaged text as empty; the caller must hear of it instead.
    XMLPlatformInit();
    // The temporary parser and its document die at the end of this statement. Only the exception
    // thrown on a malformed text matters here.
    ParseDefinitions(*NewParser(), xml);
    q6_alg::read_algdef(definitions, xml, false);
}

std::string YAXAlgTranslator::Translate() { return definition_form ? MergedAlgdef() : Script(); }

// A negative count returns the expression unchanged, while 0 still wraps it: 2 and "a" give
// "decimal(2, a)".
std::string YAXAlgTranslator::WrapDecimal(const std::string& expression, int32_t decimalPlaces) {
    if (decimalPlaces < 0) return expression;
    return "decimal(" + q_lib2::int_to_string(decimalPlaces) + ", " + expression + ")";
}

// Without an exporter, "p1" gives "p1.jpg". With one, only the last path component of the exported
// name is kept, so "img/q1_1.png" gives "q1_1.png".
std::string YAXAlgTranslator::ImageFile(const std::string& resource) const {
    if (picture_export == nullptr) return resource + ".jpg";
    return q_lib2::path_leaf(picture_export->file_name(resource));
}

std::string YAXAlgTranslator::Script() {
    using q6_alg::mark_variables;
    std::string out;
    std::map<std::string, bool> groupWritten;
    // The index line of a group stands before the first list that selects with it.
    auto selector = [&](const q6_alg::alg_record& r, unsigned count) {
        const std::string n = q_lib2::int_to_string(static_cast<int32_t>(count));
        if (q_lib2::trim(r.group).empty()) return "rint(" + n + ")";
        const std::string index = "$lg_" + r.group;
        bool& written = groupWritten[r.group];
        if (!written) out += index + " = rint(" + n + ");\n";
        written = true;
        return index;
    };
    for (unsigned i = 1; i <= definitions.size(); ++i) {
        const q6_alg::alg_record& r = definitions[i];
        switch (r.kind) {
        case q6_alg::kind_range: {
            const std::string L = mark_variables(r.low), H = mark_variables(r.high);
            const std::string I = mark_variables(r.increment);
            std::string range;
            // Without an increment, low 1 and high 10 give "1 + rint(int((10) - (1)) + .99)". With
            // one, the span is cut to a whole number of increments, and the random step count is
            // multiplied back by the increment.
            if (q_lib2::trim(I).empty())
                range = L + " + rint(int((" + H + ") - (" + L + ")) + .99)";
            else
                range = L + " +  rint((((" + L + " + int((" + H + " - (" + L + "))/(" + I + ")) * (" + I + ")) - (" +
                        L + "))/(" + I + ")) + .99) * (" + I + ")";
            out += "$" + r.name + " = " + WrapDecimal(range, r.decimal_places) + ";\n";
            break;
        }
        case q6_alg::kind_list: {
            const unsigned n = q6_alg::text_count(r.items);
            std::string x = "switch(" + selector(r, n);
            for (unsigned j = 1; j <= n; ++j) x += ", " + mark_variables(r.items[j]);
            out += "$" + r.name + " = " + WrapDecimal(x + ")", r.decimal_places) + ";\n";
            break;
        }
        case q6_alg::kind_equation:
        case q6_alg::kind_constant:
            out += "$" + r.name + " = " + WrapDecimal(mark_variables(r.expr), r.decimal_places) + ";\n";
            break;
        case q6_alg::kind_condition:
            out += "condition: " + mark_variables(r.expr) + ";\n";
            break;
        case q6_alg::kind_imagelist: {
            const unsigned n = q6_alg::text_count(r.image_names);
            std::string x = "switch(" + selector(r, n);
            for (unsigned j = 1; j <= n; ++j) {
                // An image without a resource name falls back to its text.
                const std::string name = r.image_names[j].empty() ? r.image_texts[j] : r.image_names[j];
                // A backslash is doubled first, so a name ending in one cannot swallow the quote.
                std::string file = q_lib2::replace_all(ImageFile(name), "\\", "\\\\");
                x += ", \"" + q_lib2::replace_all(file, "\"", "\\\"") + "\"";
            }
            // Unlike the other kinds, an image list is never wrapped in decimal().
            out += "$" + r.name + " = " + x + ");\n";
            break;
        }
        default:  // functions are the target's own; other elements carry nothing
            break;
        }
    }
    return out;
}

// The root's children include definitions appended by an earlier merge, so a file constant whose
// name matches one taken from the reference is dropped too. Tags compare exactly; names compare
// after upper-casing.
bool YAXAlgTranslator::AcceptDefinition(const DOMElement* root, const DOMElement* candidate, bool allKinds) {
    const std::wstring name = DefinitionName(candidate);
    if (name.empty()) return false;
    if (!allKinds && !HasTag(candidate, L"var_constant") && !HasTag(candidate, L"function")) return false;
    for (const DOMElement* s = root->getFirstElementChild(); s != nullptr; s = s->getNextElementSibling())
        if (SameTag(s, candidate) && DefinitionName(s) == name) return false;
    return true;
}

std::string YAXAlgTranslator::MergedAlgdef() {
    const std::string question = q_lib2::narrow(question_definitions);
    // An empty question text gives an empty result, even when the file and reference hold
    // definitions.
    if (question.empty()) return std::string();
    XMLPlatformInit();
    // Each parser owns its document until it is released, so the reference's and the file's
    // elements stay alive while they are imported.
    std::unique_ptr<XercesDOMParser> questionParser = NewParser();
    DOMElement* root = ParseDefinitions(*questionParser, WithDeclaration(question));
    if (root == nullptr) return std::string();
    DOMDocument* doc = root->getOwnerDocument();

    // importNode copies deeply into the question's document, so the other parser may be destroyed
    // when the lambda returns.
    auto merge = [&](const std::wstring& text, bool allKinds) {
        if (text.empty()) return;
        std::unique_ptr<XercesDOMParser> parser = NewParser();
        const DOMElement* other = ParseDefinitions(*parser, WithDeclaration(q_lib2::narrow(text)));
        if (other == nullptr) return;
        for (const DOMElement* c = other->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling())
            if (AcceptDefinition(root, c, allKinds)) root->appendChild(doc->importNode(c, true));
    };
    // The reference merges first, so on a clash its definition is kept over the file's.
    merge(reference_definitions, true);
    merge(file_definitions, false);

    // Every top-level definition loses e_id. getElementsByTagName finds image elements at any
    // depth inside an image list.
    for (DOMElement* d = root->getFirstElementChild(); d != nullptr; d = d->getNextElementSibling()) {
        RemoveAttribute(d, L"e_id");
        if (!HasTag(d, L"var_imagelist")) continue;
        XMLChBuffer imageTag(L"image");
        DOMNodeList* images = d->getElementsByTagName(imageTag.Get());
        for (XMLSize_t k = 0; k < images->getLength(); ++k) {
            auto* image = static_cast<DOMElement*>(images->item(k));
            std::string resource = q_lib2::narrow(q_lib2::q_xml_doc::get_attribute(image, L"resname", L""));
            // Without a resname, the image's first child names the resource when that child is
            // text.
            if (resource.empty()) {
                const DOMNode* first = image->getFirstChild();
                if (first != nullptr && first->getNodeType() == DOMNode::TEXT_NODE)
                    resource = q_lib2::narrow(XMLChToWide(first->getNodeValue()));
            }
            // Unlike the script form, img_file keeps the exporter's whole path, such as
            // "img/q1_1.png".
            const std::string file =
                picture_export != nullptr ? picture_export->file_name(resource) : resource + ".jpg";
            const std::wstring wideFile = q_lib2::widen(file);
            XMLChBuffer attr(L"img_file"), value(wideFile);
            image->setAttribute(attr.Get(), value.Get());
            RemoveAttribute(image, L"ile_id");
        }
    }
    return Serialize(root);
}

}  // namespace qrv_conv
