// Table handling of the HTML to RTF converter: the model of each open table built from the
// table tags, and its RTF written when the table closes.
#include <algorithm>
#include <climits>
#include <cmath>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/textconv/html_entities.h"
#include "common/textconv/html_to_rtf.h"

namespace q_parse {

namespace {

// RTF tables hold at most 63 columns; spans and columns beyond stop there, so a damaged span or
// one very wide row cannot multiply the cells of every other row.
constexpr size_t max_columns = 63;
// Widths beyond this many twips (about 70 inches) are taken as this.
constexpr long long max_width = 100000;
// Bound, in either sign, for border, cellspacing, cellpadding, colspan and rowspan.
constexpr int max_table_attribute = 10000;
// Width in twips that a table without its own width fills: 6.5 inches.
constexpr long long full_width = 9360;
// Each nested table copies the text of those inside it into its cell; past this depth the
// tags are left unread so that deep nesting stays linear. Their text stays in the cell.
constexpr size_t max_table_depth = 32;

long long clamp_width(long long w) { return std::max<long long>(-max_width, std::min<long long>(max_width, w)); }

// "50" of 9360 gives 4680. A NaN result gives 0, and the value is bounded before conversion so
// that it fits a long long.
long long percent_of(const std::string& number, long long whole) {
    const double v = q_lib2::string_to_double(number) * static_cast<double>(whole) / 100.0;
    if (!(v == v)) return 0;
    return clamp_width(static_cast<long long>(std::trunc(std::max(-1e9, std::min(1e9, v)))));
}

// A width attribute (trimmed in place) in twips: percent of whole, or pixels of 15 twips.
long long width_of(std::string& width, long long whole) {
    width = q_lib2::trim(width);
    if (!width.empty() && width.back() == '%') return percent_of(width.substr(0, width.size() - 1), whole);
    return clamp_width(static_cast<long long>(q_lib2::string_to_int(width)) * 15);
}

int bounded_int(const std::string& text) {
    return std::max(-max_table_attribute, std::min(max_table_attribute, q_lib2::string_to_int(text)));
}

// Numbers are written as 32-bit values, so larger ones are clamped first.
std::string number(long long v) {
    return q_lib2::int_to_string(static_cast<int32_t>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v))));
}

}  // namespace

