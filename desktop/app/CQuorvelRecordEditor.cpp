/*
 * Implements the record editor window, which shows one question, reference or instruction of a
 * document window's file in a table of styled cells, along with the document window's side that
 * opens, reloads and closes it. The owner calls OpenRecordEditor, which creates the editor once
 * and calls ShowRow. ShowRow commits pending edits, notes the row's kind and record index, and
 * loads the record through LoadQuestion, LoadReference or LoadInstruction. Edits flow back through
 * Commit, which finds the record again by kind and index, writes the cells and description into
 * it, then marks the owner modified and rebuilds its item list. Control messages arrive in
 * ListenToMessage and are ignored while mLoading is set; strip visibility, the extended pane's
 * height and the window geometry persist in preferences.
 */
#include "desktop/app/CQuorvelRecordEditor.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <optional>
#include <set>

#include "common/core/q_filenames.h"
#include "common/core/q_string.h"
#include "common/files/FileDialogs.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Name.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/PrefDictionaries.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/items/CQuorvelDBItem.h"
#include "desktop/styledtext/CMasterTable.h"
#include "desktop/styledtext/CWasteView.h"
#include "desktop/styledtext/EmbeddedObjects.h"
#include "desktop/styledtext/StyledTextCommands.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/LMultiPanelView.h"
#include "platform/gui/LStream.h"
#include "platform/gui/StyleState.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/controls/CCarbonEditText.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/LToolbarButton.h"
#include "platform/gui/controls/ThemeDrawing.h"

namespace {

// Preference dictionary for the strips' visibility; WriteToolbarSettings stores the Copy entry as
// true every time, so only the create and text strips vary.
constexpr const char* kToolbarKey = "kPrefEditorToolbarSettings";
constexpr const char* kVisibleCopy = "kPrefVisibleCopy";
constexpr const char* kVisibleCreate = "kPrefVisibleCreate";
constexpr const char* kVisibleText = "kPrefVisibleText";
// Second dictionary: whether the extended pane was open and its height. FinishCreateSelf reads it
// once; WriteExtendedSettings rewrites it on each pane toggle and divider move.
constexpr const char* kExtendedKey = "kPrefEditorExtendedSettings";
constexpr const char* kExtendedVisible = "kPrefExtendedVisible";
constexpr const char* kExtendedHeight = "kPrefExtendedHeight";
// Minimum gap in pixels kept between the screen's available top and the window's top when
// PlaceWindow applies a stored position.
constexpr SInt32 kTopGap = 22;
// Upper bound that ReadExtendedSettings clamps a stored or layout-derived height to.
constexpr SInt32 kMaxExtendedHeight = 4000;
// Menu bar the destructor restores once no bank or exam windows remain and this editor's bar is
// still current.
constexpr ResIDT kAppMenuBar = 528;
// Messages from the create strip's buttons. ListenToMessage turns each into a command by its
// offset, so 5202 sends cmd_NewQuestions + 1.
constexpr MessageT msg_CreateFirst = 5201;
constexpr MessageT msg_CreateLast = 5203;
// First of eight consecutive pane IDs for the style buttons, in the order UpdateStyleButtons lists
// its values: bold, italic, underline, superscript, subscript, then left, center and right
// alignment.
constexpr MessageT msg_TabStyleFirst = 4611;
const std::wstring kNone = L"(none)";
const QString kNewExam = QStringLiteral("A New Exam");

// The wheel over the number field steps items, one per notch (delta = angle / 120, up goes
// back).
class NumberFieldFilter : public QObject {
public:
    // The filter's parent is the number field, so Qt deletes the filter together with the field.
    NumberFieldFilter(QObject* parent, CQuorvelRecordEditor* editor) : QObject(parent), mEditor(editor) {}

protected:
    // Every wheel event is consumed, even one smaller than a notch, so the field never scrolls its
    // own text; other events pass through. Two notches up (angle 240) give delta 2 and Step(-2),
    // two rows back; an angle of 60 gives 0 and nothing happens.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        const SInt32 delta = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        if (delta != 0) CallGuarded([this, delta] { mEditor->Step(-delta); });
        return true;
    }

private:
    CQuorvelRecordEditor* mEditor;
};

// Where an exam's item came from: "Chapter 3, Question 12".
std::wstring OriginText(const std::wstring& name, const std::wstring& number, const std::wstring& word) {
    // Either part may be empty. Name "Chapter 3" with number "12" gives "Chapter 3, Question 12";
    // an empty name gives "Question 12"; an empty number gives just the name, with no comma.
    std::wstring origin = name;
    if (!origin.empty() && !number.empty()) origin += L", ";
    if (!number.empty()) origin += word + number;
    return origin;
}

// Copies the table back into the question. Cell 0 becomes choice 0, answer cells 1..n become
// choices 1..n, and the key is then parsed from the table's answer letters. A cell whose RTF the
// table cannot supply leaves that choice's old text.
void WriteQuestion(q6::qf6_Question& question, const CMasterTable& table) {
    question.GetChoice(0).SetText(table.GetQuestionRTF());
    const SInt32 type = question.type;
    const SInt32 n = question.body.GetChoiceCount();
    std::string rtf;
    // A true/false question's last cell is its key only: its text never goes into a choice.
    if (type != q6::qf6_Question::kTrueFalse) {
        // An essay writes at most one answer cell: with 3 choices min gives 1, and with 0 choices
        // the loop does not run.
        const SInt32 answers = (type == q6::qf6_Question::kEssay) ? std::min<SInt32>(n, 1) : n;
        for (SInt32 i = 1; i <= answers; ++i)
            if (table.GetAnswerRTF(UInt32(i), rtf)) question.GetChoice(UInt32(i)).SetText(rtf);
    }
    std::vector<int> keys;
    switch (type) {
        case q6::qf6_Question::kMultipleChoice:
        case q6::qf6_Question::kTrueFalse:
            // A single-answer type takes the first parsed key. When no letter parses, the correct
            // answer is set to 0.
            table.ParseAnswerLetters(type, keys);
            question.SetCorrectAnswer(keys.empty() ? 0 : keys.front());
            break;
        case q6::qf6_Question::kMultipleSelection:
            table.ParseAnswerLetters(type, keys);
            // Each choice 1..n is set correct or not by whether its number is among the keys, so
            // keys past n are dropped. Keys {1,3} with n = 4 mark choices 1 and 3 and clear 2 and
            // 4.
            for (SInt32 i = 1; i <= n; ++i)
                question.GetChoice(UInt32(i)).SetCorrect(std::find(keys.begin(), keys.end(), i) != keys.end());
            break;
        // Other question types carry no key in the table, so nothing is written for them.
        default: break;
    }
}

// " ( " and the upper-case designator of m ("E)").
std::string Designator(SInt32 m) {
    // m is clamped to 1..32767 before narrowing to int16_t, so 0 or a negative value gives the
    // first designator and a large count cannot wrap to a negative.
    return " ( " + MakeAnswerDesignator(int16_t(std::clamp<SInt32>(m, 1, 0x7FFF)), true);
}

// Writes a Pascal string: a length byte followed by at most 255 characters, so longer text is cut
// at 255.
void SetMenuText(Str255 outName, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 255);
    outName[0] = UInt8(n);
    std::copy_n(text.begin(), n, outName + 1);
}

template <class T>
T* Find(LView* view, PaneIDT id) {
    return FindPaneByID_<T>(view, id);
}

// The control's broadcasting is off while the value is set, so values loaded from a record do not
// reach ListenToMessage as a user's change.
void SetValueQuietly(LControl* control, SInt32 value) {
    StBroadcastingOff quiet(control);
    control->SetValue(value);
}

}  // namespace

// Must run before any editor is built from its layout, since the registrar creates the class by
// class_ID.
void RegisterRecordEditorClass() {
    // Its layout holds multi-panel views.
    RegisterPanelClasses();
    URegistrar::RegisterClass_<CQuorvelRecordEditor>(CQuorvelRecordEditor::class_ID);
}

// Only the stream is read here; panes are looked up later, in FinishCreateSelf.
CQuorvelRecordEditor::CQuorvelRecordEditor(LStream* stream) : LWindow(stream) {}

// EditorClosed clears the owner's pointer only when it still names this editor; DoClose sets
// mOwner to null first, so a closed editor does not call it twice.
CQuorvelRecordEditor::~CQuorvelRecordEditor() {
    // The application may delete its windows in any order.
    if (mOwner != nullptr) mOwner->EditorClosed(this);
    if (gQuorvelApp != nullptr && gQuorvelApp->CountBankWindows() == 0 && gQuorvelApp->CountExamWindows() == 0 &&
        LMenuBar::GetCurrentMenuBarID() == kMenuBarID)
        LMenuBar::SetCurrentMenuBarID(kAppMenuBar);
}

// --- Building

