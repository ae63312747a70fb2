// Templates and matrices of equation data as MathML layout elements.
#include "common/equation/MtefMathMLConverter.h"

#include "common/core/q_exception.h"

using xercesc::DOMElement;

namespace {

// Both fence tables have nine entries and are read with the selector as index only when it is at
// most 8, so every index stays in range. Entries at the same index form one open/close pair.
const wchar_t* const kLeftFences[] = {L"\u2329", L"(", L"{", L"[", L"\u2223", L"\u2225", L"\u230A", L"\u2308", L"\u301A"};
const wchar_t* const kRightFences[] = {L"\u232A", L")", L"}", L"]", L"\u2223", L"\u2225", L"\u230B", L"\u2309", L"\u301B"};
// Each side is read with a two-bit field (v & 3 for open, (v >> 4) & 3 for close), so four entries
// cover every value; v = 0x12 gives open "[" (index 2) and close ")" (index 1).
const wchar_t* const kIntervalFences[] = {L"(", L")", L"[", L"]"};

// Element name by which of the two limits or scripts are there; null for neither.
const wchar_t* LimitsName(bool lower, bool upper, const wchar_t* both, const wchar_t* lower_only,
                          const wchar_t* upper_only) {
    if (lower && upper) return both;
    if (lower) return lower_only;
    if (upper) return upper_only;
    return nullptr;
}

wchar_t IntegralChar(uint16_t v) {
    switch (v & 3) {
        case 1:
            if ((v & 0xC) == 0xC) return L'\u2233';
            if (v & 8) return L'\u2232';
            if (v & 4) return L'\u222E';
            return L'\u222B';
        case 2:
            return (v & 4) ? L'\u222F' : L'\u222C';
        case 3:
            return (v & 4) ? L'\u2230' : L'\u222D';
        default:
            return L'\u222B';
    }
}

// Any value from 2 up to 255 reads as dashed.
const wchar_t* LineWord(uint8_t line) {
    switch (line) {
        case 0: return L"none";
        case 1: return L"solid";
        default: return L"dashed";
    }
}

// A record that the layout cannot do without: its absence is damaged data.
MtefRecord& RecordOrThrow(MtefRecordList& list, uint32_t k) {
    // MtefRecordAt gives null for a missing index; throwing here lets callers use the reference
    // without a check.
    MtefRecord* record = MtefRecordAt(list, k);
    if (!record) throw q_lib2::q_x_outofbounds();
    return *record;
}

// An empty array or an index outside low..high (inclusive) reads as 0 ("none"). This lets the
// matrix code ask for the border at count+1 without checking.
uint8_t LineAt(const BoundedArray<uint8_t>& lines, uint32_t k) {
    if (lines.count == 0 || k < lines.low || k > lines.high) return 0;
    return lines[k];
}

// "none" when every line is none (or there is none), one word when all agree, else the list.
std::wstring LinesAttribute(const BoundedArray<uint8_t>& lines, uint32_t first, uint32_t last) {
    bool all_none = true, all_solid = true, all_dashed = true;
    std::wstring words;
    for (uint32_t k = first; k <= last; ++k) {
        const uint8_t line = LineAt(lines, k);
        all_none = all_none && line == 0;
        all_solid = all_solid && line == 1;
        all_dashed = all_dashed && line >= 2;
        if (!words.empty()) words += L' ';
        words += LineWord(line);
    }
    if (all_none) return L"none";
    if (all_solid) return L"solid";
    if (all_dashed) return L"dashed";
    return words;
}

}  // namespace

// An unusable slot still emits a "none" element, which keeps the child count and positions of
// munder/mover/mmultiscripts intact.
void MtefMathMLConverter::SlotOrNone(DOMElement* element, MtefRecordList& list, uint32_t k) {
    if (MtefSlotUsable(list, k))
        ConvertRecord(element, *MtefRecordAt(list, k));
    else
        Append(element, L"none");
}

