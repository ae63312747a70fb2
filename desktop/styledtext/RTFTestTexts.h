// Styled texts shared by the writer, reader and round-trip tests, each with the RTF the writer
// gives for it.
#pragma once

#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/TextEngine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace styledtext {

inline std::unique_ptr<textengine::TextEngine> NewEngine()
{
    textengine::LongRect r{0, 0, 1000, 400};
    // The same rectangle is given for both rectangle arguments.
    return std::make_unique<textengine::TextEngine>(r, r, 0x4DC5);
}

// The default character style, which the frame's golden text writes as \f0\fs24\cf0.
inline textengine::CharStyle Plain() { return textengine::CharStyle{}; }

// Appends bytes in a style; paragraph values, when given, go to the paragraphs they touch.
inline void Append(textengine::TextEngine& e, const std::string& bytes, const textengine::CharStyle& style,
                   const textengine::ParaStyle* para = nullptr)
{
    // The selection is collapsed at the end, so each Append adds after the text already there, in
    // the given style.
    const SInt32 at = e.GetTextLength();
    e.SetSelection(at, at);
    textengine::TextAttributes a;
    a.chars = style;
    e.Insert(bytes.data(), SInt32(bytes.size()), &a);
    if (para) {
        textengine::TextAttributes p;
        p.para = *para;
        using namespace textengine;
        // Only the listed paragraph tags are set, over the range just inserted, so the character
        // style given above is kept.
        e.SetStyle(at, e.GetTextLength(),
                   TagSet{kTagAlignment, kTagLeftIndent, kTagRightIndent, kTagFirstIndent, kTagSpaceBefore,
                          kTagSpaceAfter, kTagLineSpacing, kTagBorder},
                   p);
    }
}

// The frame of a text in Times with black as its only colour, around its paragraphs.
inline std::string Frame(const std::string& firstParagraph, const std::string& fonts = "\r{\\f0\\fnil Times;}",
                         const std::string& colors = "\r\\red0\\green0\\blue0;")
{
    // The frame is the \mac header, the font table and the colour table, one per line ended by
    // '\r', followed by the first paragraph group opened with \pard\plain. The caller's text must
    // end that group with its own brace; the last brace here closes the document.
    return "{\\rtf1\\mac\r{\\fonttbl" + fonts + "}\r{\\colortbl" + colors + "}\r{\\pard\\plain" + firstParagraph +
           "}";
}

struct StyledTextCase {
    // make builds the engine to write, golden is the writer's exact RTF for it, and roundTrips
    // tells the reader test whether reading the golden must give the same engine back.
    const char* name;
    std::function<std::unique_ptr<textengine::TextEngine>()> make;
    std::string golden;
    bool roundTrips = true;  // text shifts are written for pictures only
};

