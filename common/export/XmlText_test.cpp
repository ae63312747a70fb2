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

}  // namespace
