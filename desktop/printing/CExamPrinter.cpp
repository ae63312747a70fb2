/*
 * Lays an exam file out as styled text and cuts it into pages for printing or for RTF export.
 * `Run` builds the printable rows, temporarily applies the format's numbering, sizes the label
 * columns, then formats row by row into a scratch item view. Each time that view spills past a
 * page, the finished text moves into `mPageView`, and at the end an optional answer key is
 * appended there too. `Run` ends by paging `mPageView` into `mPageSession`, which `GetPageCount`
 * and `DrawPage` need, so they show nothing until a `Run` has succeeded. Paragraph building shares
 * state across calls: `TabTo` gathers `mTabStops` until `InsertParagraph` ends the paragraph, and
 * the static `sHangingStart` marks where a paragraph's text begins for RTF hanging indents.
 */
#include "desktop/printing/CExamPrinter.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "common/core/q_filenames.h"
#include "common/core/q_string.h"
#include "common/model/qf6_File.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/styledtext/CWasteView.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/PageList.h"
#include "platform/gui/LException.h"
#include "platform/gui/textengine/TextLayout.h"
#include "platform/gui/textengine/TextScrap.h"

using textengine::FixedFromInt;
using textengine::LongRect;

// Text offset where the current paragraph's body text starts, set only for the RTF target; -1
// means unset. Being static, it is shared by every printer, and `Run` resets it on entry.
SInt32 CExamPrinter::sHangingStart = -1;

namespace {

// Row kinds as `mRows.GetKind` reports them.
constexpr SInt32 kRowReference = 0;
constexpr SInt32 kRowQuestion = 1;
constexpr SInt32 kRowInstruction = 2;

// Layouts of a question's choices.
constexpr SInt32 kLayoutPerLine = 0;
// The numeric order matters: `FormatQuestionStem` tests `layout <= 2` to mean per line, two
// columns or one row. `kLayoutMeasure` marks scratch formatting that must not set `sHangingStart`.
constexpr SInt32 kLayoutTwoColumns = 1;
constexpr SInt32 kLayoutOneRow = 2;
constexpr SInt32 kLayoutRunOn = 3;
constexpr SInt32 kLayoutNone = 4;
constexpr SInt32 kLayoutMeasure = 5;

// The largest extent an `SInt16` `Rect` holds, so scratch views used for measuring are not held to
// a page width.
const Rect kScratchFrame{0, 0, 32767, 32767};

// `Rect` and `LongRect` both order their fields top, left, bottom, right.
LongRect ToLongRect(const Rect& r) { return LongRect{r.top, r.left, r.bottom, r.right}; }

std::string Decimal(SInt32 n) { return std::to_string(n); }

// Lines of a text cut into pages as the page list cuts them: the first line and height of each.
struct SplitPage {
    size_t firstLine;
    SInt32 height;
};
std::vector<SplitPage> SplitIntoPages(CWasteView& view, SInt32 pageHeight)
{
    textengine::TextEngine& engine = *view.GetEngine();
    // Line breaks and heights are only current after a recalc.
    engine.Recalc();
    const auto& lines = engine.Lines();
    // The empty line after a final return is where the next text goes: it takes no room yet.
    size_t count = lines.size();
    if (count > 0 && lines[count - 1].length == 0)
        --count;
    std::vector<SplitPage> pages;
    for (size_t i = 0; i < count;) {
        SplitPage page{i, lines[i].height};
        for (++i; i < count && page.height + lines[i].height <= pageHeight; ++i)
            page.height += lines[i].height;
        pages.push_back(page);
    }
    return pages;
}

// The 8-bit text as RTF that prints it as typed: no attribute words, so that it takes the style
// at the insertion point.
std::string EscapeBytes(const std::string& bytes)
{
    // Backslash and braces are escaped, bytes of 128 and up become hex escapes, and control bytes
    // below 32 (returns and tabs included) are dropped. For example "a{b" becomes "a\{b", and byte
    // 0xE9 becomes "\'e9".
    std::string out;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '{' || ch == '}') {
            out += '\\';
            out += ch;
        } else if (b >= 128) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\'%02x", b);
            out += hex;
        } else if (b >= 32) {
            out += ch;
        }
    }
    return out;
}

}  // namespace

// --- Construction

CExamPrinter::CExamPrinter(q6::qf6_File* file, const std::wstring& title, const Rect& pageRect, SInt32 target,
                           const std::string& dateText, SInt32 versionCount, Boolean scrambleAnswers,
                           UInt16 versionIndex, Boolean includeAnswerKey)
    : mFormat(file),
      mFile(file),
      mTitle(StripTitleExtension(title)),
      mPageRect(pageRect),
      mTarget(target),
      mDateText(dateText),
      mVersionCount(versionCount),
      mScrambleAnswers(scrambleAnswers),
      mVersionIndex(versionIndex),
      mIncludeAnswerKey(includeAnswerKey),
      mBodyStyle(CPrintHost::Current().GetDefaultTextStyle())
{
    // The header and footer style comes from the format's font, size and justification text; only
    // the exact words "Left", "Center" or "Right" set an alignment flag.
    UTextConvert::ToPascal(QString::fromStdWString(mFormat.mHFFont), mHeaderFooterStyle.fontName);
    mHeaderFooterStyle.size = mFormat.mHFFontSize;
    mHeaderFooterStyle.alignLeft = mFormat.mHFJust == L"Left";
    mHeaderFooterStyle.alignCenter = mFormat.mHFJust == L"Center";
    mHeaderFooterStyle.alignRight = mFormat.mHFJust == L"Right";
}

CExamPrinter::~CExamPrinter() = default;

// Needs at least four characters, so a title that is only an extension stays as it is. "Exam.qf"
// becomes "Exam", while ".qf" is kept.
std::wstring CExamPrinter::StripTitleExtension(const std::wstring& title)
{
    if (title.size() >= 4) {
        const std::wstring tail = title.substr(title.size() - 3);
        if (tail == L".ef" || tail == L".qf" || tail == L".qb")
            return title.substr(0, title.size() - 3);
    }
    return title;
}

std::string CExamPrinter::PlainToRTF(const std::wstring& text)
{
    // Characters below 128 go through `EscapeBytes`, so control characters are dropped here too.
    std::string out = "{\\rtf1\\ansi ";
    for (const wchar_t c : text) {
        if (c < 128) {
            out += EscapeBytes(std::string(1, char(c)));
            continue;
        }
        // The Unicode word with a question mark for readers without it, placed by the reader as
        // typing places it; a character beyond 65535 as the words of its two surrogate halves.
        const auto word = [&out](SInt32 unit) {
            out += "\\u" + std::to_string(unit > 0x7FFF ? unit - 0x10000 : unit) + "?";
        };
        if (SInt32(c) > 0xFFFF) {
            word(0xD800 + ((SInt32(c) - 0x10000) >> 10));
            word(0xDC00 + ((SInt32(c) - 0x10000) & 0x3FF));
        } else {
            word(SInt32(c));
        }
    }
    return out + "}";
}

// --- Helpers

void DeletePrinterView::operator()(CWasteView* view) const
{
    // The `QPointer` is taken before the view goes; if deleting the view also destroys the widget,
    // the pointer reads null and the second delete does nothing.
    const QPointer<QWidget> widget(view->GetWidget());
    delete view;
    delete widget.data();
}

PrinterView CExamPrinter::MakeView(const Rect& frame, const StyleState* style) const
{
    return PrinterView(new CWasteView(true, true, &frame, style, nullptr, nullptr));
}

// Widths are cached in `mWidths` under the text, prefixed with "0" when there is no style, or with
// one character built from the style's bold flag. The style's other fields are not part of the
// key.
SInt32 CExamPrinter::MeasureWidth(const std::string& rtf, const StyleState* style) const
{
    // Labels repeat (designators, key words, numbers of every version): each is measured once.
    const std::string key = (style ? std::string(1, char(style->bold + 1)) : std::string("0")) + rtf;
    if (const auto it = mWidths.find(key); it != mWidths.end())
        return it->second;
    // A cache miss lays the text out in an unbounded scratch view and takes its natural width.
    PrinterView scratch = MakeView(kScratchFrame, style);
    scratch->InsertRTF(rtf);
    scratch->CalcText();
    const SInt32 width = scratch->GetNaturalWidth();
    mWidths.emplace(key, width);
    return width;
}

SInt32 CExamPrinter::EmptyLineHeight(const StyleState& style) const
{
    // A view with no text in it still has the height of one empty line in that style.
    PrinterView scratch = MakeView(mTextRect, &style);
    scratch->CalcText();
    return scratch->GetTextHeight();
}

std::string CExamPrinter::LoadString(ResIDT list, SInt16 index) const
{
    return q_lib2::narrow(UStrings::GetIndexedString(list, index).toStdWString());
}

// Returns null for a row out of range or a row that is not a question, so callers may probe `row +
// 1` at the end of the list.
q6::qf6_Question* CExamPrinter::QuestionOfRow(SInt32 row)
{
    if (row < 0 || row >= mRowCount || mRows.GetKind(row) != kRowQuestion)
        return nullptr;
    return &mFile->GetQuestion(uint32_t(mRows.GetRecordIndex(row)));
}

// A set `printMark` means the row is left out of the exam; instruction rows are never masked.
bool CExamPrinter::RowIsMasked(SInt32 row)
{
    switch (mRows.GetKind(row)) {
    case kRowQuestion:
        return mFile->GetQuestion(uint32_t(mRows.GetRecordIndex(row))).printMark;
    case kRowReference:
        return mFile->GetReference(uint32_t(mRows.GetRecordIndex(row))).printMark;
    default:
        return false;
    }
}

std::string CExamPrinter::NumberText(const q6::qf6_Question& question) const
{
    return q_lib2::narrow(question.numberLabel);
}

