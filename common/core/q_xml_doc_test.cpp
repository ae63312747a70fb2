/*
 * Exercises q_xml_doc under Google Test: loading with root replacement, the checked load's null on
 * failure, path searches checked against the DOM's own getElementsByTagName, child lookup, element
 * building, text and attribute access, node removal, encoding round trips, and loads with external
 * entities or chained entity expansion. Every document is released through q_xml_doc::destroy,
 * because the destructor is private and delete cannot be used. Several tests keep documents alive
 * while other texts are parsed, to show that documents from the thread's one parser keep their own
 * nodes.
 */
#include "common/core/q_xml_doc.h"

#include "common/core/XMLChBuffer.h"
#include "common/core/q_exception.h"
#include "common/core/q_string.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using q_lib2::q_xml_doc;
using namespace xercesc;

namespace {

// One document per test, destroyed at the end.
class XmlDoc : public ::testing::Test {
protected:
    // destroy is the only way to free the object, since the destructor is private; its null result
    // is not needed here.
    ~XmlDoc() override { q_xml_doc::destroy(doc); }
    // Shorthand with root "r" used by most tests; each call replaces the fixture's current
    // document.
    DOMElement* load(const std::string& text, const std::wstring& root = L"r") { return doc->load(text, root); }
    q_xml_doc* doc = new q_xml_doc;
};

// Returns "(null)" for a null node, so an EXPECT_EQ on an element that was not found prints a
// readable value instead of dereferencing null.
std::wstring tag_of(const DOMNode* n) {
    if (n == nullptr) return L"(null)";
    const XMLCh* name = n->getNodeName();
    // Each 16-bit XMLCh code unit is widened one to one into the wide string.
    return std::wstring(name, name + XMLString::stringLen(name));
}

}  // namespace

// The document from create must serialise as a self-closing root. Reloading that text must give a
// root with no children, and xmllint must accept the file when it is installed.
TEST_F(XmlDoc, CreateWritesAWellFormedEmptyRoot) {
    doc->create(L"QUESTIONBANK");
    const std::string text = doc->to_string();
    EXPECT_NE(text.find("<QUESTIONBANK/>"), std::string::npos) << text;

    q_xml_doc* again = new q_xml_doc;
    DOMElement* root = again->load(text, L"QUESTIONBANK");
    EXPECT_EQ(root->getFirstChild(), nullptr);
    q_xml_doc::destroy(again);

    // The XML tools of the system accept what the writer produces.
    char path[] = "/tmp/q_xml_doc_XXXXXX";
    // mkstemp overwrites the X's in path with a unique name and opens the file, which is why path
    // is a writable array and not a literal.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string cmd = std::string("xmllint --noout ") + path + " 2>/dev/null";
    // The external check is skipped when xmllint is not on the PATH, so hosts without it still
    // pass; the temporary file is removed either way.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::remove(path);
}

// Each case gets a fresh object. An empty text, a root of another name, and a root that differs
// only in case all end as an empty ContextXML root. Only the matching root keeps its child a.
TEST_F(XmlDoc, LoadKeepsOnlyTheExpectedRoot) {
    const struct {
        const char* text;
        const wchar_t* first_child;  // of the root after loading; null for none
    } cases[] = {
        {"", nullptr},
        {"<ContextXML><a/></ContextXML>", L"a"},
        {"<?xml version=\"1.0\"?><!-- c --><Other><a/></Other>", nullptr},
        {"<contextxml><a/></contextxml>", nullptr},  // names match case-sensitively
    };
    for (const auto& c : cases) {
        q_xml_doc* d = new q_xml_doc;
        DOMElement* root = d->load(c.text, L"ContextXML");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(tag_of(root), L"ContextXML");
        EXPECT_EQ(d->document->getDocumentElement(), root);
        // The document has exactly one child, so the comment before the replaced root in the third
        // case is not kept.
        EXPECT_EQ(d->document->getChildNodes()->getLength(), 1u) << c.text;
        EXPECT_EQ(tag_of(root->getFirstChild()), c.first_child ? c.first_child : L"(null)") << c.text;
        q_xml_doc::destroy(d);
    }
}