void CQuorvelRecordEditor::FinishCreateSelf() {
    // Pane pointers are cached once here, and the rest of the class uses them without looking them
    // up again, so the layout must hold each of these IDs.
    mTable = Find<CMasterTable>(this, kAnswersTable);
    mNumberField = Find<LEditText>(this, kNumberField);
    mPrevious = Find<LToolbarTextButton>(this, kPreviousButton);
    mNext = Find<LToolbarTextButton>(this, kNextButton);
    mCopyButton = Find<LToolbarTextButton>(this, kCopyButton);
    mExamMenu = Find<LBevelButton>(this, kExamMenu);
    mViewMenu = Find<LBevelButton>(this, kViewMenu);
    mCreateStrip = Find<LView>(this, kCreateStrip);
    mTextStrip = Find<LView>(this, kTextStrip);
    mSplitView = Find<CSplitPaneView>(this, kSplitView);
    mUpperPane = Find<LView>(this, kUpperPane);
    mExtendedButton = Find<LToolbarTextButton>(this, kExtendedButton);
    mPanels = Find<LMultiPanelView>(this, kPanels);
    mTypeMenu = Find<LPopupButton>(this, kTypeMenu);
    mAddAnswer = Find<LPushButton>(this, msg_AddAnswer);
    mInsertAnswer = Find<LPushButton>(this, msg_InsertAnswer);
    mRemoveAnswer = Find<LPushButton>(this, msg_RemoveAnswer);
    mReferenceMenu = Find<LPopupButton>(this, kReferenceMenu);
    Find<LView>(this, kExtendedPane);
    // Menus without a matching item show none.
    Find<LPopupButton>(this, kFontPopupPane)->SetMinValue(0);
    Find<LPopupButton>(this, kSizePopupPane)->SetMinValue(0);

    // The editor hears every control of its layout.
    std::vector<LPane*> panes{this};
    // Depth-first walk of the pane tree using an explicit stack. Every broadcaster except the
    // window itself gets the editor as a listener. The table is reached and joined like any pane,
    // but its subpanes are not walked, so its cells are not joined here.
    while (!panes.empty()) {
        LPane* pane = panes.back();
        panes.pop_back();
        if (auto* broadcaster = dynamic_cast<LBroadcaster*>(pane); broadcaster != nullptr && pane != this)
            broadcaster->AddListener(this);
        if (auto* view = dynamic_cast<LView*>(pane); view != nullptr && pane != mTable)
            for (LPane* sub : view->GetSubPanes()) panes.push_back(sub);
    }
    // Without this, the divider moves made by SplitPane, SetExtendedPaneVisible and PlaceWindow
    // would send msg_SplitPaneMoved, and WriteExtendedSettings would overwrite the stored height
    // before it is read. The listener is added again after the pane has been reopened.
    mSplitView->RemoveListener(this);  // heard once the layout is settled
    // The wheel steps through rows; Return looks up the typed question number through GoToNumber.
    if (QLineEdit* field = GetNumberField()) {
        field->installEventFilter(new NumberFieldFilter(field, this));
        QObject::connect(field, &QLineEdit::returnPressed, [this] {
            CallGuarded([this] { GoToNumber(GetNumberField()->text().toStdWString()); });
        });
    }

    // The split view and the extended pane.
    SDimension16 upper, split;
    mUpperPane->GetFrameSize(upper);
    // The divider sits 5 pixels below the upper pane. What remains of the split view below the
    // upper pane is the default extended height: a split view 500 high with an upper pane 300 high
    // gives 200 unless the preferences hold another value.
    mSplitView->SplitPane(CSplitPaneView::kRootID, kUpperPane, kExtendedPane, upper.height + 5, true);
    mSplitView->GetFrameSize(split);
    mExtendedHeight = split.height - upper.height;
    // Defaults to closed, so a missing preference leaves the extended pane shut.
    Boolean open = false;
    ReadExtendedSettings(open, mExtendedHeight);
    // Read before the pane opens: opening writes the strips as the layout has them.
    Boolean copy = true, create = false, text = true;
    ReadToolbarSettings(copy, create, text);
    // Closing writes the extended settings as closed, which is why they were read above. The
    // window then takes its stored size with the pane shut, and reopening it adds mExtendedHeight
    // on top.
    SetExtendedPaneVisible(false);
    PlaceWindow();
    if (open) ToggleToolbarSection(kSectionExtended);
    mSplitView->AddListener(this);

    // The layout shows both strips; each one stored hidden is toggled away.
    mViewMenu->SetMenuItemMark(kSectionCreate, LBevelButton::kCheckMark);
    mViewMenu->SetMenuItemMark(kSectionText, LBevelButton::kCheckMark);
    if (!copy) ToggleToolbarSection(0);
    // Each toggle also rewrites the toolbar settings and restacks, so the stored values end up
    // equal to what is shown.
    if (!create) ToggleToolbarSection(kSectionCreate);
    if (!text) ToggleToolbarSection(kSectionText);
    // Places whatever strips remain visible and gives the split view the height left below them.
    RestackStrips();
}

// A null owner leaves the save button and exam controls as they were.
void CQuorvelRecordEditor::SetOwner(CQuorvelWindow* owner) {
    mOwner = owner;
    if (mOwner == nullptr) return;
    auto* save = Find<LToolbarTextButton>(this, kSaveButton);
    const Boolean exam = mOwner->GetWindowKind() == CQuorvelWindow::kExamWindow;
    save->SetTitle(exam ? QStringLiteral("Save Exam") : QStringLiteral("Save Question Bank"));
    // Wide enough for the longer title in the program's font.
    save->ResizeFrameTo(exam ? 90 : 136, 22);
    // The copy caption and the exam menu depend on whether the owner is an exam window, so they
    // are refreshed once the owner is known.
    RefreshExamControls();
}

QLineEdit* CQuorvelRecordEditor::GetNumberField() const {
    // Null when the field is missing or its widget is not a QLineEdit, since qobject_cast returns
    // null on a type mismatch.
    return mNumberField != nullptr ? qobject_cast<QLineEdit*>(mNumberField->GetWidget()) : nullptr;
}

// The shown record is found again by its kind and index in the owner's file; the table's own
// pointer is trusted only while it is still that record (a file that was reopened made new
// records, and the table's are gone).
template <class Record>
Record* CQuorvelRecordEditor::ShownRecord(SInt32 kind, Record* shown,
                                          Record& (q6::qf6_File::*get)(uint32_t), uint32_t count) const {
    // Null when there is no owner, another kind is shown, the table holds no record of this kind,
    // or the index is outside 1..count. An index of 5 after the file shrank to 4 records gives
    // null.
    if (mOwner == nullptr || mKind != kind || shown == nullptr || mRecordIndex < 1 || UInt32(mRecordIndex) > count)
        return nullptr;
    q6::qf6_File* file = mOwner->GetCurrentFile();
    Record* record = &(file->*get)(uint32_t(mRecordIndex));
    // The pointers are compared, so a record at the same index that is not the table's own object
    // is refused.
    return record == shown ? record : nullptr;
}

q6::qf6_Question* CQuorvelRecordEditor::ShownQuestion() const {
    q6::qf6_File* file = mOwner != nullptr && mTable != nullptr ? mOwner->GetCurrentFile() : nullptr;
    if (file == nullptr) return nullptr;
    // questions.high is passed as the highest valid 1-based index.
    return ShownRecord(CQuorvelItem::kQuestion, mTable->GetQuestion(), &q6::qf6_File::GetQuestion,
                       file->questions.high);
}

q6::qf6_Reference* CQuorvelRecordEditor::ShownReference() const {
    q6::qf6_File* file = mOwner != nullptr && mTable != nullptr ? mOwner->GetCurrentFile() : nullptr;
    if (file == nullptr) return nullptr;
    return ShownRecord(CQuorvelItem::kReference, mTable->GetReference(), &q6::qf6_File::GetReference,
                       file->references.high);
}

q6::qf6_Instruction* CQuorvelRecordEditor::ShownInstruction() const {
    q6::qf6_File* file = mOwner != nullptr && mTable != nullptr ? mOwner->GetCurrentFile() : nullptr;
    if (file == nullptr) return nullptr;
    return ShownRecord(CQuorvelItem::kInstruction, mTable->GetInstruction(), &q6::qf6_File::GetInstruction,
                       file->instructions.high);
}

// --- Loading

SInt32 CQuorvelRecordEditor::GetRow() const {
    // Linear search of the owner's rows for this kind and record index. It gives -1 when nothing
    // is shown or when the record no longer has a row.
    if (mOwner == nullptr || mKind < 0) return -1;
    const CItemRowList& rows = mOwner->GetItemRows();
    for (SInt32 r = 0; r < rows.GetCount(); ++r)
        if (rows.GetKind(r) == mKind && rows.GetRecordIndex(r) == mRecordIndex) return r;
    return -1;
}

// Pending edits are committed before anything changes. A row out of range returns true and keeps
// the current record. A row holding none of the three kinds sets mKind to -1, so Commit writes
// nothing from the old cells. False is returned only when loading throws.
Boolean CQuorvelRecordEditor::ShowRow(SInt32 row) {
    if (mOwner == nullptr) return false;
    Commit();
    const CItemRowList& rows = mOwner->GetItemRows();
    if (row < 0 || row >= rows.GetCount()) return true;
    std::wstring label;
    mOwner->GetNumberText(row, label, true);
    // The record is held by its kind and index; the loads find it through them.
    mKind = rows.GetKind(row);
    mRecordIndex = rows.GetRecordIndex(row);
    // Loading makes the editor the target. A record shown while another window is in front (a
    // move, a save, the editor opening behind) leaves that window the target: its menus show
    // its own state when they open, and its keys stay its own.
    struct KeepOtherTarget {
        // Constructed before loading and destroyed on every exit from ShowRow, including the early
        // return and the catch path. It restores the saved target only if the editor was off duty
        // at the start and loading put it on duty.
        CQuorvelRecordEditor& editor;
        LCommander* target = LCommander::GetTarget();
        const Boolean other = !editor.IsOnDuty();
        ~KeepOtherTarget() {
            if (other && editor.IsOnDuty()) LCommander::SwitchTarget(target);
        }
    } keepOtherTarget{*this};
    // Filling the controls can broadcast; ListenToMessage ignores everything while this is set, so
    // loading is never taken as an edit.
    mLoading = true;
    try {
        // Editability is set from the owner's read-only state before the cells are filled.
        mTable->SetEditable(!mOwner->IsFileReadOnly(-1));
        if (q6::qf6_Question* question = mOwner->GetQuestionAtRow(row))
            LoadQuestion(question, label);
        else if (q6::qf6_Reference* reference = mOwner->GetReferenceAtRow(row))
            LoadReference(reference, rows.GetRecordIndex(row), label);
        else if (q6::qf6_Instruction* instruction = mOwner->GetInstructionAtRow(row))
            LoadInstruction(instruction, label);
        else {
            mKind = -1;
            mLoading = false;
            return true;
        }
    } catch (...) {
        // On failure nothing counts as shown and the cells are emptied. OpenRecordEditor then
        // closes the editor and reports the item.
        mKind = -1;
        mLoading = false;
        mTable->Clear();
        return false;
    }
    mLoading = false;
    // Freshly loaded cells start unmodified; the font and size popups then follow the table's
    // current style.
    ShowModified(false);
    StyleState state;
    mTable->GetStyleState(state);
    UpdateFontPopups(state);
    UpdateEditableState();
    return true;
}

