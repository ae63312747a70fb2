#!/usr/bin/env python3
"""Generates common/core/q_codepage_tables.cpp, the constant character tables behind
q_codepage.h. Run it from the repository root; the output is checked in.

Sources:
- the numbered code pages and Mac OS Roman: glibc's iconv, one byte at a time, each flushed;
- cp1006, which glibc lacks: Python's cp1006 codec;
- the Symbol font: the table below (the Symbol font encoding, with its alternative readings);
- the symbol and mathematics fonts: the tables below.
"""
import codecs
import ctypes
import ctypes.util
import os
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]


def iconv_byte(name, b):
    """The code point glibc gives for one byte, or None when the byte is undefined."""
    cd = libc.iconv_open(b"UTF-32LE", name.encode())
    if cd in (None, ctypes.c_void_p(-1).value):
        sys.exit("iconv has no " + name)
    try:
        src = ctypes.create_string_buffer(bytes([b]), 1)
        dst = ctypes.create_string_buffer(16)
        sp = ctypes.c_char_p(ctypes.addressof(src))
        dp = ctypes.c_char_p(ctypes.addressof(dst))
        sl = ctypes.c_size_t(1)
        dl = ctypes.c_size_t(16)
        r = libc.iconv(cd, ctypes.byref(sp), ctypes.byref(sl), ctypes.byref(dp), ctypes.byref(dl))
        if r == ctypes.c_size_t(-1).value or sl.value != 0:
            return None
        # Some code pages (1255, 1258) hold a base letter back until they know that no combining
        # mark follows: the final flush writes it.
        r = libc.iconv(cd, None, None, ctypes.byref(dp), ctypes.byref(dl))
        if r == ctypes.c_size_t(-1).value or 16 - dl.value != 4:
            return None
        return int.from_bytes(dst.raw[:4], "little")
    finally:
        libc.iconv_close(cd)


def codepage(name):
    """Bytes 32 to 255 of a code page; undefined bytes and controls below 32 left out."""
    out = []
    for b in range(32, 256):
        if name == "CP1006":
            try:
                u = ord(codecs.decode(bytes([b]), "cp1006"))
            except UnicodeDecodeError:
                u = None
        else:
            u = iconv_byte(name, b)
        if u is not None and u >= 32 and u != 0xFFFD:
            out.append((b, u, False))
    return out


# code page number -> iconv name
ICONV = {37: "IBM037", 424: "IBM424", 437: "IBM437", 500: "IBM500", 737: "CP737", 775: "CP775",
         850: "IBM850", 852: "IBM852", 855: "IBM855", 856: "IBM856", 857: "IBM857", 860: "IBM860",
         861: "IBM861", 862: "IBM862", 863: "IBM863", 864: "IBM864", 865: "IBM865", 866: "IBM866",
         869: "IBM869", 874: "CP874", 875: "IBM875", 1006: "CP1006", 1026: "IBM1026",
         1250: "CP1250", 1251: "CP1251", 1253: "CP1253", 1254: "CP1254", 1255: "CP1255",
         1256: "CP1256", 1257: "CP1257", 1258: "CP1258"}


def win1252():
    t = [(b, u, True) for (b, u, _) in codepage("CP1252")]
    t += [(61, 0x2550, False), (150, 0x2212, False)]
    return t


def macroman():
    """Mac OS Roman as glibc and the Mac read it today (0xBD Omega, 0xDB the euro sign): the one
    table of the program's 8-bit question text, which the text engine shows and places characters
    by. The ohm sign, which 0xBD first stood for, stays an alternative reading; 0xF0, Apple's own
    logo, has no character others can show."""
    out = []
    for (b, u, _) in codepage("MACINTOSH"):
        if b == 240:
            continue
        out.append((b, u, True))
        if b == 189:
            out.append((b, 0x2126, False))
    return out


