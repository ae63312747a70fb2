// The exam format dialog: margins, header and footer, numbering, the answer key and the layout of
// answers per question format, with a live sample of that layout; and the system page setup,
// whose page format is saved for the whole application only when the dialog ends with OK.
// The constructor runs the dialog to its end; OK writes every pane into the exam's format
// settings (the settings mark the exam modified only where a value changes), Cancel nothing.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/model/CExamFormat.h"
#include "desktop/printing/PrintSpec.h"
#include "platform/gui/FrameworkTypes.h"
#include "platform/gui/UFontDialog.h"

namespace q6 {
class qf6_File;
}
class LCheckBox;
class LCommander;
class LEditText;
class LLittleArrows;
class LMultiPanelView;
class LPane;
class LPicture;
class LPopupButton;
class LRadioButton;
class LView;
class STWasteMod;
class StDialogHandler;

// The exam window's Page Setup command: runs the dialog and reports a failure of the framework
// in an alert instead of passing it on.
void RunExamFormatDialog(q6::qf6_File* file, LCommander* examWindow);

class CPrintPageSetup {
public:
    static constexpr ResIDT kLayoutID = 9100;

    // The pane ids of the dialog (the controls broadcast their own id).
    enum : PaneIDT {
        kPages = 3101,
        kFormatPanels = 9996,
        kMarginTop = 4908, kMarginBottom = 4909, kMarginLeft = 4906, kMarginRight = 4907,
        kHeaderEdge = 4935, kFooterEdge = 4936,
        kMarginTopArrows = 4915, kMarginBottomArrows = 4916, kMarginLeftArrows = 4913,
        kMarginRightArrows = 4914, kHeaderEdgeArrows = 4922, kFooterEdgeArrows = 4921,
        kLinesBetween = 4910, kLinesBetweenArrows = 4917, kTrailingBlankLines = 4920,
        kFirstQuestion = 4911, kFirstQuestionArrows = 4918,
        kFirstPage = 4912, kFirstPageArrows = 4919, kRestartNumbering = 4965,
        kFontPopup = 4970, kAlignPopup = 4971,
        kHeaderShowFirst = 4943, kHeaderFileDesc = 4937, kHeaderVersion = 4938, kHeaderDate = 4939,
        kHeaderPageNum = 4940, kHeaderThisText = 4941, kHeaderText = 4942,
        kFooterShowFirst = 4950, kFooterFileDesc = 4944, kFooterVersion = 4945, kFooterDate = 4946,
        kFooterPageNum = 4947, kFooterThisText = 4948, kFooterText = 4949,
        kKeyCorrectText = 4954, kKeyOrigin = 4955, kKeyRefDesc = 4956, kKeyQuesFormat = 4959,
        kFormatPopup = 4800,
        kSampleArea = 9101, kSamplePicture = 5300, kSampleBreakPicture = 5301,
        kSampleNumber = 9102, kSampleQuestion = 9103, kSampleAnswers = 9104,
        kPermitPageBreaks = 5501, kAnswerBlank = 5502, kBoldDesignators = 5503, kLowercaseDesignators = 5511,
        kBlankLineBetween = 5512, kIndentAnswers = 5513, kIndentNonQues = 5504, kReferenceLeader = 5505,
        kMCStyle0 = 5507, kMCStyle3 = 5508, kMCStyle4 = 5509, kMCStyle5 = 5510,
        kMSStyle0 = 5600, kMSStyle3 = 5601, kMSStyle4 = 5602,
        kTFStyle0 = 5515, kTFStyle1 = 5516, kTFStyle2 = 5517,
        kMAStyle0 = 5531, kMAStyle1 = 5532,
        kFBBreakBefore = 5519, kFBBreakAfter = 5520, kFBExtraLines = 5521,
        kSABreakBefore = 5523, kSABreakAfter = 5524, kSAExtraLines = 5525,
        kESBreakBefore = 5527, kESBreakAfter = 5528, kESExtraLines = 5529,
    };
    // The page-setup button's message.
    static constexpr MessageT msg_PageSetup = 1;
    // Lengths are edited between these inches; the arrows count hundredths.
    static constexpr double kMaxInches = 3.0;

    // The system page setup over the print settings' page format; true when the user accepted.
    // Tests install one that answers without a modal dialog.
    using PageSetupRunner = std::function<bool(PrintSpec& printSpec)>;
    // Installs the runner (an empty one restores the system dialog); answers the previous one.
    static PageSetupRunner SetPageSetupRunner(PageSetupRunner runner);

