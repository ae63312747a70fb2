// The format dialog's live sample: a fixed question of the chosen format in three small text
// views (number column, question, answers), laid out as the question-layout options would lay
// it out in print. "#" marks the number and "@" each designator until the options format them;
// the column mark starts the second column at column 24 (the sample font is monospaced).
#include "desktop/printing/CPrintPageSetup.h"

#include "desktop/styledtext/CCollapsibleStack.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMultiPanelView.h"
#include "platform/gui/textengine/TextEngine.h"

namespace {

// Marks the start of the second column in sample text; ExpandColumnMarks replaces each with
// spaces.
constexpr char kColumnMark = char(0xA9);
// Lines in the text engine's text end with this carriage return.
constexpr char kReturn = char(13);
// Zero-based column where the second column starts.
constexpr SInt32 kSecondColumn = 24;
// A Pascal string: the first byte counts the characters after it, as SetFontByName takes.
constexpr unsigned char kSampleFont[] = "\x06monaco";
constexpr SInt16 kSampleSize = 9;

// Plain sample text at the caret, in the typing style.
void Put(STWasteMod* view, const std::string& text) {
    // One character at a time through InsertChar, so each takes the typing style; the UInt8 cast
    // passes bytes above 127, such as the column mark, as unsigned values.
    for (char c : text) view->InsertChar(UInt8(c));
}

// Returns go only between lines, none after the last: {"#8.", "#9."} gives "#8.", a return, "#9.";
// an empty entry gives a blank line.
void PutLines(STWasteMod* view, std::initializer_list<std::string> lines) {
    bool first = true;
    for (const std::string& line : lines) {
        if (!first) view->InsertReturns(1);
        Put(view, line);
        first = false;
    }
}

void SetTypingStyle(STWasteMod* view) {
    // Applies the font and size at the caret, so the text put after a reset takes the sample
    // style.
    view->SetFontByName(kSampleFont, textengine::kSelectionBound, textengine::kSelectionBound);
    view->SetFontSize(kSampleSize, textengine::kSelectionBound, textengine::kSelectionBound);
}

void ShiftRight(STWasteMod* view, SInt16 by) {
    // Moves the view and shrinks it by the same amount, so its right edge stays put; ShiftDown
    // does the same for the bottom edge.
    view->MoveBy(by, 0, false);
    view->ResizeFrameBy(SInt16(-by), 0, false);
}

void ShiftDown(STWasteMod* view, SInt16 by) {
    view->MoveBy(0, by, false);
    view->ResizeFrameBy(0, SInt16(-by), false);
}

}  // namespace

void CPrintPageSetup::InitSampleView(STWasteMod* view, SampleFrame& frame) {
    SPoint32 location;
    SDimension16 size;
    view->GetFrameLocation(location);
    view->GetFrameSize(size);
    // location.v is the top and location.h the left, in SampleFrame's order.
    frame = {SInt16(location.v), SInt16(location.h), size.height, size.width};
    view->SetDrawOffscreen(false);
    view->SetIntelligentCutAndPaste(textengine::kBitClear);
    view->SelectAll();
    view->SetFontByName(kSampleFont, textengine::kSelectionBound, textengine::kSelectionBound);
    view->SetFontSize(kSampleSize, textengine::kSelectionBound, textengine::kSelectionBound);
    view->AlignLeft();
    view->SetCaret(0);
}

void CPrintPageSetup::ResetSampleView(STWasteMod* view, const SampleFrame& frame) {
    // Empties the view and restores the frame InitSampleView saved, undoing the moves and resizes
    // of the previous sample.
    view->SelectAll();
    view->Clear();
    view->SetCaret(0);
    view->SetBold(textengine::kSelectionBound, textengine::kSelectionBound, false);
    SetTypingStyle(view);
    // By the difference, so that the text's own rectangles follow the frame.
    SDimension16 size;
    view->GetFrameSize(size);
    view->ResizeFrameBy(SInt16(frame.width - size.width), SInt16(frame.height - size.height), false);
    view->PlaceInSuperFrameAt(frame.left, frame.top, false);
}