# The Symbol font encoding, bytes 32..126 and 160..254 (240 is empty); byte 45 is the minus sign.
SYMBOL = {
    32: 0x0020, 33: 0x0021, 34: 0x2200, 35: 0x0023, 36: 0x2203, 37: 0x0025, 38: 0x0026, 39: 0x220D,
    40: 0x0028, 41: 0x0029, 42: 0x2217, 43: 0x002B, 44: 0x002C, 45: 0x2212, 46: 0x002E, 47: 0x002F,
    48: 0x0030, 49: 0x0031, 50: 0x0032, 51: 0x0033, 52: 0x0034, 53: 0x0035, 54: 0x0036, 55: 0x0037,
    56: 0x0038, 57: 0x0039, 58: 0x003A, 59: 0x003B, 60: 0x003C, 61: 0x003D, 62: 0x003E, 63: 0x003F,
    64: 0x2245, 65: 0x0391, 66: 0x0392, 67: 0x03A7, 68: 0x0394, 69: 0x0395, 70: 0x03A6, 71: 0x0393,
    72: 0x0397, 73: 0x0399, 74: 0x03D1, 75: 0x039A, 76: 0x039B, 77: 0x039C, 78: 0x039D, 79: 0x039F,
    80: 0x03A0, 81: 0x0398, 82: 0x03A1, 83: 0x03A3, 84: 0x03A4, 85: 0x03A5, 86: 0x03C2, 87: 0x03A9,
    88: 0x039E, 89: 0x03A8, 90: 0x0396, 91: 0x005B, 92: 0x2234, 93: 0x005D, 94: 0x22A5, 95: 0x005F,
    96: 0xF8E5, 97: 0x03B1, 98: 0x03B2, 99: 0x03C7, 100: 0x03B4, 101: 0x03B5, 102: 0x03C6,
    103: 0x03B3, 104: 0x03B7, 105: 0x03B9, 106: 0x03D5, 107: 0x03BA, 108: 0x03BB, 109: 0x03BC,
    110: 0x03BD, 111: 0x03BF, 112: 0x03C0, 113: 0x03B8, 114: 0x03C1, 115: 0x03C3, 116: 0x03C4,
    117: 0x03C5, 118: 0x03D6, 119: 0x03C9, 120: 0x03BE, 121: 0x03C8, 122: 0x03B6, 123: 0x007B,
    124: 0x007C, 125: 0x007D, 126: 0x007E,
    160: 0x20AC, 161: 0x03D2, 162: 0x2032, 163: 0x2264, 164: 0x2044, 165: 0x221E, 166: 0x0192,
    167: 0x2663, 168: 0x2666, 169: 0x2665, 170: 0x2660, 171: 0x2194, 172: 0x2190, 173: 0x2191,
    174: 0x2192, 175: 0x2193, 176: 0x00B0, 177: 0x00B1, 178: 0x2033, 179: 0x2265, 180: 0x00D7,
    181: 0x221D, 182: 0x2202, 183: 0x2022, 184: 0x00F7, 185: 0x2260, 186: 0x2261, 187: 0x2248,
    188: 0x2026, 189: 0xF8E6, 190: 0xF8E7, 191: 0x21B5, 192: 0x2135, 193: 0x2111, 194: 0x211C,
    195: 0x2118, 196: 0x2297, 197: 0x2295, 198: 0x2205, 199: 0x2229, 200: 0x222A, 201: 0x2283,
    202: 0x2287, 203: 0x2284, 204: 0x2282, 205: 0x2286, 206: 0x2208, 207: 0x2209, 208: 0x2220,
    209: 0x2207, 210: 0x00AE, 211: 0x00A9, 212: 0x2122, 213: 0x220F, 214: 0x221A, 215: 0x22C5,
    216: 0x00AC, 217: 0x2227, 218: 0x2228, 219: 0x21D4, 220: 0x21D0, 221: 0x21D1, 222: 0x21D2,
    223: 0x21D3, 224: 0x25CA, 225: 0x2329, 226: 0xF8E8, 227: 0xF8E9, 228: 0xF8EA, 229: 0x2211,
    230: 0xF8EB, 231: 0xF8EC, 232: 0xF8ED, 233: 0xF8EE, 234: 0xF8EF, 235: 0xF8F0, 236: 0xF8F1,
    237: 0xF8F2, 238: 0xF8F3, 239: 0xF8F4, 241: 0x232A, 242: 0x222B, 243: 0x2320, 244: 0xF8F5,
    245: 0x2321, 246: 0xF8F6, 247: 0xF8F7, 248: 0xF8F8, 249: 0xF8F9, 250: 0xF8FA, 251: 0xF8FB,
    252: 0xF8FC, 253: 0xF8FD, 254: 0xF8FE,
}
# Alternative readings of the Symbol font, each placed after the byte's exact entry.
SYMBOL_ALT = {32: [0x00A0], 42: [0x002A], 45: [0x2013], 68: [0x2206], 87: [0x2126], 109: [0x00B5],
              126: [0x223C], 224: [0x22C4]}


