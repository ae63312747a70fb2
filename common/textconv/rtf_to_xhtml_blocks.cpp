// The converter's block output: paragraphs as div elements, borders and shading as CSS, RTF
// tables and tabbed paragraphs as tables, and the clean-up of the finished fragment.
#include <algorithm>
#include <cmath>

#include "common/core/q_string.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace q_parse {

namespace {

// Compares only the layout fields; borders and shading are compared apart by borders_equal, and
// end_paragraph needs both to match before it joins a paragraph to the open div.
bool same_layout(const rtf_para_state& a, const rtf_para_state& b) {
    return a.align == b.align && a.first_indent == b.first_indent && a.left_indent == b.left_indent &&
           a.right_indent == b.right_indent && a.space_before == b.space_before &&
           a.space_after == b.space_after && a.tabbed == b.tabbed && a.in_table == b.in_table;
}

// what is lower case.
bool starts_with_ci(const std::string& s, size_t at, const char* what) {
    // Letters are folded to lower case on both sides, ASCII only; the match fails if s ends before
    // what does, and an empty what always matches.
    for (size_t k = 0; what[k]; ++k) {
        if (at + k >= s.size()) return false;
        char c = s[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        char w = what[k];
        if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
        if (c != w) return false;
    }
    return true;
}

// Tab-stop edges are worked out in floating point and kept within 0 .. 2^32 - 1.
int64_t edge(double v) {
    // The negated test also sends NaN to 0, and anything from 2^32 - 1 up is held there, so 1e10
    // gives 4294967295.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295LL;
    return static_cast<int64_t>(v);
}

}  // namespace

// need counts the text held in pending as well; with capacity 1000, size 990 and a 20-byte write,
// 2000 bytes are reserved instead of 1010.
void rtf_to_xhtml::write_out(const std::string& s) {
    const size_t need = output.size() + pending.size() + s.size();
    if (!to_stream && need > output.capacity()) output.reserve(std::max(need, 2 * output.capacity()));
    write(s);
}

void rtf_to_xhtml::end_paragraph() {
    // In a skipped group, hidden text or another destination nothing is written and text is kept.
    if (skipped() || top().hidden || dest() != 0) return;
    close_formatting();
    tidy_text();
    // Joins a paragraph to the still-open div as extra lines only when layout and borders match
    // that paragraph and it is not part of a row, so a run of alike paragraphs shares one div.
    if (same_layout(para, prev_para) && borders_equal(para.borders, prev_para.borders) && !block_close.empty() &&
        !para.tabbed && !para.in_table) {
        std::string s;
        if (para.space_before > 0) s += "<br />";
        s += text;
        s += "<br />";
        if (para.space_after > 0) s += "<br />";
        write_out(s);
    } else {
        // The previous block is closed before a new div opens.
        if (!block_close.empty()) write_out(block_close);
        std::string tag = "<div ";
        if (para.align == 1) tag += "align=\"center\" ";
        if (para.align == 2) tag += "align=\"right\" ";
        // Justified paragraphs (align 3) are written as left aligned.
        if (para.align == 3) tag += "align=\"left\" ";
        const std::string css = border_css(para.borders);
        if (!css.empty()) tag += "style=\"" + css + "\" ";
        // Trimming drops the space after "<div " when no attribute was added, giving "<div>".
        std::string block = q_lib2::trim(tag) + ">";
        block += text;
        block += "<br />";
        if (para.space_after > 0) block += "<br />";
        // Only cells that the row writes take text; text past them becomes an ordinary block.
        if ((para.tabbed || para.in_table) && cell_current < cell_count) {
            // A cell's text carries its own closing div, so block_close is cleared and the next
            // paragraph has nothing to close.
            cell_texts[cell_current] += block;
            cell_texts[cell_current] += "</div>";
            block_close.clear();
            prev_para = para.tabbed ? rtf_para_state{} : para;
        } else {
            // The div is left open; block_close lets the next paragraph either join it or close
            // it.
            write_out(block);
            block_close = "</div>";
            prev_para = para;
        }
    }
    text.clear();
    // surrogate_at points into text, so once text is cleared a high surrogate can no longer pair
    // with a low one that follows.
    surrogate_at = std::string::npos;
}

void rtf_to_xhtml::tidy_text() {
    // Both tags are six characters long, which the offsets lt + 5 and lt + 6 below rely on.
    const char* prefix = xhtml_styles ? "<span " : "<font ";
    const char* closer = xhtml_styles ? "</span>" : "</font>";
    const size_t closerLen = std::char_traits<char>::length(closer);
    std::string out;
    out.reserve(text.size());
    // Elements that are empty where they stand are dropped; one pass, so an element emptied by
    // the removal of an inner one stays.
    size_t i = 0;
    size_t nextGt = 0;
    bool noGt = false;
    while (i < text.size()) {
        const size_t lt = text.find('<', i);
        if (lt == std::string::npos || noGt) break;
        if (!starts_with_ci(text, lt, prefix)) {
            out.append(text, i, lt + 1 - i);
            i = lt + 1;
            continue;
        }
        // The '>' found last time is reused while it still lies past this tag's prefix, so the
        // text is searched for '>' mostly once.
        if (nextGt <= lt + 5) nextGt = text.find('>', lt + 6);
        if (nextGt == std::string::npos) {
            // With no '>' after an opening tag, scanning stops and the rest is copied unchanged.
            noGt = true;
            break;
        }
        // An element whose '>' is followed at once by the closer is empty and dropped whole:
        // a<font color="red"></font>b becomes ab.
        if (starts_with_ci(text, nextGt + 1, closer)) {
            out.append(text, i, lt - i);
            i = nextGt + 1 + closerLen;
        } else {
            // The prefix is kept and scanning resumes after it; its attributes are then copied as
            // plain text.
            out.append(text, i, lt + 6 - i);
            i = lt + 6;
        }
    }
    out.append(text, std::min(i, text.size()), std::string::npos);

    // Runs of three or more blanks keep their width as no-break spaces.
    text.clear();
    for (size_t k = 0; k < out.size();) {
        if (out[k] != ' ') {
            text += out[k++];
            continue;
        }
        size_t n = 0;
        while (k + n < out.size() && out[k + n] == ' ') ++n;
        if (n < 3) {
            text.append(n, ' ');
        } else {
            // Five blanks become " &nbsp; &nbsp; " and four become " &nbsp; &nbsp;<wbr />", so the
            // visible width stays and a break remains possible.
            for (size_t r = 0; r < n / 2; ++r) text += " &nbsp;";
            text += (n % 2) ? " " : "<wbr />";
        }
        k += n;
    }
}

namespace {

// One left-to-right pass that replaces every tag sequence of the list, case ignored, and never
// rescans what it put in; the whole output goes through it, so it must stay linear.
std::string replace_markup(const std::string& s, std::initializer_list<const char*> what, const char* with) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const size_t lt = s.find('<', i);
        if (lt == std::string::npos) break;
        // Text between tags is copied in one piece; the first list entry that matches wins, and an
        // unmatched '<' is copied alone.
        out.append(s, i, lt - i);
        i = lt;
        bool replaced = false;
        for (const char* w : what) {
            if (starts_with_ci(s, lt, w)) {
                out += with;
                i = lt + std::char_traits<char>::length(w);
                replaced = true;
                break;
            }
        }
        if (!replaced) out += s[i++];
    }
    out.append(s, std::min(i, s.size()), std::string::npos);
    return out;
}

}  // namespace