void MtefMathMLConverter::ConvertTemplate(DOMElement* parent, MtefRecord& tmpl) {
    MtefRecordList& list = tmpl.objects;
    const uint16_t v = tmpl.variation;
    const uint8_t selector = tmpl.selector;
    // slot dereferences without a null check, so it is called only after usable(k). slot_if_there
    // converts any record that exists, even one usable() would reject.
    auto usable = [&](uint32_t k) { return MtefSlotUsable(list, k); };
    auto slot = [&](DOMElement* into, uint32_t k) { ConvertRecord(into, *MtefRecordAt(list, k)); };
    auto slot_if_there = [&](DOMElement* into, uint32_t k) {
        if (MtefRecord* record = MtefRecordAt(list, k)) ConvertRecord(into, *record);
    };
    auto attach = [&](const wchar_t* name) {
        DOMElement* element = CreateElement(name);
        AttachChild(parent, element);
        return element;
    };

    // Bit 1 keeps the opening fence and bit 2 keeps the closing one; a dropped side becomes the
    // empty string. Selector 1 with v = 1 gives open "(" and close "".
    if (selector <= 8) {
        DOMElement* fenced = attach(L"mfenced");
        SetAttribute(fenced, L"open", (v & 1) ? kLeftFences[selector] : L"");
        SetAttribute(fenced, L"close", (v & 2) ? kRightFences[selector] : L"");
        if (usable(1)) slot(fenced, 1);
        return;
    }
    switch (selector) {
        case 9: {
            DOMElement* fenced = attach(L"mfenced");
            SetAttribute(fenced, L"open", kIntervalFences[v & 3]);
            SetAttribute(fenced, L"close", kIntervalFences[(v >> 4) & 3]);
            if (usable(1)) slot(fenced, 1);
            return;
        }
        case 10: {
            // mroot is used only when the variation is non-zero and slot 2 is usable. Slot 1 is
            // appended first because mroot takes the base before the index.
            DOMElement* root = attach(v != 0 && usable(2) ? L"mroot" : L"msqrt");
            slot_if_there(root, 1);
            if (v != 0 && usable(2)) slot(root, 2);
            return;
        }
        case 11: {
            DOMElement* frac;
            // Bit 1 gives a bare mfrac; otherwise the fraction sits in an mstyle with scriptlevel
            // -1. Either bit 2 or bit 4 makes it bevelled.
            if (v & 1) {
                frac = attach(L"mfrac");
            } else {
                DOMElement* style = attach(L"mstyle");
                SetAttribute(style, L"scriptlevel", L"-1");
                frac = Append(style, L"mfrac");
            }
            if (v & 6) SetAttribute(frac, L"bevelled", L"true");
            slot_if_there(frac, 1);
            slot_if_there(frac, 2);
            return;
        }
        case 12:
        case 13: {
            const wchar_t* name = selector == 12 ? L"munder" : L"mover";
            const wchar_t* accent = selector == 12 ? L"accentunder" : L"accent";
            DOMElement* outer = attach(name);
            SetAttribute(outer, accent, L"true");
            DOMElement* content = outer;
            // With a non-zero variation, a second element of the same name is nested inside. The
            // inner one carries slot 1 and a bar, and the outer one adds a second bar after it, so
            // two bars stack.
            if (v != 0) {
                content = Append(outer, name);
                SetAttribute(content, accent, L"true");
                AppendOperator(outer, L"\u00AF", true);
            }
            SlotOrNone(content, list, 1);
            AppendOperator(content, L"\u00AF", true);
            return;
        }
        case 14: {
            const bool under = usable(2) && (v & 8);
            const bool over = usable(1) && (v & 4);
            const wchar_t* name = LimitsName(under, over, L"munderover", L"munder", L"mover");
            DOMElement* element = name ? attach(name) : nullptr;
            const wchar_t* arrow = (v & 2)                ? L"\u21CC"
                                   : (v & 1)              ? L"\u21C4"
                                   : (v & 0x30) == 0x30   ? L"\u2194"
                                   : (v & 0x10)           ? L"\u2190"
                                                          : L"\u2192";
            // Children are appended in the order arrow, under, over, which matches the
            // base/under/over order of munderover.
            AppendOperator(element ? element : parent, arrow, false);
            if (under) slot(element, 2);
            if (over) slot(element, 1);
            return;
        }
        case 23: {
            const bool lower = usable(2), upper = usable(3);
            const wchar_t* name = LimitsName(lower, upper, L"munderover", L"munder", L"mover");
            // Without limits there is no wrapper, and the base or the "lim" operator lands in the
            // parent.
            DOMElement* element = name ? attach(name) : parent;
            if (usable(1))
                slot(element, 1);
            else
                AppendOperator(element, L"lim", false);
            if (lower) slot(element, 2);
            if (upper) slot(element, 3);
            return;
        }
        case 24:
        case 25: {
            // Bit 1 chooses over rather than under, and also the mark. The inner element holds
            // slot 1 and the mark; the outer holds the inner plus slot 2 as its script.
            const wchar_t* mark = selector == 24 ? ((v & 1) ? L"\uF612" : L"\uF613") : ((v & 1) ? L"\u23B4" : L"\u23B5");
            const wchar_t* name = (v & 1) ? L"mover" : L"munder";
            DOMElement* outer = attach(name);
            DOMElement* inner = Append(outer, name);
            SlotOrNone(inner, list, 1);
            AppendOperator(inner, mark, true);
            SlotOrNone(outer, list, 2);
            return;
        }
        case 27:
        case 28:
        case 29:
            ConvertScripts(parent, tmpl);
            return;
        case 30: {
            DOMElement* mrow = attach(L"mrow");
            // Setting bit 1 puts a left part in slot 3 and moves the bar to 4. Bit 2 adds a right
            // part after the bar. Index 0 means absent and is skipped. v = 3 emits slots
            // 3,1,4,2,5; v = 2 emits 1,3,2,4.
            const uint32_t left = (v & 1) ? 3 : 0;
            const uint32_t bar = (v & 1) ? 4 : 3;
            const uint32_t right = (v & 2) ? ((v & 1) ? 5 : 4) : 0;
            for (uint32_t k : {left, 1u, bar, 2u, right})
                if (k != 0 && usable(k)) slot(mrow, k);
            return;
        }
        case 31:
            ConvertVectorAccent(parent, tmpl);
            return;
        case 32:
        case 33:
        case 34:
        case 35: {
            DOMElement* over = attach(L"mover");
            SetAttribute(over, L"accent", L"true");
            SlotOrNone(over, list, 1);
            // Selector 35 draws its accent as glyph 192 of the named font, while 32 to 34 each use
            // a character operator.
            if (selector == 35) {
                DOMElement* mo = Append(over, L"mo");
                SetAttribute(mo, L"stretchy", L"true");
                DOMElement* glyph = Append(mo, L"mglyph");
                SetAttribute(glyph, L"fontfamily", L"MT Extra");
                SetAttribute(glyph, L"index", L"192");
                SetAttribute(glyph, L"alt", L"Joint Status");
            } else {
                AppendOperator(over, selector == 32 ? L"\u02DC" : selector == 33 ? L"^" : L"\u2322", true);
            }
            return;
        }
        case 37: {
            // The whole list goes into a single framed cell.
            DOMElement* table = attach(L"mtable");
            SetAttribute(table, L"frame", L"solid");
            ConvertList(Append(Append(table, L"mtr"), L"mtd"), list);
            return;
        }
        default:
            // Selectors 15 to 22 are big operators. All other unmatched selectors keep only their
            // contents, with no layout element.
            if (selector >= 15 && selector <= 22) {
                ConvertBigOperator(parent, tmpl);
                return;
            }
            // 26, 36 and everything above 37: the contents alone.
            ConvertList(parent, list);
            return;
    }
}