def symbol():
    out = []
    for b in sorted(SYMBOL):
        out.append((b, SYMBOL[b], True))
        if b == 164:
            out.append((b, 0x2215, True))  # two exact readings: fraction slash first
        for u in SYMBOL_ALT.get(b, []):
            out.append((b, u, False))
    return out


def from_rows(rows):
    """rows: {first byte: [code points...]} with None for a byte without a character."""
    out = []
    for first in sorted(rows):
        for i, u in enumerate(rows[first]):
            b = first + i
            if u is not None and 1 <= b <= 255:
                out.append((b, u, False))
    return out


def ascii_run(lo, hi):
    return list(range(lo, hi + 1))


GREEK_UPPER_TEX = [0x0393, 0x0394, 0x0398, 0x039B, 0x039E, 0x03A0, 0x03A3, 0x03A5, 0x03A6, 0x03A8, 0x03A9]

# OT1 text layout of the TeX roman fonts; byte 0 (Gamma) cannot be stored, since 0 ends a table.
OT1_LOW = GREEK_UPPER_TEX + [0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04,
                             0x0131, 0x0237, 0x0060, 0x00B4, 0x02C7, 0x02D8, 0x00AF, 0x02DA, 0x00B8,
                             0x00DF, 0x00E6, 0x0153, 0x00F8, 0x00C6, 0x0152, 0x00D8]


def ot1(lower):
    t = {0: OT1_LOW,
         0x20: [None, 0x21, 0x201D] + ascii_run(0x23, 0x26) + [0x2019] + ascii_run(0x28, 0x3B)
         + [0x00A1, 0x3D, 0x00BF, 0x3F, 0x40] + ascii_run(0x41, 0x5A)
         + [0x5B, 0x201C, 0x5D, 0x02C6, 0x02D9, 0x2018] + lower + [0x2013, 0x2014, 0x02DD, 0x02DC, 0x00A8]}
    return t


def cmtt():
    low = list(OT1_LOW)
    low[0x0B:0x10] = [0x2191, 0x2193, 0x0027, 0x00A1, 0x00BF]
    return {0: low, 0x20: [0x2423] + ascii_run(0x21, 0x26) + [0x2019] + ascii_run(0x28, 0x5F)
            + [0x2018] + ascii_run(0x61, 0x7E) + [0x00A8]}


def cmtex():
    return {0: [0x00B7, 0x2193, 0x03B1, 0x03B2, 0x2227, 0x00AC, 0x2208, 0x03C0, 0x03BB, 0x03B3, 0x03B4,
                0x2191, 0x00B1, 0x2295, 0x221E, 0x2202, 0x2282, 0x2283, 0x2229, 0x222A, 0x2200, 0x2203,
                0x2297, 0x21C4, 0x2190, 0x2192, 0x2260, 0x25CA, 0x2264, 0x2265, 0x2261, 0x2228]
                + ascii_run(0x20, 0x7E) + [0x222B]}


def cmmi():
    return {0: GREEK_UPPER_TEX + [0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03F5, 0x03B6, 0x03B7, 0x03B8, 0x03B9,
                                  0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03C0, 0x03C1, 0x03C3, 0x03C4,
                                  0x03C5, 0x03D5, 0x03C7, 0x03C8, 0x03C9, 0x03B5, 0x03D1, 0x03D6, 0x03F1,
                                  0x03C2, 0x03C6, 0x21BC, 0x21BD, 0x21C0, 0x21C1, None, None, 0x25B9, 0x25C3]
            + ascii_run(0x30, 0x39) + [0x2E, 0x2C, 0x3C, 0x2F, 0x3E, 0x22C6, 0x2202]
            + ascii_run(0x41, 0x5A) + [0x266D, 0x266E, 0x266F, 0x2323, 0x2322, 0x2113]
            + ascii_run(0x61, 0x7A) + [0x0131, 0x0237, 0x2118]}


CALLIGRAPHIC = [0x1D49C, 0x212C, 0x1D49E, 0x1D49F, 0x2130, 0x2131, 0x1D4A2, 0x210B, 0x2110, 0x1D4A5,
                0x1D4A6, 0x2112, 0x2133, 0x1D4A9, 0x1D4AA, 0x1D4AB, 0x1D4AC, 0x211B, 0x1D4AE, 0x1D4AF,
                0x1D4B0, 0x1D4B1, 0x1D4B2, 0x1D4B3, 0x1D4B4, 0x1D4B5]