std::string rtf_to_xhtml::finish_output(const std::string& out) const {
    // The first pass drops the break end_paragraph puts before each closing div; it runs first
    // because it can leave empty divs, as "<div><br /></div>" becomes "<div></div>", which the
    // second pass then turns into "<div>&nbsp;</div>". Divs with a style attribute are not in the
    // list.
    const std::string s = replace_markup(out, {"<br /></div>"}, "</div>");
    return replace_markup(s,
                          {"<div></div>", "<div align=\"center\"></div>", "<div align=\"right\"></div>",
                           "<div align=\"left\"></div>"},
                          "<div>&nbsp;</div>");
}

bool rtf_to_xhtml::borders_uniform(const rtf_border_set& b) {
    // Only style, width and colour of sides 2 to 4 are checked against side 1; patterns and
    // shading do not count.
    for (size_t s = 2; s <= 4; ++s)
        if (b.styles[s] != b.styles[1] || b.widths[s] != b.widths[1] || b.colors[s] != b.colors[1]) return false;
    return true;
}

bool rtf_to_xhtml::borders_equal(const rtf_border_set& a, const rtf_border_set& b) {
    if (a.back_pattern != b.back_pattern || a.fore_pattern != b.fore_pattern || a.shading != b.shading) return false;
    for (size_t s = 1; s <= 4; ++s)
        if (a.styles[s] != b.styles[s] || a.widths[s] != b.widths[s] || a.colors[s] != b.colors[s]) return false;
    return true;
}