void MtefMathMLConverter::ConvertBigOperator(DOMElement* parent, MtefRecord& tmpl) {
    MtefRecordList& list = tmpl.objects;
    const uint16_t v = tmpl.variation;
    // Only selector 15 depends on the variation. Selectors 16 and 22 fall through to the last
    // character.
    const wchar_t op = tmpl.selector == 15   ? IntegralChar(v)
                       : tmpl.selector == 17 ? L'\u220F'
                       : tmpl.selector == 18 ? L'\u2210'
                       : tmpl.selector == 19 ? L'\u222A'
                       : tmpl.selector == 20 ? L'\u2229'
                       : tmpl.selector == 21 ? L'\u222B'
                                             : L'\u2211';
    DOMElement* mrow = CreateElement(L"mrow");
    AttachChild(parent, mrow);
    const bool lower = MtefSlotUsable(list, 2), upper = MtefSlotUsable(list, 3);
    // Bit 0x40 places the limits under and over the operator; otherwise they become
    // sub/superscripts. Slot 2 is lower and slot 3 is upper. With neither, the operator goes into
    // the mrow directly.
    const wchar_t* name = (v & 0x40) ? LimitsName(lower, upper, L"munderover", L"munder", L"mover")
                                     : LimitsName(lower, upper, L"msubsup", L"msub", L"msup");
    DOMElement* limits = name ? Append(mrow, name) : mrow;
    // A stored operator replaces the built-in character except for selector 15. When list.high is
    // exactly 4 it is that single record. Otherwise, only character records from 4 through high
    // are gathered into one stretch, and other types are skipped.
    if (MtefSlotUsable(list, 4) && tmpl.selector != 15) {
        // The operator the template stores: one record, or a stretch of characters.
        if (list.high == 4) {
            ConvertRecord(limits, *MtefRecordAt(list, 4));
        } else {
            std::vector<MtefRecord*> chars;
            for (uint32_t k = 4; k <= list.high; ++k)
                if (MtefRecord* record = MtefRecordAt(list, k); record && record->type == kMtefChar) chars.push_back(record);
            ConvertStretch(limits, chars);
        }
    } else {
        AppendOperator(limits, std::wstring(1, op), false);
    }
    if (lower) ConvertRecord(limits, *MtefRecordAt(list, 2));
    if (upper) ConvertRecord(limits, *MtefRecordAt(list, 3));
    // The body in slot 1 follows the limits element inside the mrow, not inside it.
    if (MtefSlotUsable(list, 1)) ConvertRecord(mrow, *MtefRecordAt(list, 1));
}

