/*
 * Runs the export options dialog. Run fills the title, chapter popup, source radios, destination
 * panel, account fields and content summary, then loops on the handler's messages until
 * HandleMessage reports OK or Cancel. Each control change is written straight into the shared
 * CExportSettings. StNotListening wraps every programmatic change so that it does not come back as
 * a user message. The Change button opens a second, content dialog whose controls are hidden per
 * target through kFlagTable and mFlags, and whose edits are undone from a ContentValues snapshot
 * on Cancel. The layout helpers grow or shrink the window as rows are hidden or shown, shifting
 * the sibling panes that follow and resizing the enclosing views.
 */
#include "desktop/exportrun/CExportDialogOptions.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QUrl>

#include "common/core/q_filenames.h"
#include "common/files/CFSObject.h"
#include "desktop/exportrun/CExportDialog.h"
#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/ExportServices.h"
#include "desktop/exportrun/LGroupBox.h"
#include "desktop/exportrun/LPopupGroupBox.h"
#include "platform/base/FourCharCode.h"
#include "platform/base/SecretStore.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UModalAlerts.h"

namespace {

constexpr ResIDT kOptionsLayout = 2010;
constexpr ResIDT kTitleStrings = 17100;
constexpr ResIDT kListErrorStrings = 17101;
// Height removed from the server panel and the window when the institution row is hidden.
constexpr SInt32 kInstitutionRowHeight = 26;
// The destination group is this much taller than the panel it shows.
constexpr SInt32 kGroupMargin = 36;
// A longer destination path is cut to 254 characters plus an ellipsis, so at most 255 are shown.
constexpr size_t kMaxShownPath = 255;

// The char[5] parameter accepts only a four-letter literal plus its terminator, which MakeOSType
// packs into a pane id.
constexpr PaneIDT Id(const char (&code)[5]) { return PaneIDT(MakeOSType(code)); }

// The program sets controls without the handler taking the changes for the user's.
class StNotListening {
public:
    // Remembers whether the listener was listening, so nested guards restore only the state they
    // found: an inner guard on an already quiet listener leaves it quiet when it ends.
    explicit StNotListening(LListener& listener) : mListener(listener), mWas(listener.IsListening()) {
        listener.StopListening();
    }
    ~StNotListening() {
        if (mWas) mListener.StartListening();
    }

private:
    LListener& mListener;
    bool mWas;
};

template <class T>
T* Find(LView* view, const char (&code)[5]) {
    return FindPaneByID_<T>(view, Id(code));
}

// Returns the 1-based menu item of the first case-insensitive match, or 0 when there is none; for
// example {"A","b"} with "B" gives 2.
SInt16 ItemOf(const std::vector<std::wstring>& items, const std::wstring& remembered) {
    for (size_t i = 0; i < items.size(); ++i)
        if (SameTextIgnoringCase(items[i], remembered)) return SInt16(i + 1);
    return 0;
}

}  // namespace

