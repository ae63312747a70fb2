// The record editor: one question, reference or instruction of a document window in a window
// of its own (layout 1012, menu bar 530), its text and answers in an answers table and its
// description, type, reference, flag and options in the extended pane below. The edits go back
// into the record when another item is loaded, when the editor stops being the active window
// and before the document is saved. The arrow buttons, the number field and the wheel over it
// step through the items of the document window's list. The editor remembers its place, which
// toolbar strips it shows and whether its extended pane is open, and how tall.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/gui/LWindow.h"

namespace q6 {
class qf6_File;
class qf6_Instruction;
class qf6_Question;
class qf6_Reference;
}  // namespace q6

struct StyleState;
class CMasterTable;
class CQuorvelWindow;
class CSplitPaneView;
class LBevelButton;
class LEditText;
class LMultiPanelView;
class LPopupButton;
class LPushButton;
class LToolbarTextButton;
class QLineEdit;

class CQuorvelRecordEditor : public LWindow, public LListener, public LBroadcaster {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CQqe");
    static constexpr ResIDT kLayoutID = 1012;
    static constexpr ResIDT kMenuBarID = 530;

    // Panes of the layout.
    static constexpr PaneIDT kNumberField = 5000;
    static constexpr PaneIDT kPreviousButton = 2100;
    static constexpr PaneIDT kNextButton = 2101;
    static constexpr PaneIDT kCopyButton = 5601;
    static constexpr PaneIDT kExamMenu = 5602;
    static constexpr PaneIDT kSaveButton = 5528;
    static constexpr PaneIDT kViewMenu = 1234;
    static constexpr PaneIDT kCreateStrip = 1101;
    static constexpr PaneIDT kTextStrip = 1102;
    static constexpr PaneIDT kSplitView = 6668;
    static constexpr PaneIDT kUpperPane = 5100;
    static constexpr PaneIDT kExtendedPane = 5101;
    static constexpr PaneIDT kExtendedButton = 8888;
    static constexpr PaneIDT kPanels = 1240;
    static constexpr PaneIDT kAnswersTable = 6710;
    static constexpr PaneIDT kTypeMenu = 1236;
    static constexpr PaneIDT kTypeName = 1031;
    static constexpr PaneIDT kQuestionDescription = 1131;
    static constexpr PaneIDT kFlagBox = 2802;
    static constexpr PaneIDT kReferenceMenu = 1237;
    static constexpr PaneIDT kReferenceName = 1032;
    static constexpr PaneIDT kShowReference = 1033;
    static constexpr PaneIDT kQuestionOrigin = 1132;
    static constexpr PaneIDT kQuestionOriginCaption = 1133;
    static constexpr PaneIDT kReferenceDescription = 1141;
    static constexpr PaneIDT kReferenceEcho = 1041;
    static constexpr PaneIDT kOptionA = 1144;
    static constexpr PaneIDT kOptionB = 1145;
    static constexpr PaneIDT kSubNumbering = 1146;
    static constexpr PaneIDT kSubNumberStyle = 1147;
    static constexpr PaneIDT kReferenceQuestions = 1042;
    static constexpr PaneIDT kReferenceOrigin = 1142;
    static constexpr PaneIDT kReferenceOriginCaption = 1143;
    static constexpr PaneIDT kInstructionDescription = 1151;
    static constexpr PaneIDT kInstructionEcho = 1051;
    static constexpr PaneIDT kPictureButton = 5902;
    static constexpr PaneIDT kAddFieldButton = 1034;
    static constexpr ResIDT kFieldNameLayout = 135;
    static constexpr PaneIDT kSuperscriptButton = 4614;
    static constexpr PaneIDT kSubscriptButton = 4615;

    // Messages of the upper pane's answer buttons.
    static constexpr MessageT msg_AddAnswer = 5704;
    static constexpr MessageT msg_RemoveAnswer = 5705;
    static constexpr MessageT msg_InsertAnswer = 5706;
    // A cell's text changed; the editor passes it on.
    static constexpr MessageT msg_CellTextChanged = 7503;
    // The edits went back into the record.
    static constexpr MessageT msg_RecordCommitted = 7504;
    // A user field for the shown question; the parameter is its name, a zero-terminated 8-bit
    // string.
    static constexpr MessageT msg_AddUserField = 10009;