void MtefMathMLConverter::ConvertScripts(DOMElement* parent, MtefRecord& tmpl) {
    MtefRecordList& list = tmpl.objects;
    // The "none" base is registered by overwriting the last entry of placeholders_, which must
    // therefore be non-empty. Slots 1 and 2 follow mprescripts as the prescript pair.
    if (tmpl.variation & 1) {
        // Prescripts: the base is whatever the list attaches next.
        DOMElement* multi = Append(parent, L"mmultiscripts");
        DOMElement* base = Append(multi, L"none");
        Append(multi, L"mprescripts");
        SlotOrNone(multi, list, 1);
        SlotOrNone(multi, list, 2);
        placeholders_.back() = base;
        return;
    }
    DOMElement* base;
    // The parent's last element child is detached and becomes the base. If it is not an element,
    // or there is none, an empty mi stands in. With no usable script the element is the parent
    // itself, so the base is re-appended where it was. For example, [mi x] with slot 1 usable
    // becomes msub(mi x, slot 1).
    xercesc::DOMNode* last = parent->getLastChild();
    if (last && last->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
        base = static_cast<DOMElement*>(parent->removeChild(last));
    } else {
        base = CreateElement(L"mi");
    }
    const bool sub = MtefSlotUsable(list, 1), sup = MtefSlotUsable(list, 2);
    const wchar_t* name = LimitsName(sub, sup, L"msubsup", L"msub", L"msup");
    DOMElement* element = name ? Append(parent, name) : parent;
    element->appendChild(base);
    if (sub) ConvertRecord(element, *MtefRecordAt(list, 1));
    if (sup) ConvertRecord(element, *MtefRecordAt(list, 2));
}

void MtefMathMLConverter::ConvertVectorAccent(DOMElement* parent, MtefRecord& tmpl) {
    MtefRecordList& list = tmpl.objects;
    const uint16_t v = tmpl.variation;
    DOMElement* element = CreateElement((v & 4) ? L"munder" : L"mover");
    SetAttribute(element, (v & 4) ? L"accentunder" : L"accent", L"true");
    AttachChild(parent, element);
    SlotOrNone(element, list, 1);
    // Any variation bit above the low four, together with a usable slot 1, means slot 2 holds the
    // accent record. RecordOrThrow raises if it is missing.
    if ((v & ~0xF) && MtefSlotUsable(list, 1)) {
        // The accent the template stores; a list without it is damaged data.
        ConvertRecord(element, RecordOrThrow(list, 2));
        return;
    }
    const wchar_t* arrow = nullptr;
    if (v & 8) {
        switch (v & 3) {
            case 3: arrow = L"\u21CC"; break;
            case 1: arrow = (v & 4) ? L"\u21BD" : L"\u21BC"; break;
            case 2: arrow = (v & 4) ? L"\u21C1" : L"\u21C0"; break;
        }
    } else {
        switch (v & 3) {
            case 3: arrow = L"\u2194"; break;
            case 1: arrow = L"\u2190"; break;
            case 2: arrow = L"\u2192"; break;
        }
    }
    if (arrow)
        AppendOperator(element, arrow, true);
    else
        SlotOrNone(element, list, 2);
}

void MtefMathMLConverter::ConvertMatrix(DOMElement* parent, MtefRecord& matrix) {
    DOMElement* table = CreateElement(L"mtable");
    AttachChild(parent, table);
    const uint32_t rows = matrix.rows, columns = matrix.columns;
    // Index 1 and count+1 of each line array are the outer borders. Any solid border makes a solid
    // frame; otherwise any non-zero border makes it dashed. With all borders at none, no frame
    // attribute is set.
    const uint8_t outer[] = {LineAt(matrix.row_lines, 1), LineAt(matrix.row_lines, rows + 1),
                             LineAt(matrix.column_lines, 1), LineAt(matrix.column_lines, columns + 1)};
    bool solid = false, any = false;
    for (uint8_t line : outer) {
        solid = solid || line == 1;
        any = any || line != 0;
    }
    if (solid)
        SetAttribute(table, L"frame", L"solid");
    else if (any)
        SetAttribute(table, L"frame", L"dashed");
    for (uint32_t r = 1; r <= rows; ++r) {
        DOMElement* mtr = Append(table, L"mtr");
        for (uint32_t c = 1; c <= columns; ++c) {
            DOMElement* mtd = Append(mtr, L"mtd");
            // A matrix with fewer elements than cells is damaged: the list throws.
            ConvertRecord(mtd, RecordOrThrow(matrix.objects, (r - 1) * columns + c));
        }
    }
    SetAttribute(table, L"columnlines", LinesAttribute(matrix.column_lines, 2, columns));
    SetAttribute(table, L"rowlines", LinesAttribute(matrix.row_lines, 2, rows));
}
