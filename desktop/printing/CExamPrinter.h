// The exam printer: lays one question file (an exam, or a chapter of a bank) out as styled text
// with the exam's format settings, numbers its items, appends the answer key when asked, cuts
// the text into pages and draws each page with its header and footer. One printer serves one
// output: printed pages, preview pages, or (RTF target) the page view written out as RTF.
#pragma once

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/model/CExamFormat.h"
#include "desktop/items/CItemRowList.h"
#include "platform/gui/FrameworkTypes.h"
#include "platform/gui/StyleState.h"

class CWasteView;
class CPrintTask;

// The printer's views go with their widgets at once: no event loop runs during a job, and a
// widget left for the loop would stay, with the events it posted, which every later widget's
// deletion scans (the layout would grow with the square of the exam).
struct DeletePrinterView {
    void operator()(CWasteView* view) const;
};
using PrinterView = std::unique_ptr<CWasteView, DeletePrinterView>;
class QPainter;

namespace q6 {
class qf6_File;
class qf6_Question;
class qf6_Reference;
class qf6_Instruction;
}  // namespace q6

namespace textengine {
class PageList;
}

// The string lists of printing.
constexpr ResIDT kPrintingStringsID = 131;
constexpr ResIDT kPrintingMessagesID = 132;

class CExamPrinter {
public:
    enum { kExamTargetPrint = 0, kExamTargetPreview = 1, kExamTargetRTF = 2 };
    // Run's own codes: the margins leave no text area; formatting an item threw.
    static constexpr SInt32 kNoTextArea = 32768;
    static constexpr SInt32 kItemFailed = 32769;

    CExamPrinter(q6::qf6_File* file, const std::wstring& title, const Rect& pageRect, SInt32 target,
                 const std::string& dateText, SInt32 versionCount, Boolean scrambleAnswers, UInt16 versionIndex,
                 Boolean includeAnswerKey);
    virtual ~CExamPrinter();
    CExamPrinter(const CExamPrinter&) = delete;
    CExamPrinter& operator=(const CExamPrinter&) = delete;

    // Lays the whole file out once: 0, or the failure code.
    SInt32 Run();

    // After a successful Run: the pages, each drawn with its header and footer in points.
    SInt32 GetPageCount() const;
    void DrawPage(SInt32 pageIndex, QPainter& port);
    void DrawHeader(SInt32 pageIndex, QPainter& port);
    void DrawFooter(SInt32 pageIndex, QPainter& port);
    // The first line of a header (or footer): title, version, date and page, as the settings ask.
    std::wstring GetBandLine(SInt32 pageIndex, bool footer) const;
    Rect GetHeaderRect() const;
    Rect GetFooterRect() const;
    Rect GetTextRect() const;

    // The laid-out exam (null before Run); the RTF save writes it out.
    CWasteView* GetPageView() const { return mPageView.get(); }
    const std::wstring& GetTitle() const { return mTitle; }

    // The title without a trailing ".ef", ".qf" or ".qb" (lower case, titles of four or more).
    static std::wstring StripTitleExtension(const std::wstring& title);
    // Plain wide text as RTF that prints it as typed (markup characters escaped).
    static std::string PlainToRTF(const std::wstring& text);

    // Seed of the matching answers' shuffle; each printer draws a fresh one unless a test sets it.
    void SetRandomSeed(UInt32 seed) { mRandom.seed(seed); }

protected:
    // --- The run
    SInt32 FormatItems();
    void MeasureLabels();
    void BuildFragments();

    // --- Paragraph primitives
    void InsertParagraph(CWasteView* view, const std::string& rtf, SInt32 leftIndent, SInt32 firstIndent,
                         Boolean endParagraph, SInt32 layout);
    void InsertLabel(CWasteView* view, const std::string& label, SInt16 rightEdge, Boolean bold);
    // A tab stop at x and a fake tab, so that what follows starts there.
    void TabTo(CWasteView* view, SInt32 x);