// Each bad text is tried on two fresh objects: load lets the SAXParseException out, while
// load_checked returns null. destroy on null and to_string before any load are also checked, and
// the latter gives an empty string.
TEST_F(XmlDoc, MalformedTextRaisesOrGivesNull) {
    for (const char* bad : {"<a><b></a>", "not xml", "<a>&undefined;</a>"}) {
        q_xml_doc* d = new q_xml_doc;
        EXPECT_THROW(d->load(bad, L"a"), SAXParseException) << bad;
        q_xml_doc::destroy(d);
        d = new q_xml_doc;
        EXPECT_EQ(d->load_checked(bad, L"a"), nullptr) << bad;
        EXPECT_EQ(q_xml_doc::destroy(d), nullptr);
    }
    EXPECT_EQ(q_xml_doc::destroy(nullptr), nullptr);
    EXPECT_EQ(doc->to_string(), "");  // nothing loaded yet
}

// The order matters. A failed parse and a later successful one happen between doc's load and its
// reads, and second is destroyed before them, so nodes shared through the parser would show up as
// lost text.
TEST_F(XmlDoc, DocumentsStayWholeWhileOthersAreReadOrFailToBeRead) {
    // Every document comes from the thread's one parser: each must keep its own nodes.
    load("<r><first a=\"1\">one</first></r>");
    q_xml_doc* second = new q_xml_doc;
    second->load("<r><second/></r>", L"r");
    q_xml_doc* failed = new q_xml_doc;
    EXPECT_EQ(failed->load_checked("<r><broken></r>", L"r"), nullptr);
    q_xml_doc::destroy(failed);
    q_xml_doc* third = new q_xml_doc;
    third->load("<r>three</r>", L"r");
    q_xml_doc::destroy(second);
    EXPECT_EQ(q_xml_doc::get_text(q_xml_doc::find_element(doc->document, L"first")), L"one");
    EXPECT_EQ(q_xml_doc::get_text(third->document->getDocumentElement()), L"three");
    q_xml_doc::destroy(third);
    // After the reload, "first" must no longer be found, which shows the old document is gone.
    load("<r><again/></r>");  // a second load replaces the first document
    EXPECT_NE(q_xml_doc::find_element(doc->document, L"again"), nullptr);
    EXPECT_EQ(q_xml_doc::find_element(doc->document, L"first"), nullptr);
}

// The b ids are 1 (in x/a/y), 2 (a direct child of r) and 3 (in the second a). Plain "b" gives 1
// rather than 2 because the walk is depth-first in document order. Empty and doubled-slash paths
// find nothing.
TEST_F(XmlDoc, FindElementByPath) {
    DOMElement* root = load("<r><x><a><y><b id='1'/></y></a></x><b id='2'/><a><b id='3'/></a></r>");
    const struct {
        const wchar_t* path;
        const wchar_t* id;  // null: not found
    } cases[] = {
        {L"a/b", L"1"},   // b at any depth inside the first a
        {L"b", L"1"},     // first b in document order, a grandchild or deeper
        {L"x/a/y/b", L"1"},
        {L"a/c", nullptr}, {L"c/b", nullptr}, {L"", nullptr}, {L"a//b", nullptr},
    };
    for (const auto& c : cases) {
        DOMElement* e = q_xml_doc::find_element(root, c.path);
        if (c.id == nullptr) EXPECT_EQ(e, nullptr) << std::string(c.path, c.path + wcslen(c.path));
        else EXPECT_EQ(q_xml_doc::get_attribute(e, L"id", L""), c.id);
    }
    // "*" matches the first element below the root, which is x.
    EXPECT_EQ(tag_of(q_xml_doc::find_element(root, L"*")), L"x");
    EXPECT_EQ(q_xml_doc::find_element(nullptr, L"a"), nullptr);
}

