/*
 * Checks that XMLWritePretty gives exactly the library serialiser's bytes in UTF-8 and ISO-8859-1.
 * This covers built documents with escapes, CDATA, every character up to U+02FF and element
 * layout, and parsed documents whose whitespace shapes the layout. It also checks that documents
 * with a comment, a namespace, a character XML cannot hold or another encoding are declined with
 * the output untouched.
 */
#include "common/core/XMLPrettyWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_xml_doc.h"

namespace {

using q_lib2::q_xml_doc;
using xercesc::DOMElement;

// Owns one q_xml_doc, released through destroy when the scope ends, including after an ASSERT
// returns early.
struct Doc {
    Doc() : doc(new q_xml_doc()) {}
    ~Doc() { q_xml_doc::destroy(doc); }
    q_xml_doc* doc;
};

// The library's own bytes for the document, written through XMLStringTarget into a fresh string.
std::string Library(const q_xml_doc& d, const char16_t* encoding) {
    std::string out;
    XMLStringTarget target(out);
    EXPECT_TRUE(XMLSerializeWithLibrary(d.document, encoding, target));
    return out;
}

// Our bytes must be the library's bytes, in both encodings the exporters write.
void ExpectSameAsLibrary(const q_xml_doc& d) {
    for (const char16_t* encoding : {u"UTF-8", u"ISO-8859-1"}) {
        // The encoding name's length, 5 or 10, tells the two passes apart in a failure message.
        SCOPED_TRACE(std::u16string(encoding).size());
        // Starting from "kept" checks that the writer appends rather than replaces.
        std::string ours = "kept";
        ASSERT_TRUE(XMLWritePretty(d.document, encoding, ours));
        EXPECT_EQ(ours, "kept" + Library(d, encoding));
    }
}

// Text of every kind the writers treat apart: escapes, line ends and tabs, Latin-1, beyond
// Latin-1, beyond U+FFFF, and section ends.
const std::vector<std::wstring> kTexts = {
    L"",
    L"plain",
    L"a & b < c > d \" e ' f",
    L"tab\there\nline\r\nend",
    L"caf\u00e9 \u00ff \u0100 \u20ac \U0001F600 end",
    L"]]>",
    L"x]]>y]]]>z]]>",
    L"\U0001F600]]>\u20ac",
    L"  ",
    L"\n    ",
};

// Each text goes through an attribute, a text node and a CDATA section, so one string meets all
// three escaping paths.
TEST(XMLPrettyWriter, TextAttributesAndSectionsMatchTheLibrary) {
    Doc d;
    DOMElement* root = d.doc->create(L"root");
    for (const std::wstring& text : kTexts) {
        DOMElement* e = q_xml_doc::add_element_with_attribute(root, L"e", L"value", text);
        q_xml_doc::append_text(e, text);
        q_xml_doc::append_cdata(q_xml_doc::add_element(root, L"c"), text);
    }
    ExpectSameAsLibrary(*d.doc);
}

TEST(XMLPrettyWriter, EveryCharacterUpToU0300MatchesTheLibrary) {
    std::wstring all;
    // Skips the control characters XML cannot hold. The rest cover all of Latin-1, written as
    // bytes in ISO-8859-1, and 0x100 to 0x2FF, which that encoding must write as references.
    for (wchar_t c = 0x09; c < 0x300; ++c)
        if (c == 0x09 || c == 0x0A || c == 0x0D || c >= 0x20) all += c;
    Doc d;
    DOMElement* root = d.doc->create(L"root");
    q_xml_doc::add_element_with_text(root, L"text", all);
    q_xml_doc::add_element_with_attribute(root, L"attribute", L"a", all);
    q_xml_doc::append_cdata(q_xml_doc::add_element(root, L"cdata"), all);
    ExpectSameAsLibrary(*d.doc);
}

// Covers a childless element, text alone, text around an element, a section holding '<' and text
// after a child element.
TEST(XMLPrettyWriter, LayoutOfEmptyTextOnlyMixedAndNestedElementsMatchesTheLibrary) {
    Doc d;
    DOMElement* root = d.doc->create(L"root");
    q_xml_doc::add_element(root, L"empty");
    q_xml_doc::add_element_with_text(root, L"only", L"text");
    DOMElement* mixed = q_xml_doc::add_element(root, L"mixed");
    q_xml_doc::append_text(mixed, L"before");
    q_xml_doc::add_element_with_text(mixed, L"inner", L"in");
    q_xml_doc::append_text(mixed, L"after");
    q_xml_doc::append_cdata(q_xml_doc::add_element(root, L"a/b/c/d"), L"deep <b>");
    DOMElement* last = q_xml_doc::add_element(root, L"textlast");
    q_xml_doc::add_element(last, L"x");
    q_xml_doc::append_text(last, L"tail");
    ExpectSameAsLibrary(*d.doc);
}

TEST(XMLPrettyWriter, ParsedDocumentsWithIndentationTextMatchTheLibrary) {
    // Whitespace between elements stands for line ends and part of the indentation.
    const std::string texts[] = {
        "<r>\n  <a>1</a>\n  <b>\n      <c/>\n  </b>\n</r>",
        "<r>\r<a/>\r\n\t<b>x</b>   </r>",
        "<r>  <a>\n</a>\n\n\n          <b/>x\n <c/></r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><r a=\"&#233;\">\xe9</r>",
    };
    // A null encoding makes both writers take the document's own, so the last text's ISO-8859-1
    // declaration is followed.
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Doc d;
        ASSERT_NE(d.doc->load_checked(text, L"r"), nullptr);
        ExpectSameAsLibrary(*d.doc);
        std::string own, ours;
        XMLStringTarget target(own);
        ASSERT_TRUE(XMLSerializeWithLibrary(d.doc->document, nullptr, target));
        ASSERT_TRUE(XMLWritePretty(d.doc->document, nullptr, ours));
        EXPECT_EQ(ours, own);
    }
}

// Each case takes one decline path: a comment child, a namespaced element, U+0001 in text, and
// UTF-16.
TEST(XMLPrettyWriter, LeavesOtherDocumentsToTheLibraryAndWritesNothing) {
    const auto declines = [](q_xml_doc& doc, const char16_t* encoding) {
        std::string out = "kept";
        EXPECT_FALSE(XMLWritePretty(doc.document, encoding, out));
        EXPECT_EQ(out, "kept");
    };
    {
        Doc d;
        DOMElement* root = d.doc->create(L"root");
        XMLChBuffer comment(L"note");
        root->appendChild(d.doc->document->createComment(comment.Get()));
        declines(*d.doc, u"UTF-8");
    }
    {
        Doc d;
        DOMElement* root = d.doc->create(L"root");
        root->appendChild(d.doc->document->createElementNS(u"urn:x", u"p:child"));
        declines(*d.doc, u"UTF-8");
    }
    {
        Doc d;
        // The document's own helpers keep such characters out; the raw DOM takes them.
        q_xml_doc::add_element(d.doc->create(L"root"), L"bad")->appendChild(d.doc->document->createTextNode(u"a\x01z"));
        declines(*d.doc, u"UTF-8");
    }
    {
        Doc d;
        q_xml_doc::add_element_with_text(d.doc->create(L"root"), L"t", L"x");
        declines(*d.doc, u"UTF-16");
    }
}

}  // namespace