void CQuorvelRecordEditor::LoadQuestion(q6::qf6_Question* question, const std::wstring& label) {
    // Only a reference fills this list, so any other load empties it.
    mReferenceQuestions.clear();
    mNumberField->SetDescriptorText(QString::fromStdWString(label));
    SetRecordTitle(L"Question", label);
    Find<LStaticText>(this, kTypeName)->SetDescriptorText(QString::fromLatin1(q6::QuestionTypeName(question->type)));
    const Boolean exam = mOwner->GetWindowKind() == CQuorvelWindow::kExamWindow;
    Find<LStaticText>(this, kQuestionOrigin)
        ->SetWideDescriptor(exam ? OriginText(question->originFileName, question->originNumber, L"Question ") : L"");
    ShowDescription(kQuestionDescription, 0, question->description);
    // Panel 1 holds the question's controls; panels 2 and 3 are for references and instructions.
    mPanels->SwitchToPanel(1);
    // Rebuilt before UpdateReferenceDisplay, which selects menu item referenceIndex + 2 and needs
    // the references' items in place.
    RebuildReferenceMenu();
    mTable->SetQuestion(question, label, this, true, 0, false);
    mTable->SetCellsModified(false);
    // kTypeOrder maps menu item i + 1 to a type. When no entry matches the question's type, the
    // menu keeps its previous value.
    for (SInt32 i = 0; i < 7; ++i)
        if (kTypeOrder[i] == question->type) SetValueQuietly(mTypeMenu, i + 1);
    UpdateReferenceDisplay();
    UpdateFlagCheckBox();
}

void CQuorvelRecordEditor::LoadReference(q6::qf6_Reference* reference, SInt32 recordIndex, const std::wstring& label) {
    mReferenceQuestions.clear();
    q6::qf6_File* file = mOwner->GetCurrentFile();
    if (file != nullptr) {
        // Every question of the file whose reference index equals this record's index is paired
        // with its number label. The list backs the questions popup and its navigation.
        for (UInt32 i = 1; i <= file->GetQuestionCount(); ++i) {
            q6::qf6_Question& question = file->GetQuestion(i);
            if (question.referenceIndex == recordIndex)
                mReferenceQuestions.emplace_back(SInt32(i), question.numberLabel);
        }
    }
    mNumberField->SetDescriptorText(QString::fromStdWString(label));
    SetRecordTitle(L"Reference", label);
    const Boolean exam = mOwner->GetWindowKind() == CQuorvelWindow::kExamWindow;
    Find<LStaticText>(this, kReferenceOrigin)
        ->SetWideDescriptor(exam ? OriginText(reference->originFileName, reference->originNumber, L"Reference ") : L"");
    ShowDescription(kReferenceDescription, kReferenceEcho, reference->description);
    mPanels->SwitchToPanel(2);
    auto* optionA = Find<LControl>(this, kOptionA);
    auto* optionB = Find<LControl>(this, kOptionB);
    auto* subNumbering = Find<LControl>(this, kSubNumbering);
    auto* style = Find<LPopupButton>(this, kSubNumberStyle);
    SetValueQuietly(optionA, reference->separateGroup);
    SetValueQuietly(optionB, reference->fixedOrder);
    SetValueQuietly(subNumbering, reference->subNumbering);
    SetValueQuietly(style, reference->subNumberStyle);
    // The dependents are enabled only while their parent option is set, the same rule
    // UpdateEditableState and ReferenceOptionChanged apply.
    reference->separateGroup ? optionB->Enable() : optionB->Disable();
    reference->subNumbering ? style->Enable() : style->Disable();
    mTable->SetReference(reference, label, this, true);
    mTable->SetCellsModified(false);
    auto* questions = Find<LPopupButton>(this, kReferenceQuestions);
    StBroadcastingOff quiet(questions);
    questions->DeleteAllMenuItems();
    std::wstring all;
    // Item 1 joins all labels with commas, such as "3,4,7", and items 2 onward name one question
    // each; with no questions item 1 is empty. Value 0 shows no choice, so picking any item
    // broadcasts.
    for (const auto& [index, number] : mReferenceQuestions) all += (all.empty() ? L"" : L",") + number;
    questions->AppendMenuItem(QString::fromStdWString(all));
    for (const auto& entry : mReferenceQuestions) questions->AppendMenuItem(QString::fromStdWString(entry.second));
    questions->SetMinValue(0);
    questions->SetValue(0);
}

void CQuorvelRecordEditor::LoadInstruction(q6::qf6_Instruction* instruction, const std::wstring& label) {
    mReferenceQuestions.clear();
    mNumberField->SetDescriptorText(QString::fromStdWString(label));
    SetRecordTitle(L"Instruction", label);
    ShowDescription(kInstructionDescription, kInstructionEcho, instruction->description);
    mPanels->SwitchToPanel(3);
    mTable->SetInstruction(instruction, label, this, true);
    mTable->SetCellsModified(false);
}

// An echo of 0 means the panel has no echo label; questions pass 0.
void CQuorvelRecordEditor::ShowDescription(PaneIDT field, PaneIDT echo, const std::wstring& text) {
    auto* edit = Find<CCarbonEditText>(this, field);
    StBroadcastingOff quiet(edit);
    // "(none)" is only shown for an empty description: typing starts from an empty field.
    edit->SetPlaceholderText(QString::fromStdWString(kNone));
    edit->SetWideDescriptor(text);
    if (echo != 0) Find<LStaticText>(this, echo)->SetWideDescriptor(text.empty() ? kNone : text);
}

std::wstring CQuorvelRecordEditor::ReadDescription(PaneIDT field) const {
    // Find takes a non-const view; the field is only read.
    auto* self = const_cast<CQuorvelRecordEditor*>(this);
    return Find<CCarbonEditText>(self, field)->GetWideDescriptor();
}

// A leading '*' is dropped from the label. Kind "Question", label "*12" and file title "Biology"
// give "Question 12 - Biology". An empty file title falls back to the owner's title text, and when
// both are empty no suffix is added.
void CQuorvelRecordEditor::SetRecordTitle(const std::wstring& kind, const std::wstring& label) {
    std::wstring title = kind;
    std::wstring number = label;
    if (!number.empty() && number.front() == L'*') number.erase(0, 1);
    if (!number.empty()) title += L" " + number;
    std::wstring owner = mOwner->GetFileTitle(-1);
    if (owner.empty()) mOwner->GetTitleText(owner);
    if (!owner.empty()) title += L" - " + owner;
    SetDescriptorText(QString::fromStdWString(title));
}

// --- Writing back

void CQuorvelRecordEditor::Commit() {
    // Does nothing when no record is shown, the cells are unchanged, or the file is read-only.
    if (mOwner == nullptr || mKind < 0 || !mTable->IsModified() || !mTable->IsEditable()) return;
    // At most one of the three can be non-null, because each requires mKind to equal its own kind.
    q6::qf6_Question* question = ShownQuestion();
    q6::qf6_Reference* reference = ShownReference();
    q6::qf6_Instruction* instruction = ShownInstruction();
    // No record of the file is the one the cells were made from: nothing is written anywhere.
    if (question == nullptr && reference == nullptr && instruction == nullptr) return;
    try {
        if (question != nullptr) {
            const std::wstring description = ReadDescription(kQuestionDescription);
            // The setter is called only when the text differs from the stored description.
            if (description != question->description) question->SetDescription(description);
            WriteQuestion(*question, *mTable);
        } else if (reference != nullptr) {
            const std::wstring description = ReadDescription(kReferenceDescription);
            if (description != reference->description) reference->SetDescription(description);
            reference->SetText(mTable->GetReferenceRTF());
        } else {
            const std::wstring description = ReadDescription(kInstructionDescription);
            if (description != instruction->description) instruction->SetDescription(description);
            instruction->SetText(mTable->GetInstructionRTF());
        }
    } catch (...) {
        // A record that cannot take the text keeps its old one; the cells stay modified.
        return;
    }
    // Reached only when every write succeeded. The cells are then clean, the document is marked
    // modified, its item list is rebuilt, and listeners, the owner among them, hear
    // msg_RecordCommitted.
    mTable->SetCellsModified(false);
    mOwner->SetModified(true, false);
    mOwner->RebuildItemList(true);
    BroadcastMessage(msg_RecordCommitted, nullptr);
}

// Writes back pending edits, then forgets the record and empties the cells. ShowEditorRowAgain can
// load the row again later.
void CQuorvelRecordEditor::ReleaseRecord() {
    Commit();
    mKind = -1;
    mReferenceQuestions.clear();
    mTable->Clear();
}

void CQuorvelRecordEditor::CommitAndReshow() {
    // Questions only. If the row has gone, GetRow gives -1 and ShowRow returns without loading
    // anything.
    if (ShownQuestion() == nullptr) return;
    Commit();
    ShowRow(GetRow());
}

// Reflects only the cells' state; description edits count because DescriptionChanged marks the
// cells modified.
Boolean CQuorvelRecordEditor::IsModified() const { return mTable != nullptr && mTable->IsModified(); }

