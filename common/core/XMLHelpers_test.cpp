/*
 * Tests parsing, path lookup and creation, writing to strings and files in both encodings, and
 * CParamList. Failures are caused on purpose, and gtest's stdout capture checks that each one
 * printed a report. File tests run in a fresh directory under /tmp that is removed afterwards.
 */
#include "common/core/XMLHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/core/CParamList.h"
#include "common/core/XMLChBuffer.h"
#include "common/files/CFSObject.h"

using namespace xercesc;

namespace {

std::wstring name_of(const DOMNode* n) { return n ? XMLChToWide(n->getNodeName()) : L"(null)"; }

// The unique_ptr owns the parser, and deleting the parser frees the parsed document too.
std::unique_ptr<XercesDOMParser> parse(const std::string& text) {
    return std::unique_ptr<XercesDOMParser>(XMLParseBuffer(text.data(), static_cast<unsigned>(text.size())));
}

// A private folder for file tests, removed at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/xmlhelpers_XXXXXX";
        // mkdtemp replaces the X's with a unique suffix and creates the directory.
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

CFSObject file_at(const std::string& path) {
    CFSObject f;
    // Widens each byte on its own, which holds for the ASCII paths used here.
    f.SetPOSIXPath(std::wstring(path.begin(), path.end()));
    return f;
}

}  // namespace

TEST(XMLHelpers, ParseReportsFailuresOnStandardOutput) {
    auto good = parse("<r><a/></r>");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(name_of(good->getDocument()->getDocumentElement()), L"r");

    // Malformed, unclosed and empty input each fail.
    for (const char* bad : {"not xml", "<r><a></r>", ""}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse(bad), nullptr) << bad;
        const std::string said = testing::internal::GetCapturedStdout();
        // rfind at position 0 checks that the output begins with the report header.
        EXPECT_EQ(said.rfind("Exception message is: \n", 0), 0u) << said;
        EXPECT_EQ(said.back(), '\n');
    }
}