std::string rtf_to_xhtml::border_css(const rtf_border_set& b) const {
    static const char* const prefixes[] = {" border: ", " border-top: ", " border-left: ", " border-bottom: ",
                                           " border-right: "};
    std::string s;
    const bool uniform = borders_uniform(b);
    // Uniform borders are written once as "border:" from side 1, so a uniform set whose side 1
    // width is 0 gives no border at all.
    for (size_t side = 1; side <= (uniform ? 1u : 4u); ++side) {
        if (b.widths[side] <= 0) continue;
        s += prefixes[uniform ? 0 : side];
        const int style = b.styles[side];
        // Twips become pixels at 15 to one: 30 twips give 2px, a thick border doubles that to 4px,
        // and hairlines or widths under 15 twips give 1px.
        int px = b.widths[side] / 15;
        if (px == 0 || style == 5) px = 1;
        if (style == 1) px *= 2;
        s += std::to_string(px) + "px ";
        s += style == 2 ? "dotted " : style == 4 ? "double " : style == 3 ? "dashed " : "solid ";
        s += b.colors[side] < 0 ? std::string("black ") : css_color(colour_at(b.colors[side]), "black") + " ";
        // Trimming removes the first prefix's leading space and the trailing space before ';';
        // later prefixes bring their own leading space as separator.
        s = q_lib2::trim(s) + ";";
    }
    if (b.back_pattern >= 0) {
        rtf_color back = colour_at(b.back_pattern);
        rtf_color c = back;
        // Shading mixes the background toward the foreground colour, or toward black without one:
        // white with 2500 (25 %) gives 255 - 255 * 0.25, so 191 per channel.
        if (b.shading >= 1) {
            // A background index with no stored colour is shaded from black.
            if (back.red < 0 || back.green < 0 || back.blue < 0) back = rtf_color{0, 0, 0};
            // Shading beyond 0 .. 100 % is taken as its nearest end, so the colour stays a colour.
            const double t = std::clamp(b.shading / 10000.0, 0.0, 1.0);
            const rtf_color fore = colour_at(b.fore_pattern);
            const bool mix = b.fore_pattern >= 0 && fore.red >= 0 && fore.green >= 0 && fore.blue >= 0;
            auto blend = [&](int bc, int fc) {
                return static_cast<int>(mix ? bc + (fc - bc) * t : bc - bc * t);
            };
            c = rtf_color{blend(back.red, fore.red), blend(back.green, fore.green), blend(back.blue, fore.blue)};
        }
        s += " background: " + css_color(c, "black") + ";";
        // Very dark backgrounds also get white text.
        if (lightness(c) < 21) s += " color: white;";
    }
    return q_lib2::trim(s);
}

void rtf_to_xhtml::new_row_cells() {
    // Entry 0 is the left edge before the first cell and cell_count is one more than the number of
    // cells, so 1 means an empty row and cell 1 is the first to fill.
    cell_count = 1;
    cell_current = 1;
    cells.assign(2, rtf_cell{});
    cell_texts.assign(2, std::string());
}

void rtf_to_xhtml::grow_cells(unsigned count) {
    cell_count = count;
    // The vectors never shrink and stay at least count + 1 long, so cells[cell_count] can always
    // be written.
    if (cells.size() < count + 1) cells.resize(count + 1);
    if (cell_texts.size() < count + 1) cell_texts.resize(count + 1);
}

