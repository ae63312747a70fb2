/*
 * Tests YAXAlgTranslator through its public interface. Script and Merged build a translator in one
 * form, feed it the definitions and return Translate's output. The script cases compare the exact
 * line each definition kind gives. The merged cases compare the serialised document, the
 * references for characters beyond Latin-1 and the file names given to images. Malformed texts
 * must throw, and an external entity's file content must never reach the output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <xercesc/sax/SAXParseException.hpp>

#include "common/export/yax/YAXAlgTranslator.h"
#include "common/textconv/rtf_image_export.h"

namespace {

using qrv_conv::YAXAlgTranslator;

std::string Script(const std::wstring& algdef) {
    YAXAlgTranslator t(false, nullptr);
    t.SetSource(algdef, L"", L"");
    return t.Translate();
}

std::string Merged(const std::wstring& question, const std::wstring& file = L"", const std::wstring& reference = L"") {
    YAXAlgTranslator t(true, nullptr);
    t.SetSource(question, file, reference);
    return t.Translate();
}

// decimals is inserted right after the tag name, so when it is not empty it has to begin with a
// space.
std::wstring Range(const std::wstring& increment, const std::wstring& decimals = L"") {
    return L"<algdef><var_range" + decimals + L"><name>x</name><low>1</low><high>10</high><increment>" + increment +
           L"</increment></var_range></algdef>";
}

TEST(YAXAlgTranslatorScript, EachKindGivesItsLine) {
    // The expected lines repeat the range formulas character for character, including the two
    // spaces after "+" in the stepped form.
    const std::string plain = "$x = 1 + rint(int((10) - (1)) + .99);\n";
    const std::string stepped = "$x = 1 +  rint((((1 + int((10 - (1))/(2)) * (2)) - (1))/(2)) + .99) * (2);\n";
    // The cases cover blank and set increments and decimal places of 2, 0 and -1, where -1 leaves
    // the line unwrapped. They also cover names marked with $, grouped lists sharing one index
    // line, image lists and an empty list giving rint(0). An empty document and an empty text both
    // give no lines.
    const struct {
        std::wstring algdef;
        std::string script;
    } cases[] = {
        {Range(L""), plain},
        {Range(L"   "), plain},  // blank increment: none
        {Range(L"2"), stepped},
        {Range(L"", L" decimal_places=\"2\""), "$x = decimal(2, 1 + rint(int((10) - (1)) + .99));\n"},
        {Range(L"", L" decimal_places=\"0\""), "$x = decimal(0, 1 + rint(int((10) - (1)) + .99));\n"},
        {Range(L"", L" decimal_places=\"-1\""), plain},
        {L"<algdef><var_range><name>y</name><low>a</low><high>b+1</high></var_range></algdef>",
         "$y = $a + rint(int(($b+1) - ($a)) + .99);\n"},
        {L"<algdef><var_list><name>v</name><item>a</item><item>b</item><item>3</item></var_list></algdef>",
         "$v = switch(rint(3), $a, $b, 3);\n"},
        {L"<algdef><var_list><name>v</name><group>g</group><item>1</item><item>2</item><item>3</item></var_list>"
         L"<var_equation><name>e</name><expr>sqrt(v)*2</expr></var_equation>"
         L"<var_list decimal_places=\"1\"><name>w</name><group>g</group><item>4</item><item>5</item><item>6</item>"
         L"</var_list></algdef>",
         "$lg_g = rint(3);\n$v = switch($lg_g, 1, 2, 3);\n$e = sqrt($v)*2;\n"
         "$w = decimal(1, switch($lg_g, 4, 5, 6));\n"},
        {L"<algdef><var_imagelist><name>pic</name><image resname=\"p1\"/><image>p2</image></var_imagelist></algdef>",
         "$pic = switch(rint(2), \"p1.jpg\", \"p2.jpg\");\n"},
        {L"<algdef><var_list><name>v</name><group>g</group><item>1</item><item>2</item></var_list>"
         L"<var_imagelist><name>p</name><group>g</group><image>a</image><image>b</image></var_imagelist></algdef>",
         "$lg_g = rint(2);\n$v = switch($lg_g, 1, 2);\n$p = switch($lg_g, \"a.jpg\", \"b.jpg\");\n"},
        {L"<algdef><var_list><name>v</name></var_list></algdef>", "$v = switch(rint(0));\n"},
        {L"<algdef><var_constant><name>k</name><expr>\"a b\" &amp; c</expr></var_constant></algdef>",
         "$k = \"a b\" & $c;\n"},
        {L"<algdef><function><name>f</name><expr>a+1</expr></function>"
         L"<condition><name>c1</name><expr>a &gt; b</expr></condition><comment>note</comment></algdef>",
         "condition: $a > $b;\n"},
        {L"<algdef/>", ""},
        {L"", ""},
    };
    // The failure message narrows each wide character to a char only to show which case failed.
    for (const auto& c : cases) EXPECT_EQ(Script(c.algdef), c.script) << std::string(c.algdef.begin(), c.algdef.end());
}

TEST(YAXAlgTranslatorScript, QuoteAndBackslashInAnImageNameStayInsideTheString) {
    EXPECT_EQ(Script(L"<algdef><var_imagelist><name>p</name><image>a\"b</image><image>c\\</image>"
                     L"</var_imagelist></algdef>"),
              "$p = switch(rint(2), \"a\\\"b.jpg\", \"c\\\\.jpg\");\n");
}

TEST(YAXAlgTranslatorScript, EightBitTextKeepsItsCharacters) {
    // "€" and a curly quote are Windows-1252 0x80 and 0x93.
    EXPECT_EQ(Script(L"<algdef><var_constant><name>k</name><expr>\"\u20ac\u201c\"</expr></var_constant></algdef>"),
              "$k = \"\x80\x93\";\n");
}

TEST(YAXAlgTranslatorScript, MalformedDefinitionsThrow) {
    // The unclosed element throws from SetSource, before Translate runs.
    EXPECT_THROW(Script(L"<algdef><var_range>"), xercesc::SAXParseException);
}

TEST(YAXAlgTranslatorMerged, ReferenceAndFileDefinitionsFillWhatTheQuestionLacks) {
    // The file's range is dropped because a file adds only constants and functions. "é" comes back
    // as the byte 0xE9 because the output is ISO-8859-1.
    const std::wstring question =
        L"<algdef><var_range e_id=\"7\"><name>x</name><low>1</low><high>2</high></var_range></algdef>";
    const std::wstring reference =
        L"<algdef><var_range><name>X</name><low>5</low></var_range>"  // same kind and name: dropped
        L"<var_equation><name>x</name><expr>1</expr></var_equation>"  // other kind: added
        L"<var_constant e_id=\"3\"><name>cafe</name><expr>\"\u00e9\"</expr></var_constant>"
        L"<var_list><name></name></var_list></algdef>";                 // no name: dropped
    const std::wstring file =
        L"<algdef><var_range><name>r</name></var_range><function><name>f</name><expr>1</expr></function>"
        L"<var_constant><name>CAFE</name></var_constant></algdef>";  // already taken from the reference
    EXPECT_EQ(Merged(question, file, reference),
              "<algdef><var_range><name>x</name><low>1</low><high>2</high></var_range>"
              "<var_equation><name>x</name><expr>1</expr></var_equation>"
              "<var_constant><name>cafe</name><expr>\"\xe9\"</expr></var_constant>"
              "<function><name>f</name><expr>1</expr></function></algdef>");
}

TEST(YAXAlgTranslatorMerged, ImagesGetTheirFileNames) {
    // ile_id is removed while resname stays; the second image has no resname and is named after
    // its text.
    EXPECT_EQ(Merged(L"<algdef><var_imagelist><name>p</name><image resname=\"r1\" ile_id=\"2\">t1</image>"
                     L"<image>t2</image></var_imagelist></algdef>"),
              "<algdef><var_imagelist><name>p</name><image img_file=\"r1.jpg\" resname=\"r1\">t1</image>"
              "<image img_file=\"t2.jpg\">t2</image></var_imagelist></algdef>");
}

TEST(YAXAlgTranslator, ExportedPicturesGiveTheFileNames) {
    // Only r1 has an exported name; "never" has none and gets an empty name in both forms. The
    // script form keeps only the path's leaf, while the merged form keeps the whole path.
    q_parse::rtf_image_export pictures;
    pictures.file_names["r1"] = "img/q1_1.png";
    const std::wstring algdef =
        L"<algdef><var_imagelist><name>p</name><image resname=\"r1\"/><image>never</image></var_imagelist></algdef>";
    YAXAlgTranslator script(false, &pictures);
    script.SetSource(algdef, L"", L"");
    EXPECT_EQ(script.Translate(), "$p = switch(rint(2), \"q1_1.png\", \"\");\n");
    YAXAlgTranslator merged(true, &pictures);
    merged.SetSource(algdef, L"", L"");
    EXPECT_EQ(merged.Translate(),
              "<algdef><var_imagelist><name>p</name><image img_file=\"img/q1_1.png\" resname=\"r1\"/>"
              "<image img_file=\"\">never</image></var_imagelist></algdef>");
}

TEST(YAXAlgTranslatorMerged, DeclarationsAndEmptyTexts) {
    // An empty question gives nothing, even when the file and reference hold definitions.
    EXPECT_EQ(Merged(L"", L"<algdef><function><name>f</name></function></algdef>",
                     L"<algdef><var_range><name>x</name></var_range></algdef>"),
              "");
    // A text with its own declaration is parsed as it stands and comes out without a declaration.
    EXPECT_EQ(Merged(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<algdef/>"), "<algdef/>");
    // Windows-1252 characters beyond Latin-1 become references; the file declares no encoding.
    EXPECT_EQ(Merged(L"<algdef/>", L"<algdef><var_constant><name>e</name><expr>\u20ac</expr></var_constant></algdef>"),
              "<algdef><var_constant><name>e</name><expr>&#x20AC;</expr></var_constant></algdef>");
}

TEST(YAXAlgTranslatorMerged, OutsideFilesAreNeverReadAndDamageThrows) {
    // A file outside the definition texts, named by an external entity: neither form may show its
    // content.
    const std::string secret = ::testing::TempDir() + "/yax_secret.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is parsed.
    std::ofstream(secret) << "TOPSECRET";
    const std::wstring path(secret.begin(), secret.end());
    const std::wstring doctype = L"<!DOCTYPE algdef [<!ENTITY s SYSTEM \"file://" + path + L"\">]>";
    const std::string merged = Merged(doctype + L"<algdef><var_constant><name>k</name><expr>&s;</expr>"
                                                L"</var_constant></algdef>");
    EXPECT_EQ(merged.find("TOPSECRET"), std::string::npos) << merged;
    EXPECT_EQ(Script(doctype + L"<algdef><var_constant><name>k</name><expr>&s;</expr></var_constant></algdef>")
                  .find("TOPSECRET"),
              std::string::npos);
    // A malformed question and a malformed reference both throw.
    EXPECT_THROW(Merged(L"<algdef>"), xercesc::SAXParseException);
    EXPECT_THROW(Merged(L"<algdef/>", L"", L"<algdef"), xercesc::SAXParseException);
    std::remove(secret.c_str());
}

}  // namespace