def cmsy():
    return {0: [0x2212, 0x22C5, 0x00D7, 0x2217, 0x00F7, 0x22C4, 0x00B1, 0x2213, 0x2295, 0x2296, 0x2297,
                0x2298, 0x2299, 0x25EF, 0x2218, 0x2219, 0x224D, 0x2261, 0x2286, 0x2287, 0x2264, 0x2265,
                0x2AAF, 0x2AB0, 0x223C, 0x2248, 0x2282, 0x2283, 0x226A, 0x226B, 0x227A, 0x227B, 0x2190,
                0x2192, 0x2191, 0x2193, 0x2194, 0x2197, 0x2198, 0x2243, 0x21D0, 0x21D2, 0x21D1, 0x21D3,
                0x21D4, 0x2196, 0x2199, 0x221D, 0x2032, 0x221E, 0x2208, 0x220B, 0x25B3, 0x25BD, None,
                None, 0x2200, 0x2203, 0x00AC, 0x2205, 0x211C, 0x2111, 0x22A4, 0x22A5, 0x2135]
            + CALLIGRAPHIC
            + [0x222A, 0x2229, 0x228E, 0x2227, 0x2228, 0x22A2, 0x22A3, 0x230A, 0x230B, 0x2308, 0x2309,
               0x007B, 0x007D, 0x27E8, 0x27E9, 0x007C, 0x2016, 0x2195, 0x21D5, 0x2216, 0x2240, 0x221A,
               0x2A3F, 0x2207, 0x222B, 0x2294, 0x2293, 0x2291, 0x2292, 0x00A7, 0x2020, 0x2021, 0x00B6,
               0x2663, 0x2662, 0x2661, 0x2660]}


LOWER = ascii_run(0x61, 0x7A)

# Fraktur and double-struck letters where the Unicode block leaves holes for older characters.
FRAKTUR_HOLES = {"C": 0x212D, "H": 0x210C, "I": 0x2111, "R": 0x211C, "Z": 0x2128}
DOUBLE_STRUCK_HOLES = {"C": 0x2102, "H": 0x210D, "N": 0x2115, "P": 0x2119, "Q": 0x211A, "R": 0x211D, "Z": 0x2124}


def letters(first_upper, holes, first_lower=None):
    upper = [holes.get(chr(0x41 + i), first_upper + i) for i in range(26)]
    rows = {0x41: upper}
    if first_lower is not None:
        rows[0x61] = [first_lower + i for i in range(26)]
    return rows


def fraktur():
    rows = letters(0x1D504, FRAKTUR_HOLES, 0x1D51E)
    rows[0x30] = ascii_run(0x30, 0x39)
    return rows

# Fonts whose layout is not carried here beyond the rows known for certain.
MTEXTRA = {65: [0x2259], 97: [0x21A6]}

KIND4_TABLES = {
    "qhnspecl": [(b, 0xFFFF, False) for b in range(32, 256)],
    "mtextra": from_rows(MTEXTRA),
    "mtmain": [],
    "euclidfraktur": from_rows(fraktur()), "euclidmath1": [],
    "euclidmath2": from_rows(letters(0x1D538, DOUBLE_STRUCK_HOLES)),
    "lucidamathitalic": [], "lucidamathsymbol": [], "lucidanewmatharrows": [],
    "lucidanewmathitalic": [], "lucidanewmathsymbol": [],
    "mathematica1": [], "mathematica2": [], "mathematica3": [], "mathematica4": [], "mathematica5": [],
    "universalgreekmathpi": [], "wordperfectmatha": [], "wordperfectmathb": [],
    "amsmathsymbola": [], "amsmathsymbolb": from_rows(letters(0x1D538, DOUBLE_STRUCK_HOLES)),
    "datapagemath1": [], "datapagemath2": [], "datapagemath3": [], "datapagemath4": [], "datapagemath5": [],
    "mathpi1": [], "mathpi2": [], "mathpi3": [], "mathpi4": [], "mathpi5": [], "mathpi6": [],
    "texcmmathitalic": from_rows(cmmi()),
    "texcmroman": from_rows(ot1(LOWER)),
    "texcmsmallcaps": from_rows(ot1(LOWER)),
    "texcmsymbol": from_rows(cmsy()),
    "texcmtypewriter": from_rows(cmtt()),
    "texcmtypewriterextended": from_rows(cmtex()),
}