inline std::vector<StyledTextCase> StyledTextCases()
{
    using namespace textengine;
    // Applies a change to a default CharStyle and returns it, so each case names only the fields
    // that differ.
    auto with = [](auto change) {
        CharStyle s;
        change(s);
        return s;
    };
    // The words each paragraph opens with for plain text: font 0, 24 half points, colour 0, left
    // aligned.
    const std::string p0 = "\\f0\\fs24\\cf0\\ql ";
    std::vector<StyledTextCase> cases;
    cases.push_back({"plain", [] {
                         auto e = NewEngine();
                         Append(*e, "Hello world", Plain());
                         return e;
                     },
                     Frame(p0 + "Hello world}")});
    // A tab is written as \tab, a backslash and braces are escaped, and 0xE9 and 0x80 become \'xx.
    // 0x7F is written raw, and '\r' becomes \par, which ends the paragraph group and opens the
    // next one.
    cases.push_back({"escapes", [] {
                         auto e = NewEngine();
                         Append(*e, "a\tb\\c{d}e\xE9\x80\x7F\rnext", Plain());
                         return e;
                     },
                     Frame(p0 + "a\\tab b\\\\c\\{d\\}e\\'e9\\'80\x7F\\par\r}{\\pard\\plain" + p0 + "next}")});
    // Each run that differs from plain goes in its own group; the condensed 'e' is written with no
    // word, as the golden shows.
    cases.push_back({"styles", [with] {
                         auto e = NewEngine();
                         Append(*e, "a", Plain());
                         Append(*e, "b", with([](CharStyle& s) { s.bold = s.italic = s.underline = 1; }));
                         Append(*e, "c", with([](CharStyle& s) { s.strike = s.outline = s.shadow = 1; }));
                         Append(*e, "d", with([](CharStyle& s) { s.doubleUnderline = 1; }));
                         Append(*e, "e", with([](CharStyle& s) { s.condense = 1; }));
                         return e;
                     },
                     Frame(p0 + "a{\\b\\i\\ul b}{\\strike\\outl\\shad c}{\\uldb d}e}")});
    // Fonts are numbered in the table in order of first use, so Helvetica is \f1. 18 pt is written
    // as \fs36, and 10.5 pt as \fs21.
    cases.push_back({"fonts and sizes", [with] {
                         auto e = NewEngine();
                         Append(*e, "x", Plain());
                         Append(*e, "y", with([](CharStyle& s) {
                                    s.font = FontRegistry::kHelvetica;
                                    s.size = FixedFromInt(18);
                                }));
                         Append(*e, "z", with([](CharStyle& s) { s.size = 0x000A8000; }));  // 10.5 pt
                         return e;
                     },
                     Frame(p0 + "x{\\f1\\fs36 y}{\\fs21 z}}", "\r{\\f0\\fnil Times;}\r{\\f1\\fnil Helvetica;}")});
    // Colours are numbered in order of first use, after the black at 0, and each component is
    // written as its high byte: 0xFFFF gives 255, 0x8000 gives 128, and 0x1234 gives 18. The
    // highlight transfer mode writes \highlight with the number of the back colour.
    cases.push_back({"colour and highlight", [with] {
                         auto e = NewEngine();
                         Append(*e, "n", Plain());
                         Append(*e, "r", with([](CharStyle& s) {
                                    s.color = {0xFFFF, 0, 0};
                                    s.backColor = {0xFFFF, 0xFFFF, 0};
                                    s.transferMode = kTransferHighlight;
                                }));
                         Append(*e, "g", with([](CharStyle& s) { s.color = {0, 0x8000, 0x1234}; }));
                         return e;
                     },
                     Frame(p0 + "n{\\cf1\\highlight2 r}{\\cf3 g}}", "\r{\\f0\\fnil Times;}",
                           "\r\\red0\\green0\\blue0;\r\\red255\\green0\\blue0;\r\\red255\\green255\\blue0;"
                           "\r\\red0\\green128\\blue18;")});
    // A bold first character is written as a group straight after the paragraph's words.
    cases.push_back({"first character bold", [with] {
                         auto e = NewEngine();
                         Append(*e, "Bold", with([](CharStyle& s) { s.bold = 1; }));
                         Append(*e, " not", Plain());
                         return e;
                     },
                     Frame(p0 + "{\\b Bold} not}")});
    // Point values are written in twips, 20 per point: 6 gives \sb120, 36 gives \li720, and -18
    // gives \fi-360. A line spacing of 1 is written as \sl480.
    cases.push_back({"paragraph words", [] {
                         auto e = NewEngine();
                         ParaStyle a;
                         a.alignment = kAlignCenter;
                         a.spaceBefore = FixedFromInt(6);
                         a.spaceAfter = FixedFromInt(12);
                         a.leftIndent = FixedFromInt(36);
                         a.rightIndent = FixedFromInt(18);
                         a.firstIndent = -FixedFromInt(18);
                         a.lineSpacing = FixedFromInt(1);
                         a.border = kBorderThick;
                         Append(*e, "one\r", Plain(), &a);
                         ParaStyle b;
                         b.alignment = kAlignFull;
                         b.border = kBorderDotted;
                         Append(*e, "two\r", Plain(), &b);
                         ParaStyle c;
                         c.alignment = kAlignRight;
                         c.border = kBorderSolid;
                         Append(*e, "three", Plain(), &c);
                         return e;
                     },
                     Frame("\\f0\\fs24\\cf0\\qc\\sb120\\sa240\\li720\\ri360\\fi-360\\sl480\\brdrb\\brdrth one\\par\r}"
                           "{\\pard\\plain\\f0\\fs24\\cf0\\qj\\brdrb\\brdrdot two\\par\r}"
                           "{\\pard\\plain\\f0\\fs24\\cf0\\qr\\brdrb\\brdrs three}")});
    // The fake tab is written as a group holding \STFAKETAB and the space: one space ends the
    // word, and the second is the text.
    cases.push_back({"fake tab, super and sub", [with] {
                         auto e = NewEngine();
                         Append(*e, "a", Plain());
                         Append(*e, " ", with([](CharStyle& s) { s.fakeTab = 1; }));
                         Append(*e, "2", with([](CharStyle& s) { s.superscript = s.subscript = 1; }));
                         Append(*e, "3", with([](CharStyle& s) { s.superscript = 1; }));
                         Append(*e, "4", with([](CharStyle& s) { s.subscript = 1; }));
                         return e;
                     },
                     Frame(p0 + "a{\\STFAKETAB  }{\\super\\sub 2}{\\super 3}{\\sub 4}}")});
    cases.push_back({"extended and shifted", [with] {
                         auto e = NewEngine();
                         Append(*e, "w", with([](CharStyle& s) { s.extend = 1; }));
                         Append(*e, "u", with([](CharStyle& s) { s.shift = FixedFromInt(3); }));
                         Append(*e, "d", with([](CharStyle& s) { s.shift = -FixedFromInt(2); }));
                         return e;
                     },
                     Frame(p0 + "{\\expnd4 w}{\\up6 u}{\\dn4 d}}"), false});
    return cases;
}

}  // namespace styledtext
