// What both versions of the UMX exam XML share: the settings block, the escaping that keeps the
// file plain ASCII XML, the scramble range and the element tests.
#pragma once

#include <cstdint>
#include <string>

namespace q6 {
class qf6_Question;
}

namespace qrv_conv {

class HTMLConv_Base;

namespace umx {

// Fills every empty setting of the version's list with its default, then writes the root line,
// the settings block and its closing line.
void WriteHead(HTMLConv_Base& conv, int version);

// Text for element content: "&", "<" and ">" escaped, every character above 127 as a numeric
// reference of its code point, so that the file reads the same as ASCII, UTF-8 or Latin-1.
std::string Text(const std::wstring& text);
// The same for an attribute value between double quotes ("&", "<" and '"' escaped).
std::string Attribute(const std::wstring& text);
// 8-bit text of the program's encoding, escaped as Text.
std::string Text8(const std::string& text);


// Letters of the choices that may move when the choices are scrambled, locks honoured.
std::string ScrambleRange(q6::qf6_Question& question);
// Upper-case letters of the choices flagged correct, joined by ",".
std::string CorrectLetters(q6::qf6_Question& question);


}  // namespace umx
}  // namespace qrv_conv