// tables.size() counts the placeholder. Past the depth limit an opening tag is counted in
// ignored_tables (unless it also closes itself), and a later closing tag consumes one count before
// any real table is closed.
void html_to_rtf::table_tag(const std::string& name, bool opening, bool closing, html_attributes& attributes) {
    if (name == "table") {
        if (opening && tables.size() > max_table_depth) {
            if (!closing) ++ignored_tables;
            return;
        }
        if (closing && !opening && ignored_tables > 0) {
            --ignored_tables;
            return;
        }
        if (opening) {
            // The break goes to the enclosing output, before the new table becomes the innermost
            // one.
            paragraph();
            tables.emplace_back();
            table_state& t = tables.back();
            // Row 0 is the placeholder, and current_row 0 routes text to table_text until a row
            // opens.
            t.rows.assign(1, row_state{});
            t.current_row = 0;
            t.border = bounded_int(attribute_value(attributes, "border", "0"));
            t.bgcolor = attribute_value(attributes, "bgcolor", "");
            t.bordercolor = attribute_value(attributes, "bordercolor", "");
            // With these defaults and border 0, the row gap in write_table is (0+2+2)*15/2 = 30,
            // which is raised to the 60 minimum.
            t.cellspacing = bounded_int(attribute_value(attributes, "cellspacing", "2"));
            t.cellpadding = bounded_int(attribute_value(attributes, "cellpadding", "1"));
            t.valign = attribute_value(attributes, "valign", "");
            t.width = attribute_value(attributes, "width", "");
            in_table = tables.size() > 1;
        }
        // A closing tag without an open table is ignored.
        if (closing && tables.size() > 1) {
            // write_table reads tables.back() and rewrites its rows, so it runs before the pop.
            // emit runs after the pop, so the RTF lands in the enclosing cell or the body.
            const std::string rtf = write_table();
            tables.pop_back();
            in_table = tables.size() > 1;
            emit(rtf);
        }
        return;
    }
    // Only reached inside a table, so this is a real table, not the placeholder.
    table_state& t = tables.back();
    if (name == "tr") {
        if (opening) {
            t.rows.emplace_back();
            // Each row starts with a placeholder cell; valign and colours that the row leaves out
            // are taken from the table.
            t.current_row = static_cast<int>(t.rows.size() - 1);
            row_state& row = t.rows.back();
            row.cells.assign(1, cell_state{});
            row.align = attribute_value(attributes, "align", "");
            row.valign = attribute_value(attributes, "valign", t.valign);
            row.bgcolor = attribute_value(attributes, "bgcolor", t.bgcolor);
            row.bordercolor = attribute_value(attributes, "bordercolor", t.bordercolor);
            row.current_cell = 0;
        }
        // Text after the row closes goes to table_text.
        if (closing) t.current_row = 0;
    } else if (name == "td" || name == "th") {
        if (opening) {
            // A cell outside any row opens one implicitly through on_tag.
            if (t.current_row == 0) {
                html_attributes none;
                on_tag("tr", false, true, false, none);
            }
            // The row is looked up again because the implied row may have grown the rows vector.
            table_state& tt = tables.back();
            row_state& row = tt.rows[static_cast<size_t>(tt.current_row)];
            row.cells.emplace_back();
            row.current_cell = static_cast<int>(row.cells.size() - 1);
            cell_state& cell = row.cells.back();
            cell.align = attribute_value(attributes, "align", row.align);
            cell.valign = attribute_value(attributes, "valign", row.valign);
            cell.bgcolor = attribute_value(attributes, "bgcolor", row.bgcolor);
            cell.bordercolor = attribute_value(attributes, "bordercolor", row.bordercolor);
            cell.width = attribute_value(attributes, "width", "");
            // A span of 0 or 1 means one column or one row.
            cell.colspan = bounded_int(attribute_value(attributes, "colspan", "0"));
            cell.rowspan = bounded_int(attribute_value(attributes, "rowspan", "0"));
            // The cell is current by now, so the bold word lands inside it. On closing, \b0 is
            // written before current_cell is reset, for the same reason.
            if (name == "th") emit("\\b");
        }
        if (closing) {
            if (name == "th") emit("\\b0");
            table_state& tt = tables.back();
            if (tt.current_row > 0) tt.rows[static_cast<size_t>(tt.current_row)].current_cell = 0;
        }
    } else if (name == "caption") {
        if (opening) {
            t.in_caption = true;
            // Lower-cased so that write_table can compare them with "left", "right" and "top".
            t.caption_align = q_lib2::to_lower(attribute_value(attributes, "align", "top"));
            t.caption_valign = q_lib2::to_lower(attribute_value(attributes, "valign", "top"));
        }
        if (closing) t.in_caption = false;
    }
}