// What the content options are for each target.
namespace {

int Height(LPane* pane) {
    SDimension16 size;
    pane->GetFrameSize(size);
    return size.height;
}

// Availability of the content options by target. Columns: any other code, 8, 9, 10 and 23, 11
// and 12, 13, 14 and 15, 16 and 17, 18, 19, 20 and 21, 22. Row n is flag n.
const char* const kFlagTable[CExportDialogOptions::kFlagCount] = {
    "111000000000",  // 1 HTML style
    "011101001000",  // 2 resource URL
    "111111111111",  // 3 image format
    "111000001100",  // 4 equation format
    "111111110011",  // 5 equation format item 4
    "111111110011",  // 6 equation format item 5
    "000000000000",  // 7 special characters
    "100000001100",  // 8 special characters item 2
    "000000000000",  // 9 table format
    "000111110111",  // 10 ungradable questions
    "001000001100",  // 11 variable content
    "100000001100",  // 12 variable content item 1
    "100000000000",  // 13 variable content item 2
    "111111110011",  // 14 variable content item 4
    "000111110000",  // 15 feedback
    "000111110000",  // 16 feedback fields
    "000000100000",  // 17 feedback answers
    "010000000000",  // 18 answer key
    "000110001110",  // 19 question titles
    "000000000000",  // 20 question titles item 5
    "000110001100",  // 21 category
};

// Maps a target code to its character position in each kFlagTable string, with unknown codes
// taking column 0. For example 19 gives column 9, and flag 4's row "111000001100" has '1' there,
// so equation format is offered.
int FlagColumn(int code) {
    switch (code) {
        case 8: return 1;
        case 9: return 2;
        case 10: case 23: return 3;
        case 11: case 12: return 4;
        case 13: return 5;
        case 14: case 15: return 6;
        case 16: case 17: return 7;
        case 18: return 8;
        case 19: return 9;
        case 20: case 21: return 10;
        case 22: return 11;
        default: return 0;
    }
}

constexpr ResIDT kContentLayout = 2111;
constexpr ResIDT kSummaryLabels = 17102;
constexpr SInt16 kSummaryLabelWidth = 120;
constexpr SInt16 kSummaryValueWidth = 270;
constexpr const char* kMoodleHelpPage = "Question%20Content%20Preferences%20for%20Moodle%20Exports.htm";

QString Indexed(ResIDT list, int index) { return UStrings::GetIndexedString(list, SInt16(index)); }

// The help pages lie beside the program; without them nothing happens.
void OpenHelpPage(const char* page) {
    // The page name is percent-decoded to match the file on disk, and nothing opens if that file
    // is absent.
    const QString path = QCoreApplication::applicationDirPath() + "/Resources/Help Files/QuorvelMacUser/Content/" +
                         QUrl::fromPercentEncoding(page);
    if (QFileInfo::exists(path)) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void EnableMenuItem(LPopupButton* popup, int item, bool enabled) {
    // Menu items are 1-based against the combo box's model rows. A model that is not a
    // QStandardItemModel, or an item out of range, is ignored.
    auto* model = qobject_cast<QStandardItemModel*>(static_cast<QComboBox*>(popup->GetWidget())->model());
    if (model != nullptr && item >= 1 && item <= model->rowCount()) model->item(item - 1)->setEnabled(enabled);
}

// The values the content dialog edits, kept to be put back on Cancel.
struct ContentValues {
    int htmlStyle, imageFormat, equationFormat, specialCharacterFormat, tableFormat, ungradableQuestions,
        variableContent, answerKey, questionTitles, titlesWhere, questionCategory;
    bool feedbackFields, feedbackAnswers, titlesAddChapter, titlesAddNumber;
    std::wstring resourceURL, categoryProperty, categoryFieldName, categoryCustomText;
    uint32_t categoryFieldIndex;

    explicit ContentValues(const CExportSettingsDestination& d)
        : htmlStyle(d.htmlStyle), imageFormat(d.imageFormat), equationFormat(d.equationFormat),
          specialCharacterFormat(d.specialCharacterFormat), tableFormat(d.tableFormat),
          ungradableQuestions(d.ungradableQuestions), variableContent(d.variableContent), answerKey(d.answerKey),
          questionTitles(d.questionTitles), titlesWhere(d.titlesWhere), questionCategory(d.questionCategory),
          feedbackFields(d.feedbackFields), feedbackAnswers(d.feedbackAnswers), titlesAddChapter(d.titlesAddChapter),
          titlesAddNumber(d.titlesAddNumber), resourceURL(d.resourceURL), categoryProperty(d.categoryProperty),
          categoryFieldName(d.categoryFieldName), categoryCustomText(d.categoryCustomText),
          categoryFieldIndex(d.categoryFieldIndex) {}

    void PutBack(CExportSettingsDestination& d) const {
        d.htmlStyle = htmlStyle;
        d.imageFormat = imageFormat;
        d.equationFormat = equationFormat;
        d.specialCharacterFormat = specialCharacterFormat;
        d.tableFormat = tableFormat;
        d.ungradableQuestions = ungradableQuestions;
        d.variableContent = variableContent;
        d.answerKey = answerKey;
        d.questionTitles = questionTitles;
        d.titlesWhere = titlesWhere;
        d.questionCategory = questionCategory;
        d.feedbackFields = feedbackFields;
        d.feedbackAnswers = feedbackAnswers;
        d.titlesAddChapter = titlesAddChapter;
        d.titlesAddNumber = titlesAddNumber;
        d.resourceURL = resourceURL;
        d.categoryProperty = categoryProperty;
        d.categoryFieldName = categoryFieldName;
        d.categoryCustomText = categoryCustomText;
        d.categoryFieldIndex = categoryFieldIndex;
    }
};

// The popups of the content dialog and the value each one holds (item - 1).
struct PopupValue {
    char id[5];
    int CExportSettingsDestination::*value;
};
// pCAp is listed so that LoadContentControls sets it, but EditContentOptions skips it in its
// generic loop because a category change must also reload the controls.
const PopupValue kPopups[] = {
    {"pHFr", &CExportSettingsDestination::htmlStyle},         {"pIFr", &CExportSettingsDestination::imageFormat},
    {"pEFr", &CExportSettingsDestination::equationFormat},    {"pSFr", &CExportSettingsDestination::specialCharacterFormat},
    {"pTFr", &CExportSettingsDestination::tableFormat},       {"pUCn", &CExportSettingsDestination::ungradableQuestions},
    {"pVCn", &CExportSettingsDestination::variableContent},   {"pACn", &CExportSettingsDestination::answerKey},
    {"pTAp", &CExportSettingsDestination::questionTitles},    {"pWAp", &CExportSettingsDestination::titlesWhere},
    {"pCAp", &CExportSettingsDestination::questionCategory},
};

}  // namespace

CExportDialogOptions::CExportDialogOptions(CExportSettings& settings, LCommander* super, CExportServerLists* lists)
    : mSettings(&settings), mLists(lists) {
    // The export pane classes are registered before layout 2010 is built from them.
    RegisterExportDialogClasses();
    mHandler = std::make_unique<StDialogHandler>(kOptionsLayout, super);
    mDialog = mHandler->GetDialog();
    // The password is typed unseen and never shown.
    static_cast<QLineEdit*>(Find<LEditText>(mDialog, "ePss")->GetWidget())->setEchoMode(QLineEdit::Password);
}

// Empties the password field before the dialog goes away, so the typed text does not stay in the
// widget.
CExportDialogOptions::~CExportDialogOptions() {
    if (mDialog != nullptr) {
        auto* field = static_cast<QLineEdit*>(Find<LEditText>(mDialog, "ePss")->GetWidget());
        field->clear();
    }
}

int CExportDialogOptions::TargetCode() const { return mSettings->format.GetCode(); }

// Returns 0 after a valid OK and userCanceledErr on Cancel. Flags are set before the summary is
// built because BuildSummary reads them, and UpdateDestinationPanel runs while the window is still
// hidden, since only then may it remove the institution row.
int CExportDialogOptions::Run() {
    QString title = mDialog->GetDescriptorText();
    if (int caret = title.indexOf('^'); caret >= 0) {
        // The '^' in the title becomes string n of list 17100, where n is the target code.
        title.replace(caret, 1, UStrings::GetIndexedString(kTitleStrings, SInt16(TargetCode())));
        mDialog->SetDescriptorText(title);
    }
    {
        // The chapter popup is refilled quietly, so that rebuilding its items does not reach
        // HandleMessage as a user choice of chapter.
        StNotListening quiet(*mHandler);
        auto* chapters = Find<LPopupButton>(mDialog, "pChp");
        chapters->DeleteAllMenuItems();
        for (const std::wstring& name : mSettings->source.chapterNames)
            chapters->AppendMenuItem(QString::fromStdWString(name));
    }
    SetTargetFlags();
    UpdateSourceControls();
    BuildSummary();
    UpdateDestinationPanel();
    FillAccountFields();
    ShowDestinationFile();

    auto* server = Find<LEditText>(mDialog, "eSer");
    mDialog->Show();
    mDialog->Select();
    // Focus goes to the server field with its text selected, ready to be typed over.
    LCommander::SwitchTarget(server);
    server->SelectAll();

    for (;;) {
        int result = 0;
        // msg_Nothing means no event came in; the loop continues until HandleMessage returns true.
        if (MessageT message = mHandler->DoDialog(); message != msg_Nothing && HandleMessage(message, result))
            return result;
    }
}

// Returns true, with result set, only for OK once the destination checks out and for Cancel. Every
// other message updates the settings and returns false so the loop continues, and an OK that fails
// IsDestinationValid(false) keeps the dialog open.
bool CExportDialogOptions::HandleMessage(MessageT message, int& result) {
    CExportSettingsSource& source = mSettings->source;
    CExportSettingsDestination& destination = mSettings->destination;
    auto on = [this](const char(&code)[5]) { return Find<LRadioButton>(mDialog, code)->GetValue() != 0; };
    auto text = [this](const char(&code)[5]) { return Find<LEditText>(mDialog, code)->GetWideDescriptor(); };
    switch (message) {
        case msg_OK:
            if (!IsDestinationValid(false)) return false;
            mSettings->Save();
            result = 0;
            return true;
        case msg_Cancel:
            result = userCanceledErr;
            return true;
        // Apply saves without closing; the result of the quiet validity check is ignored here.
        case Id("Appl"):
            IsDestinationValid(true);
            mSettings->Save();
            break;
        // A radio button turned off reports too; only the one turned on counts.
        case Id("rExa"):
            if (on("rExa")) source.sourceChoice = CExportSettingsSource::kExam;
            break;
        case Id("rChp"):
        case Id("rCSp"):
        case Id("rCCm"):
            // Picks whichever of the three buttons sent the message and acts only if it is now on,
            // mapping rChp, rCSp and rCCm to source choices 1, 2 and 3.
            if (Find<LRadioButton>(mDialog, message == Id("rChp") ? "rChp" : message == Id("rCSp") ? "rCSp" : "rCCm")
                    ->GetValue() != 0) {
                source.sourceChoice = message == Id("rChp") ? 1 : message == Id("rCSp") ? 2 : 3;
                UpdateSourceControls();
            }
            break;
        case Id("pChp"):
            // Popup items are 1-based, while the stored chapter index is 0-based.
            source.chapterIndex = Find<LPopupButton>(mDialog, "pChp")->GetValue() - 1;
            break;
        case Id("cRFl"):
            source.useSingleResourceFolder = Find<LCheckBox>(mDialog, "cRFl")->GetValue() != 0;
            break;
        case Id("Dest"):
            // The group's popup item, minus 1, becomes the stored destination;
            // UpdateDestinationPanel then normalizes it and swaps the panel.
            destination.destination = Find<LPopupGroupBox>(mDialog, "Dest")->GetValue() - 1;
            UpdateDestinationPanel();
            break;
        case Id("eSer"):
            destination.server = text("eSer");
            break;
        case Id("eUsr"):
            destination.userName = text("eUsr");
            break;
        case Id("ePss"): {
            // The typed password goes into the settings only in masked form, and the plain local
            // copy is wiped right after.
            std::wstring typed = text("ePss");
            MaskPassword(destination.password, typed);
            SecureWipe(typed);
            break;
        }
        case Id("cRmm"):
            destination.rememberPassword = Find<LCheckBox>(mDialog, "cRmm")->GetValue() != 0;
            break;
        case Id("pIns"):
            InstitutionChosen(SInt16(Find<LPopupButton>(mDialog, "pIns")->GetValue()));
            break;
        case Id("pCrs"):
            CourseChosen(SInt16(Find<LPopupButton>(mDialog, "pCrs")->GetValue()));
            break;
        case Id("bRIn"):
            RefreshInstitutions();
            break;
        case Id("bRCo"):
            RefreshCourses();
            break;
        case Id("Chng"):
            EditContentOptions();
            break;
        case Id("gURH"):
            OpenHelpPage(kMoodleHelpPage);
            break;
        default:
            break;
    }
    return false;
}

// A window of kind 0 offers the chapter choices, and any other kind forces the exam choice. For
// example, kAllChapters with target 12 cannot combine, so it falls back to kOneChapter with the
// chapter popup enabled. The single-folder checkbox is enabled only for the combined choice, and
// only when CanUseSingleResourceFolder allows the target.
void CExportDialogOptions::UpdateSourceControls() {
    StNotListening quiet(*mHandler);
    CExportSettingsSource& source = mSettings->source;
    auto* exam = Find<LRadioButton>(mDialog, "rExa");
    auto* chapter = Find<LRadioButton>(mDialog, "rChp");
    auto* separate = Find<LRadioButton>(mDialog, "rCSp");
    auto* combined = Find<LRadioButton>(mDialog, "rCCm");
    auto* folder = Find<LCheckBox>(mDialog, "cRFl");
    auto* chapters = Find<LPopupButton>(mDialog, "pChp");

    folder->Disable();
    folder->SetValue(source.useSingleResourceFolder ? 1 : 0);
    chapters->SetValue(source.chapterIndex + 1);
    chapters->Disable();
    LRadioButton* chosen = exam;
    if (source.windowKind == 0) {
        exam->Disable();
        chapter->Enable();
        separate->Enable();
        // Chapters combine into one file only inside a package, and a WebCT Vista upload takes
        // one chapter at a time.
        const bool canCombine = mSettings->IsPackageTarget() && TargetCode() != 12;
        if (canCombine)
            combined->Enable();
        else
            combined->Disable();
        if (source.sourceChoice == CExportSettingsSource::kEachChapter) {
            chosen = separate;
        } else if (source.sourceChoice == CExportSettingsSource::kAllChapters && canCombine) {
            chosen = combined;
            if (CExportSettingsSource::CanUseSingleResourceFolder(TargetCode())) folder->Enable();
        } else {
            source.sourceChoice = CExportSettingsSource::kOneChapter;
            chosen = chapter;
            chapters->Enable();
        }
    } else {
        exam->Enable();
        chapter->Disable();
        separate->Disable();
        combined->Disable();
        source.sourceChoice = CExportSettingsSource::kExam;
    }
    // Exactly one radio is set on, done quietly, so turning the others off sends no messages.
    for (LRadioButton* radio : {exam, chapter, separate, combined}) radio->SetValue(radio == chosen ? 1 : 0);
}

void CExportDialogOptions::ResizeWindowBy(SInt32 delta) {
    SDimension16 size;
    mDialog->GetFrameSize(size);
    mDialog->ResizeFrameTo(size.width, SInt16(size.height + delta));
}

// Only targets 11 and 12 may upload; any other target is forced to file and has menu item 1
// disabled. Any stored value other than kFile is treated as upload, which popup item 1 shows, and
// file is item 2.
void CExportDialogOptions::UpdateDestinationPanel() {
    StNotListening quiet(*mHandler);
    CExportSettingsDestination& destination = mSettings->destination;
    auto* group = Find<LPopupGroupBox>(mDialog, "Dest");
    auto* server = Find<LView>(mDialog, "Intr");
    auto* local = Find<LView>(mDialog, "Locl");
    auto* label = Find<LStaticText>(mDialog, "tIns");
    auto* institutions = Find<LPopupButton>(mDialog, "pIns");
    auto* refresh = Find<LPushButton>(mDialog, "bRIn");
    const int code = TargetCode();

    // Only WebCT Vista knows institutions; the row goes once, before the window first shows.
    if (code != 12 && label->IsVisibleFlag() && !mDialog->IsVisible()) {
        label->Hide();
        refresh->Hide();
        institutions->Hide();
        MovePanesBelow(server, institutions, -kInstitutionRowHeight);
        ResizeEnclosingViews(server, institutions, -kInstitutionRowHeight);
        ResizeWindowBy(-kInstitutionRowHeight);
        mInstitutionRowRemoved = true;
    }
    const bool canUpload = code == 11 || code == 12;
    group->EnableMenuItem(1, canUpload);
    if (!canUpload) destination.destination = CExportSettingsDestination::kFile;

    if (destination.destination != CExportSettingsDestination::kFile)
        destination.destination = CExportSettingsDestination::kUpload;
    const bool upload = destination.destination == CExportSettingsDestination::kUpload;
    group->SetValue(upload ? 1 : 2);
    LView* shown = upload ? server : local;
    (upload ? local : server)->Hide();
    shown->Show();
    SDimension16 panel, box;
    shown->GetFrameSize(panel);
    group->GetFrameSize(box);
    // Makes the group box 36 taller than the panel it shows. For example, a 120 panel in a 100 box
    // gives a delta of 56, and once the box measures panel plus 36 the delta is 0.
    const SInt32 delta = panel.height - box.height + kGroupMargin;
    // This resizes the views enclosing the local panel and shifts their later siblings, but not
    // the window itself, which the next line resizes.
    ResizeEnclosingViews(group, local, delta);
    ResizeWindowBy(delta);
    group->Refresh();
}

// The institution popup is filled before the user name and the course popup after the password,
// and each fill may reset the remembered choice to the first item. The password is unmasked only
// long enough to fill the field.
void CExportDialogOptions::FillAccountFields() {
    StNotListening quiet(*mHandler);
    const CExportSettingsDestination& destination = mSettings->destination;
    Find<LEditText>(mDialog, "eSer")->SetWideDescriptor(destination.server);
    FillInstitutionPopup();
    Find<LEditText>(mDialog, "eUsr")->SetWideDescriptor(destination.userName);
    std::wstring plain;
    UnmaskPassword(plain, destination.password);
    Find<LEditText>(mDialog, "ePss")->SetWideDescriptor(plain);
    SecureWipe(plain);
    FillCoursePopup();
    Find<LCheckBox>(mDialog, "cRmm")->SetValue(destination.rememberPassword ? 1 : 0);
}

void CExportDialogOptions::ShowDestinationFile() {
    const auto& alias = mSettings->destination.fileAlias;
    std::wstring path;
    // Nothing is shown when there is no alias, when it is empty, or when its path cannot be
    // resolved.
    if (!alias || alias->empty() || GetAliasPath(*alias, path) != noErr) return;
    if (path.size() > kMaxShownPath) path = path.substr(0, kMaxShownPath - 1) + L"\u2026";
    Find<LStaticText>(mDialog, "tFim")->SetWideDescriptor(path);
}

// Returns 1 unless the destination is an upload with no course chosen; in quiet mode it returns 1
// even then, without an alert.
int CExportDialogOptions::ValidateDestination(bool quiet) {
    const CExportSettingsDestination& destination = mSettings->destination;
    if (destination.destination != CExportSettingsDestination::kUpload || !destination.courseName.empty() || quiet)
        return 1;
    UModalAlerts::NoteAlert("Choose the course that the export goes to.",
                            "Click Refresh beside the course menu to fetch your courses from the server.");
    return 0;
}

// Institutions and courses.

void CExportDialogOptions::FillPopup(LPopupButton* popup, const std::vector<std::wstring>& names, SInt16 item,
                                     void (CExportDialogOptions::*chosen)(SInt16)) {
    // After refilling, the chosen handler receives the item the popup actually shows, so the
    // settings match the screen.
    StNotListening quiet(*mHandler);
    popup->DeleteAllMenuItems();
    for (const std::wstring& name : names) popup->AppendMenuItem(QString::fromStdWString(name));
    popup->SetValue(item);
    (this->*chosen)(SInt16(popup->GetValue()));
}

SInt16 CExportDialogOptions::RememberedItem(const std::vector<std::wstring>& names, const std::wstring& remembered,
                                            void (CExportDialogOptions::*chosen)(SInt16)) {
    // An empty list gives item 1 without touching the settings.
    if (names.empty()) return 1;
    if (SInt16 item = ItemOf(names, remembered)) return item;
    // The remembered one is gone: the first takes its place.
    (this->*chosen)(1);
    return 1;
}

void CExportDialogOptions::FillInstitutionPopup() {
    mSettings->destination.GetInstitutions(institutionNames, institutionIds);
    FillPopup(Find<LPopupButton>(mDialog, "pIns"), institutionNames, CurrentInstitutionItem(),
              &CExportDialogOptions::InstitutionChosen);
}

SInt16 CExportDialogOptions::CurrentInstitutionItem() {
    return RememberedItem(institutionNames, mSettings->destination.institutionName,
                          &CExportDialogOptions::InstitutionChosen);
}

void CExportDialogOptions::InstitutionChosen(SInt16 item) {
    // Bounds are checked against both the names and the ids, so item 0 or lists of unequal length
    // leave the settings unchanged.
    if (item < 1 || size_t(item) > institutionNames.size() || size_t(item) > institutionIds.size()) return;
    mSettings->destination.institutionName = institutionNames[size_t(item - 1)];
    mSettings->destination.institutionGlcID = institutionIds[size_t(item - 1)];
}

void CExportDialogOptions::FillCoursePopup() {
    mSettings->destination.GetCourses(courseNames, courseIds);
    FillPopup(Find<LPopupButton>(mDialog, "pCrs"), courseNames, CurrentCourseItem(), &CExportDialogOptions::CourseChosen);
}

SInt16 CExportDialogOptions::CurrentCourseItem() {
    return RememberedItem(courseNames, mSettings->destination.courseName, &CExportDialogOptions::CourseChosen);
}

void CExportDialogOptions::CourseChosen(SInt16 item) {
    if (item < 1 || size_t(item) > courseNames.size() || size_t(item) > courseIds.size()) return;
    mSettings->destination.courseName = courseNames[size_t(item - 1)];
    mSettings->destination.courseLcID = courseIds[size_t(item - 1)];
}

void CExportDialogOptions::RefreshInstitutions() {
    const CExportSettingsDestination& destination = mSettings->destination;
    std::vector<std::wstring> names, ids;
    // Status 1 means the lists came back: they are stored in the settings, then the popup is
    // rebuilt. With no list service the status is 24, and any status goes on to ShowListError.
    const int status =
        mLists ? mLists->RefreshInstitutionList(TargetCode(), destination.server, names, ids) : 24;
    if (status == 1) {
        mSettings->destination.SetInstitutions(names, ids);
        FillInstitutionPopup();
    }
    ShowListError(status);
}

void CExportDialogOptions::RefreshCourses() {
    const CExportSettingsDestination& destination = mSettings->destination;
    std::vector<std::wstring> names;
    std::vector<int64_t> ids;
    std::wstring password;
    // The plain password exists only for the duration of the call and is wiped after it.
    UnmaskPassword(password, destination.password);
    const int status = mLists ? mLists->RefreshCourseList(TargetCode(), destination.server,
                                                          destination.institutionGlcID, destination.userName,
                                                          password, ids, names)
                              : 24;
    SecureWipe(password);
    if (status == 1) {
        mSettings->destination.SetCourses(names, ids);
        FillCoursePopup();
    }
    ShowListError(status);
}

void CExportDialogOptions::ShowListError(int status) {
    // Statuses 1 and 15 raise no alert. Status 0 shows string 25, as does any status outside 0 to
    // 25 or any that has no text; for example, status 30 looks up string 30 and then falls back to
    // 25.
    if (status == 1 || status == 15) return;
    QString message = UStrings::GetIndexedString(kListErrorStrings, SInt16(status == 0 ? 25 : status));
    if (status < 0 || status > 25 || message.isEmpty()) message = UStrings::GetIndexedString(kListErrorStrings, 25);
    // The alert is shown only when the showErrorAlert hook is set, and it carries UploadResultNote
    // for the same status.
    if (ExportServices().showErrorAlert) ExportServices().showErrorAlert(message.toStdWString() + UploadResultNote(status));
}

// Layout helpers.

void CExportDialogOptions::MovePanesBelow(LView*, LPane* pane, SInt32 delta) {
    // Shifts every sibling listed after the pane in its superview's subpane order, not by position
    // on screen; a negative delta moves them up, and the first parameter is unused.
    LView* super = pane->GetSuperView();
    if (super == nullptr) return;
    bool after = false;
    for (LPane* each : super->GetSubPanes()) {
        if (after) each->MoveBy(0, delta, false);
        if (each == pane) after = true;
    }
}

void CExportDialogOptions::ResizeEnclosingViews(LView*, LPane* pane, SInt32 delta) {
    // Walks up from the pane's superview and stops before the topmost view, so the window itself
    // is never resized here; each level grows by delta and shifts its own later siblings.
    for (LView* view = pane->GetSuperView(); view != nullptr && view->GetSuperView() != nullptr;
         view = view->GetSuperView()) {
        view->ResizeFrameBy(0, SInt16(delta), false);
        MovePanesBelow(view->GetSuperView(), view, delta);
    }
}

void CExportDialogOptions::CollapsePane(LDialogBox* dialog, PaneIDT id) {
    LPane* pane = dialog->FindPaneByID(id);
    if (pane == nullptr) return;
    // The first character of the id picks the gap. For 'p', 30 and the matching label whose id
    // starts with 't' (for example pHFr hides tHFr). For 'v', the pane's height. For 'g', its
    // height plus 14. Any other kind is left alone.
    const char kind = char((UInt32(id) >> 24) & 0xFF);
    SDimension16 size;
    pane->GetFrameSize(size);
    SInt32 gap = 0;
    if (kind == 'p') {
        gap = 30;
        if (LPane* label = dialog->FindPaneByID(PaneIDT((UInt32(id) & 0x00FFFFFF) | (UInt32('t') << 24))))
            label->Hide();
    } else if (kind == 'v') {
        gap = size.height;
    } else if (kind == 'g') {
        gap = size.height + 14;
    } else {
        return;
    }
    pane->Hide();
    MovePanesBelow(pane->GetSuperView(), pane, -gap);
    ResizeEnclosingViews(pane->GetSuperView(), pane, -gap);
    SDimension16 window;
    dialog->GetFrameSize(window);
    dialog->ResizeFrameTo(window.width, SInt16(window.height - gap));
}

// Content options.

void CExportDialogOptions::SetTargetFlags() {
    // mFlags runs from 1 to kFlagCount. For example, code 13 gives column 5, where flag 1's row
    // "111000000000" has '0', so the HTML style control is dropped. Targets 10, 11, 12 and 23 say
    // Category, and all others say Topic.
    const int column = FlagColumn(TargetCode());
    for (int flag = 1; flag <= kFlagCount; ++flag) mFlags[flag] = kFlagTable[flag - 1][column] == '1';
    const int code = TargetCode();
    mTopicLabel = code == 10 || code == 11 || code == 12 || code == 23 ? QStringLiteral("Category")
                                                                      : QStringLiteral("Topic");
}

QString CExportDialogOptions::SummaryValue(int line) const {
    const CExportSettingsDestination& d = mSettings->destination;
    switch (line) {
        case 1: return Indexed(17103, d.htmlStyle + 1);
        case 2: return QString::fromStdWString(d.resourceURL);
        case 3: return Indexed(17104, d.imageFormat + 1);
        case 4: return Indexed(17105, d.equationFormat + 1);
        case 5: return Indexed(17106, d.specialCharacterFormat + 1);
        case 6: return Indexed(17107, d.tableFormat + 1);
        case 7: return Indexed(17108, d.ungradableQuestions + 1);
        case 8: return Indexed(17110, d.variableContent + 1);
        case 9: {
            QString text;
            if (HasFlag(16) && d.feedbackFields) text += Indexed(17111, 1) + " ";
            if (HasFlag(17) && d.feedbackAnswers) text += Indexed(17111, 2) + " ";
            return text.isEmpty() ? Indexed(17111, 3) : text;
        }
        case 10: return Indexed(17112, d.answerKey + 1);
        case 11: {
            QString text = Indexed(17113, d.questionTitles + 1);
            if (d.titlesAddChapter || d.titlesAddNumber) {
                // String 3 is used when both additions are on, 1 for the chapter only and 2 for
                // the number only, then 4 or 5 depending on whether titlesWhere is 0.
                text += Indexed(17114, d.titlesAddChapter && d.titlesAddNumber ? 3 : d.titlesAddChapter ? 1 : 2);
                text += Indexed(17114, d.titlesWhere == 0 ? 4 : 5);
            }
            return text;
        }
        case 12: {
            QString text = Indexed(17115, d.questionCategory + 1);
            const std::wstring* name = d.questionCategory == 1   ? &d.categoryProperty
                                       : d.questionCategory == 2 ? &d.categoryFieldName
                                       : d.questionCategory == 3 ? &d.categoryCustomText
                                                                 : nullptr;
            // The category name is inserted just after the first U+201C, but only when a U+201D
            // follows it and questionCategory is 1, 2 or 3.
            const int open = text.indexOf(QChar(0x201C));
            if (name != nullptr && open >= 0 && text.indexOf(QChar(0x201D), open) > open)
                text.insert(open + 1, QString::fromStdWString(*name));
            return text;
        }
        default: return {};
    }
}

void CExportDialogOptions::AddSummaryRow(LDialogBox*, LView* view, int line, const QString& value, SInt32& y) {
    // The label's '^' becomes Category or Topic, and the pane id comes from its first four
    // characters, padded with spaces.
    QString label = Indexed(kSummaryLabels, line);
    label.replace('^', mTopicLabel);
    const PaneIDT id = PaneIDT(OSTypeFromString((label + "    ").left(4).toLatin1().toStdString()));
    SPaneInfo info;
    info.paneID = id;
    info.left = 0;
    info.top = y;
    info.width = kSummaryLabelWidth;
    info.height = 14;
    auto* caption = new LStaticText(info, label);
    caption->PutInside(view);
    info.left = kSummaryLabelWidth;
    info.width = kSummaryValueWidth;
    auto* shown = new LStaticText(info, value);
    shown->PutInside(view);
    QFont small = shown->GetWidget()->font();
    // The value is one point smaller than the default, or 9 when the font has no point size, and
    // the caption is the same size in bold.
    small.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() - 1 : 9);
    shown->GetWidget()->setFont(small);
    QFont bold = small;
    bold.setBold(true);
    caption->GetWidget()->setFont(bold);
    // A value wider than 270 gets a second 14-pixel line, so y advances 30 instead of 16.
    if (QFontMetrics(small).horizontalAdvance(value) > kSummaryValueWidth) {
        shown->ResizeFrameBy(0, 14, false);
        y += 30;
    } else {
        y += 16;
    }
}