// True/false questions count as choice questions only under `mQATFStyle2`.
Boolean CExamPrinter::IsChoiceQuestion(const q6::qf6_Question& question) const
{
    return question.type == q6::qf6_Question::kMultipleChoice ||
           question.type == q6::qf6_Question::kMultipleSelection ||
           (question.type == q6::qf6_Question::kTrueFalse && mFormat.mQATFStyle2);
}

// The page rectangle inset by the four margins, each converted by `ToPoints`.
Rect CExamPrinter::GetTextRect() const
{
    Rect r;
    r.top = SInt16(mPageRect.top + ToPoints(mFormat.mMarginTop));
    r.left = SInt16(mPageRect.left + ToPoints(mFormat.mMarginLeft));
    r.bottom = SInt16(mPageRect.bottom - ToPoints(mFormat.mMarginBottom));
    r.right = SInt16(mPageRect.right - ToPoints(mFormat.mMarginRight));
    return r;
}

// --- The run

SInt32 CExamPrinter::Run()
{
    // Reset here so that a value left by an earlier run or another printer does not leak into this
    // layout.
    sHangingStart = -1;
    const SInt32 result = mRows.BuildFromFile(*mFile, 0, nullptr);
    if (result != 0)
        return result;
    mRowCount = mRows.GetCount();

    int32_t savedStart = 1;
    bool savedRestart = false;
    // The file's own numbering is saved, the format's start number and restart flag are applied
    // for labelling, and `guard` restores the file's values on every exit after this point, thrown
    // exceptions included.
    mFile->GetNumbering(savedStart, savedRestart);
    struct NumberingGuard {
        q6::qf6_File* file;
        int32_t start;
        bool restart;
        ~NumberingGuard()
        {
            try {
                file->SetNumbering(start, restart);
            } catch (...) {
                // The numbering is only labels: a failure here must not hide the run's result.
            }
        }
    } guard{mFile, savedStart, savedRestart};
    mFile->SetNumbering(mFormat.mStartQuesNumber, mFormat.mRestartNumberingAtInstruction);

    mTextRect = GetTextRect();
    mTextHeight = mTextRect.bottom - mTextRect.top;
    // Margins that leave no text area stop the run before any view is built.
    if (mTextRect.bottom <= mTextRect.top || mTextRect.right <= mTextRect.left)
        return kNoTextArea;
    // Must come before `MeasureLabels`, which measures the prompt and blank texts that
    // `BuildFragments` loads.
    BuildFragments();

    try {
        mPageView = MakeView(mTextRect, &mBodyStyle);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    CPrintHost& host = CPrintHost::Current();
    // Measuring reads the items too: an item that cannot be read fails here as in the layout.
    const auto itemFailed = [&] {
        // `mCurrentRow` is kept by the measuring and formatting loops, so the message names the
        // 1-based item being handled when the exception came; setting the cancel flag also stops
        // the host.
        mTaskDialog.reset();
        host.SetCancelFlag(true);
        host.ShowMessage("Item #" + Decimal(mCurrentRow + 1) + LoadString(kPrintingMessagesID, 4));
        return kItemFailed;
    };
    try {
        MeasureLabels();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        return itemFailed();
    }

    mTaskDialog = host.MakeTask(mTarget == kExamTargetRTF ? "Exporting:" : "Printing:", mTitle, 4);
    if (!mTaskDialog)
        return memFullErr;

    SInt32 err = noErr;
    try {
        err = FormatItems();
    } catch (...) {
        return itemFailed();
    }
    // A cancel the host recorded without `FormatItems` noticing still ends the run as
    // `userCanceledErr`.
    if (err == noErr && host.GetCancelFlag())
        err = userCanceledErr;
    mTaskDialog.reset();
    if (err != noErr)
        return err;
    // The run's result is the paging status; on success `mPageSession` holds the pages that
    // `DrawPage` draws.
    return textengine::PageList::New(ToLongRect(mTextRect), mPageView->GetEngine(), mPageSession);
}

void CExamPrinter::BuildFragments()
{
    {
        // A single space in the body style, kept as RTF: `InsertParagraph` puts it in place of an
        // empty text, so every paragraph has at least one character.
        PrinterView scratch = MakeView(kScratchFrame, &mBodyStyle);
        scratch->InsertRTF(" ");
        mSpaceFragment = scratch->GetRTF(0, scratch->GetTextLength());
    }
    // The true and false texts become RTF in the body style, so that choices printed from them
    // match the typed choices.
    auto fragment = [&](SInt16 index) {
        PrinterView scratch = MakeView(kScratchFrame, &mBodyStyle);
        scratch->InsertRTF(PlainToRTF(UStrings::GetIndexedString(kPrintingStringsID, index).toStdWString()));
        return scratch->GetRTF(0, scratch->GetTextLength());
    };
    mTrueFragment = fragment(9);
    mFalseFragment = fragment(10);
    mTrueFalsePrompt = LoadString(kPrintingStringsID, 11) + "    " + LoadString(kPrintingStringsID, 12) + "    ";
    mAnswerBlankText = LoadString(kPrintingStringsID, 13);
    mKeyNoneText = LoadString(kPrintingStringsID, 14);
}

// Sizes the columns every item line uses. From the left there is the answer-blank column, then the
// label column, then a gap before the question text; answers are pushed further by the designator
// width and a gap when `mQAIndentAnswers` is set. With a 12-point body the gap is 6. A 30-wide
// blank makes `mBlankColumn` 33, and a 20-wide label column then gives a question indent of 59.
void CExamPrinter::MeasureLabels()
{
    StyleState designatorStyle = mBodyStyle;
    if (mFormat.mQABoldDesignators)
        designatorStyle.bold = 1;
    const char letterBase = mFormat.mQALowercaseDesignators ? 'a' : 'A';

    mPageView->ApplyStyleState(mBodyStyle);
    mPageView->CalcText();
    // At least 1, because later code divides spare space by these heights to count returns.
    mLineHeight = std::max<SInt32>(1, mPageView->GetTextHeight());
    mHeaderFooterLineHeight = std::max<SInt32>(1, EmptyLineHeight(mHeaderFooterStyle));

    mGap = std::max<SInt32>(2, mBodyStyle.size / 2);
    mBlankWidth = MeasureWidth(EscapeBytes(mAnswerBlankText));
    mPromptWidth = MeasureWidth(EscapeBytes(mTrueFalsePrompt));
    mBlankColumn = 0;
    if (mFormat.mQAAnswerBlank)
        mBlankColumn = std::max(mBlankColumn, mBlankWidth);
    // The true/false prompt widens the blank column only when some unmasked true/false question
    // will actually print it.
    if (mFormat.mQATFStyle1) {
        for (SInt32 row = 0; row < mRowCount; ++row) {
            const q6::qf6_Question* q = QuestionOfRow(row);
            if (q && q->type == q6::qf6_Question::kTrueFalse && !q->printMark) {
                mBlankColumn = std::max(mBlankColumn, mPromptWidth);
                break;
            }
        }
    }
    if (mBlankColumn > 0)
        mBlankColumn += mGap / 2;

    mNumberWidth = 0;
    // `choices` starts at 2, so the designators A) and B) are always measured. `parts` is set from
    // parted fill-in or short-answer questions, so their numbers are also measured with letter
    // suffixes.
    SInt32 choices = 2, parts = 1;
    for (SInt32 row = 0; row < mRowCount; ++row) {
        mCurrentRow = row;
        std::string label;
        // A sub-numbered reference prints the main number of the question after it, so that label
        // is measured here as well.
        if (mRows.GetKind(row) == kRowReference && !RowIsMasked(row) && row + 1 < mRowCount) {
            const q6::qf6_Reference& ref = mFile->GetReference(uint32_t(mRows.GetRecordIndex(row)));
            if (const q6::qf6_Question* next = QuestionOfRow(row + 1); ref.subNumbering && next)
                label = q_lib2::narrow(next->mainNumberLabel);
        } else if (q6::qf6_Question* q = QuestionOfRow(row); q && !q->printMark) {
            label = NumberText(*q);
            const SInt32 count = q->body.GetChoiceCount();
            if (q->type == q6::qf6_Question::kMultipleChoice || q->type == q6::qf6_Question::kMultipleSelection ||
                (q->type == q6::qf6_Question::kTrueFalse && mFormat.mQATFStyle2))
                choices = std::max(choices, count);
            if ((q->type == q6::qf6_Question::kFillInTheBlank || q->type == q6::qf6_Question::kShortAnswer) &&
                count > 1)
                parts = count;
        }
        if (label.empty())
            continue;
        mNumberWidth = std::max(mNumberWidth, MeasureWidth(EscapeBytes(" " + label + "."), &designatorStyle));
        // A label "12" with 3 parts is measured as " 12a.", " 12b." and " 12c." in the designator
        // style.
        for (SInt32 part = 0; parts > 1 && part < parts; ++part)
            mNumberWidth = std::max(
                mNumberWidth,
                MeasureWidth(EscapeBytes(" " + label + char(letterBase + part % 26) + "."), &designatorStyle));
    }

    mDesignatorWidth = 0;
    for (SInt32 k = 1; k <= choices; ++k) {
        const std::string letter = MakeLetterLabel(SInt16(k), !mFormat.mQALowercaseDesignators) + ")";
        mDesignatorWidth = std::max(
            mDesignatorWidth, MeasureWidth(EscapeBytes(mFormat.mQAIndentAnswers ? letter : " " + letter),
                                           &designatorStyle));
    }

    // The label column fits both question numbers and choice designators, so both right-align on
    // one edge.
    mLabelColumn = std::max(mNumberWidth, mDesignatorWidth);
    mQuestionIndent = mLabelColumn + mBlankColumn + mGap;
    mAnswerIndent = mQuestionIndent;
    if (mFormat.mQAIndentAnswers)
        mAnswerIndent += mDesignatorWidth + mGap;
    // The right edge of choice designators: a gap before where the answer text begins.
    mDesignatorRight = mAnswerIndent - mGap - mDesignatorWidth;
    mKeyNoneWidth = MeasureWidth(EscapeBytes(mKeyNoneText));
}

// Formats every row into a scratch item view. After each row, every full page but the last moves
// into `mPageView`, so the item view never holds more than about a page to re-measure. Matching
// questions of one group are collected and written as one block when a row outside the group comes
// or the rows end. `correct` records, per row, the printed position of the right answer, which the
// key reads later.
SInt32 CExamPrinter::FormatItems()
{
    std::vector<SInt32> correct(size_t(mRowCount), 0);
    PrinterView itemView = MakeView(mTextRect, &mBodyStyle);
    CPrintTask& task = *mTaskDialog;

    // Each poll advances the progress by one, and the maximum is twice the row count, so the item
    // pass and the key pass can each fill half.
    auto poll = [&](SInt32 row) {
        task.SetLine4Text(Decimal(row + 1) + " of " + Decimal(mRowCount));
        task.IncrementProgress(1);
        return task.CheckCancel() == CPrintTask::kCancelHit;
    };

    // A matching block cannot hold more questions than there are rows, so this many records always
    // suffice.
    mMatchRows.assign(size_t(mRowCount), MatchRecord{});
    mPrintedOrders.assign(size_t(mRowCount), {});
    mMatchCount = 0;
    mMatchHeadRow = -1;
    mMatchGroup = -1;
    mMatchAnswers.clear();

    task.SetProgressMax(2 * mRowCount);
    task.SetLine3Text("Formatting Item:");
    for (mCurrentRow = 0; mCurrentRow < mRowCount; ++mCurrentRow) {
        if (poll(mCurrentRow))
            return userCanceledErr;
        const SInt32 row = mCurrentRow;
        const SInt32 kind = mRows.GetKind(row);
        q6::qf6_Question* question = QuestionOfRow(row);
        const bool matching = question && question->type == q6::qf6_Question::kMatching;
        // The collected block ends as soon as the current row is not a matching question of the
        // same reference group.
        if (mMatchCount > 0 && !(matching && question->referenceIndex == mMatchGroup)) {
            FlushMatching(itemView.get(), correct);
            InsertLinesBetween(itemView.get());
        }
        SInt32 group = -1;
        if ((kind == kRowReference && !RowIsMasked(row)) || kind == kRowInstruction) {
            // A reference or instruction that heads a matching block is not written now:
            // `mMatchHeadRow` keeps it for `WriteMatchingHeading` when the block is flushed.
            if (HeadsMatchingBlock(row, group)) {
                mMatchHeadRow = row;
                mMatchGroup = group;
            } else {
                if (kind == kRowReference)
                    FormatReference(mFile->GetReference(uint32_t(mRows.GetRecordIndex(row))), row, itemView.get(),
                                    false);
                else
                    FormatInstruction(mFile->GetInstruction(uint32_t(mRows.GetRecordIndex(row))), row,
                                      itemView.get(), false);
                InsertLinesBetween(itemView.get());
            }
        } else if (question && !question->printMark) {
            if (matching) {
                AddMatchingQuestion(*question, row);
                mMatchGroup = question->referenceIndex;
            } else {
                FormatQuestion(*question, row, itemView.get(), correct);
                InsertLinesBetween(itemView.get());
            }
        }
        // Moves all text before the last page's first line, which is 0 (nothing) while the item
        // view fits on one page.
        if (const SInt32 start = GetLastPageStart(itemView.get()); start > 0)
            MoveToPageView(itemView.get(), start);
    }
    if (mMatchCount > 0) {
        FlushMatching(itemView.get(), correct);
        InsertLinesBetween(itemView.get());
    }
    // After the last row, whatever is left in the item view moves into the page view.
    MoveToPageView(itemView.get(), itemView->GetTextLength());

    if (mIncludeAnswerKey) {
        task.SetProgressMax(2 * mRowCount);
        task.SetLine3Text("Formatting answer for item:");
        FormatKey(itemView.get(), correct);
        // `FormatKey` sets `mFailed` only when the user cancels, so that is reported as a cancel.
        if (mFailed)
            return userCanceledErr;
    }
    mPageView->CalcText();
    return noErr;
}

// --- Paragraph primitives

void CExamPrinter::InsertParagraph(CWasteView* view, const std::string& rtf, SInt32 leftIndent, SInt32 firstIndent,
                                   Boolean endParagraph, SInt32 layout)
{
    // Appends one piece of body text. Tab stops gathered by `TabTo` are applied first, and the
    // text is trimmed: run-on and columned layouts lose leading and trailing blanks, the others
    // lose trailing blanks unless the format keeps them. The insertion point then takes the body
    // style. When `endParagraph` is set, a return closes the paragraph, its indents are set, and
    // the gathered stops are dropped.
    view->SelectEnd();
    if (!mTabStops.empty()) {
        std::vector<SInt32> stops;
        for (SInt32 x : mTabStops)
            stops.push_back(FixedFromInt(x));
        // The engine holds at most `kMaxTabStops` stops, so any extra ones are dropped.
        view->SetTabStops(SInt16(std::min<size_t>(stops.size(), textengine::kMaxTabStops)), stops.data());
    }
    const SInt32 start = view->GetTextLength();
    view->InsertRTF(rtf.empty() ? mSpaceFragment : rtf);
    const bool tight = layout == kLayoutTwoColumns || layout == kLayoutOneRow || layout == kLayoutRunOn;
    if (tight)
        TrimLeadingBlanks(view, start);
    // The limit of the inserted length minus one always leaves the first inserted character in
    // place.
    if (!mFormat.mIncludeTrailingBlankLines || tight)
        TrimTrailingBlanks(view, std::max<SInt32>(0, view->GetTextLength() - start - 1));
    view->SelectEnd();
    view->ApplyStyleState(mBodyStyle);
    // Only the first text since the last paragraph end is recorded, so labels inserted earlier lie
    // before `sHangingStart`. Measuring in scratch views is kept out.
    if (mTarget == kExamTargetRTF && layout != kLayoutMeasure && sHangingStart < 0)
        sHangingStart = start;

    if (endParagraph) {
        view->InsertReturns(1);
        textengine::TextEngine& engine = *view->GetEngine();
        SInt32 paraStart = 0, paraEnd = 0;
        // The `min` guards against `start` lying past the end once trimming has shortened the
        // text.
        engine.FindParagraph(std::min(start, view->GetTextLength()), paraStart, paraEnd);
        SInt32 first = firstIndent;
        if (mTarget == kExamTargetRTF) {
            // A word processor has no fake tabs: the first line hangs by the width of what the
            // paragraph holds before the text (its labels).
            first = 0;
            // Labels and fake tabs before the text are measured in a scratch view: if they take 40
            // points, the first line is set to -40, so they hang left of the indent and the text
            // lines up with the lines below.
            if (sHangingStart > paraStart) {
                PrinterView scratch = MakeView(kScratchFrame, nullptr);
                scratch->InsertRTF(view->GetRTF(paraStart, sHangingStart));
                scratch->CalcText();
                first = -scratch->GetNaturalWidth();
            }
            sHangingStart = -1;
        }
        view->SetIndents(FixedFromInt(leftIndent), FixedFromInt(first), paraStart, paraStart);
        // From the paragraph's end onward the text gets the same left indent with no first-line
        // offset.
        if (paraEnd < view->GetTextLength() || paraEnd > paraStart)
            view->SetIndents(FixedFromInt(leftIndent), 0, paraEnd, view->GetTextLength());
        view->SelectEnd();
        // A paragraph has one set of tab stops: those of its cells gather until it ends.
        mTabStops.clear();
    }
}

// Right-aligns the label on `rightEdge` by tabbing to `rightEdge` minus its width: a 15-wide label
// at edge 40 tabs to 25, and no tab is added when that comes to 0 or less. The width is measured
// unstyled, even when the label is then set bold. Bold is switched off again at the insertion
// point so the following text is plain.
void CExamPrinter::InsertLabel(CWasteView* view, const std::string& label, SInt16 rightEdge, Boolean bold)
{
    const std::string rtf = EscapeBytes(label);
    const SInt16 x = SInt16(rightEdge - MeasureWidth(rtf));
    if (x > 0)
        TabTo(view, x);
    view->SelectEnd();
    const SInt32 start = view->GetTextLength();
    view->InsertRTF(rtf);
    if (bold) {
        view->SetBold(start, view->GetTextLength(), true);
        view->SelectEnd();
        view->SetBold(-1, -1, false);
    }
}

// The stop is only recorded here; it takes effect when the next `InsertParagraph` sets the
// paragraph's stops.
void CExamPrinter::TabTo(CWasteView* view, SInt32 x)
{
    mTabStops.push_back(x);
    view->SelectEnd();
    view->InsertFakeTab();
}

// --- Spacing and pages

SInt32 CExamPrinter::GetLastPageHeight(CWasteView* view)
{
    // 0 when the view is empty or holds only a trailing empty line.
    const std::vector<SplitPage> pages = SplitIntoPages(*view, mTextHeight);
    return pages.empty() ? 0 : pages.back().height;
}

SInt32 CExamPrinter::GetLastPageStart(CWasteView* view)
{
    // Fewer than two pages means there is nothing finished to move, so 0 is returned.
    const std::vector<SplitPage> pages = SplitIntoPages(*view, mTextHeight);
    if (pages.size() < 2)
        return 0;
    return view->GetEngine()->Lines()[pages.back().firstLine].start;
}

SInt32 CExamPrinter::SpaceLeft(CWasteView* view)
{
    // With a text height of 700 and 650 used on the last page, 50 is left. An empty view gets one
    // line height more than a full page, so callers' `space >= mTextHeight` test also reads an
    // empty view as standing at the top of a page.
    SInt32 space = mTextHeight - GetLastPageHeight(view);
    if (view->GetTextLength() == 0)
        space += mLineHeight;
    return space;
}

void CExamPrinter::InsertPageFiller(CWasteView* view)
{
    view->SelectEnd();
    // Returns that fill what is left push the next text to a new page; 50 left with 12-point lines
    // gives 4.
    view->InsertReturns(std::max<SInt32>(0, SpaceLeft(view) / mLineHeight));
}

void CExamPrinter::InsertLinesBetween(CWasteView* view)
{
    // A negative setting counts as no lines.
    const SInt32 n = std::max<SInt32>(0, mFormat.mLinesBetween);
    view->SelectEnd();
    // An RTF file has no fixed pages, so it always gets the full number of lines.
    if (mTarget == kExamTargetRTF) {
        view->InsertReturns(n);
        return;
    }
    const SInt32 space = SpaceLeft(view);
    // At the top of a fresh page no spacing is added. Otherwise it is capped by what fits: 3 lines
    // wanted with 24 left and 12-point lines gives 2.
    if (space >= mTextHeight)
        return;
    view->InsertReturns(std::min(n, space / mLineHeight));
}

void CExamPrinter::BreakPageBefore(q6::qf6_Question* question, CWasteView* view) { BreakPage(question, view, false); }

void CExamPrinter::BreakPageAfter(q6::qf6_Question* question, CWasteView* view) { BreakPage(question, view, true); }

// Only fill-in, short-answer and essay questions have page-break options. A break is skipped for
// RTF and when the view already stands at the top of a page.
void CExamPrinter::BreakPage(q6::qf6_Question* question, CWasteView* view, bool after)
{
    const q6::CExamFormat& f = mFormat;
    bool wanted = false;
    switch (question->type) {
    case q6::qf6_Question::kFillInTheBlank: wanted = after ? f.mQAFBPageBreakAfter : f.mQAFBPageBreakBefore; break;
    case q6::qf6_Question::kShortAnswer: wanted = after ? f.mQASAPageBreakAfter : f.mQASAPageBreakBefore; break;
    case q6::qf6_Question::kEssay: wanted = after ? f.mQAESPageBreakAfter : f.mQAESPageBreakBefore; break;
    default: break;
    }
    if (wanted && mTarget != kExamTargetRTF && SpaceLeft(view) < mTextHeight)
        InsertPageFiller(view);
}

void CExamPrinter::TrimLeadingBlanks(CWasteView* view, SInt32 from)
{
    SInt32 end = from;
    // Spaces and returns (13) right after `from` are removed in one selection.
    while (end < view->GetTextLength() && (view->GetCharAt(end) == ' ' || view->GetCharAt(end) == 13))
        ++end;
    if (end > from) {
        view->SetSelection(from, end);
        view->Clear();
    }
    view->SelectEnd();
}

void CExamPrinter::TrimTrailingBlanks(CWasteView* view, SInt32 maxCount)
{
    const SInt32 length = view->GetTextLength();
    SInt32 start = length;
    // Removes at most `maxCount` spaces or returns from the end, stopping at the first other
    // character.
    while (length - start < maxCount && start > 0 &&
           (view->GetCharAt(start - 1) == ' ' || view->GetCharAt(start - 1) == 13))
        --start;
    if (start < length) {
        view->SetSelection(start, length);
        view->Clear();
    }
    view->SelectEnd();
}

// Copies the first `count` characters into the end of `mPageView` through a text scrap, then
// deletes them from the item view. A failing status throws, and `Run` turns that into an item
// failure.
void CExamPrinter::MoveToPageView(CWasteView* itemView, SInt32 count)
{
    // Engine to engine, with styles and objects: the user's clipboard is left alone.
    if (count <= 0)
        return;
    textengine::TextEngine& from = *itemView->GetEngine();
    const textengine::TextScrap scrap = from.CopyRange(0, count);
    textengine::TextEngine& to = *mPageView->GetEngine();
    to.SetSelection(textengine::kTextEnd, textengine::kTextEnd);
    ThrowIfOSErr_(to.PasteScrap(scrap));
    from.SetSelection(0, count);
    ThrowIfOSErr_(from.Delete());
    from.SetSelection(textengine::kTextEnd, textengine::kTextEnd);
}

// --- Keep-together

CExamPrinter::KeepTogether CExamPrinter::BeginKeepTogether(CWasteView* view, Boolean breakable)
{
    // Nothing is recorded when the format permits page breaks or the caller says the item may
    // break, and `EndKeepTogether` then does nothing. Otherwise the item's start offset, the text
    // height and the space left are noted before the item is written.
    KeepTogether keep;
    if (mFormat.mQAPermitPageBreaks || breakable)
        return keep;
    keep.started = true;
    keep.length = view->GetTextLength();
    view->CalcText();
    keep.height = view->GetTextHeight();
    keep.space = SpaceLeft(view);
    return keep;
}

void CExamPrinter::EndKeepTogether(CWasteView* view, const KeepTogether& keep)
{
    // An item that began at the top of a page gains nothing by moving, so it is left where it is.
    if (!keep.started || keep.space >= mTextHeight)
        return;
    view->CalcText();
    // If the item grew by more than the space that was left, returns are inserted at its start: 60
    // left with 12-point lines gives 5 returns, which push the whole item to the next page. For
    // RTF only the selection is reset.
    if (keep.space < view->GetTextHeight() - keep.height) {
        // The item does not fit in what was left: all of it moves to the next page.
        if (mTarget != kExamTargetRTF) {
            view->SetSelection(keep.length, keep.length);
            view->InsertReturns(keep.space / mLineHeight);
        }
        view->SelectEnd();
    }
}

// --- Items

SInt32 CExamPrinter::ChooseChoiceLayout(q6::qf6_Question& question)
{
    // A question without choices prints its stem alone, whatever the style asks.
    if (!IsChoiceQuestion(question) || mFormat.mQAMCStyle5 || mChoiceCount <= 0)
        return kLayoutNone;
    // When the stem and every choice are one-line texts and the style asks for it, the choices run
    // on in the stem's paragraph.
    if (AllElementsSimple(question))
        return kLayoutRunOn;
    const SInt32 n = mChoiceCount;
    // Choices that are not all simple, or more than 15 of them, get one line each.
    if (!AllChoicesSimple(question) || n > 15)
        return kLayoutPerLine;
    // With 400 points available and a 20-wide designator plus a 6 gap: `half` is (400 - 26 - 18) /
    // 2 = 178, and for 4 choices `cell` is (400 - 3 × 44) / 4 = 67. If every width is at most 67
    // the layout is one row; if any is in 68 to 178 it is two columns; if any is above 178 it is
    // one per line.
    const SInt32 available = (mTextRect.right - mTextRect.left) - mAnswerIndent;
    const SInt32 designator = mDesignatorWidth + mGap;
    const SInt32 half = (available - designator - 18) / 2;
    const SInt32 cell = (available - (n - 1) * (designator + 18)) / n;
    SInt32 result = kLayoutOneRow;
    for (SInt32 k = 1; k <= n; ++k) {
        PrinterView scratch = MakeView(kScratchFrame, &mBodyStyle);
        // The choice is formatted alone with `kLayoutMeasure`: no designator or tab is added and
        // `sHangingStart` is left alone, so the natural width is that of the choice text.
        FormatChoice(question, k, scratch.get(), false, kLayoutMeasure, 0, 0);
        scratch->CalcText();
        const SInt32 width = scratch->GetNaturalWidth();
        if (width < 0 || width > half)
            return kLayoutPerLine;
        if (width > cell)
            result = kLayoutTwoColumns;
    }
    return result;
}

// Choices 1 onward, under the third style flags.
Boolean CExamPrinter::AllChoicesSimple(q6::qf6_Question& question)
{
    return AllSimpleFrom(question, 1, mFormat.mQAMSStyle3, mFormat.mQAMCStyle3);
}

// Starts at element 0, the stem, under the fourth style flags: the run-on layout needs the stem to
// be simple too.
Boolean CExamPrinter::AllElementsSimple(q6::qf6_Question& question)
{
    return AllSimpleFrom(question, 0, mFormat.mQAMSStyle4, mFormat.mQAMCStyle4);
}

Boolean CExamPrinter::AllSimpleFrom(q6::qf6_Question& question, SInt32 first, bool selectionStyle, bool choiceStyle)
{
    // Multiple-selection questions use their own flag; every other type, true/false included, uses
    // the multiple-choice flag.
    const bool asked = question.type == q6::qf6_Question::kMultipleSelection ? selectionStyle : choiceStyle;
    if (!asked)
        return false;
    for (SInt32 e = first; e <= mChoiceCount; ++e)
        if (!IsSimpleElement(question, e))
            return false;
    return true;
}

Boolean CExamPrinter::IsSimpleElement(q6::qf6_Question& question, SInt32 element)
{
    // A true/false question's choices are our own one-line texts.
    const std::string rtf = element == 0 ? question.GetChoice(0).GetText() : ChoiceText(question, element);
    // A text holding an RTF table row is never simple.
    if (rtf.find("\\trowd") != std::string::npos)
        return false;
    PrinterView scratch = MakeView(mTextRect, &mBodyStyle);
    scratch->InsertRTF(rtf);
    const std::string& text = scratch->GetTextHandle();
    const size_t ret = text.find('\r');
    // Simple means no return at all, or nothing but spaces and returns after the first one, as
    // with "Paris\r".
    return ret == std::string::npos || text.find_first_not_of(" \r", ret) == std::string::npos;
}

std::string CExamPrinter::ChoiceText(q6::qf6_Question& question, SInt32 element)
{
    // Element 1 is true and any other element is false; types other than these three have no
    // choice text.
    if (question.type == q6::qf6_Question::kTrueFalse)
        return element == 1 ? mTrueFragment : mFalseFragment;
    if (question.type == q6::qf6_Question::kMultipleChoice || question.type == q6::qf6_Question::kMultipleSelection)
        return question.GetChoice(uint32_t(element)).GetText();
    return std::string();
}

void CExamPrinter::ScrambleQuestionChoices(q6::qf6_Question& question, SInt32 row, SInt32 count,
                                           std::vector<SInt32>& order, std::vector<SInt32>& correct)
{
    // `order` maps printed positions to choice elements. The question's shuffle returns count + 1
    // entries whose entry 0 is skipped; a result of any other size leaves the order as it was.
    if (!IsChoiceQuestion(question) || !mScrambleAnswers || count < 2)
        return;
    std::vector<int32_t> scrambled;
    question.ScrambleChoices(scrambled);
    if (scrambled.size() != size_t(count) + 1)
        return;
    for (SInt32 k = 1; k <= count; ++k)
        order[size_t(k - 1)] = scrambled[size_t(k)];
    // The correct element becomes its printed position. With order {3, 1, 2} and correct element
    // 1, `correct` becomes 2. An element found at no position leaves the value unchanged.
    for (SInt32 p = 1; p <= count; ++p) {
        if (order[size_t(p - 1)] == correct[size_t(row)]) {
            correct[size_t(row)] = p;
            break;
        }
    }
}

// Writes one question: an optional page break, the stem with its number, the choices in the chosen
// layout, and extra answer lines, all kept together on one page unless the format permits breaks.
// The choice order is decided here and kept in `mPrintedOrders` for the key.
void CExamPrinter::FormatQuestion(q6::qf6_Question& question, SInt32 row, CWasteView* view,
                                  std::vector<SInt32>& correct)
{
    BreakPageBefore(&question, view);
    const KeepTogether keep = BeginKeepTogether(view, false);

    mChoiceCount = question.body.GetChoiceCount();
    mChoiceOrder.clear();
    if (IsChoiceQuestion(question)) {
        // True/false questions always print two choices, whatever count the body holds.
        if (question.type == q6::qf6_Question::kTrueFalse)
            mChoiceCount = 2;
        for (SInt32 k = 1; k <= mChoiceCount; ++k)
            mChoiceOrder.push_back(k);
        // The body's correct answer is an element number; scrambling turns it into the position
        // printed.
        correct[size_t(row)] = question.body.GetCorrectAnswer();
        ScrambleQuestionChoices(question, row, mChoiceCount, mChoiceOrder, correct);
        mPrintedOrders[size_t(row)] = mChoiceOrder;
    }

    const SInt32 layout = ChooseChoiceLayout(question);
    FormatQuestionStem(question, view, layout);
    const SInt32 n = mChoiceCount;
    switch (layout) {
    case kLayoutTwoColumns: {
        // Choices fill the left column first. With 5 choices `h` is 3, so the rows are (1, 4), (2,
        // 5) and (3); the odd last row ends its paragraph with its single choice.
        const SInt32 h = (n + 1) / 2;
        for (SInt32 r = 1; r <= h; ++r) {
            FormatChoice(question, r, view, r == h && n % 2 == 1, layout, mAnswerIndent, -mAnswerIndent);
            if (r + h <= n)
                FormatChoice(question, r + h, view, true, layout, mAnswerIndent, -mAnswerIndent);
        }
        break;
    }
    case kLayoutOneRow:
        for (SInt32 k = 1; k <= n; ++k)
            FormatChoice(question, k, view, k == n, layout, mAnswerIndent, -mAnswerIndent);
        break;
    case kLayoutRunOn:
        for (SInt32 k = 1; k <= n; ++k)
            FormatChoice(question, k, view, k == n, layout, mQuestionIndent, -mQuestionIndent);
        break;
    case kLayoutPerLine:
        for (SInt32 k = 1; k <= n; ++k)
            FormatChoice(question, k, view, true, layout, mAnswerIndent, -mAnswerIndent);
        break;
    default:
        break;
    }

    // Extra blank answer lines are added only when no page break follows the question.
    SInt32 extra = 0;
    if (question.type == q6::qf6_Question::kShortAnswer && !mFormat.mQASAPageBreakAfter)
        extra = mFormat.mQASAExtraLines;
    else if (question.type == q6::qf6_Question::kEssay && !mFormat.mQAESPageBreakAfter)
        extra = mFormat.mQAESExtraLines;
    else if (question.type == q6::qf6_Question::kFillInTheBlank && !mFormat.mQAFBPageBreakAfter)
        extra = mFormat.mQAFBExtraLines;
    view->SelectEnd();
    view->InsertReturns(extra);
    // Cleared so that no later formatting reads this question's order.
    mChoiceOrder.clear();

    EndKeepTogether(view, keep);
    BreakPageAfter(&question, view);
}

void CExamPrinter::FormatQuestionStem(q6::qf6_Question& question, CWasteView* view, SInt32 layout)
{
    view->SelectEnd();
    std::string prefix;
    // A true/false prompt takes precedence over the answer blank; either one sits before the
    // number in the blank column.
    if (question.type == q6::qf6_Question::kTrueFalse && mFormat.mQATFStyle1)
        prefix = mTrueFalsePrompt;
    else if (mFormat.mQAAnswerBlank && IsChoiceQuestion(question))
        prefix = mAnswerBlankText;
    if (!prefix.empty())
        view->InsertRTF(EscapeBytes(prefix));

    std::string label = NumberText(question) + ".";
    // Under a sub-numbering reference the question prints its sub number instead.
    if (const q6::qf6_Reference* ref = question.Reference(); ref && ref->subNumbering)
        label = q_lib2::narrow(question.subNumberLabel) + ".";
    InsertLabel(view, label, SInt16(mBlankColumn + mLabelColumn), mFormat.mQABoldDesignators);
    mQuestionFirstIndent = -mQuestionIndent;
    if (mQuestionIndent > 0)
        TabTo(view, mQuestionIndent);
    // The stem's paragraph stays open for the run-on layout, so the choices continue on the same
    // line.
    InsertParagraph(view, question.GetChoice(0).GetText(), mQuestionIndent, -mQuestionIndent,
                    layout != kLayoutRunOn, layout);
    // Only the per-line, two-column and one-row layouts get a blank line between stem and choices.
    if (layout <= 2 && mFormat.mQABlankLineBetween) {
        view->SelectEnd();
        view->InsertReturns(1);
    }
}

void CExamPrinter::FormatChoice(q6::qf6_Question& question, SInt32 position, CWasteView* view,
                                Boolean endParagraph, SInt32 layout, SInt32 leftIndent, SInt32 firstIndent)
{
    const std::string designator = MakeAnswerDesignator(SInt16(position), !mFormat.mQALowercaseDesignators);
    // The width that choice positions are spread across, measured from the designators' right
    // edge.
    const SInt32 width = (mTextRect.right - mTextRect.left) - mDesignatorRight;
    const Boolean bold = mFormat.mQABoldDesignators;
    SInt32 x = 0;
    switch (layout) {
    case kLayoutPerLine:
        x = mAnswerIndent;
        break;
    case kLayoutTwoColumns:
        // Choices in the second half start half that width further right.
        x = mAnswerIndent + (position > (mChoiceCount + 1) / 2 ? width / 2 : 0);
        break;
    case kLayoutOneRow:
        // Positions are spread evenly: a width of 300 and 4 choices put them at offsets 0, 75, 150
        // and 225 from the answer indent.
        x = mAnswerIndent + (width * (position - 1)) / std::max<SInt32>(1, mChoiceCount);
        break;
    case kLayoutRunOn:
        view->SelectEnd();
        // Run-on choices carry their designator inline between spaces instead of in a tabbed
        // column.
        view->InsertRTF(EscapeBytes("    " + designator + "  "));
        break;
    default:
        break;
    }
    if (layout == kLayoutPerLine || layout == kLayoutTwoColumns || layout == kLayoutOneRow) {
        x = SInt16(x);
        InsertLabel(view, designator, SInt16(x - mGap), bold);
        if (x >= 1)
            TabTo(view, x);
    }
    // `position` is the printed place and `c` the element shown there; without an order they are
    // the same.
    const SInt32 c = mChoiceOrder.empty() ? position : mChoiceOrder[size_t(position - 1)];
    InsertParagraph(view, ChoiceText(question, c), leftIndent, firstIndent, endParagraph, layout);
}

// Writes a reference: an optional leader naming the questions it serves, then its body under the
// question indent, kept together unless `breakable`. When it sub-numbers, the label is the main
// number of the question right after it.
void CExamPrinter::FormatReference(q6::qf6_Reference& reference, SInt32 row, CWasteView* view, Boolean breakable)
{
    const KeepTogether keep = BeginKeepTogether(view, breakable);
    std::string label;
    const q6::qf6_Question* next = QuestionOfRow(row + 1);
    if (reference.subNumbering && next)
        label = q_lib2::narrow(next->mainNumberLabel) + ".";
    const Boolean bold = mFormat.mQABoldDesignators;
    const SInt16 labelEdge = SInt16(mBlankColumn + mLabelColumn);

    if (mFormat.mQAReferenceLeader) {
        // The leader sits at the question indent only under `mQAIndentNonQues`, or when a label
        // has been placed before it.
        SInt32 indent = mFormat.mQAIndentNonQues ? mQuestionIndent : 0;
        if (reference.subNumbering) {
            InsertLabel(view, label, labelEdge, bold);
            if (mQuestionIndent > 0)
                TabTo(view, mQuestionIndent);
            indent = mQuestionIndent;
        }
        std::string first, last;
        // Collects the first and last unmasked numbers among the questions right below that belong
        // to this reference; the scan stops at the first row that is not one of them.
        for (SInt32 r = row + 1; r < mRowCount; ++r) {
            const q6::qf6_Question* q = QuestionOfRow(r);
            if (!q || q->referenceIndex != reference.index)
                break;
            if (q->printMark)
                continue;
            const std::string number =
                reference.subNumbering ? q_lib2::narrow(q->subNumberLabel) : NumberText(*q);
            if (first.empty())
                first = number;
            last = number;
        }
        // Our own leader strings, filled by our own code: a "%s" is the only thing replaced.
        auto fill = [](std::string text, const std::string& a, const std::string* b) {
            const size_t at = text.find("%s");
            if (at != std::string::npos) {
                text.replace(at, 2, a);
                // The second "%s" is searched after the first replacement, so text put in for the
                // first one is never replaced again; "%s-%s" with 3 and 7 gives "3-7".
                const size_t second = text.find("%s", at + a.size());
                if (b && second != std::string::npos)
                    text.replace(second, 2, *b);
            }
            return text;
        };
        // One number uses the single-question leader string; a range uses the two-number one.
        const std::string leader = first == last ? fill(LoadString(kPrintingStringsID, 4), first, nullptr)
                                                 : fill(LoadString(kPrintingStringsID, 5), first, &last);
        PrinterView scratch = MakeView(kScratchFrame, &mBodyStyle);
        // Passing through a body-style scratch view gives the leader the body style's RTF.
        scratch->InsertRTF("{\\rtf1\\ansi " + EscapeBytes(leader) + "}");
        InsertParagraph(view, scratch->GetRTF(0, scratch->GetTextLength()), indent, -indent, true, kLayoutNone);
        // A blank line separates the leader from the reference body.
        view->InsertReturns(1);
    } else if (reference.subNumbering) {
        InsertLabel(view, label, labelEdge, bold);
    }
    if (mQuestionIndent > 0)
        TabTo(view, mQuestionIndent);
    InsertParagraph(view, reference.body.GetText(), mQuestionIndent, -mQuestionIndent, true, kLayoutNone);
    EndKeepTogether(view, keep);
}

void CExamPrinter::FormatInstruction(q6::qf6_Instruction& instruction, SInt32, CWasteView* view, Boolean breakable)
{
    const KeepTogether keep = BeginKeepTogether(view, breakable);
    // Instructions sit at the question indent only when the format indents non-question items.
    const SInt32 indent = mFormat.mQAIndentNonQues ? mQuestionIndent : 0;
    InsertParagraph(view, instruction.body.GetText(), indent, -indent, true, kLayoutNone);
    EndKeepTogether(view, keep);
}

// --- Matching blocks

Boolean CExamPrinter::HeadsMatchingBlock(SInt32 row, SInt32& group)
{
    // Finds whether the row heads a matching block: the first unmasked question after it must be a
    // matching question, and for a reference it must also belong to that reference. Masked
    // matching questions are passed over, while any other row ends the search with false. `group`
    // is written only when the result is true.
    const bool reference = mRows.GetKind(row) == kRowReference;
    const SInt32 own = reference ? mRows.GetRecordIndex(row) : -1;
    for (SInt32 r = row + 1; r < mRowCount; ++r) {
        const q6::qf6_Question* q = QuestionOfRow(r);
        if (!q || q->type != q6::qf6_Question::kMatching || (reference && q->referenceIndex != own))
            return false;
        if (!q->printMark) {
            group = q->referenceIndex;
            return true;
        }
    }
    return false;
}

// The text without formatting, used to test answers for emptiness and sameness.
std::string CExamPrinter::PlainText(const std::string& rtf) const
{
    PrinterView scratch = MakeView(kScratchFrame, nullptr);
    scratch->InsertRTF(rtf);
    return scratch->GetTextHandle();
}

// The low 16 bits of `mRandom`, read as a signed value.
SInt16 CExamPrinter::Random() { return SInt16(UInt16(mRandom() & 0xFFFF)); }

void CExamPrinter::AddMatchingQuestion(q6::qf6_Question& question, SInt32 row)
{
    // `mMatchCount` is the record index and also where this question's own answer goes in
    // `mMatchAnswers`. Extras go to the end, so own answers stay first and in question order: {a1,
    // x} followed by a2 becomes {a1, a2, x}.
    MatchRecord& record = mMatchRows[size_t(mMatchCount)];
    record.row = row;
    const q6::qf6_Reference* ref = question.Reference();
    record.label = q_lib2::narrow(ref && ref->subNumbering ? question.subNumberLabel : question.numberLabel);
    record.premise = question.GetChoice(0).GetText();
    record.answerIndex = mMatchCount;
    const SInt32 count = question.body.GetChoiceCount();
    mMatchAnswers.insert(mMatchAnswers.begin() + mMatchCount,
                         count >= 1 ? question.GetChoice(1).GetText() : std::string());
    for (SInt32 e = 2; e <= count; ++e) {
        const std::string& extra = question.GetChoice(uint32_t(e)).GetText();
        // Extra answers whose plain text is empty are skipped.
        if (!PlainText(extra).empty())
            mMatchAnswers.push_back(extra);
    }
    ++mMatchCount;
}

// Writes the collected block and clears the block state, so the next matching question starts a
// new block.
void CExamPrinter::FlushMatching(CWasteView* view, std::vector<SInt32>& correct)
{
    const KeepTogether keep = BeginKeepTogether(view, false);
    ScrambleMatchingAnswers(correct);
    if (mFormat.mQAMAStyle0)
        WriteMatchingColumns(view);
    else
        WriteMatchingList(view);
    mMatchHeadRow = -1;
    mMatchCount = 0;
    mMatchAnswers.clear();
    EndKeepTogether(view, keep);
}

void CExamPrinter::ScrambleMatchingAnswers(std::vector<SInt32>& correct)
{
    // Extra answers equal to an earlier answer (plain text, case aside) go; own answers stay.
    std::vector<std::string> plain;
    for (const std::string& answer : mMatchAnswers)
        plain.push_back(PlainText(answer));
    // Only extras (index `mMatchCount` and up) are removed, from the back, when they match any
    // earlier answer; two empty texts count as the same.
    for (SInt32 k = SInt32(mMatchAnswers.size()) - 1; k >= mMatchCount; --k) {
        for (SInt32 j = 0; j < k; ++j) {
            const std::string& a = plain[size_t(k)];
            const std::string& b = plain[size_t(j)];
            if (a.size() == b.size() && (a.empty() || q_lib2::stricmp(a.c_str(), b.c_str()) == 0)) {
                mMatchAnswers.erase(mMatchAnswers.begin() + k);
                plain.erase(plain.begin() + k);
                break;
            }
        }
    }

    const SInt32 n = SInt32(mMatchAnswers.size());
    std::vector<SInt32> perm(static_cast<size_t>(n));
    for (SInt32 i = 0; i < n; ++i)
        perm[size_t(i)] = i;
    // Each place is swapped with a random place. With more than two answers the partner is never
    // the place itself; with one or two a self-draw skips the swap. An empty list never reaches
    // the modulo.
    for (SInt32 k = 0; k < n; ++k) {
        SInt32 r = std::abs(SInt32(Random())) % n;
        if (n > 2) {
            while (r == k)
                r = std::abs(SInt32(Random())) % n;
        } else if (r == k) {
            continue;
        }
        std::swap(mMatchAnswers[size_t(k)], mMatchAnswers[size_t(r)]);
        std::swap(perm[size_t(k)], perm[size_t(r)]);
    }
    // `perm[p]` is the original index printed at place p, and question q's own answer had index q.
    // So with perm {2, 0, 1}, question 0's row gets 2.
    for (SInt32 q = 0; q < mMatchCount; ++q)
        for (SInt32 p = 0; p < n; ++p)
            if (perm[size_t(p)] == q)
                correct[size_t(mMatchRows[size_t(q)].row)] = p + 1;
}

void CExamPrinter::WriteMatchingHeading(CWasteView* view, SInt32 mode)
{
    // Without a heading row a fixed text is used, worded for the list (mode 1) or the columns
    // (mode 2); the braces are RTF groups and do not print.
    if (mMatchHeadRow < 0) {
        // RTF groups: the braces do not print.
        const SInt32 indent = mFormat.mQAIndentNonQues ? mQuestionIndent : 0;
        InsertParagraph(view, mode == 1 ? "{Match the following with the questions below:}" : "{Match the following:}",
                        indent, -indent, true, kLayoutNone);
    } else if (mRows.GetKind(mMatchHeadRow) == kRowReference) {
        // The heading row is written as breakable, so it does not start its own keep-together
        // inside the block's.
        FormatReference(mFile->GetReference(uint32_t(mRows.GetRecordIndex(mMatchHeadRow))), mMatchHeadRow, view, true);
    } else {
        FormatInstruction(mFile->GetInstruction(uint32_t(mRows.GetRecordIndex(mMatchHeadRow))), mMatchHeadRow, view,
                          true);
    }
    view->SelectEnd();
    view->InsertReturns(1);
}

void CExamPrinter::WriteMatchingPremise(CWasteView* view, const MatchRecord& record, Boolean endParagraph)
{
    view->SelectEnd();
    if (mFormat.mQAAnswerBlank)
        view->InsertRTF(EscapeBytes(mAnswerBlankText));
    // Premise numbers right-align a gap before the question indent.
    InsertLabel(view, record.label + ".", SInt16(mQuestionIndent - mGap), mFormat.mQABoldDesignators);
    if (mQuestionIndent > 0)
        TabTo(view, mQuestionIndent);
    InsertParagraph(view, record.premise, mQuestionIndent, -mQuestionIndent, endParagraph, kLayoutPerLine);
}

void CExamPrinter::WriteMatchingList(CWasteView* view)
{
    WriteMatchingHeading(view, 1);
    const bool upper = !mFormat.mQALowercaseDesignators;
    // Lettered answers come first, then a blank line, then the numbered premises.
    for (size_t j = 1; j <= mMatchAnswers.size(); ++j) {
        InsertLabel(view, MakeAnswerDesignator(SInt16(j), upper), SInt16(mBlankColumn + mLabelColumn),
                    mFormat.mQABoldDesignators);
        if (mQuestionIndent > 0)
            TabTo(view, mQuestionIndent);
        InsertParagraph(view, mMatchAnswers[j - 1], mQuestionIndent, -mQuestionIndent, true, kLayoutPerLine);
    }
    view->SelectEnd();
    view->InsertReturns(1);
    for (SInt32 q = 0; q < mMatchCount; ++q)
        WriteMatchingPremise(view, mMatchRows[size_t(q)], true);
}

void CExamPrinter::WriteMatchingColumns(CWasteView* view)
{
    // Two columns share what is left after the question indent, the gap, a designator and 18
    // points. A 468 width, a 40 indent, a 6 gap and a 16 designator give 194 each.
    const SInt32 column =
        ((mTextRect.right - mTextRect.left) - mQuestionIndent - mGap - mDesignatorWidth - 18) / 2;
    bool fits = !mMatchAnswers.empty();
    for (SInt32 q = 0; fits && q < mMatchCount; ++q)
        fits = MeasureWidth(mMatchRows[size_t(q)].premise) <= column;
    for (size_t j = 0; fits && j < mMatchAnswers.size(); ++j)
        fits = MeasureWidth(mMatchAnswers[j]) <= column;
    // If any premise or answer is wider than a column, or there are no answers, the block is
    // written as a list.
    if (!fits) {
        WriteMatchingList(view);
        return;
    }
    WriteMatchingHeading(view, 2);
    const bool upper = !mFormat.mQALowercaseDesignators;
    // Each row holds premise j, when there is one, and answer j, whose letter right-aligns here.
    // Rows past the last premise carry an answer only.
    const SInt32 designatorEdge = column + mQuestionIndent + mDesignatorWidth + 18;
    for (size_t j = 1; j <= mMatchAnswers.size(); ++j) {
        if (SInt32(j) <= mMatchCount)
            WriteMatchingPremise(view, mMatchRows[j - 1], false);
        InsertLabel(view, MakeAnswerDesignator(SInt16(j), upper), SInt16(designatorEdge), mFormat.mQABoldDesignators);
        if (designatorEdge + mGap > 0)
            TabTo(view, designatorEdge + mGap);
        InsertParagraph(view, mMatchAnswers[j - 1], mQuestionIndent, -mQuestionIndent, true, kLayoutPerLine);
    }
}

// --- The answer key

void CExamPrinter::FormatKey(CWasteView* itemView, const std::vector<SInt32>& correct)
{
    // `labelWidth` is the widest enabled key label, raised to fit "Answer:", plus a gap. With no
    // label enabled it stays 0, and key lines then print no "Answer:".
    SInt32 labelWidth = 0;
    const std::pair<bool, const char*> labels[] = {{mFormat.mAnsKeyQuesFormat, "Format:"},
                                                   {mFormat.mAnsKeyOrigin, "Origin:"},
                                                   {mFormat.mAnsKeyRefDesc, "Refer To:"},
                                                   {mFormat.mAnsKeyFeedback, "Feedback:"}};
    for (const auto& [on, text] : labels)
        if (on)
            labelWidth = std::max(labelWidth, MeasureWidth(text));
    if (labelWidth > 0)
        labelWidth = std::max(labelWidth, MeasureWidth("Answer:")) + mGap;

    // When printing, the key starts on a new page unless the page view already stands at the top
    // of one.
    if (mTarget != kExamTargetRTF) {
        const SInt32 space = SpaceLeft(mPageView.get());
        if (space < mTextHeight) {
            mPageView->SelectEnd();
            mPageView->InsertReturns(space / mLineHeight);
        }
    }
    mPageView->SelectEnd();
    const SInt32 start = mPageView->GetTextLength();
    mPageView->InsertRTF(PlainToRTF(L"Answer Key - " + mTitle));
    mPageView->SetBold(start, mPageView->GetTextLength(), true);
    mPageView->SelectEnd();
    mPageView->SetBold(-1, -1, false);
    mPageView->InsertReturns(2);

    // Each question's key is formatted in the item view and then moved straight into the page
    // view.
    CPrintTask& task = *mTaskDialog;
    for (mCurrentRow = 0; mCurrentRow < mRowCount; ++mCurrentRow) {
        task.SetLine4Text(Decimal(mCurrentRow + 1) + " of " + Decimal(mRowCount));
        task.IncrementProgress(1);
        // A cancel here is only marked; `FormatItems` reads `mFailed` and reports the cancel.
        if (task.CheckCancel() == CPrintTask::kCancelHit) {
            mFailed = true;
            return;
        }
        q6::qf6_Question* q = QuestionOfRow(mCurrentRow);
        if (!q || q->printMark)
            continue;
        FormatKeyOfQuestion(*q, mCurrentRow, itemView, labelWidth, correct);
        MoveToPageView(itemView, itemView->GetTextLength());
    }
}

// Writes the key lines of one question (one per part for parted fill-in and short-answer
// questions), then the enabled format, origin and reference lines, aligned at `y`.
void CExamPrinter::FormatKeyOfQuestion(q6::qf6_Question& question, SInt32 row, CWasteView* view, SInt32 labelWidth,
                                       const std::vector<SInt32>& correct)
{
    const bool upper = !mFormat.mQALowercaseDesignators;
    const char letterBase = upper ? 'A' : 'a';
    const SInt32 count = question.body.GetChoiceCount();
    const bool parted =
        (question.type == q6::qf6_Question::kFillInTheBlank || question.type == q6::qf6_Question::kShortAnswer) &&
        count > 1;
    const SInt32 parts = parted ? count : 1;
    const SInt16 labelEdge = SInt16(mLabelColumn + mBlankColumn);

    for (SInt32 part = 0; part < parts; ++part) {
        std::string label = NumberText(question);
        // Parts are lettered a, b, c…, wrapping after 26.
        if (parted)
            label += char(letterBase + part % 26);
        InsertLabel(view, label + ".", labelEdge, mFormat.mQABoldDesignators);
        switch (question.type) {
        case q6::qf6_Question::kMultipleChoice: {
            std::string text;
            // The letter is the printed position from `correct`; the text, when asked for, comes
            // from the body's own answer element, so it shows the right choice whatever the
            // shuffle.
            const SInt32 answer = question.body.GetCorrectAnswer();
            if (mFormat.mAnsKeyCorrectText && answer >= 1 && answer <= count)
                text = question.GetChoice(uint32_t(answer)).GetText();
            InsertKeyLine(view, mQuestionIndent, labelWidth, MakeLetterLabel(SInt16(correct[size_t(row)]), upper),
                          text);
            break;
        }
        case q6::qf6_Question::kTrueFalse:
            InsertKeyLine(view, mQuestionIndent, labelWidth, "",
                          PlainToRTF(q_lib2::widen(TrueFalseText(UInt16(question.body.GetCorrectAnswer())))));
            break;
        case q6::qf6_Question::kFillInTheBlank:
        case q6::qf6_Question::kShortAnswer:
        case q6::qf6_Question::kEssay: {
            // An answer stored as RTF without any text counts as empty.
            std::string answer = part + 1 <= count ? question.GetChoice(uint32_t(part + 1)).GetText() : "";
            // Plain-text emptiness is what decides; `InsertKeyLine` then prints the none text for
            // it.
            if (PlainText(answer).empty())
                answer.clear();
            InsertKeyLine(view, mQuestionIndent, labelWidth, "", answer);
            break;
        }
        case q6::qf6_Question::kMatching:
            // The letter is where the shuffled block printed this question's answer.
            InsertKeyLine(view, mQuestionIndent, labelWidth, MakeLetterLabel(SInt16(correct[size_t(row)]), upper),
                          "");
            break;
        case q6::qf6_Question::kMultipleSelection: {
            // Printed positions whose choice is marked correct: a shuffled version keys the
            // letters it printed.
            const std::vector<SInt32>& order = mPrintedOrders[size_t(row)];
            std::vector<SInt32> marked, elements;
            for (SInt32 p = 1; p <= count; ++p) {
                // Without an order for the row, the position is the element itself.
                const SInt32 element = size_t(p) <= order.size() ? order[size_t(p - 1)] : p;
                if (question.GetChoice(uint32_t(element)).IsCorrect()) {
                    marked.push_back(p);
                    elements.push_back(element);
                }
            }
            // Letters alone are joined as "A, C"; with correct texts each marked choice gets its
            // own line, and the lines after the first are indented past the label.
            if (!mFormat.mAnsKeyCorrectText) {
                std::string letters;
                for (SInt32 k : marked)
                    letters += (letters.empty() ? "" : ", ") + MakeLetterLabel(SInt16(k), upper);
                InsertKeyLine(view, mQuestionIndent, labelWidth, "", letters.empty() ? "" : EscapeBytes(letters));
            } else if (marked.empty()) {
                InsertKeyLine(view, mQuestionIndent, labelWidth, "", "");
            } else {
                for (size_t i = 0; i < marked.size(); ++i)
                    InsertKeyLine(view, i == 0 ? mQuestionIndent : mQuestionIndent + labelWidth,
                                  i == 0 ? labelWidth : 0, MakeLetterLabel(SInt16(marked[i]), upper),
                                  question.GetChoice(uint32_t(elements[i])).GetText());
            }
            break;
        }
        default:
            InsertKeyLine(view, mQuestionIndent, labelWidth, "", "{\\rtf1\\ansi {\\i Unknown format}}");
            break;
        }
    }

    // Info lines put their label at the question indent and their value at the key's label width
    // past it.
    const SInt32 y = labelWidth + mQuestionIndent;
    auto infoLine = [&](const char* name, const std::string& rtf) {
        if (mQuestionIndent > 0)
            TabTo(view, mQuestionIndent);
        view->SelectEnd();
        view->InsertRTF(name);
        if (y > 0)
            TabTo(view, y);
        InsertParagraph(view, rtf, y, -y, true, kLayoutNone);
    };
    if (mFormat.mAnsKeyQuesFormat)
        infoLine("Format:", PlainToRTF(q_lib2::widen(q6::QuestionTypeName(question.type))));
    if (mFormat.mAnsKeyOrigin)
        infoLine("Origin:", PlainToRTF(q_lib2::widen(GetOriginText(question))));
    Boolean hasReference = false;
    const std::string reference = GetReferenceText(question, hasReference);
    if (mFormat.mAnsKeyRefDesc && hasReference)
        infoLine("Refer To:", PlainToRTF(q_lib2::widen(reference)));
}

// Writes one key line: an optional "Answer:" label, then the letter and text. A letter alone is
// printed as the text, bold when designators are bold. With neither, the italic none text is
// printed and the paragraph's indent moves past it. A letter with text prints "A)" and indents the
// text past the designator column.
void CExamPrinter::InsertKeyLine(CWasteView* view, SInt32 x, SInt32 labelWidth, const std::string& letterIn,
                                 const std::string& textIn)
{
    std::string letter = letterIn, text = textIn;
    if (x > 0)
        TabTo(view, x);
    if (labelWidth > 0) {
        view->SelectEnd();
        view->InsertRTF("Answer:");
        if (x + labelWidth > 0)
            TabTo(view, x + labelWidth);
    }
    if (text.empty() && !letter.empty()) {
        text = mFormat.mQABoldDesignators ? "{\\b " + EscapeBytes(letter) + "}" : EscapeBytes(letter);
        letter.clear();
    }
    SInt32 indent = x + labelWidth;
    if (letter.empty()) {
        if (text.empty()) {
            view->SelectEnd();
            const SInt32 start = view->GetTextLength();
            view->InsertRTF(EscapeBytes(mKeyNoneText));
            view->SetItalic(start, view->GetTextLength(), true);
            view->SelectEnd();
            view->SetItalic(-1, -1, false);
            indent += mGap + mKeyNoneWidth;
            if (indent >= 1)
                TabTo(view, indent);
        }
    } else {
        indent += mDesignatorWidth + mGap;
        view->SelectEnd();
        const SInt32 start = view->GetTextLength();
        view->InsertRTF(EscapeBytes(letter + ")"));
        if (mFormat.mQABoldDesignators) {
            view->SetBold(start, view->GetTextLength(), true);
            view->SelectEnd();
            view->SetBold(-1, -1, false);
        }
        if (indent >= 1)
            TabTo(view, indent);
    }
    InsertParagraph(view, text, indent, -indent, true, kLayoutNone);
}

std::string CExamPrinter::GetOriginText(q6::qf6_Question& question)
{
    std::string text = q_lib2::narrow(StripTitleExtension(question.originFileName));
    // "Bank.qb" with origin number 12 gives "Bank, Question 12"; with neither, "Unknown" is
    // returned.
    if (!question.originNumber.empty())
        text += (text.empty() ? "" : ", ") + std::string("Question ") + q_lib2::narrow(question.originNumber);
    return text.empty() ? "Unknown" : text;
}

std::string CExamPrinter::GetReferenceText(q6::qf6_Question& question, Boolean& hasReference)
{
    // A reference index of 0 means the question has no reference.
    hasReference = question.referenceIndex != 0;
    if (!hasReference)
        return std::string();
    const q6::qf6_Reference* ref = question.Reference();
    return ref ? q_lib2::narrow(ref->description) : std::string();
}

// --- Pages, headers and footers

SInt32 CExamPrinter::GetPageCount() const { return mPageSession ? mPageSession->CountPages() : 0; }

void CExamPrinter::DrawPage(SInt32 pageIndex, QPainter& port)
{
    // Does nothing until a `Run` has built the pages.
    if (!mPageSession)
        return;
    mPageSession->DrawPageOf(pageIndex, port, ToLongRect(mTextRect));
    DrawHeader(pageIndex, port);
    DrawFooter(pageIndex, port);
}

Rect CExamPrinter::GetHeaderRect() const
{
    const Rect text = GetTextRect();
    const SInt32 margin = ToPoints(mFormat.mMarginTop);
    // The header band lies between the header's distance from the edge and the top margin. That
    // distance is clamped to the margin, so a larger value gives an empty band, which `DrawBand`
    // skips.
    const SInt32 edge = std::min(ToPoints(mFormat.mFromEdgeHeader), margin);
    return Rect{SInt16(mPageRect.top + edge), text.left, SInt16(mPageRect.top + margin), text.right};
}

Rect CExamPrinter::GetFooterRect() const
{
    const Rect text = GetTextRect();
    const SInt32 margin = ToPoints(mFormat.mMarginBottom);
    // The footer band lies between the bottom margin and the footer's distance from the bottom
    // edge.
    const SInt32 edge = std::min(ToPoints(mFormat.mFromEdgeFooter), margin);
    return Rect{SInt16(mPageRect.bottom - margin), text.left, SInt16(mPageRect.bottom - edge), text.right};
}

void CExamPrinter::DrawHeader(SInt32 pageIndex, QPainter& port) { DrawBand(pageIndex, port, false); }

void CExamPrinter::DrawFooter(SInt32 pageIndex, QPainter& port) { DrawBand(pageIndex, port, true); }

std::wstring CExamPrinter::GetBandLine(SInt32 pageIndex, bool footer) const
{
    const q6::CExamFormat& f = mFormat;
    // The title stays wide: what the 8-bit sets lack is placed by the RTF reader, not lost here.
    std::vector<std::wstring> parts;
    if (footer ? f.mFooterFileDesc : f.mHeaderFileDesc)
        parts.push_back(mTitle);
    // A version letter prints only when there are at least two versions; index 0 gives "A".
    if ((footer ? f.mFooterVersion : f.mHeaderVersion) && mVersionCount >= 2)
        parts.push_back(q_lib2::widen("Scrambled version " + MakeLetterLabel(SInt16(mVersionIndex + 1), true)));
    if (footer ? f.mFooterDate : f.mHeaderDate)
        parts.push_back(q_lib2::widen(mDateText));
    // Page index 0 with a start page number of 1 prints "Page 1 ".
    if (footer ? f.mFooterPageNum : f.mHeaderPageNum)
        parts.push_back(q_lib2::widen("Page " + Decimal(pageIndex + f.mStartPageNumber) + " "));
    std::wstring line;
    // The enabled parts are joined with four spaces between them.
    for (const std::wstring& part : parts)
        line += (line.empty() ? L"" : L"    ") + part;
    return line;
}

void CExamPrinter::DrawBand(SInt32 pageIndex, QPainter& port, bool footer)
{
    const q6::CExamFormat& f = mFormat;
    const bool showFirst = footer ? f.mFooterShowFirst : f.mHeaderShowFirst;
    const bool thisText = footer ? f.mFooterThisText : f.mHeaderThisText;
    const std::wstring& text = footer ? f.mFooterThisTextText : f.mHeaderThisTextText;

    Rect band = footer ? GetFooterRect() : GetHeaderRect();
    // The first page shows the band only when asked, and an empty band draws nothing.
    if ((pageIndex == 0 && !showFirst) || band.bottom <= band.top || band.right <= band.left)
        return;

    const std::wstring line = GetBandLine(pageIndex, footer);
    PrinterView view = MakeView(band, &mHeaderFooterStyle);
    // Placed as the RTF reader places each character (Greek and math signs in the Symbol font).
    auto insertPlain = [&](const std::wstring& line) {
        view->SelectEnd();
        view->InsertRTF(PlainToRTF(line));
    };
    if (!line.empty()) {
        view->SelectEnd();
        view->InsertRTF(PlainToRTF(line));
        view->InsertReturns(1);
    }
    if (thisText) {
        // Typed in the format dialog: printed as typed, its line ends kept.
        size_t from = 0;
        // The custom text is split on CR, LF or CRLF, and each line ends with a return.
        while (true) {
            const size_t end = text.find_first_of(L"\r\n", from);
            insertPlain(text.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from));
            if (end == std::wstring::npos)
                break;
            view->InsertReturns(1);
            from = end + (text.compare(end, 2, L"\r\n") == 0 ? 2 : 1);
        }
        view->InsertReturns(1);
    }
    // The band's justification aligns every line of it; Symbol runs (Greek of the title) stay Symbol.
    textengine::TextEngine& engine = *view->GetEngine();
    std::vector<SInt32> symbolOffsets;
    textengine::TextAttributes attributes;
    // Offsets in the Symbol font are noted before the band style replaces every font, then given
    // Symbol again.
    for (SInt32 i = 0; i < engine.GetTextLength(); ++i)
        if (engine.GetStyle(i, attributes) == noErr && attributes.chars.font == textengine::FontRegistry::kSymbol)
            symbolOffsets.push_back(i);
    view->SelectAll();
    view->ApplyStyleState(mHeaderFooterStyle);
    attributes.chars.font = textengine::FontRegistry::kSymbol;
    for (const SInt32 i : symbolOffsets)
        engine.SetStyle(i, i + 1, textengine::TagSet{textengine::kTagFont}, attributes);
    view->CalcText();

    Rect viewRect = band;
    // Only footers are moved down, toward the page bottom.
    if (footer)
        AlignFooterText(view.get(), viewRect, band);
    std::unique_ptr<textengine::PageList> pages;
    // Only the band's first page is drawn, so text taller than the band is cut off.
    if (textengine::PageList::New(ToLongRect(band), view->GetEngine(), pages) == noErr && pages->CountPages() > 0)
        pages->DrawPageOf(0, port, ToLongRect(band));
}

void CExamPrinter::AlignFooterText(CWasteView* view, Rect& viewRect, Rect& bandRect)
{
    const SInt32 t = view->GetTextHeight();
    const SInt32 l = mHeaderFooterLineHeight;
    const SInt32 b = bandRect.bottom - bandRect.top;
    // The text's height less half a line: two 12-point lines (24) give 18, so in a 36-point band
    // everything shifts down by 18.
    const SInt32 used = t - l + l / 2;
    if (b > used) {
        const SInt16 shift = SInt16(b - used);
        viewRect.top += shift;
        viewRect.bottom += shift;
        bandRect.top += shift;
        bandRect.bottom += shift;
    }
}