    // --- Spacing and pages
    void InsertLinesBetween(CWasteView* view);
    void BreakPageBefore(q6::qf6_Question* question, CWasteView* view);
    void BreakPageAfter(q6::qf6_Question* question, CWasteView* view);
    void BreakPage(q6::qf6_Question* question, CWasteView* view, bool after);
    SInt32 GetLastPageHeight(CWasteView* view);
    SInt32 GetLastPageStart(CWasteView* view);
    SInt32 SpaceLeft(CWasteView* view);
    void InsertPageFiller(CWasteView* view);
    void TrimLeadingBlanks(CWasteView* view, SInt32 from);
    void TrimTrailingBlanks(CWasteView* view, SInt32 maxCount);
    // Moves the first count characters of the item view to the end of the page view.
    void MoveToPageView(CWasteView* itemView, SInt32 count);

    // --- Keep-together of one item
    struct KeepTogether {
        bool started = false;
        SInt32 length = 0, height = 0, space = 0;
    };
    KeepTogether BeginKeepTogether(CWasteView* view, Boolean breakable);
    void EndKeepTogether(CWasteView* view, const KeepTogether& keep);

    // --- Items
    void FormatQuestion(q6::qf6_Question& question, SInt32 row, CWasteView* view, std::vector<SInt32>& correct);
    void FormatQuestionStem(q6::qf6_Question& question, CWasteView* view, SInt32 layout);
    void FormatChoice(q6::qf6_Question& question, SInt32 position, CWasteView* view, Boolean endParagraph,
                      SInt32 layout, SInt32 leftIndent, SInt32 firstIndent);
    SInt32 ChooseChoiceLayout(q6::qf6_Question& question);
    Boolean AllChoicesSimple(q6::qf6_Question& question);
    Boolean AllElementsSimple(q6::qf6_Question& question);
    // Whether the question's style (multiple selection or choice) asks for the layout and every
    // element from first (0: the stem) to the last choice is simple.
    Boolean AllSimpleFrom(q6::qf6_Question& question, SInt32 first, bool selectionStyle, bool choiceStyle);
    Boolean IsSimpleElement(q6::qf6_Question& question, SInt32 element);
    void ScrambleQuestionChoices(q6::qf6_Question& question, SInt32 row, SInt32 count, std::vector<SInt32>& order,
                                 std::vector<SInt32>& correct);
    // The RTF of a choice as printed at position k (the true and false texts of a true/false question).
    std::string ChoiceText(q6::qf6_Question& question, SInt32 element);
    void FormatReference(q6::qf6_Reference& reference, SInt32 row, CWasteView* view, Boolean breakable);
    void FormatInstruction(q6::qf6_Instruction& instruction, SInt32 row, CWasteView* view, Boolean breakable);
    Boolean IsChoiceQuestion(const q6::qf6_Question& question) const;

    // --- Matching blocks
    struct MatchRecord {
        SInt32 row = 0;
        std::string label;    // the question's number (or sub-number) text
        std::string premise;  // RTF of its text
        SInt32 answerIndex = 0;
    };
    // Whether the rows after a reference or instruction begin with matching questions it heads.
    Boolean HeadsMatchingBlock(SInt32 row, SInt32& group);
    void AddMatchingQuestion(q6::qf6_Question& question, SInt32 row);
    void FlushMatching(CWasteView* view, std::vector<SInt32>& correct);
    void ScrambleMatchingAnswers(std::vector<SInt32>& correct);
    void WriteMatchingHeading(CWasteView* view, SInt32 mode);
    void WriteMatchingList(CWasteView* view);
    void WriteMatchingColumns(CWasteView* view);
    void WriteMatchingPremise(CWasteView* view, const MatchRecord& record, Boolean endParagraph);
    // The plain text of RTF, as a scratch view without a style holds it.
    std::string PlainText(const std::string& rtf) const;
    // A 16-bit random number.
    SInt16 Random();