    // Runs the dialog over the exam's settings to its end; exceptions (a pane missing from the
    // layout, a failure in the modal loop) close the dialog with nothing written and leave here.
    CPrintPageSetup(q6::qf6_File* file, LCommander* superCommander);
    CPrintPageSetup(const CPrintPageSetup&) = delete;
    CPrintPageSetup& operator=(const CPrintPageSetup&) = delete;
    virtual ~CPrintPageSetup();

    // The number at the start of the text, whatever the process locale: optional blanks and
    // sign, digits with a point or a comma as the decimal mark; 0 when none. What follows (the
    // inch mark) is ignored.
    static double TextToDouble(const std::string& text);
    // Inches as the length fields show them: two decimals and the inch mark.
    static std::string InchText(double inches);

    // The view's saved frame: location in its super view, then size.
    struct SampleFrame {
        SInt16 top, left, height, width;
    };

private:
    void RunDialog();
    void BindPanes(StDialogHandler& handler);
    void LoadSettings();
    void StoreSettings();
    // Acts on one message of the modal loop (OK and Cancel end the loop before).
    void HandleMessage(MessageT message);
    void ValidateInchField(LEditText* field, LLittleArrows* arrows);
    void BuildFontPopup();
    void DoPageSetup();

    // The sample.
    void InitSampleView(STWasteMod* view, SampleFrame& frame);
    void ResetSampleView(STWasteMod* view, const SampleFrame& frame);
    void UpdateSample();
    void ShowMultipleChoiceSample();
    void ShowMultipleSelectionSample();
    void ShowTrueFalseSample();
    void ShowMatchingSample();
    void ShowFillInSample();
    void ShowShortAnswerSample();
    void ShowEssaySample();
    void FillChoiceSample(const std::string& number, const std::string& question, const std::string& a,
                          const std::string& b, const std::string& c, const std::string& d, SInt32 layout);
    void ApplySampleOptions();
    void InsertAtMarkers(STWasteMod* view, const std::string& marker, const std::string& text);
    void FormatMarkers(STWasteMod* view, const std::string& marker, Boolean bold, Boolean lowerCase);
    void ExpandColumnMarks(STWasteMod* view);
    void BreakAfterFirstLine(STWasteMod* view);
    // Whether the check box or radio button of that id is on.
    Boolean IsOn(PaneIDT id) const;
    // The 0-based place of the first radio button that is on; 0 when none is.
    SInt32 FirstOn(std::initializer_list<PaneIDT> radios) const;

    // A number field with its arrows, its setter and the value it shows, in storing order.
    template <class T>
    struct ArrowField {
        PaneIDT fieldID, arrowsID;
        void (q6::CExamFormatSettings::*setter)(T value);
        T q6::CExamFormat::*value;
        LEditText* field = nullptr;
        LLittleArrows* arrows = nullptr;
    };
    // A length shows its value in inches; its setter takes points.
    using LengthField = ArrowField<double>;
    using NumberField = ArrowField<int32_t>;
    struct BoolPane {
        PaneIDT id;
        void (q6::CExamFormatSettings::*setter)(bool value);
        bool q6::CExamFormat::*value;
        LPane* pane = nullptr;
    };
    struct ExtraLines {
        PaneIDT beforeID, afterID, popupID;
        void (q6::CExamFormatSettings::*setter)(int32_t value);
        int32_t q6::CExamFormat::*value;
        LCheckBox* after = nullptr;
        LPopupButton* popup = nullptr;
    };

    q6::qf6_File* mFile;
    LCommander* mSuperCommander;
    q6::CExamFormat mFormat;
    PrintSpec mPrintSpec;
    Boolean mPageSetupAccepted = false;

    LengthField mLengths[6];
    NumberField mNumbers[3];
    // Check boxes and radio buttons, each with its setter; a radio's setter stores only when on.
    std::vector<BoolPane> mBoolPanes;
    ExtraLines mExtraLines[3];
    LMultiPanelView* mPages = nullptr;
    LMultiPanelView* mFormatPanels = nullptr;
    LPopupButton* mFontPopup = nullptr;
    LPopupButton* mAlignPopup = nullptr;
    LPopupButton* mFormatPopup = nullptr;
    LCheckBox* mHeaderThisText = nullptr;
    LEditText* mHeaderText = nullptr;
    LCheckBox* mFooterThisText = nullptr;
    LEditText* mFooterText = nullptr;
    LView* mSampleArea = nullptr;
    LPicture* mSamplePicture = nullptr;
    LPicture* mSampleBreakPicture = nullptr;
    STWasteMod* mSampleNumber = nullptr;
    STWasteMod* mSampleQuestion = nullptr;
    STWasteMod* mSampleAnswers = nullptr;
    StDialogHandler* mHandler = nullptr;

    // The header and footer font and its size in points, as the font dialog edits them.
    SFontRecord mFont;
    SampleFrame mSampleFrames[3] = {};
};
