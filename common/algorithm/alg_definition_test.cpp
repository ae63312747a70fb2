/*
 * Tests for reading definitions and saved values. Each case builds definition text with the
 * alg_test_util helpers, reads it with read_algdef and checks the 1-based records it produces. The
 * cases cover every item kind with and without prepared expressions, how display attributes are
 * read and clamped, how a bad name stops reading partway, encodings and malformed or entity-laden
 * texts, and how ContextXML fills saved values and the expression cache.
 */
#include <gtest/gtest.h>

#include "common/algorithm/alg_test_util.h"

using namespace q6_alg;
using namespace q6_alg::test;

TEST(Definitions, EveryKindOfItem) {
    alg_variable_list list;
    EXPECT_EQ(list.size(), 0u);  // only the placeholder at 0
    const std::string text = algdef(
        equation("e", "x +\n 1") + "<comment><name>bad name!</name></comment>" +
        range("r", "1", "9", "2", "<disallow>3</disallow><disallow>5</disallow>") +
        list_var("L", "<item>1</item><item>\"a\nb\"</item>", "G") + "<var_constant><name>c</name><expr>-5</expr></var_constant>" +
        function("f", "<param>x</param><param>y</param>", "x*y") + condition("e > 2") +
        "<var_imagelist><name>im</name><image resname=\"pic1\">a.jpg</image><image>b.jpg</image></var_imagelist>" +
        "text between items is skipped");
    read_algdef(list, text, false);
    ASSERT_EQ(list.size(), 8u);
    // The expected kinds follow document order: equation, the unknown comment element (0), range,
    // list, constant, function, condition and image list. The trailing text is not an element, so
    // there are eight items.
    const int kinds[] = {3, 0, 1, 2, 4, 5, 6, 8};
    for (unsigned i = 1; i <= 8; ++i) EXPECT_EQ(list[i].kind, kinds[i - 1]) << i;
    EXPECT_EQ(list[1].expr, "x + 1");  // single values lose their line breaks
    // The comment element's invalid name is never read or checked, because unknown tags stay empty
    // records.
    EXPECT_EQ(list[2].name, "");
    EXPECT_EQ(list[3].increment, "2");
    ASSERT_EQ(text_count(list[3].disallow), 2u);
    EXPECT_EQ(list[3].disallow[2], "5");
    EXPECT_EQ(list[4].group, "G");
    EXPECT_EQ(list[4].items[2], "\"a\nb\"");  // repeated values keep them
    EXPECT_EQ(list[6].params[2], "y");
    EXPECT_EQ(list[8].image_names[1], "pic1");
    EXPECT_EQ(list[8].image_names[2], "b.jpg");
    EXPECT_EQ(list[8].image_texts[1], "a.jpg");

    // Reading the same text with prepare set tokenizes expressions and list values.
    read_algdef(list, text, true);
    EXPECT_EQ(list[1].expr, "(x~add~1)");
    EXPECT_EQ(list[5].expr, "-5");  // constants are not wrapped
    EXPECT_EQ(list[3].disallow[1], "(3)");
    EXPECT_EQ(list[6].params[1], "x");  // parameter names stay as written

    // Empty text clears the list without parsing.
    read_algdef(list, "", true);
    EXPECT_EQ(list.size(), 0u);
}

TEST(Definitions, DisplayAttributes) {
    // "2.7" truncates to 2, "-5" falls back to -1, "0" and "-3" fall back to 1000, "abc" reads as
    // 0 places, and "Lead" and "True" fail their exact matches.
    struct row {
        const char* attrs;
        int places, start, coeff;
        bool sci, sep;
    } rows[] = {
        {"", -1, 1000, 0, false, false},
        {" decimal_places=\"2.7\" separate_start=\"500\" coeff=\"lead\"", 2, 500, 1, false, false},
        {" decimal_places=\"-5\" separate_start=\"0\" coeff=\"Lead\"", -1, 1000, 0, false, false},
        {" decimal_places=\"abc\" separate_start=\"-3\" coeff=\"const\"", 0, 1000, 3, false, false},
        {" scientific_notation=\"true\" thousands_separator=\"True\" coeff=\"reg\"", -1, 1000, 2, true, false},
        {" decimal_places=\"1e12\"", 2147483647, 1000, 0, false, false},
    };
    for (const auto& r : rows) {
        alg_variable_list list;
        read_algdef(list, algdef(equation("x", "1", r.attrs)), true);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[1].decimal_places, r.places) << r.attrs;
        EXPECT_EQ(list[1].separate_start, r.start) << r.attrs;
        EXPECT_EQ(list[1].coeff, r.coeff) << r.attrs;
        EXPECT_EQ(list[1].scientific_notation, r.sci) << r.attrs;
        EXPECT_EQ(list[1].thousands_separator, r.sep) << r.attrs;
    }
    // More digits than a double's range: read as the largest count, never as NaN cast to int.
    alg_variable_list list;
    // The value is a 1 followed by 400 zeros.
    read_algdef(list, algdef(equation("x", "1", " decimal_places=\"1" + std::string(400, '0') + "\"")), true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[1].decimal_places, 2147483647);
}