void rtf_to_xhtml::add_tab_stop(int n) {
    // Tab stops inside a real table row are ignored; the first stop of a paragraph turns it into a
    // one-row table.
    if (para.in_table) return;
    if (!para.tabbed) {
        para.tabbed = true;
        new_row_cells();
    }
    // Each stop adds at most three cells; beyond the limit further stops are ignored.
    if (cell_count + 3 >= max_cells) return;
    if (cell_count == 1) {
        // The first stop starts with one left cell ending at 9360 twips, which the stop below then
        // narrows.
        cells[1].right_edge = 9360;
        cells[1].kind = 0;
        grow_cells(2);
    }
    // A left stop after a centred or right cell inserts a skip cell, which tab_character passes
    // over.
    if (tab_kind == 0 && cells[cell_count - 1].kind != 0) {
        cells[cell_count] = rtf_cell{};
        cells[cell_count].right_edge = 9360;
        cells[cell_count].skip = true;
        grow_cells(cell_count + 1);
    }
    rtf_cell& last = cells[cell_count - 1];
    const double p = static_cast<double>(cells[cell_count - 2].right_edge);
    const double pos = n;
    // With the previous edge at 0 and a centred stop at 3000, the left cell ends at 2000 and the
    // centred cell at 3000 + (3000 - 2000) / 2 = 3500.
    if (last.right_edge != 0 && last.kind == 0) {
        if (tab_kind == 1)
            last.right_edge = edge(p + 2 * (pos - p) / 3);
        else if (tab_kind == 0)
            last.right_edge = edge(pos);
        else
            last.right_edge = edge(p + (pos - p) / 2);
    }
    rtf_cell added;
    if (tab_kind == 1) {
        added.right_edge = edge(pos + (pos - static_cast<double>(last.right_edge)) / 2);
        added.kind = 1;
    } else if (tab_kind == 2 || tab_kind == 3) {
        added.right_edge = edge(pos);
        added.kind = 2;
    } else {
        added.right_edge = 9360;
    }
    cells[cell_count] = added;
    grow_cells(cell_count + 1);
    // Each stop's kind applies to that stop only.
    tab_kind = 0;
}

void rtf_to_xhtml::tab_character() {
    // In a tabbed paragraph a tab ends the current cell's text and moves to the next cell that is
    // not skipped.
    if (para.tabbed) {
        while (cell_current <= cell_count && cells[cell_current].skip) ++cell_current;
        end_paragraph();
        ++cell_current;
        return;
    }
    if (dest() != 0 || raw_html) return;
    // Elsewhere a tab becomes three no-break spaces in a monospaced font, and nothing in another
    // destination or raw HTML.
    text += xhtml_styles ? "<span style=\"font-family: courier\">&nbsp;&nbsp;&nbsp;</span>"
                         : "<font face=\"Courier\">&nbsp;&nbsp;&nbsp;</font>";
}

bool rtf_to_xhtml::row_open() const {
    for (unsigned i = 1; i < cell_count && i < cell_texts.size(); ++i)
        if (!cell_texts[i].empty()) return true;
    // A row is open while any cell holds text, or a table paragraph still has text for a cell the
    // row writes.
    return para.in_table && !text.empty() && cell_current < cell_count;
}

void rtf_to_xhtml::end_row() {
    if (dest() != 0 || cell_count == 0) return;
    // Edges 0, 1500 and 4500 twips give cell widths of 100 and 200 pixels, a table width of 300
    // and the signature "300:100:200:".
    cells[0].right_edge = 0;
    const int64_t tableWidth = cells[cell_count - 1].right_edge / 15;
    std::vector<int64_t> widths(cell_count, 0);
    std::string signature = std::to_string(tableWidth) + ":";
    for (unsigned i = 1; i < cell_count; ++i) {
        widths[i] = std::max<int64_t>(0, cells[i].right_edge - cells[i - 1].right_edge) / 15;
        signature += std::to_string(widths[i]) + ":";
    }
    // When the previous row had the same signature and only its "</table>" is pending, that closer
    // is taken back so this row joins the same table, and cell widths are written only on the
    // first row.
    const bool continues = signature == row_signature && pending == "</table>";
    if (continues) pending.clear();
    row_signature = signature;
    std::string row;
    if (!continues)
        row = "<table cellpadding=\"2\" cellspacing=\"0\" border=\"0\" width=\"" + std::to_string(tableWidth) + "\">";
    row += "<tr>";
    for (unsigned i = 1; i < cell_count; ++i) {
        const rtf_cell& c = cells[i];
        row += "<td valign=\"";
        row += c.valign == 0 ? "top" : c.valign == 1 ? "middle" : c.valign == 2 ? "bottom" : "baseline";
        row += "\" align=\"";
        row += c.kind == 1 ? "center" : c.kind == 2 ? "right" : "left";
        row += "\"";
        if (!continues) row += " width=\"" + std::to_string(widths[i]) + "\"";
        const std::string css = border_css(c.borders);
        if (!css.empty()) row += " style=\"" + css + "\"";
        row += ">";
        row += cell_texts[i];
        row += "</td>";
    }
    row += "</tr>";
    write_out(row);
    // The table is left to close later, so a following row with the same layout can reopen it.
    pending += "</table>";
}

}  // namespace q_parse
