#include "common/export/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text between tags is composed, the tags and XML's own references stay what they mean, and
// a run the composition cannot read whole is left as it is.
TEST(XmlText, ComposedReferencesComposeTheTextBetweenTags) {
    const struct {
        std::string xml;
        std::string composed;
    } cases[] = {
        {"<div>cafe&#769;</div>", "<div>caf&#233;</div>"},
        {"<div>caf&#233; &amp; tea</div>", "<div>caf&#233; &amp; tea</div>"},  // composed already
        {"<div title=\"e&#769;\">a&#x30A; &lt;&#824; 10 &#8491;</div>", "<div title=\"e&#769;\">&#229; &#8814; 10 &#197;</div>"},
        {"<p>&#4370;&#4449;&#4523;</p><p>&#8490; &quot;x&#894;&apos;</p>", "<p>&#54620;</p><p>K \"x;'</p>"},
        {"e&#769;<br />e&#769;", "&#233;<br />&#233;"},
        {"e&#769; &nbsp;", "e&#769; &nbsp;"},      // a reference it does not read
        {"e&#769; &#55296;", "e&#769; &#55296;"},  // no character
        {"e&#769; &#9;&#10;", "&#233; &#9;&#10;"},
        {"<b>e</b>&#769;", "<b>e</b>&#769;"},      // a mark after a tag has nothing to compose with
        {"e&#769;<", "&#233;<"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qrv_conv::ComposedReferences(c.xml), c.composed) << c.xml;
}

// Markup is read as XML reads it, so that a ">" inside it ends nothing: comments, processing
// instructions, CDATA sections, declarations and quoted attribute values stay as they are, and
// only the text after them is composed. Markup that never closes is left as it is to the end.
TEST(XmlText, ComposedReferencesReadMarkupAsXmlDoes) {
    const struct {
        std::string xml;
        std::string composed;
    } cases[] = {
        {"<!-- A -> B -->cafe&#769;", "<!-- A -> B -->caf&#233;"},
        {"<!-->e&#769;-->e&#769;", "<!-->e&#769;-->&#233;"},  // "<!-->" opens a comment only
        {"<span title=\"a > b\">cafe&#769;</span>", "<span title=\"a > b\">caf&#233;</span>"},
        {"<span title='a > &quot;b&apos;' lang=\"x'>\">e&#769;</span>",
         "<span title='a > &quot;b&apos;' lang=\"x'>\">&#233;</span>"},
        {"<?note a > b?>e&#769;<?x?>", "<?note a > b?>&#233;<?x?>"},
        {"<![CDATA[a > e&#769;]]>e&#769;", "<![CDATA[a > e&#769;]]>&#233;"},
        {"<!DOCTYPE d [<!ENTITY q \"a > b\">]>e&#769;", "<!DOCTYPE d [<!ENTITY q \"a > b\">]>&#233;"},
        // Never closed: the rest as it is.
        {"e&#769;<!-- A > e&#769;", "&#233;<!-- A > e&#769;"},
        {"e&#769;<?pi > e&#769;", "&#233;<?pi > e&#769;"},
        {"e&#769;<![CDATA[ > e&#769;", "&#233;<![CDATA[ > e&#769;"},
        {"e&#769;<b title=\"x>e&#769;", "&#233;<b title=\"x>e&#769;"},
        {"e&#769;<!--", "&#233;<!--"},
        {"e&#769;<!", "&#233;<!"},
    };
    for (const auto& c : cases) EXPECT_EQ(qrv_conv::ComposedReferences(c.xml), c.composed) << c.xml;
}

}  // namespace