// Deletes the old rows, shrinks the summary and window to nothing, adds one row per offered line,
// then grows everything back by the total y. For example, three rows of which one wraps give
// 16+16+30 = 62.
void CExportDialogOptions::BuildSummary() {
    auto* summary = Find<LView>(mDialog, "tVuw");
    std::vector<LPane*> rows = summary->GetSubPanes();
    for (LPane* row : rows) delete row;
    auto resize = [&](SInt32 delta) {
        summary->ResizeFrameBy(0, SInt16(delta), false);
        MovePanesBelow(mDialog, summary, delta);
        ResizeEnclosingViews(mDialog, summary, delta);
        ResizeWindowBy(delta);
    };
    resize(-Height(summary));
    // kLineFlags[n] is the flag that gates summary line n; index 0 is unused.
    static const int kLineFlags[13] = {0, 1, 2, 3, 4, 7, 9, 10, 11, 15, 18, 19, 21};
    SInt32 y = 0;
    for (int line = 1; line <= 12; ++line)
        if (HasFlag(kLineFlags[line])) AddSummaryRow(mDialog, summary, line, SummaryValue(line), y);
    resize(y);
    // The help button is shown only for target 23.
    Find<LPushButton>(mDialog, "gURH")->SetVisible(TargetCode() == 23);
}