void CQuorvelRecordEditor::ShowModified(Boolean modified) {
    if (mTable != nullptr) mTable->SetCellsModified(modified);
}

// Unlike ShowModified, this also marks the owner's document.
void CQuorvelRecordEditor::SetModified(Boolean modified) {
    ShowModified(modified);
    if (mOwner != nullptr) mOwner->SetModified(modified, false);
}

// --- State of the controls

void CQuorvelRecordEditor::UpdateEditableState() {
    // Panes missing from the layout are skipped, since FindPaneByID returns null. The list
    // includes the eight style buttons and the three create buttons, whose IDs match the message
    // constants above.
    RefreshExamControls();
    const Boolean editable = mTable->IsEditable();
    static constexpr PaneIDT kEditPanes[] = {4611, 4612, 4613, 4614, 4615, 4616, 4617, 4618, kSaveButton, 5201, 5202,
                                             5203, kPictureButton, kFontPopupPane, kSizePopupPane, kTypeMenu,
                                             kReferenceMenu, kQuestionDescription, kReferenceDescription,
                                             kInstructionDescription, kFlagBox, kAddFieldButton};
    for (PaneIDT id : kEditPanes)
        if (LPane* pane = FindPaneByID(id)) editable ? pane->Enable() : pane->Disable();
    // A reference's options; option B and the style also wait for the option they belong to.
    const std::pair<PaneIDT, PaneIDT> options[] = {{kOptionA, kOptionB}, {kSubNumbering, kSubNumberStyle}};
    for (const auto& [option, dependent] : options) {
        auto* box = Find<LControl>(this, option);
        editable ? box->Enable() : box->Disable();
        // A dependent is enabled only when the file is editable and the option it belongs to is
        // checked.
        editable && box->GetValue() != 0 ? Find<LPane>(this, dependent)->Enable() : Find<LPane>(this, dependent)->Disable();
    }
    // Origins mean something in exams only.
    const Boolean exam = mOwner != nullptr && mOwner->GetWindowKind() == CQuorvelWindow::kExamWindow;
    for (PaneIDT id : {kQuestionOrigin, kQuestionOriginCaption, kReferenceOrigin, kReferenceOriginCaption})
        Find<LPane>(this, id)->SetVisible(exam);
    UpdateRecordNavigation();
    UpdateAnswerButtons();
}

// With 10 rows, row 9 disables Next, and row 0 disables Previous. When no row is shown, GetRow
// gives -1 and both are disabled.
void CQuorvelRecordEditor::UpdateRecordNavigation() {
    const SInt32 row = GetRow();
    const SInt32 count = mOwner != nullptr ? mOwner->GetItemRowCount() : 0;
    row > 0 ? mPrevious->Enable() : mPrevious->Disable();
    row >= 0 && row < count - 1 ? mNext->Enable() : mNext->Disable();
}

void CQuorvelRecordEditor::UpdateAnswerButtons() {
    CanAddAnswer() ? mAddAnswer->Enable() : mAddAnswer->Disable();
    Boolean enabled = false, usesMark = false;
    UInt16 mark = 0;
    Str255 name;
    // Uses the menu command's status, so the button matches the Insert item's focused-cell rule;
    // the name it fills is not used.
    FindCommandStatus(cmd_InsertAnswer, enabled, usesMark, mark, name);
    enabled ? mInsertAnswer->Enable() : mInsertAnswer->Disable();
    CanRemoveAnswer() ? mRemoveAnswer->Enable() : mRemoveAnswer->Disable();
    q6::qf6_Question* question = ShownQuestion();
    question != nullptr && mTable->IsEditable() ? mTypeMenu->Enable() : mTypeMenu->Disable();
}

void CQuorvelRecordEditor::UpdateFlagCheckBox() {
    // Only questions carry a flag; for other kinds the box keeps its value.
    if (q6::qf6_Question* question = ShownQuestion()) SetValueQuietly(Find<LControl>(this, kFlagBox), question->flag);
}

void CQuorvelRecordEditor::UpdateStyleButtons(const StyleState& state) {
    const SInt16 values[] = {state.bold, state.italic, state.underline, state.superscript, state.subscript,
                             SInt16(state.alignLeft), SInt16(state.alignCenter), SInt16(state.alignRight)};
    for (PaneIDT i = 0; i < 8; ++i) {
        auto* button = dynamic_cast<LControl*>(FindPaneByID(msg_TabStyleFirst + i));
        // A value of 2 is shown as off. Only buttons whose value differs are changed, and they are
        // changed quietly.
        const SInt32 value = values[i] == 2 ? 0 : values[i];
        if (button != nullptr && button->GetValue() != value) SetValueQuietly(button, value);
    }
    UpdateFontPopups(state);
}

void CQuorvelRecordEditor::UpdateFontPopups(const StyleState& state) {
    auto* font = Find<LPopupButton>(this, kFontPopupPane);
    auto* size = Find<LPopupButton>(this, kSizePopupPane);
    // The font name is a Pascal string: a length byte, then the bytes read as Latin-1.
    const QString fontName = QString::fromLatin1(reinterpret_cast<const char*>(state.fontName + 1), state.fontName[0]);
    const QString sizeText = QString::number(state.size);
    SInt32 fontItem = 0, sizeItem = 0;
    // The loops run from the last item down, so when text appears twice the lowest-numbered item
    // wins. No match leaves 0, which shows no item. Sizes are compared trimmed, so " 12" matches
    // size 12.
    for (SInt16 i = font->CountMenuItems(); i >= 1; --i)
        if (font->GetMenuItemText(i) == fontName) fontItem = i;
    for (SInt16 i = size->CountMenuItems(); i >= 1; --i)
        if (size->GetMenuItemText(i).trimmed() == sizeText) sizeItem = i;
    SetValueQuietly(font, fontItem);
    SetValueQuietly(size, sizeItem);
}

void CQuorvelRecordEditor::ShowInvisibles() {
    mTable->ShowInvisibles();
    // The table changes how it draws; Refresh makes the window draw again.
    Refresh();
}

void CQuorvelRecordEditor::HideInvisibles() {
    mTable->HideInvisibles();
    Refresh();
}

// --- Answers and type

Boolean CQuorvelRecordEditor::CanAddAnswer() const {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr || !mTable->IsEditable()) return false;
    // Multiple choice and multiple selection stop at 26 answers. Fill-in-the-blank, short answer
    // and matching have no limit. True/false, essay and any other type cannot add.
    switch (question->type) {
        case q6::qf6_Question::kMultipleChoice:
        case q6::qf6_Question::kMultipleSelection: return question->body.GetChoiceCount() < 26;
        case q6::qf6_Question::kFillInTheBlank:
        case q6::qf6_Question::kShortAnswer:
        case q6::qf6_Question::kMatching: return true;
        default: return false;
    }
}

Boolean CQuorvelRecordEditor::CanRemoveAnswer() const {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr || !mTable->IsEditable()) return false;
    const SInt32 type = question->type;
    // At least one answer must remain, so a question with one choice cannot lose it.
    return type != q6::qf6_Question::kTrueFalse && type != q6::qf6_Question::kEssay &&
           question->body.GetChoiceCount() > 1;
}

void CQuorvelRecordEditor::AddAnswer() {
    // Appends after the last choice, at n + 1.
    if (CanAddAnswer()) InsertAnswerAt(ShownQuestion()->body.GetChoiceCount() + 1);
}

void CQuorvelRecordEditor::RemoveAnswer() {
    if (!CanRemoveAnswer()) return;
    const SInt32 n = ShownQuestion()->body.GetChoiceCount();
    // The focused answer cell names the answer; otherwise the last one goes.
    const SInt32 focused = SInt32(mTable->GetTargetCellIndex());
    RemoveAnswerAt(focused >= 1 && focused <= n ? focused : n);
}

void CQuorvelRecordEditor::Reshow(SInt16 focus, Boolean selectAll) {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr) return;
    // Rebuilds the cells from a record that was just changed directly, focusing cell focus, with
    // its text selected when selectAll is set.
    mTable->SetQuestion(question, mTable->GetLabel(), this, true, focus, selectAll);
    // The record holds what the cells show: only the document is modified.
    mTable->SetCellsModified(false);
    mOwner->SetModified(true, false);
    mOwner->RebuildItemList(true);
    UpdateEditableState();
}

void CQuorvelRecordEditor::InsertAnswerAt(SInt32 p) {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr || !mTable->IsEditable()) return;
    // Commits first so typed text is in the record before the choices shift. Position p is clamped
    // to 1..n + 1: with 3 choices, p = 0 inserts at 1 and p = 9 inserts at 4, and the new cell is
    // focused with its text selected.
    Commit();
    const SInt32 n = question->body.GetChoiceCount();
    question->InsertChoice(UInt32(std::clamp<SInt32>(p, 1, n + 1)));
    Reshow(SInt16(std::clamp<SInt32>(p, 1, n + 1)), true);
}

void CQuorvelRecordEditor::RemoveAnswerAt(SInt32 p) {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr || !mTable->IsEditable()) return;
    Commit();
    // Position p is not clamped here. Focus stays at p, or moves to the new last answer when p was
    // past it: removing answer 4 of 4 focuses answer 3.
    question->DeleteChoice(p);
    const SInt32 n = question->body.GetChoiceCount();
    Reshow(SInt16(std::clamp<SInt32>(p > n ? n : p, 0, 0x7FFF)), false);
}

void CQuorvelRecordEditor::ChangeType(SInt32 type) {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr || !mTable->IsEditable()) return;
    Commit();
    // The commit runs first, so typed text is kept even when the type does not change.
    if (question->type == type) return;
    question->SetType(type);
    Reshow(0, false);
    // Set after Reshow, because ShowRow is not called here to refresh the label.
    Find<LStaticText>(this, kTypeName)->SetDescriptorText(QString::fromLatin1(q6::QuestionTypeName(type)));
}

