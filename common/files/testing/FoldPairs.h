// Tests only: names that a folder blind to letter case holds as one item, each pair two ways of
// writing one name (full case folding between canonical compositions, as CaseFoldKey judges).
#pragma once

#include <string>
#include <vector>

struct FoldPair {
    std::wstring one, other;
};

inline const std::vector<FoldPair>& FoldPairs() {
    static const std::vector<FoldPair> pairs = {
        {L"Ma\x00DF" L"e 2", L"Masse 2"},
        {L"\xFB01sh", L"FISH"},                                               // ligature fi
        {L"\x0130zmir", L"i\x0307zmir"},                                      // dotted capital I
        {L"Ma\x00DF" L"e", L"MASSE"},
        {L"\x0587", L"\x0565\x0582"},                                         // Armenian ligature ech yiwn
        {L"\x1FB3", L"\x03B1\x03B9"},                                         // alpha with ypogegrammeni
        {L"Caf\x00E9", L"CAF\x00C9"},
        {L"\x039F\x03B4\x03BF\x03C2", L"\x039F\x0394\x039F\x03A3"},           // final sigma
        {L"\x03A3\x03BF\x03C6\x03AF\x03B1", L"\x03C3\x039F\x03A6\x0399\x0301\x0391"},  // Greek, an accent apart
        {L"\x0416\x0443\x043A", L"\x0436\x0423\x041A"},                       // Cyrillic
        {L"\x0532\x0561\x0580\x0565\x0582", L"\x0562\x0531\x0550\x0535\x0552"},  // Armenian
        {L"\x10D0\x10D1\x10D2", L"\x1C90\x1C91\x1C92"},                       // Georgian Mkhedruli, Mtavruli
        {L"\x13A0\x13A1", L"\xAB70\xAB71"},                                   // Cherokee
        {L"\U00010400\U00010401", L"\U00010428\U00010429"},                   // Deseret
        {L"\xFF21\xFF22", L"\xFF41\xFF42"},                                   // fullwidth
        {L"\x212A" L"elvin", L"kelvin"},                                      // Kelvin sign
        {L"\x2126" L"hm", L"\x03C9hm"},                                       // Ohm sign
        {L"\x1E9E", L"\x00DF"},                                               // capital sharp s
        {L"\x01C5", L"\x01C4"},                                               // title case dz with caron
        {L"I\x0307", L"i\x0307"},                                             // as NTFS upper-cases
    };
    return pairs;
}