TEST(XMLHelpers, FindElementByPath) {
    auto p = parse("<r><x><a><y><b id='1'/></y></a></x><c/></r>");
    DOMElement* root = p->getDocument()->getDocumentElement();
    // "*" matches any tag, so the first element below r in document order, x, is returned.
    EXPECT_EQ(name_of(XMLFindElement(root, L"*", false)), L"x");
    DOMElement* b = XMLFindElement(root, L"a/b", false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(XMLChToWide(b->getAttribute(u"id")), L"1");
    // c has no b below it, and "a//b" has an empty component, which matches no element.
    EXPECT_EQ(XMLFindElement(root, L"c/b", false), nullptr);
    EXPECT_EQ(XMLFindElement(root, L"a//b", false), nullptr);
    EXPECT_EQ(XMLFindElement(nullptr, L"a", true), nullptr);

    // With create, missing components are appended; a second call finds them.
    auto q = parse("<s/>");
    DOMElement* start = q->getDocument()->getDocumentElement();
    DOMElement* made = XMLFindElement(start, L"a/b", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(name_of(made->getParentNode()), L"a");
    EXPECT_EQ(made->getParentNode()->getParentNode(), start);
    EXPECT_EQ(XMLFindElement(start, L"a/b", true), made);
    // With create, the empty component reaches element creation, and the helper does not catch the
    // DOM exception the library throws there.
    EXPECT_THROW(XMLFindElement(start, L"a//b", true), DOMException);
}

TEST(XMLHelpers, GetOrCreateAlwaysMakesTheLeaf) {
    auto p = parse("<s/>");
    DOMElement* start = p->getDocument()->getDocumentElement();
    DOMElement* first = XMLGetOrCreateElement(start, L"resources/resource", L"", L"");
    DOMElement* second = XMLGetOrCreateElement(start, L"resources/resource", L"text", L"");
    EXPECT_NE(first, second);
    // The second call finds the existing resources element and adds a second resource under it, so
    // start keeps one child and resources gets two.
    EXPECT_EQ(start->getChildElementCount(), 1u);
    EXPECT_EQ(start->getFirstElementChild()->getChildElementCount(), 2u);
    EXPECT_EQ(first->getFirstChild(), nullptr);
    ASSERT_NE(second->getFirstChild(), nullptr);
    EXPECT_EQ(second->getFirstChild()->getNodeType(), DOMNode::TEXT_NODE);
    EXPECT_EQ(second->getFirstChild()->getNextSibling(), nullptr);

    DOMElement* ns = XMLGetOrCreateElement(start, L"n", L"", L"urn:x");
    EXPECT_EQ(XMLChToWide(ns->getNamespaceURI()), L"urn:x");
    EXPECT_NE(XMLAppendText(ns, L"t"), nullptr);
    EXPECT_EQ(XMLAppendText(nullptr, L"t"), nullptr);
}

TEST(XMLHelpers, WritesInBothEncodings) {
    auto p = parse("<r/>");
    DOMElement* root = p->getDocument()->getDocumentElement();
    XMLAppendText(root, L"caf\x00E9");
    std::string out = "old";
    ASSERT_EQ(XMLWriteToString(root, out, true), 0);
    // é is the two bytes C3 A9 in UTF-8 and the single byte E9 in ISO-8859-1.
    EXPECT_NE(out.find("caf\xC3\xA9"), std::string::npos) << out;
    ASSERT_EQ(XMLWriteToString(p->getDocument(), out, false), 0);
    EXPECT_NE(out.find("ISO-8859-1"), std::string::npos) << out;
    EXPECT_NE(out.find("caf\xE9"), std::string::npos) << out;
    // Parsing the ISO-8859-1 output follows its declared encoding and restores é.
    auto again = parse(out);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(XMLChToWide(again->getDocument()->getDocumentElement()->getTextContent()), L"caf\x00E9");

    testing::internal::CaptureStdout();
    EXPECT_EQ(XMLWriteToString(nullptr, out, true), -1);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());

    // A name ISO-8859-1 cannot carry: the write is reported as failed.
    XMLGetOrCreateElement(root, L"\x03B1", L"", L"");
    testing::internal::CaptureStdout();
    EXPECT_EQ(XMLWriteToString(root, out, false), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Exception message is: \n", 0), 0u);
    EXPECT_EQ(XMLWriteToString(root, out, true), 0);
}

TEST(XMLHelpers, FilesRoundTripAndFailuresLeaveTheOldFile) {
    TempDir dir;
    const std::string path = dir.path + "/out.xml";
    auto p = parse("<r><a>1</a></r>");
    ASSERT_EQ(XMLWriteToFile(p->getDocument(), file_at(path), true), 0);
    std::unique_ptr<XercesDOMParser> back(XMLParseFile(file_at(path)));
    ASSERT_NE(back, nullptr);
    DOMElement* a = XMLFindElement(back->getDocument(), L"r/a", false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(XMLChToWide(a->getTextContent()), L"1");

    // A failed write keeps the existing file whole.
    testing::internal::CaptureStdout();
    // The null node fails during serialization, before the file is touched, so the earlier file
    // still parses.
    EXPECT_EQ(XMLWriteToFile(nullptr, file_at(path), true), -1);
    // Ends the capture; the report itself is not checked here.
    testing::internal::GetCapturedStdout();
    back.reset(XMLParseFile(file_at(path)));
    ASSERT_NE(back, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_EQ(XMLParseFile(file_at(dir.path + "/missing.xml")), nullptr);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    testing::internal::CaptureStdout();
    // A write into a directory that does not exist fails with a report.
    EXPECT_EQ(XMLWriteToFile(p->getDocument(), file_at(dir.path + "/no/such/folder/x.xml"), true), -1);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

TEST(CParamList, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    CParamList list;
    EXPECT_EQ(list.MakeQueryString(), L"");
    list.SetValue("Name", L"1");
    // The second spelling only updates the value, so the query string still shows the first
    // spelling, "Name".
    list.SetValue("NAME", L"2");
    EXPECT_EQ(list.GetValue("name"), L"2");
    EXPECT_EQ(list.GetValue("absent"), L"");
    EXPECT_EQ(list.MakeQueryString(), L"Name=2");

    CParamList q;
    q.SetValue("a", L"x y");
    q.SetValue("b", L"p&q=r+s");
    // The space becomes '+', and the reserved characters &, = and + are percent-encoded.
    EXPECT_EQ(q.MakeQueryString(), L"a=x+y&b=p%26q%3Dr%2Bs");
}