// The four i elements have indexes 0 to 3 in getElementsByTagName order. pos maps a result back to
// its index, and gives -1 for null, which is never in the list.
TEST_F(XmlDoc, FindElementByAttributes) {
    DOMElement* root = load("<r><i k='b'/><i/><i k='a' n='2'/><i k='a' n='1'/></r>");
    auto pos = [&](DOMElement* e) {
        DOMNodeList* all = root->getElementsByTagName(u"i");
        for (XMLSize_t i = 0; i < all->getLength(); ++i)
            if (all->item(i) == e) return int(i);
        return -1;
    };
    // k='a' first appears at index 2. With default "a", index 1, which lacks k, counts as "a" and
    // comes first. "A" matches nothing because values compare case-sensitively. Requiring both k=a
    // and n=1 gives index 3. An empty second attribute name still gives index 2.
    EXPECT_EQ(pos(q_xml_doc::find_element_by_attribute(root, L"i", L"k", L"a", L"")), 2);
    // An element without the attribute matches when the wanted value is the default.
    EXPECT_EQ(pos(q_xml_doc::find_element_by_attribute(root, L"i", L"k", L"a", L"a")), 1);
    EXPECT_EQ(pos(q_xml_doc::find_element_by_attribute(root, L"i", L"k", L"A", L"")), -1);
    EXPECT_EQ(pos(q_xml_doc::find_element_by_attributes(root, L"i", L"k", L"a", L"", L"n", L"1", L"")), 3);
    EXPECT_EQ(pos(q_xml_doc::find_element_by_attributes(root, L"i", L"k", L"a", L"", L"", L"x", L"")), 2);
}

// Searches walk the tree themselves; they must give what the DOM's search by tag name gives.
const char* const kSmallDocuments[] = {
    "<r><a id='a1'><a id='a2'><b id='b1'/></a><b id='b2'/></a><b id='b3'/><a id='a3'><b id='b4'/></a></r>",
    "<r>text<!-- c --><?pi x?><x id='x1'>t<![CDATA[c]]><y id='y1'/></x>tail<y id='y2'><x id='x2'/></y></r>",
    "<r xmlns:w='urn:w'><w:p id='p1'><p id='p2'/></w:p><p id='p3'/></r>",
};

// The start is either the root or the element found by id through "*". Each result is compared by
// id. Searching with an attribute that no element has, and a wanted value equal to its default,
// makes every candidate match, so that search must return the same node.
TEST_F(XmlDoc, PathFormsFindTheFirstMatchInDocumentOrder) {
    const struct {
        int document;
        const wchar_t* start;  // id of the start element; null: the root
        const wchar_t* path;
        const wchar_t* found;  // id; null: nothing
    } cases[] = {
        {0, nullptr, L"a", L"a1"},
        {0, nullptr, L"a/a", L"a2"},        // a nested a, not the later sibling a3
        {0, nullptr, L"a/b", L"b1"},        // the deeper b comes first in document order
        {0, nullptr, L"a/a/b", L"b1"},
        {0, nullptr, L"a/a/a", nullptr},
        {0, L"a2", L"a", nullptr},          // the start is never its own match
        {0, L"b1", L"b", nullptr},          // nor are elements after the start
        {0, L"a2", L"b", L"b1"},
        {0, L"a3", L"b", L"b4"},
        {0, nullptr, L"b/b", nullptr},
        {0, nullptr, L"c", nullptr},
        {0, nullptr, L"", nullptr},
        {0, nullptr, L"a//b", nullptr},
        {0, nullptr, L"/a", nullptr},
        {1, nullptr, L"*", L"x1"},          // text, comments and instructions are skipped
        {1, L"x1", L"*", L"y1"},
        {1, nullptr, L"y/x", nullptr},      // only the first y is searched, not y2 after it
        {1, nullptr, L"x/x", nullptr},
        {2, nullptr, L"p", L"p2"},          // names compare as written, prefix included
        {2, nullptr, L"w:p", L"p1"},
        {2, nullptr, L"w:p/p", L"p2"},
    };
    for (const auto& c : cases) {
        q_xml_doc* d = new q_xml_doc;
        DOMElement* root = d->load(kSmallDocuments[c.document], L"r");
        // This relies on each id being unique within its document.
        DOMElement* start = c.start ? q_xml_doc::find_element_by_attribute(root, L"*", L"id", c.start, L"") : root;
        ASSERT_NE(start, nullptr);
        const std::string what = std::to_string(c.document) + " " + q_lib2::narrow(c.path);
        DOMElement* found = q_xml_doc::find_element(start, c.path);
        // The default "(null)" is returned for a null found, so one comparison covers both the
        // found and the not-found cases.
        EXPECT_EQ(q_xml_doc::get_attribute(found, L"id", L"(null)"), c.found ? c.found : L"(null)") << what;
        // The attribute form tests the same candidates in the same order (an absent attribute
        // matches when the wanted value is the default).
        EXPECT_EQ(q_xml_doc::find_element_by_attribute(start, c.path, L"absent", L"-", L"-"), found) << what;
        q_xml_doc::destroy(d);
    }
}

