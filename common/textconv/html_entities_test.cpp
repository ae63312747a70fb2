/*
 * Checks the shared HTML tables and their lookups against fixed expectations: table size and flag
 * mix, the accepted spellings of references, named versus numeric output, case-blind block names,
 * and colour parsing into 0x00BBGGRR.
 */
#include "common/textconv/html_entities.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace q_parse;

// Walks each table to its null-name end; every name must be unique.
TEST(HtmlEntities, TableShape) {
    std::set<std::string> names;
    int both = 0, plainOnly = 0, neither = 0;
    for (const html_entity* e = html_entity_table; e->name; ++e) {
        EXPECT_TRUE(names.insert(e->name).second) << e->name;
        if (e->writes_name && e->plain) ++both;
        else if (e->plain) ++plainOnly;
        else if (!e->writes_name) ++neither;
    }
    EXPECT_EQ(names.size(), 250u);
    EXPECT_EQ(both, 126);
    // With 250 names split 126, 1 and 123, no entry has writes_name set without plain.
    EXPECT_EQ(plainOnly, 1);
    EXPECT_EQ(neither, 123);
    EXPECT_EQ(names.count("Prime"), 0u);
    EXPECT_EQ(names.count("lowast"), 0u);
}

// The leading "&" and trailing ";" are optional, numbers take decimal or "x" hex, and names are
// case-sensitive, so "AMP" gives -1.
TEST(HtmlEntities, EntityToCode) {
    const struct {
        const char* text;
        int code;
    } cases[] = {{"&amp;", 38}, {"amp;", 38}, {"&amp", 38}, {"amp", 38}, {"#169", 169}, {"&#169;", 169},
                 {"&#x20ac;", 8364}, {"AMP", -1}, {"", -1}, {"&eacute;", 233}, {"&sigmaf;", 962},
                 {"&diams;", 9830}, {"&yuml;", 255}, {"&nbsp;", 160}};
    for (const auto& c : cases) EXPECT_EQ(entity_to_code(c.text), c.code) << c.text;
}

TEST(HtmlEntities, CodeToEntityAndFlags) {
    EXPECT_EQ(code_to_entity(169, true), "&copy;");
    EXPECT_EQ(code_to_entity(169, false), "&#169;");
    EXPECT_EQ(code_to_entity(8364, true), "&euro;");
    // writes_name is false for 8364, so the numeric form is written although the table has the
    // name.
    EXPECT_EQ(code_to_entity(8364, entity_writes_name(8364)), "&#8364;");
    EXPECT_EQ(code_to_entity(9999, true), "&#9999;");
    EXPECT_TRUE(entity_is_plain(8364));
    EXPECT_FALSE(entity_is_plain(945));
    EXPECT_FALSE(entity_is_plain(12345));
    EXPECT_TRUE(entity_writes_name(8211));
    EXPECT_FALSE(entity_writes_name(945));
}

TEST(HtmlEntities, BlockElements) {
    EXPECT_TRUE(is_block_element("DIV"));
    EXPECT_TRUE(is_block_element("Table"));
    EXPECT_TRUE(is_block_element("address"));
    EXPECT_FALSE(is_block_element("span"));
    EXPECT_FALSE(is_block_element("img"));
}

TEST(HtmlEntities, ColorValue) {
    EXPECT_EQ(color_value("red", ""), 255);
    EXPECT_EQ(color_value("RED", ""), 255);
    EXPECT_EQ(color_value("#ff0000", ""), 255);
    // The bytes are reversed: "#0000FF" puts ff in the high byte, giving 0xff0000 = 16711680.
    EXPECT_EQ(color_value("#0000FF", ""), 16711680);
    // Only the six-digit form is read; three or seven digits give 0.
    EXPECT_EQ(color_value("#fff", ""), 0);
    EXPECT_EQ(color_value("#1234567", ""), 0);
    EXPECT_EQ(color_value("nocolour", ""), 0);
    EXPECT_EQ(color_value("", "lime"), 0x00ff00);
    EXPECT_EQ(color_value("grey", ""), color_value("gray", ""));
    EXPECT_EQ(color_value("yellowgreen", ""), 0x32cd9a);
    int count = 0;
    for (const html_color* c = html_color_table; c->name; ++c) ++count;
    EXPECT_EQ(count, 147);
}