// --- Moving through the owner's items

void CQuorvelRecordEditor::GoToRow(SInt32 row) {
    // The document window selects the row and shows it here.
    if (mOwner != nullptr) mOwner->ShowItem(row, true);
}

void CQuorvelRecordEditor::Step(SInt32 delta) {
    if (mOwner == nullptr) return;
    const SInt32 count = mOwner->GetItemRowCount();
    if (count == 0) return;
    // The target is clamped to the first and last rows. With 5 rows at row 4, a delta of 3 stays
    // at 4 and nothing happens. With nothing shown (row -1), any negative delta clamps to row 0
    // and goes there.
    const SInt32 row = std::clamp(GetRow() + delta, SInt32(0), count - 1);
    if (row != GetRow()) GoToRow(row);
}

// Only question rows are compared, and a leading '*' is ignored on both sides, so "12" matches
// "*12". The first match wins; empty text or no match does nothing.
void CQuorvelRecordEditor::GoToNumber(const std::wstring& number) {
    if (mOwner == nullptr) return;
    auto bare = [](std::wstring s) {
        if (!s.empty() && s.front() == L'*') s.erase(0, 1);
        return s;
    };
    const std::wstring wanted = bare(number);
    std::wstring text;
    for (SInt32 r = 0; r < mOwner->GetItemRowCount(); ++r) {
        if (mOwner->GetItemRows().GetKind(r) != CQuorvelItem::kQuestion) continue;
        mOwner->GetNumberText(r, text, true);
        if (!wanted.empty() && bare(text) == wanted) {
            GoToRow(r);
            return;
        }
    }
}

// --- References

void CQuorvelRecordEditor::RebuildReferenceMenu() {
    q6::qf6_File* file = mOwner != nullptr ? mOwner->GetCurrentFile() : nullptr;
    StBroadcastingOff quiet(mReferenceMenu);
    // Item 1 is None, item 2 creates a reference, and reference i is item i + 2. The old value is
    // restored by its number, even when the items have moved.
    const SInt32 value = mReferenceMenu->GetValue();
    mReferenceMenu->DeleteAllMenuItems();
    mReferenceMenu->AppendMenuItem(QStringLiteral("None"));
    mReferenceMenu->AppendMenuItem(QStringLiteral("New Reference…"));
    if (file != nullptr)
        for (UInt32 i = 1; i <= file->GetReferenceCount(); ++i)
            mReferenceMenu->AppendMenuItem(QString::fromStdWString(file->GetReference(i).description).left(255));
    mReferenceMenu->SetValue(value);
}

void CQuorvelRecordEditor::UpdateReferenceDisplay() {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr) return;
    auto* name = Find<LStaticText>(this, kReferenceName);
    auto* show = Find<LPane>(this, kShowReference);
    StBroadcastingOff quiet(mReferenceMenu);
    // A reference index of 0 means the question has none. Index 4 selects menu item 6.
    q6::qf6_Reference* reference = question->referenceIndex != 0 ? question->Reference() : nullptr;
    if (reference != nullptr) {
        name->SetWideDescriptor(reference->description.empty() ? kNone : reference->description);
        mReferenceMenu->SetValue(question->referenceIndex + 2);
        show->Enable();
    } else {
        name->SetWideDescriptor(kNone);
        mReferenceMenu->SetValue(1);
        show->Disable();
    }
}

void CQuorvelRecordEditor::ChooseReference(SInt32 item) {
    q6::qf6_Question* question = ShownQuestion();
    if (question == nullptr || mOwner == nullptr || !mTable->IsEditable()) return;
    Commit();
    // Notes the current row so the editor can return to the row the owner hands back after the
    // list rebuild.
    mOwner->MarkRow(GetRow());
    if (item == 1) {
        question->SetReference(0);
    } else if (item == 2) {
        const SInt16 before = mReferenceMenu->CountMenuItems();
        SInt32 recordIndex = question->index;
        // The question's record index is passed as the command's parameter.
        ProcessCommand(cmd_NewReferenceOfQuestion, &recordIndex);
        RebuildReferenceMenu();
        // The new reference is the last; the noted question takes it even when the owner
        // showed another row meanwhile.
        if (mReferenceMenu->CountMenuItems() > before) question->SetReference(before - 1);
    } else if (item > 2) {
        question->SetReference(item - 2);
    }
    // The display is updated before and after moving, and each time only if the same question is
    // still shown.
    if (ShownQuestion() == question) UpdateReferenceDisplay();
    SetModified(true);
    mOwner->RebuildItemList(true);
    GoToRow(mOwner->TakeMarkedRow());
    if (ShownQuestion() == question) UpdateReferenceDisplay();
}

void CQuorvelRecordEditor::ReferenceOptionChanged(PaneIDT box) {
    q6::qf6_Reference* reference = ShownReference();
    if (reference == nullptr) return;
    // Nothing is written; the control is set back quietly to the value the record holds.
    if (!mTable->IsEditable()) {
        // A read-only file keeps its options; the control shows them again.
        const SInt32 stored = box == kOptionA       ? reference->separateGroup
                              : box == kOptionB     ? reference->fixedOrder
                              : box == kSubNumbering ? reference->subNumbering
                                                     : reference->subNumberStyle;
        SetValueQuietly(Find<LControl>(this, box), stored);
        return;
    }
    const SInt32 value = Find<LControl>(this, box)->GetValue();
    switch (box) {
        case kOptionA:
            reference->SetOptionA(value != 0);
            value != 0 ? Find<LPane>(this, kOptionB)->Enable() : Find<LPane>(this, kOptionB)->Disable();
            break;
        case kOptionB: reference->SetOptionB(value != 0); break;
        case kSubNumbering:
            reference->SetSubNumbering(value != 0);
            value != 0 ? Find<LPane>(this, kSubNumberStyle)->Enable() : Find<LPane>(this, kSubNumberStyle)->Disable();
            // The item list is rebuilt only for the two numbering options.
            mOwner->RebuildItemList(true);
            break;
        case kSubNumberStyle:
            reference->SetSubNumberStyle(value);
            mOwner->RebuildItemList(true);
            break;
        default: return;
    }
    SetModified(true);
}

void CQuorvelRecordEditor::DescriptionChanged(PaneIDT field) {
    // The record is not written here; Commit writes the description later. This only updates the
    // echo label and marks the cells modified, which lets Commit run even when no cell text
    // changed.
    if (!mTable->IsEditable()) return;
    const std::wstring text = ReadDescription(field);
    const std::wstring* stored = nullptr;
    PaneIDT echo = 0;
    if (field == kQuestionDescription && ShownQuestion() != nullptr) stored = &ShownQuestion()->description;
    if (field == kReferenceDescription && ShownReference() != nullptr) {
        stored = &ShownReference()->description;
        echo = kReferenceEcho;
    }
    if (field == kInstructionDescription && ShownInstruction() != nullptr) {
        stored = &ShownInstruction()->description;
        echo = kInstructionEcho;
    }
    // A field that does not belong to the shown kind, or an unchanged text, does nothing.
    if (stored == nullptr || text == *stored) return;
    if (echo != 0) Find<LStaticText>(this, echo)->SetWideDescriptor(text.empty() ? kNone : text);
    SetModified(true);
}

// --- User fields

void CQuorvelRecordEditor::AddUserField(const std::wstring& typed) {
    q6::qf6_Question* question = ShownQuestion();
    // The field is known by the name the question stores (no line breaks, no outer blanks).
    const std::wstring field = q6::StoredName(typed);
    if (question == nullptr || field.empty() || !mTable->IsEditable()) return;
    q6::qf6_File* file = mOwner->GetCurrentFile();
    // The question is marked as modified directly, since no cell changed.
    question->AddField(field);
    question->modified = true;
    // A field without values indexes nothing; the file keeps it by name all the same.
    file->GetFieldIndex(field);
    // The file's field indexes are rebuilt from scratch after the new name is registered.
    file->RebuildFieldIndexes();
    mOwner->SetModified(true, false);
    mOwner->RebuildItemList(true);
}

// --- Exams

void CQuorvelRecordEditor::UpdateCopyButton() {
    std::string caption = "Copy ";
    if (ShownReference() != nullptr) caption += "Reference ";
    else if (ShownQuestion() != nullptr) caption += "Question ";
    else if (ShownInstruction() != nullptr) caption += "Instruction ";
    caption += "To ";
    const SInt32 exams = gQuorvelApp != nullptr ? gQuorvelApp->CountExamWindows() : 0;
    const Boolean ownerIsExam = mOwner != nullptr && mOwner->GetWindowKind() == CQuorvelWindow::kExamWindow;
    // No other exam exists when there are none at all, or when the only one is the owner itself.
    const Boolean noOtherExam = exams == 0 || (exams == 1 && ownerIsExam);
    SDimension16 size;
    mCopyButton->GetFrameSize(size);
    // The width grows by 80 when the caption must end in "A New Exam" and shrinks back otherwise.
    // The 150 threshold keeps repeated calls from resizing twice: a width of 100 becomes 180, and
    // when another exam opens, 180 becomes 100 again.
    if (noOtherExam) {
        caption += "A New Exam";
        if (size.width < 150) mCopyButton->ResizeFrameBy(80, 0);
    } else if (size.width >= 150) {
        mCopyButton->ResizeFrameBy(-80, 0);
    }
    mCopyButton->SetTitle(QString::fromLatin1(caption.c_str()));
    // The destination menu follows the button.
    SDimension16 now;
    SPoint32 where;
    mCopyButton->GetFrameSize(now);
    mCopyButton->GetFrameLocation(where);
    // The menu sits 4 pixels to the right of the button.
    mExamMenu->PlaceInSuperFrameAt(where.h + now.width + 4, where.v);
}