TEST(Definitions, InvalidNameStopsTheReading) {
    alg_variable_list list;
    // The middle name "x-1" fails check_name, so the third equation is never read.
    const std::string text = algdef(equation("a", "1") + equation("x-1", "2") + equation("b", "3"));
    EXPECT_EQ(message_of([&] { read_algdef(list, text, true); }),
              "error with 'x-1': invalid variable or parameter name");
    EXPECT_EQ(list.size(), 2u);  // the items before it and the partly read one stay
    // check_name accepts a leading digit and an empty name. Group names and parameter names are
    // checked as well.
    EXPECT_NO_THROW(read_algdef(list, algdef(equation("1x", "1") + equation("", "2")), true));
    EXPECT_THROW(read_algdef(list, algdef(list_var("l", "<item>1</item>", "g g")), true), q_x_invalid_name);
    EXPECT_THROW(read_algdef(list, algdef(function("f", "<param>a b</param>", "1")), true),
                 q_x_invalid_name);
}

TEST(Definitions, EncodingAndDamagedText) {
    alg_variable_list list;
    // Without a declaration the text is ISO-8859-1; with one, its own encoding.
    read_algdef(list, algdef(equation("x", "\"\xE9\"")), false);
    EXPECT_EQ(list[1].expr, "\"\xE9\"");
    // The UTF-8 byte pair in a text that declares UTF-8 narrows to the same single byte as the
    // undeclared ISO-8859-1 text.
    read_algdef(list, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + algdef(equation("x", "\"\xC3\xA9\"")), false);
    EXPECT_EQ(list[1].expr, "\"\xE9\"");

    // The cases are an unclosed element, plain text, an external entity naming a local file, an
    // external DTD, and entities nested five deep that would expand f to 10 × 8^5 = 327680
    // characters. Each must leave at most one item, and no expression may hold text from the named
    // file.
    const char* damaged[] = {
        "<algorithm><var_equation>",
        "not xml at all",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<a><var_equation><name>x</name><expr>&x;</expr></var_equation></a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"http://127.0.0.1:9/none.dtd\"><a/>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
        "<a><var_equation><name>x</name><expr>&f;</expr></var_equation></a>",
    };
    for (const char* text : damaged) {
        read_algdef(list, text, true);
        for (unsigned i = 1; i <= list.size(); ++i)
            EXPECT_EQ(list[i].expr.find("root:"), std::string::npos) << text;
        EXPECT_LE(list.size(), 1u) << text;
    }
}

TEST(Definitions, SavedValues) {
    // A failed parse leaves the earlier value 5 in place.
    alg_value v(5);
    EXPECT_FALSE(parse_saved_value("abc", v));
    EXPECT_EQ(v.as_int(), 5);
    ASSERT_TRUE(parse_saved_value("\"a%20b+c\"", v));
    EXPECT_EQ(v.str_value, "a b c");
    ASSERT_TRUE(parse_saved_value("\"", v));
    EXPECT_EQ(v.str_value, "");
    ASSERT_TRUE(parse_saved_value("1234567890", v));
    EXPECT_TRUE(v.is_number());
    ASSERT_TRUE(parse_saved_value("12", v));
    EXPECT_TRUE(v.is_int());
    ASSERT_TRUE(parse_saved_value("1.5e3", v));
    EXPECT_EQ(v.num_value, 1500);
    // A leading byte 150 reads as a minus sign, giving the integer -7.
    ASSERT_TRUE(parse_saved_value(std::string(1, static_cast<char>(150)) + "7", v));
    EXPECT_EQ(v.int_value, -7);

    alg_variable_list list;
    // Record 1 is a constant x, record 2 an equation x and record 3 a range y.
    read_algdef(list, algdef("<var_constant><name>x</name><expr>1</expr></var_constant>" +
                             equation("x", "2") + range("y", "1", "2")),
                true);
    const std::string saved =
        "<ContextXML><context><VariableValue var_name=\"X\" var_value=\"42\"/>"
        "<VariableValue var_name=\"y\" var_value=\"abc\"/><VariableValue var_name=\"zz\" var_value=\"1\"/>"
        "<ExpressionCache>a%2Bb=7&amp;c&amp;x=1&amp;x=2</ExpressionCache></context></ContextXML>";
    read_context_xml(list, saved);
    EXPECT_FALSE(list[1].loaded);  // the constant of the same name is passed over
    EXPECT_TRUE(list[2].loaded);
    EXPECT_EQ(list[2].value.int_value, 42);
    // "abc" is not a saved value, and "zz" matches no record.
    EXPECT_FALSE(list[3].loaded);
    // The entry "c" has no "=" and adds nothing, and the later x=2 replaces x=1.
    EXPECT_EQ(list.cache.size(), 2u);
    EXPECT_EQ(list.cache["a+b"], "7");
    EXPECT_EQ(list.cache["x"], "2");

    // Wrong root, no context element or damaged text: nothing changes.
    for (const char* other : {"<context><VariableValue var_name=\"x\" var_value=\"1\"/></context>",
                              "<ContextXML/>", "<ContextXML><context>", "garbage"}) {
        read_context_xml(list, other);
        EXPECT_EQ(list[2].value.int_value, 42) << other;
        EXPECT_EQ(list.cache.size(), 2u) << other;
    }
}