    // --- The answer key
    void FormatKey(CWasteView* itemView, const std::vector<SInt32>& correct);
    void FormatKeyOfQuestion(q6::qf6_Question& question, SInt32 row, CWasteView* view, SInt32 labelWidth,
                             const std::vector<SInt32>& correct);
    void InsertKeyLine(CWasteView* view, SInt32 x, SInt32 labelWidth, const std::string& letter,
                       const std::string& text);
    std::string GetOriginText(q6::qf6_Question& question);
    std::string GetReferenceText(q6::qf6_Question& question, Boolean& hasReference);

    // --- Headers and footers
    void DrawBand(SInt32 pageIndex, QPainter& port, bool footer);
    void AlignFooterText(CWasteView* view, Rect& viewRect, Rect& bandRect);

    // --- Helpers
    PrinterView MakeView(const Rect& frame, const StyleState* style) const;
    // The natural width of RTF (or plain text) in a scratch view, in the style or the default one.
    SInt32 MeasureWidth(const std::string& rtf, const StyleState* style = nullptr) const;
    // The height of one empty line in the style.
    SInt32 EmptyLineHeight(const StyleState& style) const;
    static SInt32 ToPoints(double inches) { return SInt32(inches * 72.0 + 0.5); }
    q6::qf6_Question* QuestionOfRow(SInt32 row);
    bool RowIsMasked(SInt32 row);
    std::string LoadString(ResIDT list, SInt16 index) const;
    std::string NumberText(const q6::qf6_Question& question) const;

    q6::CExamFormat mFormat;
    PrinterView mPageView;
    q6::qf6_File* mFile;
    std::wstring mTitle;
    Rect mPageRect;
    SInt32 mTarget;
    std::string mDateText;
    SInt32 mVersionCount;
    Boolean mScrambleAnswers;
    UInt16 mVersionIndex;
    Boolean mIncludeAnswerKey;
    StyleState mBodyStyle;
    StyleState mHeaderFooterStyle;
    CItemRowList mRows;
    SInt32 mRowCount = 0;
    SInt32 mCurrentRow = 0;
    SInt32 mChoiceCount = 0;
    std::vector<SInt32> mChoiceOrder;

    std::string mSpaceFragment;
    std::string mTrueFragment;
    std::string mFalseFragment;
    std::string mTrueFalsePrompt;
    std::string mAnswerBlankText;
    std::string mKeyNoneText;

    Rect mTextRect{};
    SInt32 mTextHeight = 0;
    SInt32 mLineHeight = 0;
    SInt32 mHeaderFooterLineHeight = 0;
    SInt32 mBlankWidth = 0;
    SInt32 mPromptWidth = 0;
    SInt32 mBlankColumn = 0;
    SInt32 mDesignatorWidth = 0;
    SInt32 mKeyNoneWidth = 0;
    SInt32 mNumberWidth = 0;
    SInt32 mLabelColumn = 0;
    SInt32 mGap = 2;
    SInt32 mQuestionIndent = 0;
    SInt32 mAnswerIndent = 0;
    SInt32 mDesignatorRight = 0;
    SInt32 mQuestionFirstIndent = 0;

    std::unique_ptr<textengine::PageList> mPageSession;
    std::unique_ptr<CPrintTask> mTaskDialog;
    std::vector<SInt32> mTabStops;
    SInt32 mMatchHeadRow = -1;
    SInt32 mMatchCount = 0;
    SInt32 mMatchGroup = -1;
    std::vector<MatchRecord> mMatchRows;
    std::vector<std::string> mMatchAnswers;
    // The order in which each row's choices were printed, for the key's letters.
    std::vector<std::vector<SInt32>> mPrintedOrders;
    std::minstd_rand mRandom{std::random_device{}()};
    Boolean mFailed = false;
    // Natural widths measured so far, by style (none, body, bold body) and text.
    mutable std::map<std::string, SInt32> mWidths;

    // Where the hanging first line of the paragraph being written began (RTF target); one value
    // for the program, cleared when a run starts.
    static SInt32 sHangingStart;
};
