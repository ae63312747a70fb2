/*
 * Lookup tables for HTML text conversion, each ended by a null entry. They hold named character
 * entities with their code points and two flags, the tag names treated as block elements, and
 * colour names with #rrggbb values. The functions convert entities between names, numeric
 * references and codes, test tags against the block list, and turn colours into an int with the
 * hex pairs reordered to blue, green, red. Table lookups scan linearly up to the null entry, so
 * the first match in table order wins.
 */
#include "common/textconv/html_entities.h"

#include <cstring>

#include "common/core/q_number.h"
#include "common/core/q_string.h"

namespace q_parse {

// HTML 4.01 character entities without the double prime and the asterisk operator.
const html_entity html_entity_table[] = {
    {"quot", 34, 1, 1}, {"amp", 38, 1, 1}, {"lt", 60, 1, 1}, {"gt", 62, 1, 1}, {"nbsp", 160, 1, 1},
    {"iexcl", 161, 1, 1}, {"cent", 162, 1, 1}, {"pound", 163, 1, 1}, {"curren", 164, 1, 1},
    {"yen", 165, 1, 1}, {"brvbar", 166, 1, 1}, {"sect", 167, 1, 1}, {"uml", 168, 1, 1},
    {"copy", 169, 1, 1}, {"ordf", 170, 1, 1}, {"laquo", 171, 1, 1}, {"not", 172, 1, 1}, {"shy", 173, 1, 1},
    {"reg", 174, 1, 1}, {"macr", 175, 1, 1}, {"deg", 176, 1, 1}, {"plusmn", 177, 1, 1},
    {"sup2", 178, 1, 1}, {"sup3", 179, 1, 1}, {"acute", 180, 1, 1}, {"micro", 181, 1, 1},
    {"para", 182, 1, 1}, {"middot", 183, 1, 1}, {"cedil", 184, 1, 1}, {"sup1", 185, 1, 1},
    {"ordm", 186, 1, 1}, {"raquo", 187, 1, 1}, {"frac14", 188, 1, 1}, {"frac12", 189, 1, 1},
    {"frac34", 190, 1, 1}, {"iquest", 191, 1, 1}, {"Agrave", 192, 1, 1}, {"Aacute", 193, 1, 1},
    {"Acirc", 194, 1, 1}, {"Atilde", 195, 1, 1}, {"Auml", 196, 1, 1}, {"Aring", 197, 1, 1},
    {"AElig", 198, 1, 1}, {"Ccedil", 199, 1, 1}, {"Egrave", 200, 1, 1}, {"Eacute", 201, 1, 1},
    {"Ecirc", 202, 1, 1}, {"Euml", 203, 1, 1}, {"Igrave", 204, 1, 1}, {"Iacute", 205, 1, 1},
    {"Icirc", 206, 1, 1}, {"Iuml", 207, 1, 1}, {"ETH", 208, 1, 1}, {"Ntilde", 209, 1, 1},
    {"Ograve", 210, 1, 1}, {"Oacute", 211, 1, 1}, {"Ocirc", 212, 1, 1}, {"Otilde", 213, 1, 1},
    {"Ouml", 214, 1, 1}, {"times", 215, 1, 1}, {"Oslash", 216, 1, 1}, {"Ugrave", 217, 1, 1},
    {"Uacute", 218, 1, 1}, {"Ucirc", 219, 1, 1}, {"Uuml", 220, 1, 1}, {"Yacute", 221, 1, 1},
    {"THORN", 222, 1, 1}, {"szlig", 223, 1, 1}, {"agrave", 224, 1, 1}, {"aacute", 225, 1, 1},
    {"acirc", 226, 1, 1}, {"atilde", 227, 1, 1}, {"auml", 228, 1, 1}, {"aring", 229, 1, 1},
    {"aelig", 230, 1, 1}, {"ccedil", 231, 1, 1}, {"egrave", 232, 1, 1}, {"eacute", 233, 1, 1},
    {"ecirc", 234, 1, 1}, {"euml", 235, 1, 1}, {"igrave", 236, 1, 1}, {"iacute", 237, 1, 1},
    {"icirc", 238, 1, 1}, {"iuml", 239, 1, 1}, {"eth", 240, 1, 1}, {"ntilde", 241, 1, 1},
    {"ograve", 242, 1, 1}, {"oacute", 243, 1, 1}, {"ocirc", 244, 1, 1}, {"otilde", 245, 1, 1},
    {"ouml", 246, 1, 1}, {"divide", 247, 1, 1}, {"oslash", 248, 1, 1}, {"ugrave", 249, 1, 1},
    {"uacute", 250, 1, 1}, {"ucirc", 251, 1, 1}, {"uuml", 252, 1, 1}, {"yacute", 253, 1, 1},
    {"thorn", 254, 1, 1}, {"yuml", 255, 1, 1}, {"OElig", 338, 1, 1}, {"oelig", 339, 1, 1},
    {"Scaron", 352, 1, 1}, {"scaron", 353, 1, 1}, {"Yuml", 376, 1, 1}, {"fnof", 402, 1, 1},
    {"circ", 710, 1, 1}, {"tilde", 732, 1, 1}, {"Alpha", 913, 0, 0}, {"Beta", 914, 0, 0},
    {"Gamma", 915, 0, 0}, {"Delta", 916, 0, 0}, {"Epsilon", 917, 0, 0}, {"Zeta", 918, 0, 0},
    {"Eta", 919, 0, 0}, {"Theta", 920, 0, 0}, {"Iota", 921, 0, 0}, {"Kappa", 922, 0, 0},
    {"Lambda", 923, 0, 0}, {"Mu", 924, 0, 0}, {"Nu", 925, 0, 0}, {"Xi", 926, 0, 0}, {"Omicron", 927, 0, 0},
    {"Pi", 928, 0, 0}, {"Rho", 929, 0, 0}, {"Sigma", 931, 0, 0}, {"Tau", 932, 0, 0},
    {"Upsilon", 933, 0, 0}, {"Phi", 934, 0, 0}, {"Chi", 935, 0, 0}, {"Psi", 936, 0, 0},
    {"Omega", 937, 0, 0}, {"alpha", 945, 0, 0}, {"beta", 946, 0, 0}, {"gamma", 947, 0, 0},
    {"delta", 948, 0, 0}, {"epsilon", 949, 0, 0}, {"zeta", 950, 0, 0}, {"eta", 951, 0, 0},
    {"theta", 952, 0, 0}, {"iota", 953, 0, 0}, {"kappa", 954, 0, 0}, {"lambda", 955, 0, 0},
    {"mu", 956, 0, 0}, {"nu", 957, 0, 0}, {"xi", 958, 0, 0}, {"omicron", 959, 0, 0}, {"pi", 960, 0, 0},
    {"rho", 961, 0, 0}, {"sigmaf", 962, 0, 0}, {"sigma", 963, 0, 0}, {"tau", 964, 0, 0},
    {"upsilon", 965, 0, 0}, {"phi", 966, 0, 0}, {"chi", 967, 0, 0}, {"psi", 968, 0, 0},
    {"omega", 969, 0, 0}, {"thetasym", 977, 0, 0}, {"upsih", 978, 0, 0}, {"piv", 982, 0, 0},
    {"ensp", 8194, 0, 0}, {"emsp", 8195, 0, 0}, {"thinsp", 8201, 0, 0}, {"zwnj", 8204, 1, 1},
    {"zwj", 8205, 1, 1}, {"lrm", 8206, 0, 0}, {"rlm", 8207, 0, 0}, {"ndash", 8211, 1, 1},
    {"mdash", 8212, 1, 1}, {"lsquo", 8216, 1, 1}, {"rsquo", 8217, 1, 1}, {"sbquo", 8218, 1, 1},
    {"ldquo", 8220, 1, 1}, {"rdquo", 8221, 1, 1}, {"bdquo", 8222, 1, 1}, {"dagger", 8224, 1, 1},
    {"Dagger", 8225, 1, 1}, {"bull", 8226, 1, 1}, {"hellip", 8230, 1, 1}, {"permil", 8240, 1, 1},
    {"prime", 8242, 0, 0}, {"lsaquo", 8249, 1, 1}, {"rsaquo", 8250, 1, 1}, {"oline", 8254, 0, 0},
    {"frasl", 8260, 0, 0}, {"euro", 8364, 0, 1}, {"image", 8465, 0, 0}, {"weierp", 8472, 0, 0},
    {"real", 8476, 0, 0}, {"trade", 8482, 1, 1}, {"alefsym", 8501, 0, 0}, {"larr", 8592, 0, 0},
    {"uarr", 8593, 0, 0}, {"rarr", 8594, 0, 0}, {"darr", 8595, 0, 0}, {"harr", 8596, 0, 0},
    {"crarr", 8629, 0, 0}, {"lArr", 8656, 0, 0}, {"uArr", 8657, 0, 0}, {"rArr", 8658, 0, 0},
    {"dArr", 8659, 0, 0}, {"hArr", 8660, 0, 0}, {"forall", 8704, 0, 0}, {"part", 8706, 0, 0},
    {"exist", 8707, 0, 0}, {"empty", 8709, 0, 0}, {"nabla", 8711, 0, 0}, {"isin", 8712, 0, 0},
    {"notin", 8713, 0, 0}, {"ni", 8715, 0, 0}, {"prod", 8719, 0, 0}, {"sum", 8721, 0, 0},
    {"minus", 8722, 0, 0}, {"radic", 8730, 0, 0}, {"prop", 8733, 0, 0}, {"infin", 8734, 0, 0},
    {"ang", 8736, 0, 0}, {"and", 8743, 0, 0}, {"or", 8744, 0, 0}, {"cap", 8745, 0, 0}, {"cup", 8746, 0, 0},
    {"int", 8747, 0, 0}, {"there4", 8756, 0, 0}, {"sim", 8764, 0, 0}, {"cong", 8773, 0, 0},
    {"asymp", 8776, 0, 0}, {"ne", 8800, 0, 0}, {"equiv", 8801, 0, 0}, {"le", 8804, 0, 0},
    {"ge", 8805, 0, 0}, {"sub", 8834, 0, 0}, {"sup", 8835, 0, 0}, {"nsub", 8836, 0, 0},
    {"sube", 8838, 0, 0}, {"supe", 8839, 0, 0}, {"oplus", 8853, 0, 0}, {"otimes", 8855, 0, 0},
    {"perp", 8869, 0, 0}, {"sdot", 8901, 0, 0}, {"lceil", 8968, 0, 0}, {"rceil", 8969, 0, 0},
    {"lfloor", 8970, 0, 0}, {"rfloor", 8971, 0, 0}, {"lang", 9001, 0, 0}, {"rang", 9002, 0, 0},
    {"loz", 9674, 0, 0}, {"spades", 9824, 0, 0}, {"clubs", 9827, 0, 0}, {"hearts", 9829, 0, 0},
    {"diams", 9830, 0, 0},
    {nullptr, 0, 0, 0},
};

// Null-terminated lower-case tag names that is_block_element compares against.
const char* const html_block_elements[] = {
    "p",        "h1",       "h2",         "h3",   "h4",      "h5", "h6",    "ul",
    "ol",       "dir",      "menu",       "pre",  "dl",      "div", "center", "noscript",
    "noframes", "blockquote", "form",     "isindex", "hr",   "table", "fieldset", "address",
    nullptr,
};

// The HTML 4 colour names first, then the other CSS colour keywords in alphabetical order.
const html_color html_color_table[] = {
    {"black", "#000000"}, {"silver", "#c0c0c0"}, {"gray", "#808080"}, {"grey", "#808080"},
    {"white", "#ffffff"}, {"maroon", "#800000"}, {"red", "#ff0000"}, {"purple", "#800080"},
    {"fuchsia", "#ff00ff"}, {"green", "#008000"}, {"lime", "#00ff00"}, {"olive", "#808000"},
    {"yellow", "#ffff00"}, {"navy", "#000080"}, {"blue", "#0000ff"}, {"teal", "#008080"},
    {"aqua", "#00ffff"}, {"aliceblue", "#f0f8ff"}, {"antiquewhite", "#faebd7"}, {"aquamarine", "#7fffd4"},
    {"azure", "#f0ffff"}, {"beige", "#f5f5dc"}, {"bisque", "#ffe4c4"}, {"blanchedalmond", "#ffebcd"},
    {"blueviolet", "#8a2be2"}, {"brown", "#a52a2a"}, {"burlywood", "#deb887"}, {"cadetblue", "#5f9ea0"},
    {"chartreuse", "#7fff00"}, {"chocolate", "#d2691e"}, {"coral", "#ff7f50"},
    {"cornflowerblue", "#6495ed"}, {"cornsilk", "#fff8dc"}, {"crimson", "#dc143c"}, {"cyan", "#00ffff"},
    {"darkblue", "#00008b"}, {"darkcyan", "#008b8b"}, {"darkgoldenrod", "#b8860b"},
    {"darkgray", "#a9a9a9"}, {"darkgreen", "#006400"}, {"darkgrey", "#a9a9a9"}, {"darkkhaki", "#bdb76b"},
    {"darkmagenta", "#8b008b"}, {"darkolivegreen", "#556b2f"}, {"darkorange", "#ff8c00"},
    {"darkorchid", "#9932cc"}, {"darkred", "#8b0000"}, {"darksalmon", "#e9967a"},
    {"darkseagreen", "#8fbc8f"}, {"darkslateblue", "#483d8b"}, {"darkslategray", "#2f4f4f"},
    {"darkslategrey", "#2f4f4f"}, {"darkturquoise", "#00ced1"}, {"darkviolet", "#9400d3"},
    {"deeppink", "#ff1493"}, {"deepskyblue", "#00bfff"}, {"dimgray", "#696969"}, {"dimgrey", "#696969"},
    {"dodgerblue", "#1e90ff"}, {"firebrick", "#b22222"}, {"floralwhite", "#fffaf0"},
    {"forestgreen", "#228b22"}, {"gainsboro", "#dcdcdc"}, {"ghostwhite", "#f8f8ff"}, {"gold", "#ffd700"},
    {"goldenrod", "#daa520"}, {"greenyellow", "#adff2f"}, {"honeydew", "#f0fff0"}, {"hotpink", "#ff69b4"},
    {"indianred", "#cd5c5c"}, {"indigo", "#4b0082"}, {"ivory", "#fffff0"}, {"khaki", "#f0e68c"},
    {"lavender", "#e6e6fa"}, {"lavenderblush", "#fff0f5"}, {"lawngreen", "#7cfc00"},
    {"lemonchiffon", "#fffacd"}, {"lightblue", "#add8e6"}, {"lightcoral", "#f08080"},
    {"lightcyan", "#e0ffff"}, {"lightgoldenrodyellow", "#fafad2"}, {"lightgray", "#d3d3d3"},
    {"lightgreen", "#90ee90"}, {"lightgrey", "#d3d3d3"}, {"lightpink", "#ffb6c1"},
    {"lightsalmon", "#ffa07a"}, {"lightseagreen", "#20b2aa"}, {"lightskyblue", "#87cefa"},
    {"lightslategray", "#778899"}, {"lightslategrey", "#778899"}, {"lightsteelblue", "#b0c4de"},
    {"lightyellow", "#ffffe0"}, {"limegreen", "#32cd32"}, {"linen", "#faf0e6"}, {"magenta", "#ff00ff"},
    {"mediumaquamarine", "#66cdaa"}, {"mediumblue", "#0000cd"}, {"mediumorchid", "#ba55d3"},
    {"mediumpurple", "#9370db"}, {"mediumseagreen", "#3cb371"}, {"mediumslateblue", "#7b68ee"},
    {"mediumspringgreen", "#00fa9a"}, {"mediumturquoise", "#48d1cc"}, {"mediumvioletred", "#c71585"},
    {"midnightblue", "#191970"}, {"mintcream", "#f5fffa"}, {"mistyrose", "#ffe4e1"},
    {"moccasin", "#ffe4b5"}, {"navajowhite", "#ffdead"}, {"oldlace", "#fdf5e6"}, {"olivedrab", "#6b8e23"},
    {"orange", "#ffa500"}, {"orangered", "#ff4500"}, {"orchid", "#da70d6"}, {"palegoldenrod", "#eee8aa"},
    {"palegreen", "#98fb98"}, {"paleturquoise", "#afeeee"}, {"palevioletred", "#db7093"},
    {"papayawhip", "#ffefd5"}, {"peachpuff", "#ffdab9"}, {"peru", "#cd853f"}, {"pink", "#ffc0cb"},
    {"plum", "#dda0dd"}, {"powderblue", "#b0e0e6"}, {"rosybrown", "#bc8f8f"}, {"royalblue", "#4169e1"},
    {"saddlebrown", "#8b4513"}, {"salmon", "#fa8072"}, {"sandybrown", "#f4a460"}, {"seagreen", "#2e8b57"},
    {"seashell", "#fff5ee"}, {"sienna", "#a0522d"}, {"skyblue", "#87ceeb"}, {"slateblue", "#6a5acd"},
    {"slategray", "#708090"}, {"slategrey", "#708090"}, {"snow", "#fffafa"}, {"springgreen", "#00ff7f"},
    {"steelblue", "#4682b4"}, {"tan", "#d2b48c"}, {"thistle", "#d8bfd8"}, {"tomato", "#ff6347"},
    {"turquoise", "#40e0d0"}, {"violet", "#ee82ee"}, {"wheat", "#f5deb3"}, {"whitesmoke", "#f5f5f5"},
    {"yellowgreen", "#9acd32"},
    {nullptr, nullptr},
};

namespace {

// Linear search by code point. Returns the first entry with that code, or nullptr when no entry
// has it, which the callers below treat as not named.
const html_entity* find_code(int code) {
    for (const html_entity* e = html_entity_table; e->name; ++e)
        if (e->code == code) return e;
    return nullptr;
}

}  // namespace

// False for codes missing from the table; otherwise the entry's writes_name flag.
bool entity_writes_name(int code) {
    const html_entity* e = find_code(code);
    // The short-circuit keeps a null entry from being read.
    return e && e->writes_name;
}

// The same lookup as entity_writes_name, reporting the plain flag instead; an unlisted code is
// never plain.
bool entity_is_plain(int code) {
    const html_entity* e = find_code(code);
    return e && e->plain;
}

// Accepts an entity with or without its & and its ;, and returns its code point, or -1 for an
// unknown name. For example "&eacute;" becomes "eacute", which the table gives as 233.
int entity_to_code(const std::string& text) {
    std::string s = text;
    // At most one ; and one & are stripped, with the ; first, so "&amp", "amp;" and "&amp;" all
    // reduce to amp.
    if (!s.empty() && s.back() == ';') s.pop_back();
    if (!s.empty() && s.front() == '&') s.erase(0, 1);
    // Only a lower-case #x selects hex, and the digits after it go to hex_to_int. Any other
    // leading # is read by string_to_int.
    if (s.compare(0, 2, "#x") == 0) return static_cast<int>(q_lib2::hex_to_int(s.substr(2)));
    if (!s.empty() && s[0] == '#') return q_lib2::string_to_int(s.substr(1));
    // Names compare case-sensitively, so Alpha gives 913 and alpha gives 945.
    for (const html_entity* e = html_entity_table; e->name; ++e)
        if (s == e->name) return e->code;
    // Empty text also ends here, since no table name is empty.
    return -1;
}

// With named set, a code found in the table becomes &name;, so 233 gives &eacute;. Otherwise the
// decimal form is written, so 233 with named false gives &#233;.
std::string code_to_entity(int code, bool named) {
    if (named) {
        if (const html_entity* e = find_code(code)) return std::string("&") + e->name + ";";
    }
    return "&#" + std::to_string(code) + ";";
}

// The tag passes through to_lower before it is compared, since the list holds lower-case names;
// the null entry ends the scan.
bool is_block_element(const std::string& tag) {
    const std::string t = q_lib2::to_lower(tag);
    for (const char* const* n = html_block_elements; *n; ++n)
        if (t == *n) return true;
    return false;
}

// Returns the colour as an int with the hex pairs reordered to blue, green, red. It returns 0 when
// the text is neither a known name nor a 7-character #rrggbb, so an unknown colour and black both
// give 0.
int color_value(const std::string& text, const std::string& fallback) {
    std::string name = q_lib2::to_lower(text);
    // An empty text takes fallback, which is used as given, without to_lower.
    if (name.empty()) name = fallback;
    if (!name.empty() && name[0] == '#') {
        // Only # plus six digits passes; #fff and longer strings give 0.
        if (name.size() != 7) return 0;
        // For "#ff8000", bgr is "0080ff", so when read as a hex number, red's pair is the lowest
        // byte.
        const std::string bgr = name.substr(5, 2) + name.substr(3, 2) + name.substr(1, 2);
        return static_cast<int>(q_lib2::hex_to_int(bgr));
    }
    // A name is looked up in the colour table, and its #rrggbb value runs back through this
    // function with an empty fallback. Every table value starts with #, so this recurses only
    // once. For example, Red becomes red, then #ff0000, then 0000ff, which is 255.
    for (const html_color* c = html_color_table; c->name; ++c)
        if (name == c->name) return color_value(c->value, std::string());
    // Reached for any name the table lacks, such as transparent.
    return 0;
}

}  // namespace q_parse