void CExportDialogOptions::LoadContentControls(StDialogHandler& handler, LDialogBox* dialog) {
    StNotListening quiet(handler);
    const CExportSettingsDestination& d = mSettings->destination;
    // Popup items are set to the stored 0-based values plus 1.
    for (const PopupValue& popup : kPopups) Find<LPopupButton>(dialog, popup.id)->SetValue(d.*popup.value + 1);
    Find<LPopupButton>(dialog, "pCCP")->SetValue(SInt32(d.chapterPropertyMenuIndex) + 1);
    Find<LPopupButton>(dialog, "pCFV")->SetValue(SInt32(d.categoryFieldIndex) + 1);
    Find<LCheckBox>(dialog, "vFFI")->SetValue(d.feedbackFields);
    Find<LCheckBox>(dialog, "vFAT")->SetValue(d.feedbackAnswers);
    Find<LCheckBox>(dialog, "cACh")->SetValue(d.titlesAddChapter);
    Find<LCheckBox>(dialog, "cANm")->SetValue(d.titlesAddNumber);
    Find<LEditText>(dialog, "pRFr")->SetWideDescriptor(d.resourceURL);
    Find<LEditText>(dialog, "pCCs")->SetWideDescriptor(d.categoryCustomText);
    auto* where = Find<LPopupButton>(dialog, "pWAp");
    // Where the additions go can be chosen only while at least one title addition is on.
    if (d.titlesAddChapter || d.titlesAddNumber)
        where->Enable();
    else
        where->Disable();
    LPane* property = Find<LPopupButton>(dialog, "pCCP");
    LPane* field = Find<LPopupButton>(dialog, "pCFV");
    LPane* custom = Find<LEditText>(dialog, "pCCs");
    // Only the detail control for the current category kind is visible, and category 0 shows none
    // of them.
    property->SetVisible(d.questionCategory == 1);
    field->SetVisible(d.questionCategory == 2);
    custom->SetVisible(d.questionCategory == 3);
}

