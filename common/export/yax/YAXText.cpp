/*
 * Text transforms for the key "=" value "@" lines of YAX question files: escaping plain and XHTML
 * values, stripping tags, decoding character references into the file's 8-bit set, the
 * percent-encoded and plain forms of version 1, marking the blanks of fill-in questions and
 * splitting their answers, and turning decimal fractions into percentages. The functions keep no
 * state and work on the strings they are given. PercentEncode and PlainText strip tags before they
 * decode references. PercentEncode does its replacements before decoding, so a "%" or "@" that a
 * reference decodes to is not encoded. SplitNumberedItems passes each item it gathers through
 * PercentEncode.
 */
#include "common/export/yax/YAXText.h"

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"
#include "common/textconv/html_entities.h"

namespace qrv_conv::yax {

namespace {

using q_lib2::replace_all;

// Decimal references of characters the reader would not show as text go to it as MathML. One
// pass that builds the text once: a reference is "&#", what follows up to the first ";" (no
// "&" in between, as a reference holds none, so each byte is looked at once) and the ";".
std::string WrapReferences(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    // After a wrap p is set to the ";", so the next search starts past the reference; after a skip
    // it starts at p + 1, so an "&#" inside the skipped span is still tried.
    for (size_t p = text.find("&#"); p != std::string::npos; p = text.find("&#", p + 1)) {
        // For "&#&#8706;" the first try meets "&" at index 2 and is skipped, and the next search
        // finds the second "&#" and wraps it.
        const size_t end = text.find_first_of("&;", p + 2);
        // Neither "&" nor ";" lies ahead, so no later reference can be closed either.
        if (end == std::string::npos) break;
        if (text[end] != ';') continue;
        const std::string digits = text.substr(p + 2, end - p - 2);
        unsigned used = 0;
        const int32_t code = q_lib2::string_to_int(digits, used);
        // Every byte between "&#" and ";" must be consumed as the number: "&#8706 x;" gives used 4
        // of 6 and stays as written. Characters that entity_is_plain accepts stay as references
        // too.
        if (digits.empty() || used != digits.size() || q_parse::entity_is_plain(code)) continue;
        // The span since the last wrap is copied unchanged before the wrapped reference.
        out.append(text, done, p - done);
        out += "<math><mi>";
        out.append(text, p, end + 1 - p);
        out += "</mi></math>";
        done = end + 1;
        p = end;
    }
    out.append(text, done, std::string::npos);
    return out;
}

}  // namespace

std::string EscapeValue(const std::string& text) {
    // Backslashes are doubled before "@" becomes "\@"; in the other order the inserted backslash
    // would be doubled as well.
    return q_lib2::trim(replace_all(replace_all(text, "\\", "\\\\"), "@", "\\@"));
}

std::string EscapeHtmlValue(const std::string& xhtml, bool version2) {
    // Backslashes are quadrupled first, for the same reason as in EscapeValue, so the "\" of "\@"
    // stays single.
    std::string s = replace_all(replace_all(xhtml, "\\", "\\\\\\\\"), "@", "\\@");
    if (version2) {
        s = replace_all(s, "<br />", "<br>");
        s = replace_all(s, "&rsquo;", "'");
        s = replace_all(s, "&ldquo;", "\"");
        s = replace_all(s, "&rdquo;", "\"");
        // This runs before WrapReferences, so in version 2.5 "&#36;" is never wrapped in MathML;
        // in version 1 it reaches the wrapper and is wrapped.
        s = replace_all(s, "&#36;", "\\\\$");
    }
    return q_lib2::trim(WrapReferences(s));
}

std::string StripTags(const std::string& text) {
    // Built once: what lies between the tags is copied, each byte looked at once.
    std::string s;
    s.reserve(text.size());
    size_t done = 0;
    // The next search starts just past the last ">", so a "<" inside a tag belongs to that tag:
    // "a<b<c>d>e" gives "ad>e".
    for (size_t p = text.find('<'); p != std::string::npos; p = text.find('<', done)) {
        const size_t end = text.find('>', p);
        // An unclosed "<" ends the loop, and the copy after the loop keeps it with everything that
        // follows.
        if (end == std::string::npos) break;
        s.append(text, done, p - done);
        done = end + 1;
    }
    s.append(text, done, std::string::npos);
    return q_lib2::trim(s);
}

std::string DecodeReferences(const std::string& text, bool* replaced) {
    if (replaced) *replaced = false;
    // Text with no "&" is returned as it is, without widening and narrowing, and *replaced stays
    // false.
    if (text.find('&') == std::string::npos) return text;
    // Decoded into wide text and narrowed once: a character and the combining marks after it
    // are placed as one ("<" and U+0338 are one "?", never a bare "<"), and what the set lacks
    // is "?", never dropped. A code up to 255 stands for that byte.
    std::wstring wide;
    size_t done = 0;
    size_t p = text.find('&');
    while (p != std::string::npos) {
        // A reference holds no '&': one that comes first starts the next try, so every byte is
        // looked at once however many lone ampersands there are.
        const size_t end = text.find_first_of("&;", p + 1);
        if (end == std::string::npos) break;
        // A "&" before any ";" starts the next try, so in "&&lt;" the second "&" begins the
        // reference that is decoded.
        if (text[end] == '&') {
            p = end;
            continue;
        }
        // entity_to_code gets the whole "&...;" and returns a negative code for anything it does
        // not know.
        const int code = q_parse::entity_to_code(text.substr(p, end + 1 - p));
        if (code < 0) {
            // Not a reference the table knows: kept as written, nothing lost.
            p = text.find('&', p + 1);
            continue;
        }
        wide += q_lib2::widen(text.substr(done, p - done));
        // A code up to 255 is widened as a byte, so narrowing gives that byte back: "&#150;" gives
        // byte 0x96.
        if (code <= 255)
            wide += q_lib2::widen(std::string(1, static_cast<char>(code)));
        else
            wide += static_cast<wchar_t>(code);
        done = end + 1;
        p = text.find('&', done);
    }
    wide += q_lib2::widen(text.substr(done));
    bool lost = false;
    // narrow sets lost when the set lacks a character; that character is written as "?".
    std::string out = q_lib2::narrow(wide, lost);
    if (replaced) *replaced = lost;
    return out;
}

std::string PercentEncode(const std::string& text, bool encodeComma, bool* replaced) {
    std::string s = StripTags(text);
    // "%" is encoded first so the "%" of the codes added after it is not encoded again.
    s = replace_all(s, "%", "%25");
    s = replace_all(s, "@", "%40");
    s = replace_all(s, "(", "%28");
    s = replace_all(s, ")", "%29");
    s = replace_all(s, "\\", "\\\\\\\\");
    // This runs after backslashes are quadrupled, so the backslashes it adds stay as written.
    s = replace_all(s, "&#36;", "\\\\$");
    if (encodeComma) s = replace_all(s, ",", "%2c");
    // Decoding comes last, so characters produced by references are not percent-encoded.
    return q_lib2::trim(DecodeReferences(s, replaced));
}

std::string PlainText(const std::string& text, bool* replaced) {
    std::string s = DecodeReferences(StripTags(text), replaced);
    // " & " becomes " and " before any other "&" becomes "?": "A &amp; B" gives "A and B",
    // "a&amp;b" gives "a?b".
    s = replace_all(s, " & ", " and ");
    s = replace_all(s, "&", "?");
    return q_lib2::trim(s);
}

int ReplaceMarkedBlanks(std::string& xhtml) {
    int count = 0;
    size_t from = 0;
    // Markers are taken in order and each is searched from just after the previous one. The loop
    // stops at the first number it cannot find: "__2__ then __1__" gives 1, and "__4__" after
    // "__2__" is left alone.
    for (int k = 1;; ++k) {
        const std::string marker = "__" + q_lib2::int_to_string(k) + "__";
        const size_t at = xhtml.find(marker, from);
        if (at == std::string::npos) break;
        xhtml.replace(at, marker.size(), "<" + q_lib2::int_to_string(k) + ">");
        count = k;
        from = at + 1;
    }
    return count;
}

int SplitNumberedItems(const std::string& xhtml, std::vector<std::string>& items) {
    const std::string lower = q_lib2::to_lower(xhtml);
    int count = 0;
    std::string current;
    size_t lastClose = std::string::npos;
    size_t pos = 0;
    for (;;) {
        const size_t tail = lastClose == std::string::npos ? xhtml.size() : xhtml.size() - lastClose - 1;
        // The loop stops once 6 bytes or fewer follow the last "</div>", since no further "<div>"
        // line can fit there.
        if (tail <= 6) break;
        const size_t open = lower.find("<div>", pos);
        // Offsets found in lower are used on xhtml, so "<DIV>" matches while the text keeps its
        // case.
        if (open == std::string::npos || open + 5 >= xhtml.size()) break;
        const size_t close = lower.find("</div>", open + 5);
        if (close == std::string::npos) break;
        size_t piece = open + 5;
        for (;;) {
            const size_t br = lower.find("<br />", piece);
            const bool lineBreak = br != std::string::npos && br < close;
            const size_t end = lineBreak ? br : close;
            const std::string text = xhtml.substr(piece, end - piece);
            // A line whose tag-stripped text is the next marker starts a new item. Lines before
            // "__1__" are dropped.
            if (StripTags(text) == "__" + q_lib2::int_to_string(count + 1) + "__") {
                if (count > 0) items.push_back(PercentEncode(current, false));
                current.clear();
                ++count;
            } else if (count > 0) {
                // Lines are joined with "<br />", which PercentEncode then strips: "blue<br
                // />green" gives "bluegreen".
                current += text + "<br />";
            }
            if (!lineBreak) break;
            // 6 is the length of "<br />".
            piece = br + 6;
        }
        lastClose = close;
        pos = close + 6;
    }
    if (count > 0) items.push_back(PercentEncode(current, false));
    return count;
}

int ReplaceUnderscoreRuns(std::string& xhtml) {
    int runs = 0;
    size_t p = xhtml.find("__");
    while (p != std::string::npos) {
        size_t end = p;
        while (end < xhtml.size() && xhtml[end] == '_') ++end;
        const std::string marker = "<" + q_lib2::int_to_string(++runs) + ">";
        xhtml.replace(p, end - p, marker);
        // The search restarts after the marker, so each run is counted once; a lone "_" never
        // matches "__".
        p = xhtml.find("__", p + marker.size());
    }
    return runs;
}

bool SplitBlankAnswers(const std::string& plainAnswer, int runs, std::vector<std::string>& answers) {
    answers.clear();
    const std::string answer = q_lib2::trim(plainAnswer);
    // With no run or one run, the whole trimmed answer is the only answer, commas included.
    if (runs < 2) {
        answers.push_back(answer);
        return true;
    }
    q_lib2::split(answer, ",", answers);
    for (std::string& a : answers) a = q_lib2::trim(a);
    // When the counts differ the result is false, but answers still holds the trimmed pieces.
    return static_cast<int>(answers.size()) == runs;
}

// The point moves two places by string work alone. "0.125" gives "012.5" and then "12.5"; ".5"
// gives "50"; "0.001" gives "000.1", and leading zeros go only until "0." remains, giving "0.1".
std::string FractionToPercent(const std::string& decimal) {
    if (decimal.empty()) return "0";
    std::string result;
    const size_t dot = decimal.find('.');
    if (dot == std::string::npos) {
        result = decimal + "00";
    } else {
        const std::string whole = decimal.substr(0, dot), fraction = decimal.substr(dot + 1);
        if (fraction.empty())
            result = whole + "00";
        else if (fraction.size() == 1)
            result = whole + fraction + "0";
        else if (fraction.size() == 2)
            result = whole + fraction;
        else
            result = whole + fraction.substr(0, 2) + "." + fraction.substr(2);
    }
    while (result.size() > 1 && result[0] == '0' && result.compare(0, 2, "0.") != 0) result.erase(0, 1);
    return result;
}

}  // namespace qrv_conv::yax