std::string html_to_rtf::write_table() {
    table_state& t = tables.back();
    std::vector<row_state>& rows = t.rows;
    // The rows are changed in place (spans expanded, rows padded); table_tag calls this once,
    // right before popping the table.
    const size_t row_count = rows.size() - 1;

    // Table width.
    if (!t.width.empty()) t.table_width = width_of(t.width, full_width);
    // A width under 30 twips, including zero or a negative one, counts as none, and effective then
    // falls back to full_width.
    if (t.table_width < 30) t.table_width = 0;
    const long long effective = t.table_width > 0 ? t.table_width : full_width;

    // Column spans become continuation cells.
    for (size_t r = 1; r <= row_count; ++r) {
        std::vector<cell_state> spread;
        spread.reserve(rows[r].cells.size());
        for (cell_state& cell : rows[r].cells) {
            const int span = cell.colspan;
            spread.push_back(std::move(cell));
            for (int k = 1; k < span && spread.size() <= max_columns; ++k) {
                spread.emplace_back();
                spread.back().merged_left = true;
            }
        }
        rows[r].cells.swap(spread);
    }

    // Row spans become cells merged with the one above.
    if (row_count >= 2) {
        // Going top-down, a cell of rowspan N puts a blank merged_above cell at its column in the
        // next N-1 rows, shifting their later cells right or padding a shorter row. This stops at
        // a column-span continuation below, at a row already holding more than 126 cells, and at
        // the last row.
        for (size_t r = 1; r < row_count; ++r) {
            for (size_t c = 1; c < rows[r].cells.size() && c <= max_columns; ++c) {
                const int span = rows[r].cells[c].rowspan;
                for (size_t k = 1; static_cast<long long>(k) < span && r + k <= row_count; ++k) {
                    std::vector<cell_state>& below = rows[r + k].cells;
                    if (c < below.size()) {
                        if (below[c].merged_left) break;
                        if (below.size() > 2 * max_columns) break;
                        below.insert(below.begin() + static_cast<std::ptrdiff_t>(c), cell_state{});
                    } else {
                        below.resize(c + 1);
                    }
                    below[c].merged_above = true;
                }
            }
        }
    }

    // Columns.
    size_t columns = 0;
    for (size_t r = 1; r <= row_count; ++r) {
        const std::vector<cell_state>& cells = rows[r].cells;
        // In each row, the last cell that is not a column-span continuation sets the count.
        // Trailing continuations are cut by the resize below, so a lone row [A colspan 3] gives
        // one column.
        for (size_t c = cells.size(); c-- > 1;) {
            if (!cells[c].merged_left) {
                columns = std::max(columns, c);
                break;
            }
        }
    }
    columns = std::min(columns, max_columns);
    // Rows are padded with blank cells or cut to the same count, so every row writes the same
    // edges.
    for (size_t r = 1; r <= row_count; ++r) rows[r].cells.resize(columns + 1);
    std::vector<long long>& widths = t.column_widths;
    widths.assign(columns + 1, 0);

    // Widths of single-column cells, then of spanning cells.
    for (size_t r = 1; r <= row_count; ++r) {
        for (size_t c = 1; c <= columns; ++c) {
            cell_state& cell = rows[r].cells[c];
            // First pass: each column takes the widest explicit width among its plain cells.
            // Spanning and merged cells wait for the second pass.
            if (cell.colspan < 2 && !cell.merged_left && !cell.merged_above && !cell.width.empty())
                widths[c] = std::max(widths[c], width_of(cell.width, effective));
        }
    }
    for (size_t r = 1; r <= row_count; ++r) {
        for (size_t c = 1; c <= columns; ++c) {
            cell_state& cell = rows[r].cells[c];
            // A spanning cell wider than its columns' current sum gives the extra to its unset
            // columns in equal shares, or to its last column if all are set. A width of 3000 over
            // columns of 1000 and 0 gives the second column 2000.
            if (cell.colspan < 2 || cell.width.empty()) continue;
            const long long w = width_of(cell.width, effective);
            const size_t last = std::min(columns, c + static_cast<size_t>(cell.colspan) - 1);
            long long sum = 0;
            long long unset = 0;
            for (size_t k = c; k <= last; ++k) {
                sum += widths[k];
                if (widths[k] < 1) ++unset;
            }
            if (w <= sum) continue;
            if (unset == 0) {
                widths[last] += w - sum;
            } else {
                for (size_t k = c; k <= last; ++k)
                    if (widths[k] < 1) widths[k] = (w - sum) / unset;
            }
        }
    }

    // Completion.
    long long sum = 0, unset = 0;
    // Unset columns share what remains of the effective width: 9360 with one column at 3000 and
    // two unset gives 3180 each. If all columns are set and an explicit table width is not
    // exceeded, the remainder is spread evenly, and integer division may leave a few twips unused.
    for (size_t c = 1; c <= columns; ++c) {
        sum += widths[c];
        if (widths[c] < 1) ++unset;
    }
    if (unset >= 1) {
        for (size_t c = 1; c <= columns; ++c)
            if (widths[c] < 1) widths[c] = (effective - sum) / unset;
    } else if (columns > 0 && t.table_width > 0 && sum <= t.table_width) {
        for (size_t c = 1; c <= columns; ++c) widths[c] += (t.table_width - sum) / static_cast<long long>(columns);
    }
    // table_width becomes the actual sum of the column widths.
    t.table_width = 0;
    for (size_t c = 1; c <= columns; ++c) t.table_width += widths[c];

    // Right edges and the row gap.
    std::vector<long long> edges(columns + 1, 0);
    // edges are the cumulative right boundaries, written as \cellx.
    for (size_t c = 1; c <= columns; ++c) edges[c] = edges[c - 1] + widths[c];
    // Half the horizontal space around the cell text, converted from pixels to twips, with 60 as
    // the minimum: border 2, spacing 2 and padding 3 give (2+2+6)*15/2 = 75.
    const long long gap = std::max<long long>(
        60, (static_cast<long long>(t.border) + t.cellspacing + 2LL * t.cellpadding) * 15 / 2);

    std::string r;
    // Only a capacity estimate; the string grows past it if needed.
    size_t reserve = t.caption.text.size() + t.table_text.text.size() + 64;
    for (size_t i = 1; i <= row_count; ++i) {
        reserve += 32;
        for (const cell_state& cell : rows[i].cells) reserve += cell.text.text.size() + 32;
    }
    r.reserve(reserve);
    const auto ends_with_par = [](const std::string& s) {
        return s.size() >= 4 && s.compare(s.size() - 4, 4, "\\par") == 0;
    };
    // Loose text between rows or cells comes before the table, ended by a paragraph mark so that
    // it does not join the first row.
    if (!t.table_text.text.empty()) {
        r += t.table_text.text;
        if (!ends_with_par(t.table_text.text)) r += "\\par";
        r += "\n";
    }

    // The placeholder makes a size of 2 the outermost table. Any deeper table is written as
    // paragraphs of the enclosing cell: its caption, then its cells row by row. Each non-empty one
    // gets a mark if it lacks one and is followed by \pard\intbl, so the next text stays in the
    // cell.
    if (tables.size() - 1 != 1) {
        // A table inside a cell: its texts become paragraphs of the enclosing cell.
        r += "\\par\n\\pard\\intbl";
        const auto paragraph_of = [&r](const out_buffer& b) {
            if (b.text.empty()) return;
            r += b.text;
            if (!b.paragraph_closed) r += "\\par";
            r += "\n\\pard\\intbl";
        };
        paragraph_of(t.caption);
        for (size_t i = 1; i <= row_count; ++i)
            for (size_t c = 1; c <= columns; ++c) paragraph_of(rows[i].cells[c].text);
        return r;
    }

    // Every row, including the caption row, starts with the same gap and a left edge of 0.
    const std::string row_start = "\\trowd\\trgaph" + number(gap) + "\\trleft0";
    const auto caption_row = [&] {
        // The caption is a single cell reaching the last edge; it is aligned left, right, or
        // otherwise centred.
        r += row_start + "\\cellx" + number(edges[columns]) + "\\pard\\intbl";
        r += t.caption_align == "left" ? "\\ql" : t.caption_align == "right" ? "\\qr" : "\\qc";
        r += t.caption.text + "\\cell\\row\n";
    };
    // The caption goes on top unless both align and valign differ from "top". align="bottom" alone
    // keeps it on top, since valign defaults to "top".
    const bool caption_on_top = t.caption_align == "top" || t.caption_valign == "top";
    if (!t.caption.text.empty() && caption_on_top) caption_row();
    for (size_t i = 1; i <= row_count; ++i) {
        r += row_start;
        for (size_t c = 1; c <= columns; ++c) {
            const cell_state& cell = rows[i].cells[c];
            // A valign that is absent or unknown writes top alignment plus \ssclvertalbs.
            if (cell.valign == "top")
                r += "\\clvertalt";
            else if (cell.valign == "middle")
                r += "\\clvertalc";
            else if (cell.valign == "bottom")
                r += "\\clvertalb";
            else
                r += "\\clvertalt\\ssclvertalbs";
            // \clmgf and \clvmgf mark the first cell of a horizontal or vertical merge, and \clmrg
            // and \clvmrg mark the cells merged into it.
            if (cell.colspan > 1) r += "\\clmgf";
            if (cell.rowspan > 1) r += "\\clvmgf";
            if (cell.merged_left) r += "\\clmrg";
            if (cell.merged_above) r += "\\clvmrg";
            if (t.border > 0) {
                // Borders are drawn on all four sides when the table has any border, in the cell's
                // colour or black. colour_index adds the colour to the table that on_end writes
                // later.
                const std::string k = number(colour_index(color_value(cell.bordercolor, "black")));
                for (const char* side : {"t", "b", "l", "r"})
                    r += std::string("\\clbrdr") + side + "\\brdrs\\brdrw15\\brdrcf" + k;
            }
            // Shading appears only for an explicit background, looked up with white as the
            // fallback.
            if (!cell.bgcolor.empty()) r += "\\clcbpat" + number(colour_index(color_value(cell.bgcolor, "white")));
            r += "\\cellx" + number(edges[c]);
        }
        r += "\n";
        // Each cell's text becomes one paragraph in the table, closed by \cell, and \row then ends
        // the row.
        for (size_t c = 1; c <= columns; ++c) {
            const cell_state& cell = rows[i].cells[c];
            r += "\\pard\\intbl";
            r += cell.align == "center" ? "\\qc" : cell.align == "right" ? "\\qr" : "\\ql";
            r += cell.text.text + "\\cell\n";
        }
        r += "\\intbl\\row\n";
    }
    if (!t.caption.text.empty() && !caption_on_top) caption_row();
    // \pard leaves table mode so that the following text is not part of the last row.
    r += "\\pard";
    return r;
}

}  // namespace q_parse