// The starts are the document node and every element. For each start and name, find_element must
// equal item(0) of getElementsByTagName, which is null for an empty list, so the not-found cases
// must agree too. "r" can only be found from the document node.
TEST_F(XmlDoc, SearchesAgreeWithTheDomsSearchByTagName) {
    for (const char* text : kSmallDocuments) {
        q_xml_doc* d = new q_xml_doc;
        d->load(text, L"r");
        std::vector<DOMNode*> starts = {d->document};
        DOMNodeList* all = d->document->getElementsByTagName(u"*");
        for (XMLSize_t i = 0; i < all->getLength(); ++i) starts.push_back(all->item(i));
        for (DOMNode* start : starts) {
            for (const char16_t* name : {u"*", u"a", u"b", u"x", u"y", u"p", u"w:p", u"r", u"none"}) {
                // getElementsByTagName is declared separately on DOMDocument and DOMElement, so
                // start is cast according to its node type.
                DOMNodeList* dom = start->getNodeType() == DOMNode::DOCUMENT_NODE
                                       ? static_cast<DOMDocument*>(start)->getElementsByTagName(name)
                                       : static_cast<DOMElement*>(start)->getElementsByTagName(name);
                EXPECT_EQ(q_xml_doc::find_element(start, XMLChToWide(name)), dom->item(0))
                    << text << " below " << q_lib2::narrow(tag_of(start)) << ": " << q_lib2::narrow(XMLChToWide(name));
            }
        }
        q_xml_doc::destroy(d);
    }
}

// The c nested inside a is never returned, and the text "t" between the children is skipped. An
// empty attr gives the first c (id 1). Asking for k='' gives id 3, whose k is absent.
TEST_F(XmlDoc, FindChildLooksNoDeeper) {
    DOMElement* root = load("<r><a><c id='deep'/></a>t<c id='1' k='v'/><c id='2' k='w'/><c id='3'/></r>");
    const struct {
        const wchar_t* name;
        const wchar_t* attr;
        const wchar_t* value;
        const wchar_t* found;  // id, else the tag; null: nothing
    } cases[] = {
        {L"c", L"", L"", L"1"},      {L"c", L"k", L"w", L"2"}, {L"c", L"k", L"", L"3"},  // absent counts as empty
        {L"c", L"k", L"x", nullptr}, {L"*", L"", L"", L"a"},   {L"b", L"", L"", nullptr},
    };
    for (const auto& c : cases) {
        DOMElement* e = q_xml_doc::find_child(root, c.name, c.attr, c.value);
        EXPECT_EQ(e ? q_xml_doc::get_attribute(e, L"id", tag_of(e)) : L"(null)", c.found ? c.found : L"(null)")
            << q_lib2::narrow(c.name) << " " << q_lib2::narrow(c.value);
    }
    EXPECT_EQ(q_xml_doc::find_child(nullptr, L"c"), nullptr);
    // Below a text node nothing is sought.
    DOMNode* text = root->getFirstChild()->getNextSibling();
    ASSERT_EQ(text->getNodeType(), DOMNode::TEXT_NODE);
    EXPECT_EQ(q_xml_doc::find_child(text, L"*"), nullptr);
    EXPECT_EQ(q_xml_doc::find_element(text, L"*"), nullptr);
}

