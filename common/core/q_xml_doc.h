// The portable layer's XML document: one DOM document, read by the thread's shared parser, built and
// searched with slash-separated element paths and turned back into text.
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <string>

namespace q_lib2 {

class q_xml_doc {
public:
    using DOMNode = xercesc::DOMNode;
    using DOMElement = xercesc::DOMElement;

    q_xml_doc();
    q_xml_doc(const q_xml_doc&) = delete;
    q_xml_doc& operator=(const q_xml_doc&) = delete;

    // Frees the document (with all its nodes) and the object; always null.
    static q_xml_doc* destroy(q_xml_doc* doc);

    // Parses the text (an empty one stands for an empty root). A root of another name is
    // replaced by an empty root of the wanted name. Malformed text raises the parser's
    // exception.
    DOMElement* load(const std::string& text, const std::wstring& root_name);
    DOMElement* create(const std::wstring& root_name);
    // As load, for outside texts: null on any failure, and no root is invented.
    DOMElement* load_checked(const std::string& text, const std::wstring& root_name);

    // The whole document, pretty-printed, in the encoding set below (or the document's own).
    // A write the serialiser cannot complete throws q_io_cannotwrite.
    std::string to_string();

    // The encoding the document is written in ("UTF-8", "ISO-8859-1"); empty for the
    // document's own (UTF-8 when it declares none).
    void set_encoding(const std::wstring& encoding) { encoding_ = encoding; }
    const std::wstring& get_encoding() const { return encoding_; }

    // Path functions: "a/b" is the first b at any depth inside the first a at any depth
    // below the start; "*" matches any element.
    static DOMElement* find_element(DOMNode* start, const std::wstring& path);
    static DOMElement* find_element_by_attribute(DOMNode* start, const std::wstring& path, const std::wstring& attr,
                                                 const std::wstring& value, const std::wstring& default_value);
    static DOMElement* find_element_by_attributes(DOMNode* start, const std::wstring& path,
                                                  const std::wstring& attr1, const std::wstring& value1,
                                                  const std::wstring& default1, const std::wstring& attr2,
                                                  const std::wstring& value2, const std::wstring& default2);
    // The first child element of that name ("*": any), when attr is not empty the first whose
    // attribute has that value (absent counts as empty); searches no deeper. Null for a null parent.
    static DOMElement* find_child(DOMNode* parent, const std::wstring& name, const std::wstring& attr = std::wstring(),
                                  const std::wstring& value = std::wstring());
    // Always a new last component; missing ancestors are made, existing ones reused.
    static DOMElement* add_element(DOMNode* start, const std::wstring& path);
    static DOMElement* add_element_with_attribute(DOMNode* start, const std::wstring& path,
                                                  const std::wstring& attr, const std::wstring& value);
    static DOMElement* add_element_with_text(DOMNode* start, const std::wstring& path, const std::wstring& text);

    static xercesc::DOMText* append_text(DOMNode* parent, const std::wstring& text);
    static xercesc::DOMCDATASection* append_cdata(DOMNode* parent, const std::wstring& text);
    static xercesc::DOMText* set_text(DOMElement* element, const std::wstring& text);
    // Detaches the node (it stays owned by the document); its former parent, or null.
    static DOMNode* remove_node(DOMNode* node);

    static std::wstring get_attribute(const DOMElement* element, const std::wstring& name,
                                      const std::wstring& default_value);
    // The first child's text when it is a text node, without CR/LF, trimmed.
    static std::wstring get_text(const DOMElement* element);

    xercesc::DOMDocument* document = nullptr;          // owned
    xercesc::DOMImplementation* implementation = nullptr;  // the "LS" implementation

private:
    ~q_xml_doc();
    void release_document();
    xercesc::DOMDocument* parse(const std::string& text, const std::wstring& root_name);

    std::wstring encoding_;
};

}  // namespace q_lib2