    // Commands.
    static constexpr CommandT cmd_ToggleCreateStrip = 1114;
    static constexpr CommandT cmd_ToggleTextStrip = 1226;
    static constexpr CommandT cmd_ToggleExtendedPane = 1118;
    static constexpr CommandT cmd_AddAnswer = 1170;
    static constexpr CommandT cmd_InsertAnswer = 1171;
    static constexpr CommandT cmd_RemoveAnswer = 1172;

    // The toolbar strips and the extended pane by their item in the view menu.
    static constexpr SInt32 kSectionCreate = 1;
    static constexpr SInt32 kSectionText = 2;
    static constexpr SInt32 kSectionExtended = 4;
    static constexpr SInt32 kStripHeight = 26;
    static constexpr SInt32 kMinExtendedHeight = 105;

    // The type menu's items in order, as question type codes.
    static constexpr SInt32 kTypeOrder[7] = {1, 7, 2, 6, 3, 4, 5};

    explicit CQuorvelRecordEditor(LStream* stream);
    ~CQuorvelRecordEditor() override;

    // The document window the editor belongs to: the copy and save buttons follow it.
    void SetOwner(CQuorvelWindow* owner);
    CQuorvelWindow* GetOwner() const { return mOwner; }

    // Writes the shown record back first, then shows the item of the row; false when the
    // record could not be put into the table (the editor then shows nothing).
    Boolean ShowRow(SInt32 row);
    // The row of the shown record in the owner's list; -1 when none.
    SInt32 GetRow() const;
    // Writes the edits into the record; the document counts as modified after any edit, even
    // when the values did not change.
    void Commit();
    // Writes the edits back and shows nothing (before the owner rebuilds or saves its file).
    void ReleaseRecord();
    // A shown question is written back and shown again.
    void CommitAndReshow();
    // Whether a cell holds edits not yet written back.
    Boolean IsModified() const;
    // Sets or clears the modified mark of every cell and of the editor's window, and the
    // owner's modified state.
    void SetModified(Boolean modified);
    // The marks alone (the owner calls it when it saves).
    void ShowModified(Boolean modified);
    // A question of another type (the same type changes nothing).
    void ChangeType(SInt32 type);
    // Whether the upper pane's buttons take or give up an answer: multiple choice and
    // selection up to 26 choices, fill-in, short answer and matching without limit; removing
    // keeps one answer.
    Boolean CanAddAnswer() const;
    Boolean CanRemoveAnswer() const;
    // Appends an answer; removes the focused answer, or the last one.
    void AddAnswer();
    void RemoveAnswer();
    // An empty answer at p (past the end appends), the caret in it; removing p (outside the
    // answers removes nothing).
    void InsertAnswerAt(SInt32 p);
    void RemoveAnswerAt(SInt32 p);
    // Steps by delta rows, kept inside the list.
    void Step(SInt32 delta);
    // The number field's Return: the question of that number (or "*number"); an unknown
    // number changes nothing.
    void GoToNumber(const std::wstring& number);
    // The question's reference by the reference menu's item: 1 none, 2 a new one (asked of
    // the owner with command 2001), k the reference k - 2. The editor ends on the question.
    void ChooseReference(SInt32 item);
    // Asks for a picture file and inserts it into the focused cell; any failure beeps.
    void InsertPictureFromFile();
    // Inserts the picture of an image file into the focused cell; false (and a beep) when the
    // file is no picture, too large, unreadable or no cell has the focus.
    Boolean InsertPictureFile(const std::wstring& path);
    // The copy button's text and the destination menu follow the open exams.
    void UpdateCopyButton();
    void RebuildExamMenu();
    void RefreshExamControls();
    // The shown question gets a user field of that name with no values yet; the file knows the
    // field from then on, so the item list's columns and filters offer it.
    void AddUserField(const std::wstring& name);
    // Sets the flag box from the shown question (nothing for other records).
    void UpdateFlagCheckBox();
    void ShowInvisibles();
    void HideInvisibles();