void CQuorvelRecordEditor::RebuildExamMenu() {
    if (mOwner == nullptr || gQuorvelApp == nullptr) return;
    const SInt32 exams = gQuorvelApp->CountExamWindows();
    const Boolean ownerIsExam = mOwner->GetWindowKind() == CQuorvelWindow::kExamWindow;
    // Hidden when the only destination could be a new exam.
    if (exams == 0 || (exams == 1 && ownerIsExam)) {
        mExamMenu->Hide();
        return;
    }
    mExamMenu->Show();
    StBroadcastingOff quiet(mExamMenu);
    mExamMenu->DeleteAllMenuItems();
    mExamMenu->AppendMenuItem(kNewExam);
    mExamMenu->AppendMenuItem(QStringLiteral("-"));
    // Titles as they are, as the document window's menu shows them.
    for (SInt32 i = 0; i < exams; ++i)
        mExamMenu->AppendMenuItem(QString::fromStdWString(gQuorvelApp->GetExamWindow(i)->GetFileTitle(-1)).left(255));
    CQuorvelWindow* target = gQuorvelApp->GetTargetExam();
    const SInt32 targetIndex = target != nullptr ? gQuorvelApp->FindExamWindow(target) : -1;
    // Item 1 is "A New Exam", item 2 a disabled separator, and exam window i is item i + 3. With
    // the target at index 1, item 4 is selected. No target, or the owner as target, selects item
    // 1.
    const SInt16 item = SInt16(targetIndex < 0 || target == mOwner ? 1 : targetIndex + 3);
    mExamMenu->SetValue(item);
    mExamMenu->SetDescriptorText(mExamMenu->GetMenuItemText(item));
    for (SInt16 i = 1; i <= mExamMenu->CountMenuItems(); ++i) {
        mExamMenu->SetMenuItemEnabled(i, i != 2);
        mExamMenu->SetMenuItemMark(i, 0);
    }
    // The owner cannot copy into itself, so its own entry is disabled.
    if (ownerIsExam) mExamMenu->SetMenuItemEnabled(SInt16(gQuorvelApp->FindExamWindow(mOwner) + 3), false);
    mExamMenu->SetMenuItemMark(targetIndex < 0 ? 1 : SInt16(targetIndex + 3), LBevelButton::kCheckMark);
}

void CQuorvelRecordEditor::RefreshExamControls() {
    UpdateCopyButton();
    RebuildExamMenu();
}

void CQuorvelRecordEditor::CopyToExam() {
    if (gQuorvelApp == nullptr || mOwner == nullptr) return;
    CQuorvelWindow* target = gQuorvelApp->GetTargetExam();
    // With no usable target, a new exam is made through cmd_New. The target is then the
    // application's target exam, or else the last exam window.
    if (target == nullptr || target == mOwner) {
        ProcessCommand(cmd_New, nullptr);
        target = gQuorvelApp->GetTargetExam();
        // The new exam is the last one opened.
        if ((target == nullptr || target == mOwner) && gQuorvelApp->CountExamWindows() > 0)
            target = gQuorvelApp->GetExamWindow(gQuorvelApp->CountExamWindows() - 1);
    }
    if (target == nullptr || target == mOwner) return;
    // With no row shown, nothing is copied.
    const SInt32 row = GetRow();
    // The document window copies (it writes the editor's edits back first).
    if (row >= 0) mOwner->TransferRows({row}, target);
}

// --- Pictures

void CQuorvelRecordEditor::InsertPictureFromFile() {
    CFSObject chosen;
    const OSType types[] = {MakeOSType("qtif")};
    // A cancelled or failed dialog beeps and inserts nothing.
    if (RunGetFileDialog(types, 1, nullptr, nullptr, kNavDontAutoTranslate,
                         kNavDontAddTranslateItems | kNavAllowMultipleFiles, chosen) != noErr) {
        SysBeep(1);
        return;
    }
    std::wstring path;
    if (chosen.GetPOSIXPath(path) != noErr) {
        SysBeep(1);
        return;
    }
    InsertPictureFile(path);
}

Boolean CQuorvelRecordEditor::InsertPictureFile(const std::wstring& path) {
    std::string pict;
    QFile file(QString::fromStdWString(path));
    // Empty files, unreadable files and files over kMaxPictureFileBytes leave pict empty, which
    // the check below rejects with a beep.
    if (file.open(QIODevice::ReadOnly) && file.size() > 0 && size_t(file.size()) <= styledtext::kMaxPictureFileBytes) {
        const QByteArray bytes = file.read(qint64(styledtext::kMaxPictureFileBytes));
        pict = styledtext::ImportPicture(bytes.toStdString());
    }
    LCommander* target = LCommander::GetTarget();
    auto* cell = dynamic_cast<CAnswerCell*>(target);
    // The focused commander must be an answer cell of this editor's table, and the file must be
    // editable. The cell itself then performs the insert with the converted data.
    if (pict.empty() || cell == nullptr || cell->GetTable() != mTable || !mTable->IsEditable()) {
        SysBeep(1);
        return false;
    }
    target->ProcessCommand(cmd_InsertPicture, &pict);
    Refresh();
    return true;
}

// --- Strips, extended pane and geometry

void CQuorvelRecordEditor::ReadToolbarSettings(Boolean& ioCopy, Boolean& ioCreate, Boolean& ioText) {
    // Values missing from the preferences keep what the caller passed in.
    std::optional<PrefValue::Dictionary> dict = prefdict::Read(kToolbarKey);
    if (!dict) return;
    prefdict::ReadBool(*dict, kVisibleCopy, ioCopy);
    prefdict::ReadBool(*dict, kVisibleCreate, ioCreate);
    prefdict::ReadBool(*dict, kVisibleText, ioText);
}

void CQuorvelRecordEditor::WriteToolbarSettings() {
    if (mSplitView == nullptr) return;
    prefdict::Write(kToolbarKey, {{kVisibleCopy, PrefValue::Bool(true)},
                                  {kVisibleCreate, PrefValue::Bool(IsStripShown(kSectionCreate))},
                                  {kVisibleText, PrefValue::Bool(IsStripShown(kSectionText))}});
}

void CQuorvelRecordEditor::ReadExtendedSettings(Boolean& ioOpen, SInt32& ioHeight) {
    if (std::optional<PrefValue::Dictionary> dict = prefdict::Read(kExtendedKey)) {
        prefdict::ReadBool(*dict, kExtendedVisible, ioOpen);
        prefdict::ReadNumber(*dict, kExtendedHeight, ioHeight);
    }
    // A damaged value never grows the window past any screen.
    ioHeight = std::clamp(ioHeight, kMinExtendedHeight, kMaxExtendedHeight);
}

void CQuorvelRecordEditor::WriteExtendedSettings() {
    if (mSplitView == nullptr) return;
    // The height is measured only while the pane shows; when closed, the last known height is
    // kept, raised to at least kMinExtendedHeight.
    if (mSplitView->IsPaneShown(kExtendedPane)) {
        SDimension16 split, upper;
        mSplitView->GetFrameSize(split);
        mUpperPane->GetFrameSize(upper);
        mExtendedHeight = split.height - upper.height;
    }
    mExtendedHeight = std::max(mExtendedHeight, kMinExtendedHeight);
    prefdict::Write(kExtendedKey, {{kExtendedVisible, PrefValue::Bool(IsExtendedPaneOpen())},
                                   {kExtendedHeight, PrefValue::Integer(mExtendedHeight)}});
}

Boolean CQuorvelRecordEditor::IsExtendedPaneOpen() const { return mExtendedButton != nullptr && mExtendedButton->GetValue() != 0; }

Boolean CQuorvelRecordEditor::IsStripShown(SInt32 section) const {
    // Sections other than create and text always report false.
    const LView* strip = section == kSectionCreate ? mCreateStrip : section == kSectionText ? mTextStrip : nullptr;
    return strip != nullptr && strip->IsVisibleFlag();
}

void CQuorvelRecordEditor::ToggleToolbarSection(SInt32 section) {
    SInt32 change = 0;
    if (section == kSectionCreate || section == kSectionText) {
        LView* strip = section == kSectionCreate ? mCreateStrip : mTextStrip;
        const Boolean show = !strip->IsVisibleFlag();
        strip->SetVisible(show);
        mViewMenu->SetMenuItemMark(SInt16(section), show ? LBevelButton::kCheckMark : 0);
        // Showing a strip takes kStripHeight from the split view, so the divider moves up by that
        // much and the extended pane keeps its size; hiding a strip gives the room back. With a
        // divider at 300 and strips h high, showing one moves it to 300 - h.
        change = show ? -kStripHeight : kStripHeight;
    } else if (section == kSectionExtended) {
        SetExtendedPaneVisible(!IsExtendedPaneOpen());
    }
    WriteToolbarSettings();
    RestackStrips();
    // The extended pane keeps its height: the strips' room goes to the upper pane.
    SInt32 divider = 0;
    if (change != 0 && IsExtendedPaneOpen() && mSplitView->GetDividerPosition(CSplitPaneView::kRootID, divider) == 0)
        mSplitView->SetDividerPosition(CSplitPaneView::kRootID, divider + change);
}

void CQuorvelRecordEditor::RestackStrips() {
    // Stacking starts one strip height down; the top band is not moved here. With both strips
    // shown, create sits at h, text at 2h, and the split view at 3h, frame height minus 3h tall,
    // never below 0.
    SInt32 y = kStripHeight;
    if (mCreateStrip->IsVisibleFlag()) {
        mCreateStrip->PlaceInSuperFrameAt(0, y);
        y += kStripHeight;
    }
    if (mTextStrip->IsVisibleFlag()) {
        mTextStrip->PlaceInSuperFrameAt(0, y);
        y += kStripHeight;
    }
    mSplitView->PlaceInSuperFrameAt(0, y);
    mSplitView->ResizeFrameTo(mFrameSize.width, SInt16(std::max<SInt32>(0, mFrameSize.height - y)));
}