// Two calls with the same path reuse one a but make two b's, so r has one child and a has two.
TEST_F(XmlDoc, AddElementAlwaysMakesTheLeaf) {
    DOMElement* root = doc->create(L"r");
    DOMElement* b1 = q_xml_doc::add_element(root, L"a/b");
    DOMElement* b2 = q_xml_doc::add_element(root, L"a/b");
    ASSERT_NE(b1, nullptr);
    EXPECT_NE(b1, b2);
    EXPECT_EQ(b1->getParentNode(), b2->getParentNode());
    EXPECT_EQ(root->getChildNodes()->getLength(), 1u);
    EXPECT_EQ(root->getFirstChild()->getChildNodes()->getLength(), 2u);

    DOMElement* c = q_xml_doc::add_element(root, L"p/q/c");
    EXPECT_EQ(tag_of(c->getParentNode()), L"q");
    EXPECT_EQ(tag_of(c->getParentNode()->getParentNode()), L"p");
    EXPECT_EQ(c->getParentNode()->getParentNode()->getParentNode(), root);

    // A null start gives null. An empty component, as in "a//b" or "a/", makes the call throw
    // DOMException.
    EXPECT_EQ(q_xml_doc::add_element(nullptr, L"a"), nullptr);
    EXPECT_THROW(q_xml_doc::add_element(root, L"a//b"), DOMException);
    EXPECT_THROW(q_xml_doc::add_element(root, L"a/"), DOMException);

    DOMElement* e = q_xml_doc::add_element_with_attribute(root, L"e", L"k", L"v");
    EXPECT_EQ(q_xml_doc::get_attribute(e, L"k", L"-"), L"v");
    // Even empty text leaves a text node as the first child.
    DOMElement* t = q_xml_doc::add_element_with_text(root, L"t", L"");
    ASSERT_NE(t->getFirstChild(), nullptr);  // an empty text node all the same
    EXPECT_EQ(t->getFirstChild()->getNodeType(), DOMNode::TEXT_NODE);
}

// The expected texts: a loses its leading newline and spaces, b loses its inner newline, c starts
// with a CDATA section and gives "", d is empty, and f gives only its first text node, "one".
TEST_F(XmlDoc, TextAndAttributes) {
    DOMElement* root = load("<r><a>\n  abc</a><b>a\nb</b><c><![CDATA[x]]>y</c><d/><e k=''/><f>one<x/>two</f></r>");
    const struct {
        const wchar_t* path;
        const wchar_t* text;
    } cases[] = {{L"a", L"abc"}, {L"b", L"ab"}, {L"c", L""}, {L"d", L""}, {L"f", L"one"}};
    for (const auto& c : cases) EXPECT_EQ(q_xml_doc::get_text(q_xml_doc::find_element(root, c.path)), c.text);
    EXPECT_EQ(q_xml_doc::get_text(nullptr), L"");

    DOMElement* e = q_xml_doc::find_element(root, L"e");
    // An attribute that is present but empty returns "", not the default. Attribute names compare
    // case-sensitively.
    EXPECT_EQ(q_xml_doc::get_attribute(e, L"k", L"default"), L"");
    EXPECT_EQ(q_xml_doc::get_attribute(e, L"K", L"default"), L"default");
    EXPECT_EQ(q_xml_doc::get_attribute(nullptr, L"k", L"default"), L"default");

    DOMElement* f = q_xml_doc::find_element(root, L"f");
    // set_text replaces f's three children with a single text node. get_text then drops the CR/LF
    // and trims the leading space and the trailing no-break space, leaving "new".
    q_xml_doc::set_text(f, L" \r\nnew\x00A0");
    EXPECT_EQ(f->getChildNodes()->getLength(), 1u);
    EXPECT_EQ(q_xml_doc::get_text(f), L"new");
    // Text containing "]]>" still yields a CDATA node.
    EXPECT_NE(q_xml_doc::append_cdata(f, L"a]]>b"), nullptr);
    EXPECT_EQ(q_xml_doc::append_text(nullptr, L"x"), nullptr);
    EXPECT_EQ(q_xml_doc::append_cdata(nullptr, L"x"), nullptr);
}

// remove_node returns the former parent: root for a, then null once a is detached, the document
// node for the root itself, and null for null.
TEST_F(XmlDoc, RemoveNode) {
    DOMElement* root = load("<r><a/></r>");
    DOMNode* a = q_xml_doc::find_element(root, L"a");
    EXPECT_EQ(q_xml_doc::remove_node(a), root);
    EXPECT_EQ(q_xml_doc::remove_node(a), nullptr);  // now without a parent
    EXPECT_EQ(q_xml_doc::remove_node(root), doc->document);
    EXPECT_EQ(q_xml_doc::remove_node(nullptr), nullptr);
}