void CPrintPageSetup::UpdateSample() {
    STWasteMod* const views[] = {mSampleNumber, mSampleQuestion, mSampleAnswers};
    Boolean redraw[3];
    // Redraw is off in all three views while they are rebuilt; giveBack restores each view's
    // earlier state in reverse order, after an exception, which is rethrown, as well as on normal
    // exit.
    for (int i = 0; i < 3; ++i) redraw[i] = views[i]->EnableRedraw(false, false);
    auto giveBack = [&] {
        for (int i = 2; i >= 0; --i) views[i]->EnableRedraw(redraw[i], redraw[i]);
    };
    try {
        for (int i = 0; i < 3; ++i) ResetSampleView(views[i], mSampleFrames[i]);
        // The plain picture shows unless ApplySampleOptions swaps in the page-break picture.
        mSampleBreakPicture->Hide();
        mSamplePicture->Show();
        // Panels 1 and 2 both show the multiple choice sample; any other index leaves the views
        // empty before the options apply.
        switch (mFormatPanels->GetCurrentIndex()) {
        case 1:
        case 2: ShowMultipleChoiceSample(); break;
        case 3: ShowMultipleSelectionSample(); break;
        case 4: ShowTrueFalseSample(); break;
        case 5: ShowMatchingSample(); break;
        case 6: ShowFillInSample(); break;
        case 7: ShowShortAnswerSample(); break;
        case 8: ShowEssaySample(); break;
        default: break;
        }
        ApplySampleOptions();
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
}

SInt32 CPrintPageSetup::FirstOn(std::initializer_list<PaneIDT> radios) const {
    // For example, with kMCStyle4, third in its list, on, the result is 2.
    SInt32 index = 0;
    for (PaneIDT id : radios) {
        if (IsOn(id)) return index;
        ++index;
    }
    return 0;
}

void CPrintPageSetup::ShowMultipleChoiceSample() {
    // Layouts 0 to 2 are laid out by FillChoiceSample; layout 3, from kMCStyle5, adds no answer
    // text.
    const SInt32 layout = FirstOn({kMCStyle0, kMCStyle3, kMCStyle4, kMCStyle5});
    FillChoiceSample("#8.", "The 1996 Summer Olympic Games were hosted in what city?", "@A) Atlanta, USA",
                     "@B) Athens, Greece", "@C) Barcelona, Spain", "@D) Seoul, Korea", layout);
}

void CPrintPageSetup::ShowMultipleSelectionSample() {
    const SInt32 layout = FirstOn({kMSStyle0, kMSStyle3, kMSStyle4});
    FillChoiceSample("#8.", "Which of the following cities hosted Summer Olympic Games before the year 2000?",
                     "@A) Atlanta, USA", "@B) Athens, Greece", "@C) Barcelona, Spain", "@D) Calgary, Canada", layout);
}

void CPrintPageSetup::ShowTrueFalseSample() {
    const SInt32 style = FirstOn({kTFStyle0, kTFStyle1, kTFStyle2});
    Put(mSampleNumber, "#8.");
    Put(mSampleQuestion, "The 1996 Summer Olympic Games were held in Atlanta, USA.");
    // Style 1 widens the number view by 36 and puts the T and F columns before the number, moving
    // question and answers right by 36; style 2 adds lettered answers; style 0 adds nothing.
    if (style == 1) {
        mSampleNumber->ResizeFrameBy(36, 0, false);
        mSampleNumber->SetCaret(0);
        Put(mSampleNumber, "T   F   ");
        ShiftRight(mSampleQuestion, 36);
        ShiftRight(mSampleAnswers, 36);
    } else if (style == 2) {
        PutLines(mSampleAnswers, {"@A) True", "@B) False"});
    }
}

void CPrintPageSetup::ShowMatchingSample() {
    // The second layout is used only when kMAStyle1 is on and kMAStyle0 is off; otherwise items
    // and choices share rows across the column mark.
    const bool style1 = IsOn(kMAStyle1) && !IsOn(kMAStyle0);
    if (!style1) {
        PutLines(mSampleNumber, {"#8.", "#9."});
        PutLines(mSampleQuestion, {std::string("Atlanta, USA") + kColumnMark + "@A)   2000",
                                   std::string("Sydney, Australia") + kColumnMark + "@B)   1996"});
        return;
    }
    // The choices come first, then a blank line, then the items, and the answers view moves down
    // 36.
    PutLines(mSampleNumber, {"@A)", "@B)", "", "#8.", "#9."});
    PutLines(mSampleQuestion, {"2000", "1996", "", "Atlanta, USA", "Sydney, Australia"});
    ShiftDown(mSampleAnswers, 36);
}

void CPrintPageSetup::ShowFillInSample() {
    Put(mSampleNumber, "#8.");
    Put(mSampleQuestion, "The city of __________ hosted the 1996 Summer Olympic Games.");
}

void CPrintPageSetup::ShowShortAnswerSample() {
    Put(mSampleNumber, "#8.");
    Put(mSampleQuestion, "The 1996 Summer Olympic Games were hosted in what city?");
}

void CPrintPageSetup::ShowEssaySample() {
    Put(mSampleNumber, "#8.");
    Put(mSampleQuestion, "Discuss the economic impact of the 1996 Summer Olympic Games on the host city of Atlanta.");
}

void CPrintPageSetup::FillChoiceSample(const std::string& number, const std::string& question, const std::string& a,
                                       const std::string& b, const std::string& c, const std::string& d,
                                       SInt32 layout) {
    Put(mSampleNumber, number);
    Put(mSampleQuestion, question);
    // Layout 0 lists the four answers; layout 1 puts a beside c and b beside d across the column
    // mark; layout 2 appends them to the question, two spaces apart.
    switch (layout) {
    case 0: PutLines(mSampleAnswers, {a, b, c, d}); break;
    case 1: PutLines(mSampleAnswers, {a + kColumnMark + c, b + kColumnMark + d}); break;
    case 2: Put(mSampleQuestion, "  " + a + "  " + b + "  " + c + "  " + d); break;
    default: break;
    }
}

void CPrintPageSetup::ApplySampleOptions() {
    const UInt16 panel = mFormatPanels->GetCurrentIndex();
    // The answer blank applies to panels up to 5, except choice panels (3 and below) with
    // kMCStyle5 on and the true-false panel with kTFStyle1; it puts spaces before each designator
    // and a blank before the number, widening the number view by 30.
    if (IsOn(kAnswerBlank) && panel <= 5 && !(panel <= 3 && IsOn(kMCStyle5)) && !(panel == 4 && IsOn(kTFStyle1))) {
        InsertAtMarkers(mSampleNumber, "@", "     ");
        InsertAtMarkers(mSampleNumber, "#", "____ ");
        mSampleNumber->ResizeFrameBy(30, 0, false);
        ShiftRight(mSampleQuestion, 30);
        ShiftRight(mSampleAnswers, 30);
    }
    const Boolean bold = IsOn(kBoldDesignators), lower = IsOn(kLowercaseDesignators);
    // The number marker is only bolded; designators may also change case.
    FormatMarkers(mSampleNumber, "#", bold, false);
    for (STWasteMod* view : {mSampleNumber, mSampleQuestion, mSampleAnswers}) FormatMarkers(view, "@", bold, lower);
    // Page breaks swap the pictures, push the answers down 48 and split the number and question
    // after their first line.
    if (IsOn(kPermitPageBreaks)) {
        mSampleBreakPicture->Show();
        mSamplePicture->Hide();
        ShiftDown(mSampleAnswers, 48);
        BreakAfterFirstLine(mSampleNumber);
        BreakAfterFirstLine(mSampleQuestion);
    }
    if (IsOn(kBlankLineBetween)) ShiftDown(mSampleAnswers, 12);
    if (IsOn(kIndentAnswers)) ShiftRight(mSampleAnswers, 30);
    // Column marks are expanded after the markers are gone, so markers never count toward column
    // 24.
    ExpandColumnMarks(mSampleQuestion);
    ExpandColumnMarks(mSampleAnswers);
    for (STWasteMod* view : {mSampleNumber, mSampleQuestion, mSampleAnswers}) view->SetCaret(0);
    mSampleArea->Refresh();
}

void CPrintPageSetup::InsertAtMarkers(STWasteMod* view, const std::string& marker, const std::string& text) {
    SInt32 from = 0;
    for (;;) {
        // Text goes before each marker and the search resumes past both: with "#8." at 0 and "____
        // " inserted, the next search starts at 6.
        const SInt32 at = view->GetEngine()->Find(marker, from, 0);
        if (at < 0) break;
        view->SetCaret(at);
        Put(view, text);
        from = at + SInt32(text.size() + marker.size());
    }
}

void CPrintPageSetup::FormatMarkers(STWasteMod* view, const std::string& marker, Boolean bold, Boolean lowerCase) {
    SInt32 from = 0;
    for (;;) {
        // Each marker is deleted and the two characters after it, such as "A)" or "8.", are bolded
        // and, if asked, case-changed; the search resumes at the same place because the marker is
        // gone.
        const SInt32 at = view->GetEngine()->Find(marker, from, 0);
        if (at < 0) break;
        view->SetSelection(at, at + SInt32(marker.size()));
        view->Clear();
        view->SetSelection(at, at + 2);
        if (bold) view->SetBold(at, at + 2, true);
        if (lowerCase) view->ChangeCase();
        from = at;
    }
}

void CPrintPageSetup::ExpandColumnMarks(STWasteMod* view) {
    SInt32 column = 0;
    // Columns are counted per line, resetting at each return.
    for (SInt32 at = 0; at < SInt32(view->GetTextHandle().size());) {
        const char c = view->GetTextHandle()[size_t(at)];
        if (c == kReturn) {
            column = 0;
            ++at;
        } else if (c == kColumnMark) {
            view->SetSelection(at, at + 1);
            view->Clear();
            // For "Atlanta, USA", 12 characters, the pad is 12 spaces so the next text starts at
            // column 24; when the line already reaches column 24, the mark is only removed.
            const SInt32 pad = kSecondColumn - column;
            if (pad > 0) {
                view->SetCaret(at);
                Put(view, std::string(size_t(pad), ' '));
                at += pad;
                column = kSecondColumn;
            }
        } else {
            ++column;
            ++at;
        }
    }
}

void CPrintPageSetup::BreakAfterFirstLine(STWasteMod* view) {
    view->CalcText();
    SInt32 start = 0, end = 0;
    view->GetEngine()->GetLineRange(0, start, end);
    const std::string& text = view->GetTextHandle();
    // A first line ending in a return is trimmed so the caret lands before that return.
    if (end > 0 && end <= SInt32(text.size()) && text[size_t(end - 1)] == kReturn) --end;
    view->SetCaret(end);
    // One return is added only when the first line does not already end with one, so either way
    // five line ends follow the first line.
    if (end >= SInt32(view->GetTextHandle().size()) || view->GetTextHandle()[size_t(end)] != kReturn)
        view->InsertReturns(1);
    view->InsertReturns(4);
}