CP_ORDER = [1252, 37, 42, 1006, 1026, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 424, 437, 500, 737,
            775, 850, 852, 855, 856, 857, 860, 861, 862, 863, 864, 865, 866, 869, 874, 875]

FONT4 = [("euclid fraktur", "euclidfraktur"), ("euclid math one", "euclidmath1"),
         ("euclid math two", "euclidmath2"), ("lucida math italic", "lucidamathitalic"),
         ("lucida math symbol", "lucidamathsymbol"), ("lucida new math arrows", "lucidanewmatharrows"),
         ("lucida new math italic", "lucidanewmathitalic"), ("lucida new math symbol", "lucidanewmathsymbol"),
         ("mathematica1", "mathematica1"), ("mathematica2", "mathematica2"), ("mathematica3", "mathematica3"),
         ("mathematica4", "mathematica4"), ("mathematica5", "mathematica5"),
         ("universal greek math & pi", "universalgreekmathpi"), ("wp matha", "wordperfectmatha"),
         ("wp mathb", "wordperfectmathb")]

NOFONT4 = ["amsmathsymbola", "amsmathsymbolb", "datapagemath1", "datapagemath2", "datapagemath3",
           "datapagemath4", "datapagemath5", "mathpi1", "mathpi2", "mathpi3", "mathpi4", "mathpi5", "mathpi6",
           "texcmmathitalic", "texcmroman", "texcmsmallcaps", "texcmsymbol", "texcmtypewriter",
           "texcmtypewriterextended"]


def main():
    tables = {"win1252": win1252(), "macroman": macroman(), "symbol": symbol()}
    for cp in CP_ORDER:
        if cp not in (1252, 42):
            tables["cp%d" % cp] = codepage(ICONV[cp])
    for name, t in KIND4_TABLES.items():
        tables["k4_" + name] = t

    # (font, table name, kind, C++ table, code page)
    desc = [(None, "winallbasiccodepages", 1, "win1252", 1252), (None, "macstd", 2, "macroman", -1)]
    for cp in CP_ORDER:
        arr = {1252: "win1252", 42: "symbol"}.get(cp, "cp%d" % cp)
        desc.append((None, "cp%d" % cp, 5, arr, cp))
    desc += [("times new roman", "timesnewroman", 1, "win1252", 1252),
             ("times new roman", "macstd", 2, "macroman", -1),
             ("symbol", "symbol", 3, "symbol", -1),
             ("qhnspecl", "qhnspecl", 4, "k4_qhnspecl", -1),
             ("mt extra", "mtextra", 4, "k4_mtextra", -1),
             ("mt main", "mtmain", 4, "k4_mtmain", -1),
             ("mt symbol", "symbol", 3, "symbol", -1)]
    desc += [(f, t, 4, "k4_" + t, -1) for (f, t) in FONT4]
    desc += [(None, t, 4, "k4_" + t, -1) for t in NOFONT4]

    lines = ["// Generated by scripts/gen_codepage_tables.py; do not edit by hand.",
             '#include "common/core/q_codepage_tables.h"', "", "namespace q_lib2::codepage_data {", "",
             "namespace {", ""]
    total = 0
    for name in sorted(tables):
        t = tables[name]
        total += len(t)
        lines.append("const cp_entry t_%s[] = {" % name)
        row = []
        for (b, u, e) in t:
            row.append("{%d,0x%04X,%s}" % (b, u, "true" if e else "false"))
            if len(row) == 6:
                lines.append("    " + ",".join(row) + ",")
                row = []
        row.append("{0,0,false}")
        lines.append("    " + ",".join(row) + ",")
        lines.append("};")
    lines += ["", "}  // namespace", "", "const cp_descriptor descriptors[] = {"]
    for (f, t, k, arr, cp) in desc:
        lines.append('    {%s, "%s", %d, t_%s, %d},' % ('"%s"' % f if f else "nullptr", t, k, arr, cp))
    lines += ["};", "", "const std::size_t descriptor_count = sizeof(descriptors) / sizeof(descriptors[0]);",
              "", "}  // namespace q_lib2::codepage_data", ""]
    out = os.path.join("common", "core", "q_codepage_tables.cpp")
    with open(out, "w") as fh:
        fh.write("\n".join(lines))
    print("%s: %d tables, %d entries, %d descriptors" % (out, len(tables), total, len(desc)))


if __name__ == "__main__":
    main()