void CQuorvelRecordEditor::SetExtendedPaneVisible(Boolean open) {
    SetValueQuietly(mExtendedButton, open ? 1 : 0);
    SDimension16 upper;
    mUpperPane->GetFrameSize(upper);
    // When opening, the window grows before the pane shows; when closing, the pane hides before
    // the window shrinks. The divider uses the upper height measured before either change, so the
    // upper pane keeps its height.
    if (open) {
        ResizeFrameBy(0, SInt16(mExtendedHeight));
        mSplitView->ShowPane(kExtendedPane, true);
        mViewMenu->SetMenuItemMark(kSectionExtended, LBevelButton::kCheckMark);
    } else {
        mSplitView->ShowPane(kExtendedPane, false);
        ResizeFrameBy(0, SInt16(-mExtendedHeight));
        mViewMenu->SetMenuItemMark(kSectionExtended, 0);
    }
    mSplitView->SetDividerPosition(CSplitPaneView::kRootID, upper.height + 5);
    WriteExtendedSettings();
}

void CQuorvelRecordEditor::GetPosition(SInt16& outH, SInt16& outV) const {
    // The position of the top-level Qt window, clamped to the 16-bit range the callers take.
    const QPoint corner = GetContentWidget()->window()->pos();
    outH = SInt16(std::clamp(corner.x(), -32768, 32767));
    outV = SInt16(std::clamp(corner.y(), -32768, 32767));
}

void CQuorvelRecordEditor::PlaceWindow() {
    SInt32 h = 0, v = 0, width = 0, height = 0;
    if (gQuorvelApp != nullptr && gQuorvelApp->GetPreferences() != nullptr) {
        gQuorvelApp->GetPreferences()->GetEditorPosition(h, v);
        gQuorvelApp->GetPreferences()->GetEditorSize(width, height);
    }
    const QSize minimum = GetContentWidget()->minimumSize();
    // The stored size is raised to the content's minimum and capped at 32767.
    width = std::clamp<SInt32>(std::max(width, minimum.width()), 0, 32767);
    height = std::clamp<SInt32>(std::max(height, minimum.height()), 0, 32767);
    QScreen* screenObject = QGuiApplication::primaryScreen();
    // A 1024 by 768 area stands in when Qt reports no primary screen.
    const QRect screen = screenObject != nullptr ? screenObject->availableGeometry() : QRect(0, 0, 1024, 768);
    // The stored position is applied only together with a positive size.
    if (width >= 1 && height >= 1) {
        // Windows carry their own menus: the usable top is the screen's.
        if (v < screen.top() + kTopGap) v = screen.top() + kTopGap;
        // A position left of the screen is brought 10 pixels inside its left edge.
        if (h < screen.left()) h = screen.left() + 10;
        PlaceInSuperFrameAt(h, v);
        ResizeFrameTo(SInt16(width), SInt16(height));
    }
    // Past the editors of other windows at the same place, while it stays on the screen.
    SInt16 x0 = 0, y0 = 0;
    GetPosition(x0, y0);
    SInt32 x = x0, y = y0;
    // Each editor already at this spot moves this one 5 right and 22 down. If that would bring it
    // within 50 pixels of the right or bottom edge, it returns to the starting point and the
    // search stops.
    while (gQuorvelApp != nullptr && gQuorvelApp->IsEditorWindowAt(SInt16(x), SInt16(y), nullptr)) {
        x += 5;
        y += 22;
        if (screen.right() + 1 - x < 50 || screen.bottom() + 1 - y < 50) {
            x = x0;
            y = y0;
            break;
        }
    }
    PlaceInSuperFrameAt(x, y);
    Show();
}

void CQuorvelRecordEditor::SaveWindowGeometry() {
    if (gQuorvelApp == nullptr || gQuorvelApp->GetPreferences() == nullptr) return;
    SInt16 h = 0, v = 0;
    GetPosition(h, v);
    SInt32 height = mFrameSize.height;
    // The height is saved without the extended pane, matching the closed-pane window that
    // FinishCreateSelf sizes before it reopens the pane.
    if (IsExtendedPaneOpen())
        height = std::max<SInt32>(height - mExtendedHeight, GetContentWidget()->minimumSize().height());
    gQuorvelApp->GetPreferences()->SetEditorPosition(h, v);
    gQuorvelApp->GetPreferences()->SetEditorSize(mFrameSize.width, height);
}

// --- Commands and messages

void CQuorvelRecordEditor::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark,
                                             UInt16& outMark, Str255 outName) {
    // Refreshed on every status query, so Previous and Next follow row changes made elsewhere.
    UpdateRecordNavigation();
    switch (command) {
        case cmd_Close:
        case 1108: outEnabled = true; return;
        case 1113:
        case 1115:
        case 1116:
        case 1117:
        case 1225:
        case 1227: outEnabled = false; return;
        case cmd_ToggleCreateStrip:
        case cmd_ToggleTextStrip:
        case cmd_ToggleExtendedPane: {
            const Boolean on = command == cmd_ToggleExtendedPane ? IsExtendedPaneOpen()
                                                                 : IsStripShown(command == cmd_ToggleCreateStrip ? kSectionCreate : kSectionText);
            outEnabled = true;
            outUsesMark = true;
            outMark = on ? LBevelButton::kCheckMark : 0;
            return;
        }
        case cmd_AddAnswer:
        case cmd_InsertAnswer:
        case cmd_RemoveAnswer: break;
        default:
            if (mOwner != nullptr)
                mOwner->FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
            else
                LWindow::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
            return;
    }
    // The answer commands: their texts name the answer they act on.
    q6::qf6_Question* question = ShownQuestion();
    const SInt32 type = question != nullptr ? question->type : 0;
    const SInt32 n = question != nullptr ? question->body.GetChoiceCount() : 0;
    const SInt32 t = SInt32(mTable->GetTargetCellIndex());
    const Boolean editable = mTable->IsEditable();
    // Indexes the three-entry arrays below, which requires add, insert and remove to be
    // consecutive command numbers in that order.
    const SInt32 row = SInt32(command - cmd_AddAnswer);
    std::string text;
    Boolean enabled = false;
    switch (type) {
        case q6::qf6_Question::kMultipleChoice:
        case q6::qf6_Question::kMultipleSelection: {
            const char* base[] = {"Add New Answer", "Insert Answer", "Remove Answer"};
            text = base[row];
            // Add needs fewer than 26 answers, Insert needs a focused answer cell and room, and
            // Remove needs a focused answer cell. With 3 answers and cell 2 focused, Add names
            // designator 4, while Insert and Remove name designator 2.
            const Boolean can[] = {n < 26, t > 0 && n < 26, t > 0};
            if (can[row]) {
                enabled = true;
                text += Designator(row == 0 ? n + 1 : t);
            }
            break;
        }
        case q6::qf6_Question::kFillInTheBlank:
        case q6::qf6_Question::kShortAnswer: {
            const char* base[] = {"Add New Answer Part", "Insert Answer Part", "Remove Answer Part"};
            text = base[row];
            enabled = row == 0 || t > 0;
            if (enabled) text += Designator(row == 0 ? n + 1 : t);
            break;
        }
        case q6::qf6_Question::kMatching: {
            const char* base[] = {"Add New Distractor", "Insert Distractor At Cursor Position",
                                  "Remove Distractor At Cursor Position"};
            text = base[row];
            // Matching needs a target cell at index 2 or above to insert or remove, and its texts
            // carry no designator.
            enabled = row == 0 || t >= 2;
            break;
        }
        default: {
            const char* base[] = {"Add New Answer", "Insert Answer", "Remove Answer"};
            text = base[row];
            break;
        }
    }
    // Editability is checked last, so a read-only file still shows the texts disabled.
    outEnabled = enabled && editable;
    SetMenuText(outName, text);
}

Boolean CQuorvelRecordEditor::ObeyCommand(CommandT command, void* ioParam) {
    switch (command) {
        case cmd_Close: AttemptClose(); return true;
        case cmd_ToggleCreateStrip: ToggleToolbarSection(kSectionCreate); return true;
        case cmd_ToggleTextStrip: ToggleToolbarSection(kSectionText); return true;
        case cmd_ToggleExtendedPane: ToggleToolbarSection(kSectionExtended); return true;
        case cmd_AddAnswer:
        case cmd_InsertAnswer:
        case cmd_RemoveAnswer: {
            q6::qf6_Question* question = ShownQuestion();
            const SInt32 type = question != nullptr ? question->type : 0;
            // Type 0 means no question is shown. These commands still return true, so they are not
            // passed on up the chain.
            if (type == 0 || type == q6::qf6_Question::kTrueFalse || type == q6::qf6_Question::kEssay) return true;
            const SInt32 t = SInt32(mTable->GetTargetCellIndex());
            if (command == cmd_AddAnswer) InsertAnswerAt(question->body.GetChoiceCount() + 1);
            if (command == cmd_InsertAnswer) InsertAnswerAt(t);
            if (command == cmd_RemoveAnswer) RemoveAnswerAt(t);
            return true;
        }
        default:
            // The document window stands above the editor in the chain of commands.
            if (mOwner != nullptr) return mOwner->ProcessCommand(command, ioParam);
            return LWindow::ObeyCommand(command, ioParam);
    }
}