// A whole group is dropped when none of its flags is on. Otherwise each control missing its flag
// is collapsed, and the menu items inside kept popups are enabled by their item flags.
void CExportDialogOptions::ConfigureContentControls(LDialogBox* dialog) {
    auto drop = [dialog](const char(&code)[5]) { CollapsePane(dialog, Id(code)); };
    auto popup = [dialog](const char(&code)[5]) { return Find<LPopupButton>(dialog, code); };
    if (!(HasFlag(1) || HasFlag(2) || HasFlag(3) || HasFlag(4) || HasFlag(7) || HasFlag(9))) {
        drop("gbFo");
    } else {
        if (!HasFlag(1)) drop("pHFr");
        if (!HasFlag(2)) drop("pRFr");
        if (TargetCode() != 23) drop("gURH");
        if (!HasFlag(3)) drop("pIFr");
        if (!HasFlag(4)) {
            drop("pEFr");
        } else {
            EnableMenuItem(popup("pEFr"), 4, HasFlag(5));
            EnableMenuItem(popup("pEFr"), 5, HasFlag(6));
        }
        if (!HasFlag(7))
            drop("pSFr");
        else
            EnableMenuItem(popup("pSFr"), 2, HasFlag(8));
        if (!HasFlag(9)) drop("pTFr");
    }
    if (!(HasFlag(10) || HasFlag(11) || HasFlag(15) || HasFlag(18))) {
        drop("gbCo");
    } else {
        if (!HasFlag(10)) drop("pUCn");
        if (!HasFlag(11)) {
            drop("pVCn");
        } else {
            EnableMenuItem(popup("pVCn"), 1, HasFlag(12));
            EnableMenuItem(popup("pVCn"), 2, HasFlag(13));
            EnableMenuItem(popup("pVCn"), 4, HasFlag(14));
        }
        if (!HasFlag(15)) {
            drop("vFDB");
        } else {
            if (!HasFlag(16)) drop("vFFI");
            if (!HasFlag(17)) drop("vFAT");
        }
        if (!HasFlag(18)) drop("pACn");
    }
    if (!(HasFlag(19) || HasFlag(21))) {
        drop("gbAp");
    } else {
        if (!HasFlag(19))
            drop("vTAp");
        else
            EnableMenuItem(popup("pTAp"), 5, HasFlag(20));
        if (!HasFlag(21)) drop("vCAp");
        auto* label = Find<LStaticText>(dialog, "tCAp");
        QString text = label->GetDescriptorText();
        // The category label takes the same Category or Topic word as the summary.
        if (int caret = text.indexOf('^'); caret >= 0) text.replace(caret, 1, mTopicLabel);
        label->SetDescriptorText(text);
    }
}