    // --- Strips, extended pane and geometry
    static void ReadToolbarSettings(Boolean& ioCopy, Boolean& ioCreate, Boolean& ioText);
    void WriteToolbarSettings();
    static void ReadExtendedSettings(Boolean& ioOpen, SInt32& ioHeight);
    void WriteExtendedSettings();
    // 1 the create strip, 2 the text strip, 4 the extended pane; other values only lay the
    // strips out again.
    void ToggleToolbarSection(SInt32 section);
    void SetExtendedPaneVisible(Boolean open);
    Boolean IsExtendedPaneOpen() const;
    SInt32 GetExtendedHeight() const { return mExtendedHeight; }
    Boolean IsStripShown(SInt32 section) const;
    void PlaceWindow();
    void SaveWindowGeometry();
    // Left and top of the window.
    void GetPosition(SInt16& outH, SInt16& outV) const;

    CMasterTable* GetTable() const { return mTable; }
    QLineEdit* GetNumberField() const;
    CSplitPaneView* GetSplitView() const { return mSplitView; }
    LToolbarTextButton* GetCopyButton() const { return mCopyButton; }

    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;
    void ListenToMessage(MessageT message, void* ioParam) override;
    void AttemptClose() override;
    void DoClose() override;
    // The owner is going away: the editor closes without writing back.
    void Detach() { mOwner = nullptr; }

protected:
    void FinishCreateSelf() override;
    void ActivateSelf() override;
    void DeactivateSelf() override;

private:
    void LoadQuestion(q6::qf6_Question* question, const std::wstring& label);
    void LoadReference(q6::qf6_Reference* reference, SInt32 recordIndex, const std::wstring& label);
    void LoadInstruction(q6::qf6_Instruction* instruction, const std::wstring& label);
    void SetRecordTitle(const std::wstring& kind, const std::wstring& label);
    void UpdateEditableState();
    void UpdateRecordNavigation();
    void UpdateAnswerButtons();
    void UpdateStyleButtons(const StyleState& state);
    void UpdateFontPopups(const StyleState& state);
    void RebuildReferenceMenu();
    void UpdateReferenceDisplay();
    // Shows the question again after its shape changed, the focus on the cell.
    void Reshow(SInt16 focus, Boolean selectAll);
    // The editor and the owner's list both show the row.
    void GoToRow(SInt32 row);
    void DescriptionChanged(PaneIDT field);
    void ReferenceOptionChanged(PaneIDT box);
    void CopyToExam();
    void RestackStrips();
    // The description field's text; an empty one shows "(none)" as its placeholder.
    std::wstring ReadDescription(PaneIDT field) const;
    void ShowDescription(PaneIDT field, PaneIDT echo, const std::wstring& text);
    q6::qf6_Question* ShownQuestion() const;
    q6::qf6_Reference* ShownReference() const;
    q6::qf6_Instruction* ShownInstruction() const;
    template <class Record>
    Record* ShownRecord(SInt32 kind, Record* shown, Record& (q6::qf6_File::*get)(uint32_t), uint32_t count) const;

    CQuorvelWindow* mOwner = nullptr;
    CMasterTable* mTable = nullptr;
    LEditText* mNumberField = nullptr;
    LToolbarTextButton* mPrevious = nullptr;
    LToolbarTextButton* mNext = nullptr;
    LToolbarTextButton* mCopyButton = nullptr;
    LBevelButton* mExamMenu = nullptr;
    LBevelButton* mViewMenu = nullptr;
    LView* mCreateStrip = nullptr;
    LView* mTextStrip = nullptr;
    CSplitPaneView* mSplitView = nullptr;
    LView* mUpperPane = nullptr;
    LToolbarTextButton* mExtendedButton = nullptr;
    LMultiPanelView* mPanels = nullptr;
    LPopupButton* mTypeMenu = nullptr;
    LPushButton* mAddAnswer = nullptr;
    LPushButton* mInsertAnswer = nullptr;
    LPushButton* mRemoveAnswer = nullptr;
    LPopupButton* mReferenceMenu = nullptr;
    // The shown record: its kind (CQuorvelItem) and index in the owner's current file.
    SInt32 mKind = -1;
    SInt32 mRecordIndex = 0;
    // A shown reference's questions: record index and number label.
    std::vector<std::pair<SInt32, std::wstring>> mReferenceQuestions;
    SInt32 mExtendedHeight = kMinExtendedHeight;
    Boolean mLoading = false;
};

void RegisterRecordEditorClass();