void CQuorvelRecordEditor::ListenToMessage(MessageT message, void* ioParam) {
    // Message IDs are pane IDs: each control broadcasts its own ID.
    if (mLoading) return;
    switch (message) {
        case kPreviousButton: Step(-1); break;
        case kNextButton: Step(1); break;
        case msg_AddAnswer: AddAnswer(); break;
        case msg_InsertAnswer: ObeyCommand(cmd_InsertAnswer, nullptr); break;
        case msg_RemoveAnswer: RemoveAnswer(); break;
        case kTypeMenu: {
            const SInt32 item = mTypeMenu->GetValue();
            // Values outside 1..7 are ignored, since kTypeOrder has seven entries.
            if (item >= 1 && item <= 7) ChangeType(kTypeOrder[item - 1]);
            break;
        }
        case kReferenceMenu: ChooseReference(mReferenceMenu->GetValue()); break;
        case kQuestionDescription:
        case kReferenceDescription:
        case kInstructionDescription: DescriptionChanged(PaneIDT(message)); break;
        case kOptionA:
        case kOptionB:
        case kSubNumbering:
        case kSubNumberStyle: ReferenceOptionChanged(PaneIDT(message)); break;
        case kReferenceQuestions: {
            auto* menu = Find<LPopupButton>(this, kReferenceQuestions);
            const SInt32 item = menu->GetValue();
            // Reset to 0 so the same item can be chosen again. Item 1, the joined list, moves
            // nowhere.
            SetValueQuietly(menu, 0);
            if (item >= 2 && size_t(item - 2) < mReferenceQuestions.size() && mOwner != nullptr)
                GoToRow(mOwner->GetItemRows().FindQuestionRow(mReferenceQuestions[size_t(item - 2)].first));
            break;
        }
        case kShowReference:
            if (q6::qf6_Question* question = ShownQuestion(); question != nullptr && mOwner != nullptr)
                GoToRow(mOwner->GetItemRows().FindReferenceRowOfQuestion(question->index));
            break;
        case kFlagBox:
            if (q6::qf6_Question* question = ShownQuestion(); question != nullptr && mTable->IsEditable()) {
                question->SetFlag(Find<LControl>(this, kFlagBox)->GetValue() != 0);
                SetModified(true);
                mOwner->RebuildItemList(true);
            }
            break;
        case kSaveButton:
            if (mOwner != nullptr) {
                Commit();
                mOwner->ProcessCommand(cmd_Save, ioParam);
            }
            break;
        case kCopyButton: CopyToExam(); break;
        case kExamMenu:
            if (gQuorvelApp != nullptr && ioParam != nullptr) {
                const SInt32 item = *static_cast<SInt32*>(ioParam);
                // Item 1 clears the target, so the next copy makes a new exam; item 3 and above
                // pick exam item - 3; item 2, the separator, picks nothing. The controls are
                // refreshed in every case.
                if (item > 0) gQuorvelApp->SetTargetExam(item == 1 ? nullptr : gQuorvelApp->GetExamWindow(item - 3));
                RefreshExamControls();
            }
            break;
        case kPictureButton: InsertPictureFromFile(); break;
        case kAddFieldButton:
            // The typed name goes in whole: the 8-bit message would lose what Windows-1252 lacks.
            if (std::wstring name; ShownQuestion() != nullptr && mOwner != nullptr &&
                                   mOwner->AskForName(name, kFieldNameLayout))
                AddUserField(name);
            break;
        case msg_AddUserField:
            // ioParam is a narrow C string, widened before use.
            if (ioParam != nullptr) AddUserField(q_lib2::widen(static_cast<const char*>(ioParam)));
            break;
        case kSuperscriptButton:
        case kSubscriptButton: {
            auto* pressed = Find<LControl>(this, PaneIDT(message));
            auto* other = Find<LControl>(this, message == kSuperscriptButton ? kSubscriptButton : kSuperscriptButton);
            // The text keeps both as readily as the buttons: the focused cell hears the other
            // button go off and drops that style too.
            if (pressed->GetValue() != 0 && other->GetValue() != 0) other->SetValue(0);
            break;
        }
        case msg_StyleStateChanged:
            if (ioParam != nullptr) UpdateStyleButtons(*static_cast<const StyleState*>(ioParam));
            UpdateAnswerButtons();
            break;
        // Relays cell typing to the editor's own listeners, the owner among them.
        case msg_CellTextChanged: BroadcastMessage(msg_CellTextChanged, nullptr); break;
        case kViewMenu:
            if (ioParam != nullptr) ToggleToolbarSection(*static_cast<SInt32*>(ioParam));
            break;
        case kExtendedButton: SetExtendedPaneVisible(mExtendedButton->GetValue() != 0); break;
        case msg_SplitPaneMoved: WriteExtendedSettings(); break;
        default:
            if (message >= msg_CreateFirst && message <= msg_CreateLast)
                ProcessCommand(cmd_NewQuestions + CommandT(message - msg_CreateFirst), ioParam);
            break;
    }
}

// --- Activation and closing

void CQuorvelRecordEditor::ActivateSelf() {
    // Exam controls are refreshed because exam windows may have opened or closed while the editor
    // was inactive.
    if (LMenuBar::GetCurrentMenuBarID() != kMenuBarID) LMenuBar::SetCurrentMenuBarID(kMenuBarID);
    RefreshExamControls();
}

// Leaving the window writes back pending edits.
void CQuorvelRecordEditor::DeactivateSelf() { Commit(); }

void CQuorvelRecordEditor::AttemptClose() {
    // When PostponeClose returns true, DoClose is not called here.
    if (!StSaveRunning::PostponeClose(this)) DoClose();
}

void CQuorvelRecordEditor::DoClose() {
    // Commits while the owner is still known; clearing mOwner afterward keeps the destructor from
    // calling EditorClosed again.
    Commit();
    if (mOwner != nullptr) mOwner->EditorClosed(this);
    mOwner = nullptr;
    SaveWindowGeometry();
    LWindow::DoClose();
}

// --- The document window's side

CQuorvelRecordEditor* CQuorvelWindow::OpenRecordEditor(SInt32 row, Boolean bringToFront) {
    // A row out of range returns the current editor unchanged, which may be null.
    if (row < 0 || row >= GetItemRowCount()) return mEditor;
    if (mEditor == nullptr) {
        // Created once per document window and reused for every row afterward.
        auto* editor = dynamic_cast<CQuorvelRecordEditor*>(LWindow::CreateWindow(CQuorvelRecordEditor::kLayoutID, GetSuperCommander()));
        if (editor == nullptr) return nullptr;
        mEditor = editor;
        mEditor->SetOwner(this);
        // Typing and writing back mark the document.
        mEditor->AddListener(this);
    }
    // On failure the editor is closed. LockChapterOfUnreadableBody may handle the row itself,
    // returning null without a message.
    if (!mEditor->ShowRow(row)) {
        CloseEditor();
        if (LockChapterOfUnreadableBody(row)) return nullptr;
        // Which item, and where: damage is said as such.
        std::wstring text = L"The item cannot be shown in the editor. ";
        const q6::DamagedBody record = RowRecord(row);
        if (mCurrentFile == nullptr || record.kind == 0)
            text += L"It is in " + ShownDocumentText() + L".";
        else if (!mCurrentFile->CanReadBody(record))
            text += DamagedRecordsText(*mCurrentFile, {record}, ShownDocumentText());
        else
            text += L"It is " + RecordName(*mCurrentFile, record) + L" of " + ShownDocumentText() + L".";
        if (gQuorvelApp != nullptr) {
            // The application's message routine is used when it exists; otherwise the text goes to
            // a dialog as a Pascal string, cut to 255 characters.
            gQuorvelApp->ShowMessage(this, text);
        } else {
            Str255 pascal;
            UTextConvert::ToPascal(QString::fromStdWString(text), pascal);
            ShowMessageDialog(pascal);
        }
        return nullptr;
    }
    if (bringToFront) mEditor->Select();
    return mEditor;
}

void CQuorvelWindow::ShowInvisiblesInEditor() {
    if (mEditor != nullptr) mEditor->ShowInvisibles();
}

void CQuorvelWindow::HideInvisiblesInEditor() {
    if (mEditor != nullptr) mEditor->HideInvisibles();
}

void CQuorvelWindow::CommitEditor() {
    if (mEditor != nullptr) mEditor->Commit();
}

SInt32 CQuorvelWindow::ReleaseEditorRecord() {
    // The preview lets go of its record as well.
    if (mPreview != nullptr) mPreview->Clear();
    if (mEditor == nullptr) return -1;
    // The row is returned so StEditorReleased can show it again once the file has changed.
    const SInt32 row = mEditor->GetRow();
    mEditor->ReleaseRecord();
    return row;
}

void CQuorvelWindow::ShowEditorRowAgain(SInt32 row) {
    UpdatePreview(true);
    // The list's selection and the windows' order stay as the teacher left them.
    if (mEditor != nullptr && row >= 0 && row < GetItemRowCount()) mEditor->ShowRow(row);
}

StEditorReleased::~StEditorReleased() {
    // Any exception is swallowed here, since a destructor must not let one escape.
    try {
        mWindow.ShowEditorRowAgain(mRow);
    } catch (...) {
        // The editor stays empty; the document is whole.
    }
}

void CQuorvelWindow::CloseEditor() {
    if (mEditor == nullptr) return;
    CQuorvelRecordEditor* editor = mEditor;
    // Cleared before DoClose, so the EditorClosed call that DoClose makes finds nothing to clear.
    mEditor = nullptr;
    editor->Detach();
    editor->DoClose();
}

void CQuorvelWindow::EditorClosed(CQuorvelRecordEditor* editor) {
    if (mEditor == editor) mEditor = nullptr;
}

Boolean CQuorvelWindow::GetEditorPosition(SInt16& outH, SInt16& outV) const {
    // False when no editor is open; the outputs are then left untouched.
    if (mEditor == nullptr) return false;
    mEditor->GetPosition(outH, outV);
    return true;
}