// Works on the live settings and keeps a snapshot: OK rebuilds the summary from what was written,
// and Cancel puts the snapshot back. The main dialog stays hidden while this one runs, then gets
// focus back on its server field.
void CExportDialogOptions::EditContentOptions() {
    CExportSettingsDestination& d = mSettings->destination;
    const ContentValues kept(d);
    StDialogHandler handler(kContentLayout, mHandler.get());
    LDialogBox* content = handler.GetDialog();
    mContentDialog = content;
    {
        StNotListening quiet(handler);
        auto* fields = Find<LPopupButton>(content, "pCFV");
        for (const std::wstring& name : mSettings->source.userFieldNames)
            fields->AppendMenuItem(QString::fromStdWString(name));
        auto* property = Find<LPopupButton>(content, "pCCP");
        // The stored property is added as a menu item only when it is not empty.
        if (!d.categoryProperty.empty()) property->AppendMenuItem(QString::fromStdWString(d.categoryProperty));
    }
    LoadContentControls(handler, content);
    // Controls are loaded before they are collapsed, and collapsing happens with the main dialog
    // already hidden.
    mDialog->Hide();
    ConfigureContentControls(content);
    content->Show();
    content->Select();
    auto focusCustomText = [&] {
        if (d.questionCategory != 3) return;
        auto* custom = Find<LEditText>(content, "pCCs");
        LCommander::SwitchTarget(custom);
        custom->SelectAll();
    };
    focusCustomText();

    for (bool done = false; !done;) {
        const MessageT message = handler.DoDialog();
        if (message == msg_Nothing) continue;
        bool handled = false;
        for (const PopupValue& popup : kPopups) {
            // pCAp is left to its own case below, because a category change must also reload the
            // controls and move the focus.
            if (message == Id(popup.id) && std::string(popup.id) != "pCAp") {
                d.*popup.value = Find<LPopupButton>(content, popup.id)->GetValue() - 1;
                handled = true;
            }
        }
        if (handled) continue;
        switch (message) {
            case Id("pRFr"): d.resourceURL = Find<LEditText>(content, "pRFr")->GetWideDescriptor(); break;
            case Id("pCCs"): d.categoryCustomText = Find<LEditText>(content, "pCCs")->GetWideDescriptor(); break;
            case Id("vFFI"): d.feedbackFields = Find<LCheckBox>(content, "vFFI")->GetValue() != 0; break;
            case Id("vFAT"): d.feedbackAnswers = Find<LCheckBox>(content, "vFAT")->GetValue() != 0; break;
            case Id("cACh"):
                d.titlesAddChapter = Find<LCheckBox>(content, "cACh")->GetValue() != 0;
                // Reloaded so that the popup for where additions go is enabled or disabled to
                // follow the checkbox.
                LoadContentControls(handler, content);
                break;
            case Id("cANm"):
                d.titlesAddNumber = Find<LCheckBox>(content, "cANm")->GetValue() != 0;
                LoadContentControls(handler, content);
                break;
            case Id("pCAp"):
                d.questionCategory = Find<LPopupButton>(content, "pCAp")->GetValue() - 1;
                LoadContentControls(handler, content);
                focusCustomText();
                break;
            case Id("pCFV"): {
                const SInt32 item = Find<LPopupButton>(content, "pCFV")->GetValue();
                const auto& names = mSettings->source.userFieldNames;
                // The index and name are stored only for an item within the user field list.
                if (item >= 1 && size_t(item) <= names.size()) {
                    d.categoryFieldIndex = uint32_t(item - 1);
                    d.categoryFieldName = names[size_t(item - 1)];
                }
                break;
            }
            case Id("gURH"): OpenHelpPage(kMoodleHelpPage); break;
            case msg_OK:
                BuildSummary();
                done = true;
                break;
            case msg_Cancel:
                kept.PutBack(d);
                done = true;
                break;
            default: break;
        }
    }
    // Cleared before the content dialog's handler goes out of scope at the end of this method.
    mContentDialog = nullptr;
    mDialog->Show();
    auto* server = Find<LEditText>(mDialog, "eSer");
    LCommander::SwitchTarget(server);
    server->SelectAll();
}