// é must appear as its two UTF-8 bytes when the encoding is empty or UTF-8, and as one byte in
// ISO-8859-1.
TEST_F(XmlDoc, WritesInTheChosenEncodingAndReadsItBack) {
    const struct {
        const wchar_t* encoding;
        const char* bytes;
    } cases[] = {{L"", "\xC3\xA9"}, {L"UTF-8", "\xC3\xA9"}, {L"ISO-8859-1", "\xE9"}};
    for (const auto& c : cases) {
        q_xml_doc* d = new q_xml_doc;
        DOMElement* root = d->create(L"r");
        q_xml_doc::add_element_with_text(root, L"t", L"caf\x00E9 & <x>\r\nline");
        d->set_encoding(c.encoding);
        const std::string text = d->to_string();
        EXPECT_NE(text.find(std::string("caf") + c.bytes), std::string::npos) << text;
        q_xml_doc::destroy(d);

        d = new q_xml_doc;
        root = d->load(text, L"r");
        // On reading back, & and < are restored from their escapes, and get_text drops the CR/LF.
        EXPECT_EQ(q_xml_doc::get_text(q_xml_doc::find_element(root, L"t")), L"caf\x00E9 & <x>line");
        q_xml_doc::destroy(d);
    }
    // Characters ISO-8859-1 lacks are written as references and read back whole.
    {
        // The Greek letters, one in an attribute and one in text, are outside ISO-8859-1 and must
        // round-trip through the written text.
        q_xml_doc* d = new q_xml_doc;
        DOMElement* root = d->create(L"r");
        q_xml_doc::add_element_with_attribute(root, L"t", L"a", L"\x03B1");
        q_xml_doc::append_text(q_xml_doc::find_element(root, L"t"), L"\x03C0");
        d->set_encoding(L"ISO-8859-1");
        const std::string text = d->to_string();
        q_xml_doc::destroy(d);
        d = new q_xml_doc;
        root = d->load(text, L"r");
        DOMElement* t = q_xml_doc::find_element(root, L"t");
        EXPECT_EQ(q_xml_doc::get_text(t), L"\x03C0") << text;
        EXPECT_EQ(q_xml_doc::get_attribute(t, L"a", L""), L"\x03B1") << text;
        q_xml_doc::destroy(d);
    }
    // A name the encoding cannot carry makes the write fail instead of giving broken text.
    {
        // An element name cannot be written as a character reference, so to_string must throw
        // q_io_cannotwrite.
        q_xml_doc* d = new q_xml_doc;
        q_xml_doc::add_element(d->create(L"r"), L"\x03B1");
        d->set_encoding(L"ISO-8859-1");
        EXPECT_THROW(d->to_string(), q_lib2::q_io_cannotwrite);
        q_xml_doc::destroy(d);
    }
    // A document read in ISO-8859-1 is written in it again.
    DOMElement* root = load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>");
    EXPECT_EQ(q_xml_doc::get_text(root), L"\x00E9");
    // No encoding is set, so the document's declared ISO-8859-1 is used and the raw single byte
    // appears in the output.
    EXPECT_NE(doc->to_string().find("\xE9"), std::string::npos);
}

// A temporary file is referenced both as an external general entity and as an external DTD. The
// entity must expand to nothing, the file's content must not appear in the output, and the DTD
// reference must not stop the load.
TEST_F(XmlDoc, NeverReadsOutsideTheText) {
    char path[] = "/tmp/q_xml_secret_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string secret = "TOPSECRET";
    ASSERT_EQ(write(fd, secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
    close(fd);
    const std::string url = std::string("file://") + path;

    const std::string entity = "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>";
    DOMElement* root = load(entity);
    EXPECT_EQ(q_xml_doc::get_text(root), L"");
    EXPECT_EQ(doc->to_string().find(secret), std::string::npos);

    const std::string dtd = "<!DOCTYPE r SYSTEM \"" + url + "\"><r>a</r>";
    q_xml_doc* d = new q_xml_doc;
    EXPECT_EQ(q_xml_doc::get_text(d->load(dtd, L"r")), L"a");
    q_xml_doc::destroy(d);
    std::remove(path);

    // Entity expansion is bounded.
    std::string bomb = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxx\">";
    // Each level from a1 to a5 refers to the one before it ten times, starting from a0's 10
    // characters, so a5 would expand to 10^6 characters. load_checked must reject the text with
    // null.
    for (int i = 1; i < 6; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + std::string() +
                [&] { std::string s; for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";"; return s; }() + "\">";
    bomb += "]><r>&a5;</r>";
    d = new q_xml_doc;
    EXPECT_EQ(d->load_checked(bomb, L"r"), nullptr);
    q_xml_doc::destroy(d);
}
