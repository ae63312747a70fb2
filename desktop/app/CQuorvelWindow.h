// The document window: the common base of the question-bank and exam windows. It owns its
// document's question files (one per chapter of a bank, or the one exam file), the chapter and
// item lists that show them, the toolbar strips above them and the preview below. Its menu
// commands and the messages of its controls go through the dispatch tables of
// CQuorvelWindowCommands.cpp; layout and remembered geometry are in CQuorvelWindowLayout.cpp,
// the chapter file names and file error texts in CQuorvelWindowFiles.cpp.
#pragma once

#include <QPoint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/core/CountedPtr.h"
#include "common/core/q_filenameset.h"
#include "common/files/DocumentLock.h"
#include "common/files/DocumentGuard.h"
#include "common/files/CFSObject.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_replace_file.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/DialogWarnings.h"
#include "desktop/items/CItemRowList.h"
#include "desktop/items/CItemRowOwner.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/LWindow.h"

namespace q6 {
struct DamagedBody;
class qf6_File;
class qf6_Instruction;
class qf6_KeyValueMap;
class qf6_Question;
class qf6_Reference;
}  // namespace q6

class CFieldsUIFilter;
class CFieldsUIView;
class CMasterTable;
class CQuorvelChapterTable;
class CQuorvelDBTable;
class CQuorvelItemTable;
class CQuorvelRecordEditor;
class CSplitPaneView;
struct SFileErrorTexts;
struct SRowMove;
class LBevelButton;
class LDataBrowser;
class LStaticText;
class LToolbarTextButton;
class LPane;
class LView;
struct SRowMove;

// The document window's commands and messages.
constexpr CommandT cmd_NewExam = 2;
constexpr CommandT cmd_Export = 1103;
constexpr CommandT cmd_PrintPreview = 1104;
constexpr CommandT cmd_TogglePreview = 1113;
constexpr CommandT cmd_ToggleDescriptionColumn = 1116;
constexpr CommandT cmd_ToggleFormatColumn = 1117;
constexpr CommandT cmd_ToggleOriginColumn = 1225;
constexpr CommandT cmd_ExamTemplate = 1213;
constexpr MessageT msg_ChapterSelectionChanged = 7501;
constexpr CommandT cmd_NewChapter = 1133;
constexpr CommandT cmd_AttachQuestionFile = 1134;
constexpr CommandT cmd_RemoveChapters = 1135;
constexpr CommandT cmd_ToggleCreateStrip = 1114;
constexpr CommandT cmd_ToggleFiltersStrip = 1115;
constexpr CommandT cmd_ToggleCopyStrip = 1227;
constexpr CommandT cmd_HideWindow = 10015;
constexpr CommandT cmd_ShowWindow = 10016;
constexpr MessageT msg_StripsMenu = 1234;
constexpr MessageT msg_NewExamButton = 5527;
constexpr MessageT msg_SaveButton = 5528;
// Creating, showing, moving, scrambling and sorting items.
constexpr CommandT cmd_NewQuestions = 1201;
constexpr CommandT cmd_NewReference = 1202;
constexpr CommandT cmd_NewInstruction = 1203;
constexpr CommandT cmd_NewItemOther = 1204;
constexpr CommandT cmd_ShowItem = 1205;
constexpr CommandT cmd_MoveItems = 1207;
constexpr CommandT cmd_MoveUp = 1209;
constexpr CommandT cmd_MoveDown = 1210;
constexpr CommandT cmd_MoveToTop = 1211;
constexpr CommandT cmd_MoveToBottom = 1212;
constexpr CommandT cmd_ScrambleItems = 1214;
constexpr CommandT cmd_SortExamBy = 1215;
constexpr CommandT cmd_SortExam = 1216;
constexpr CommandT cmd_NewReferenceOfQuestion = 2001;  // ioParam: the question's record index
constexpr MessageT msg_NewQuestionsButton = 5201;
constexpr MessageT msg_NewReferenceButton = 5202;
constexpr MessageT msg_NewInstructionButton = 5203;

// Tells the one check every save makes before it writes a chosen file which files the windows
// hold and which chapters another running copy writes; called at start-up.
void InstallDocumentGuard();

class CQuorvelWindow : public LWindow, public LListener, public LPeriodical, public CItemRowOwner {
public:
    static constexpr SInt32 kBankWindow = 0;
    static constexpr SInt32 kExamWindow = 1;

    // The panes the window binds.
    static constexpr PaneIDT kCopyStrip = 6665;
    static constexpr PaneIDT kCreateStrip = 6666;
    static constexpr PaneIDT kFiltersStrip = 6667;
    static constexpr PaneIDT kSplitView = 6668;
    static constexpr PaneIDT kChapterList = 6669;
    static constexpr PaneIDT kItemList = 6670;
    static constexpr PaneIDT kPreviewArea = 6700;
    static constexpr PaneIDT kPreview = 6710;
    static constexpr PaneIDT kPreviewClick = 6711;
    static constexpr PaneIDT kCopyButton = 5601;
    static constexpr PaneIDT kExamPopup = 5602;
    static constexpr PaneIDT kCopyRandomButton = 5603;
    static constexpr PaneIDT kFilterBar = 7000;
    static constexpr PaneIDT kStripsMenu = 1234;
    static constexpr PaneIDT kStatusLine = 1228;
    static constexpr SInt32 kRightSplit = MakeOSType("rght");

    // Strips by their number in the strips menu.
    static constexpr SInt32 kStripCopy = 1;
    static constexpr SInt32 kStripCreate = 2;
    static constexpr SInt32 kStripFilters = 4;
    static constexpr SInt32 kStripHeight = 26;
    static constexpr SInt32 kBottomMargin = 16;

    explicit CQuorvelWindow(LStream* stream);
    ~CQuorvelWindow() override;

    SInt32 GetWindowKind() const { return mWindowKind; }
    void SetWindowKind(SInt32 kind) { mWindowKind = kind; }

    // --- Accessors. Index -1 is the selected chapter: the one selected row of the chapter
    // list, or the first entry when the window has none.
    std::wstring GetBankDescription() const;
    // The one selected chapter row; -1 with none or several; 0 without a chapter list.
    SInt32 GetSelectedChapterIndex() const;
    CountedPtr<q6::qf6_File>* GetFileEntry(SInt32 index);
    q6::qf6_File* GetFile(SInt32 index);
    std::wstring GetFileTitle(SInt32 index);
    void GetFileTitlePString(Str255 outTitle, SInt32 index);
    Boolean IsFileReadOnly(SInt32 index) override;
    Boolean IsBankReadOnly() override { return mBankReadOnly; }
    Boolean IsBankModified() const { return mBankModified; }
    Boolean CanPrint();
    CQuorvelChapter* GetChapterRow(SInt32 index) const { return mChapterRows.GetChapter(index); }
    SInt32 GetItemRowCount() const { return mItemRows.GetCount(); }
    void SetTitleText(const std::wstring& title);
    q6::qf6_File* GetCurrentFile() const { return mCurrentFile; }
    const std::wstring& GetCurrentTitle() const { return mCurrentTitle; }

    // A file entry and its chapter row (bank windows), as the loaders add them.
    void AppendFileEntry(const CountedPtr<q6::qf6_File>& file);
    // Clears the file of the 0-based entry, removes its descriptor entry (marked for removal
    // only when asked and the file was open) and drops the window's reference.
    void RemoveFileEntry(SInt32 index, Boolean markForRemoval);
    // The current file is the file of the selected chapter again.
    void UpdateCurrentFile();

    // "Untitled Exam-" and the application's untitled-exam counter, taken again while an open
    // exam has that title.
    static std::wstring MakeUntitledExamName();

    // The document's file: the bank's descriptor, or the exam's file.
    Boolean IsDocumentFile(const CFSObject& file);
    // The 0-based chapter whose question file is the file (the same item on disk); -1 for none.
    SInt32 FindChapterFile(const CFSObject& file);
    // Calls back with each file this window writes: its document file and its open chapters.
    void ForEachWrittenFile(const std::function<void(const CFSObject&)>& visit);
    // Calls back with each file a save must not write over while this window is open: its
    // document file and every chapter's file, read, damaged or not, under its name and its
    // former name.
    void ForEachHeldFile(const std::function<void(const CFSObject&)>& visit);
    // Makes the chapters whose question files are open in another window read-only, so that
    // each file has one writer; their names.
    std::vector<std::wstring> LockChaptersOpenElsewhere(const std::function<Boolean(const CFSObject&)>& isOpen);

    // Where new or pasted items go among the rows, given each row's kind and selection.
    static void GetInsertPosition(const std::vector<SInt32>& kinds, const std::vector<bool>& selected,
                                  SInt32& outOrderPosition, SInt32& outRow);
    void GetInsertPosition(SInt32& outOrderPosition, SInt32& outRow) const;

    // The open record editor shows its record again, or else the preview.
    void RefreshEditorOrPreview();

    // --- Lists (CQuorvelWindowLists.cpp)
    q6::qf6_Question* GetQuestionAtRow(SInt32 row);
    q6::qf6_Instruction* GetInstructionAtRow(SInt32 row);
    q6::qf6_Reference* GetReferenceAtRow(SInt32 row);
    void CollectRows(std::set<SInt32>& ioRows, Boolean selectedOnly, Boolean questions, Boolean references,
                     Boolean instructions, Boolean addGroups);
    void AddReferenceGroupRows(std::set<SInt32>& ioRows);
    SInt32 CountTransferUnits(const std::set<SInt32>& rows, Boolean groupsAsOne);
    Boolean IsQuestionOfReferenceRow(CQuorvelItem* question, CQuorvelItem* reference);
    void SetRowAttribute(SInt32 row, const std::wstring& key, const std::wstring& value);
    void GetRowAttribute(SInt32 row, const std::wstring& key, std::wstring& outValue);
    void MarkRow(SInt32 row);
    SInt32 TakeMarkedRow();
    std::wstring DescribeRow(SInt32 row);
    // The record a row shows, by its file's record kind and index; kind 0 when it shows none.
    q6::DamagedBody RowRecord(SInt32 row);
    // How messages name a record of a file: question 3 ("Cells"), reference 1, instruction 2.
    static std::wstring RecordName(q6::qf6_File& file, const q6::DamagedBody& record);
    // The sentence that names the records whose bodies cannot be read, and where they are.
    static std::wstring DamagedRecordsText(q6::qf6_File& file, const std::vector<q6::DamagedBody>& records,
                                           const std::wstring& where = std::wstring());
    // What the item list shows: the exam "Title", or the chapter "Unit 1".
    std::wstring ShownDocumentText();
    // Empty when every item of the document shown can be read; else why nothing was done
    // ("printed", "saved as RTF"): the items that cannot be read, named, and what to do. The
    // layout takes a document whole or not at all, so it is asked before anything is chosen.
    std::wstring UnreadableForOutputText(const std::wstring& done);
    void RebuildChapterList(Boolean keepSelection);
    void RebuildItemList(Boolean keepSelection);
    void BuildItemRows();
    std::wstring GetColumnText(SInt32 row, DataBrowserPropertyID property) override;
    void GetNumberText(SInt32 row, std::wstring& outText, Boolean forEditor);
    void GetDescriptionText(SInt32 row, std::wstring& outText);
    void GetFormatText(SInt32 row, std::wstring& outText);
    void GetFieldColumnText(SInt32 row, DataBrowserPropertyID property, std::wstring& outText);
    IconRef GetChapterIcon(SInt32 row, DataBrowserPropertyID property) override;
    void GetTitleText(std::wstring& outTitle) const;
    // The name of descriptor entry index (1-based; 0 the selected chapter, or the first without
    // a chapter list); throws q_x_outofbounds outside the entries.
    std::wstring GetChapterName(SInt32 index) const;
    void UpdateStatusLine();
    void UpdatePreview(Boolean force);
    void ShowItem(SInt32 row, Boolean bringEditorToFront);
    void ShowReferenceOfRow(SInt32 row);
    void ShowQuestion(SInt32 recordIndex);
    void ShowQuestionNumbered(const std::string& label);
    void SelectItemRow(SInt32 row, Boolean reveal);
    void SelectChapterRow(SInt32 row);
    void DeselectAllItems();
    void DeselectAllChapters();
    void SyncFiltersToCurrentFile();
    void SyncFiltersToAllFiles();
    // The user fields anew from the window's files, after a file was read again: fields it no
    // longer has leave the columns and filters.
    void ResyncUserFields();
    void BuildColumnsMenu();
    void SetModified(Boolean modified, Boolean includeEditor);
    void SetCurrentFileModified(Boolean modified);
    Boolean IsChapterModified(SInt32 index);
    Boolean HasModifiedChapters(Boolean countReadOnly);
    // What closing would ask about: the exam's changes, or the bank's and its chapters'.
    Boolean HasUnsavedChanges();
    // One instruction at the end of the file (shown when asked); its record index, 0 without
    // a current file.
    SInt32 NewInstruction(Boolean show);
    // Chapter selection changed: the current file follows, and the item list with it.
    void ChapterSelectionChanged();
    const CItemRowList& GetItemRows() const { return mItemRows; }
    const UserFieldMap& GetUserFieldValues() const { return mUserFieldValues; }
    CFieldsUIView* GetFieldsView() const { return mFieldsView.get(); }
    CFieldsUIFilter* GetFilterBar() const { return mFilterBar; }

    // --- What the rows ask (CItemRowOwner)
    OSStatus RenameChapter(SInt32 row, const std::wstring& name) override;
    SInt32 GetUserFieldCount() override;
    q6::qf6_File* GetItemFile() override { return mCurrentFile; }
    Boolean MakeChapterDragData(SInt32 row, std::string& outData) override;
    Boolean MakeItemDragData(std::string& outData) override;
    void ShowInvisiblesInEditor();
    void HideInvisiblesInEditor();
    // --- The record editor (CQuorvelRecordEditor.cpp): opened on the row's item, or brought to
    // the front showing it; its edits are written back before the document saves.
    CQuorvelRecordEditor* OpenRecordEditor(SInt32 row, Boolean bringToFront = true);
    CQuorvelRecordEditor* GetRecordEditor() const { return mEditor; }
    void CommitEditor();
    // Before the file is saved (which makes its records anew), printed or exported, the editor
    // writes its edits back and lets go of its record: the row it showed, -1 without one. After,
    // it shows that row again, its record looked up anew (nothing when it closed meanwhile).
    SInt32 ReleaseEditorRecord();
    void ShowEditorRowAgain(SInt32 row);
    // Closes the editor without writing back.
    void CloseEditor();
    void EditorClosed(CQuorvelRecordEditor* editor);
    // The top-left corner of the open record editor; false when none is open.
    Boolean GetEditorPosition(SInt16& outH, SInt16& outV) const;

    // --- Creating, deleting, flagging and moving items (CQuorvelWindowEditing.cpp). Each edits
    // the current file, rebuilds the item list and marks the document modified.
    // New questions of one format with their empty answers, at the end or before the first
    // selected item, as the new-questions dialog (layout 147) chooses; false on Cancel.
    void NewQuestions();
    Boolean RunNewQuestionsDialog(SInt32& outFormat, SInt32& outAnswerCount, SInt32& outQuestionCount,
                                  Boolean& outAtEnd);
    // The description of the first selected row ("selected item" with none) in place of "^n"
    // in the caption.
    void UpdateInsertAfterCaption(Boolean& outNoneSelected, LPane* caption);
    // A reference named in the name dialog (layout 136), shown; questionIndex -1, or the question
    // whose reference row is shown.
    void NewReference(SInt32 questionIndex);
    // The name dialog of the layout (136 by default: a new reference); false on Cancel.
    Boolean AskForName(std::wstring& outName, ResIDT layout = 136);
    // Deletes the selected rows (a bank asks the warning of the kind first, and may flag
    // instead); FlagSelectedQuestions flags the selected questions.
    void DeleteSelection(SInt32 warningKind);
    void FlagSelectedQuestions();
    // The selected questions and instructions move together (references follow their questions).
    void MoveSelectionUp();
    void MoveSelectionDown();
    void MoveSelectionTo(SInt32 orderPosition);
    // One step of a drag of selected rows within the item list (one message per dragged row).
    void ReorderDraggedItems(const SRowMove& step);
    Boolean MoveOneItem(SInt32 positions[], SInt32 count, SInt32 index, SInt32& ioTarget);
    // The row to select after a deletion: a row number, or a reference to find again.
    void ComputeRowAfterDelete(SInt32 row, const std::set<SInt32>& selection, const std::set<SInt32>& deletedReferences,
                               SInt32& outRow, SInt32& outReference, Boolean& outSearchReference);
    SInt32 ClampRowAfterDelete(SInt32 row, SInt32 reference, Boolean searchReference);
    // The exam's questions sorted by type within their runs.
    void SortExam();
    // The first and last selected question or instruction rows; false when none is selected.
    Boolean GetMoveableSelection(SInt32& outFirst, SInt32& outLast);
    SItemsWarningState& GetWarningState() { return mWarningState; }
    // Selects the rows with the selection messages held back, then says so once.
    void SelectRowsQuietly(const std::set<SInt32>& rows);
    // After the items moved: the open record editor shows its item again, with its new number.
    void RenumberEditor();

    // --- Item transfer (CQuorvelWindowTransfer.cpp): copying items to exams by button, menu
    // and random draw, the clipboard, item drags and drops, and the Copy strip.
    static constexpr CommandT cmd_AddToExam = 1206;
    static constexpr MessageT msg_CopyButton = 5601;
    static constexpr MessageT msg_ExamPopup = 5602;
    static constexpr MessageT msg_CopyRandomButton = 5603;
    static constexpr ResIDT kCopyRandomLayout = 1900;
    // Command 1206 and the copy button: the selection goes to the target exam, a new one when
    // there is none or it is this window.
    void CopyToTargetExam(void* param);
    // The application's target exam; a new exam (all its rows selected) when there is none or
    // it is this window. Null when none could be made.
    CQuorvelWindow* FindOrMakeTargetExam(void* param);
    void CopySelectionToExam(CQuorvelWindow* target);
    void CopyRandomQuestionsToExam(CQuorvelWindow* target, SInt32 count);
    // The rows (0-based) with their reference groups go to the target as item data; the record
    // editor copies its one row this way.
    void TransferRows(const std::set<SInt32>& rows, CQuorvelWindow* target);
    // Up to count draws from the pool; a grouped reference's questions come together in one draw.
    void PickRandomRows(std::set<SInt32> pool, SInt32 count, std::set<SInt32>& outPicked);
    // Copy, and Cut, which takes out what it copied. An item that cannot be copied (its content
    // cannot be read) stays where it is, and the teacher is told which.
    void CopySelectionToClipboard(std::vector<q6::DamagedBody>* outLeftOut = nullptr);
    void CutSelection();
    // A drag of this list's items ended: what its data left out is said, unless the items only
    // moved within their own list.
    void ItemDragEnded(Boolean movedInList);
    void PasteItems();
    // Item data dropped before the 0-based row.
    void ReceiveDroppedItems(const std::string& data, SInt32 dropRow);
    // Pastes item data at the insertion point (exam windows; a bank takes no items this way).
    virtual void AddItemsFromScrap(const std::string&) {}
    // The random-copy dialog: the number of questions to copy, 0 when cancelled.
    SInt32 RunCopyRandomDialog();
    void UpdateCopyButton();
    void RebuildExamMenu();
    // The copy button and destination menu follow the open exams and the target exam.
    void RefreshExamControls();
    // The Copy strip, the save button and the creation buttons follow the selection.
    void UpdateToolbar();

    // --- Layout and geometry (CQuorvelWindowLayout.cpp)
    static void ReadToolbarSettings(Boolean& ioCopy, Boolean& ioCreate, Boolean& ioFilters);
    void WriteToolbarSettings();
    void ReadPaneSettings(SInt32& ioChapterWidth, Boolean& ioPreviewVisible, SInt32& ioQuestionsHeight) const;
    void WritePaneSettings();
    void ToggleToolbarStrip(SInt32 strip);
    Boolean IsStripShown(SInt32 strip) const;
    void PlaceWindow(Boolean useDefaults);
    void GetWindowPosition(SInt16& outH, SInt16& outV) const;
    // The wheel over the window: the point in the content's coordinates, the vertical (1) or
    // horizontal (0) axis and the delta in steps. Scrolls the pane under the point; false when
    // no pane took it (the event counts as handled either way).
    Boolean HandleMouseWheel(QPoint where, UInt32 modifiers, UInt16 axis, SInt32 delta);
    Boolean IsPreviewVisible() const { return mPreviewVisible; }
    void TogglePreview();
    // Routes the wheel of every document window to HandleMouseWheel (installed once).
    static void InstallWheelRouting();

    // --- File helpers (CQuorvelWindowFiles.cpp)
    static void StripFileNameCharacters(std::wstring& ioName);
    // Replaces the name by a file name free in the bank folder and among the descriptor's
    // entries (but the 1-based renamed entry), as disks blind to letter case or composition
    // compare names (FileNameKey). inFolder: the folder's names as the caller read them (with
    // any the disk refused as taken since), else the folder is read here. Throws when none of
    // the 1000 candidates is free, so that no chapter file is ever saved over.
    void MakeUniqueChapterFileName(std::wstring& ioName, SInt32 renamedEntry = 0,
                                   const FileNameSet* inFolder = nullptr) const;
    // Whether the item is the file on disk of the 1-based entry.
    Boolean IsOwnChapterFile(const CFSObject& item, SInt32 entryIndex) const;
    void GetChapterFilePath(std::wstring& outPath, const std::wstring& fileName) const;
    const CFSObject& GetDescriptorLocation() const { return mDescriptorLocation; }
    const q6::qf6_BankDescriptor& GetBankDescriptor() const { return mBankDescriptor; }
    void SetDescriptorLocation(const CFSObject& location) { mDescriptorLocation = location; }
    static SInt32 WriteBankDescriptorChecked(q6::qf6_BankDescriptor& descriptor, const CFSObject& location,
                                             std::wstring& outMessage);
    static SInt32 ReadBankDescriptorChecked(q6::qf6_BankDescriptor& descriptor, const CFSObject& location,
                                            std::wstring& outMessage);
    // loadNow: 0 leaves the structure pending, 1 (true) loads it, kCheckStructure reads it
    // through once for damage and leaves it pending.
    static constexpr SInt32 kCheckStructure = 2;
    static SInt32 OpenFileChecked(q6::qf6_File* file, const CFSObject& location, SInt32 loadNow,
                                  std::wstring& outMessage);
    // A file that reads but does not start as a question file; its refusal names it.
    static Boolean IsOtherKindOfFile(const CFSObject& location);
    static std::wstring NotAQuestionFileText(const CFSObject& location);
    // mode kNewOnly: the file is made new, never over another item; dupFNErr where the disk
    // says its name is taken.
    static SInt32 SaveFileChecked(q6::qf6_File* file, const CFSObject& location, Boolean flag,
                                  std::wstring& outMessage, q6::ReplaceMode mode = q6::ReplaceMode::kReplace);
    // As SaveFileChecked, but a body that cannot be read is kept as the file holds it and listed.
    static SInt32 SaveFileChecked(q6::qf6_File* file, const CFSObject& location, Boolean flag,
                                  std::wstring& outMessage, std::vector<q6::DamagedBody>& outKeptDamaged,
                                  q6::ReplaceMode mode = q6::ReplaceMode::kReplace);
    // The code and message of the exception in flight (called inside a catch block); reading
    // gives the "find" text for a file that cannot be opened, writing the "create" text.
    static SInt32 FileExceptionCode(Boolean reading, std::wstring& outMessage);
    // The code and message the file layer gives for a body it cannot read.
    static SInt32 UnreadableBodyCode(std::wstring& outMessage);

    // --- Chapters of a bank (CQuorvelWindowChapters.cpp)
    // A chapter "New Chapter n" at the end, its name put into in-place editing.
    void NewChapter();
    // A chapter name takes at most this many bytes in UTF-8: its file name adds "-1000.qf" at
    // most, and a file name holds 255 bytes.
    static constexpr size_t kMaxChapterNameBytes = 255 - 8;
    // The name, or the name + "-k" for the first k that no chapter has; cut first to what a
    // chapter name holds.
    void MakeUniqueChapterName(std::wstring& ioName) const;
    // Why the chapter of the 0-based row cannot be renamed (its file is not this window's to
    // write); empty when it can.
    std::wstring WhyChapterKeepsItsName(SInt32 row);
    // The file names the descriptor's entries (but the 1-based one given) hold, now or as the
    // names still on disk.
    FileNameSet ChapterFileNames(SInt32 exceptEntry = 0) const;
    // A question file chosen in the file chooser becomes a chapter; failures are reported with
    // the saving alert.
    void AttachQuestionFile();
    // Asks, then removes the selected chapters (their files too when asked).
    void RemoveSelectedChapters();
    // One step of a drag of chapters within the list.
    void MoveChapter(const SRowMove& move);
    // The descriptor as the loaders and the chapter commands change it.
    q6::qf6_BankDescriptor& GetBankDescriptor();
    Boolean IsRenamePending() const { return mRenamePending; }

    // --- The document's lock against other running copies of the program (CQuorvelWindowLock.cpp)
    // Locks the document's file for this window. When another copy writes it (or writes the bank
    // whose chapter it is), the user is asked whether to open it read-only: false when declined.
    // When no lock can be made the document is read-only, and ReportDocumentLock says why.
    Boolean LockDocument(const CFSObject& file);
    // Read only here: another copy of the program writes the document, or no lock could be made.
    Boolean IsLockedOut() const { return mLockedOut; }
    // What the lock left to say once the window shows: nothing, or why the document is read-only.
    void ReportDocumentLock();
    // Whether another running copy writes the file (as its document, or as a chapter of its
    // bank); the text for a refusal.
    static Boolean IsWrittenByOtherCopy(const CFSObject& file, std::wstring* outText = nullptr);
    // Before saving to another file: its lock, in outLock; false with the text when another copy
    // writes that file (the advice ends it). Once saved, the window takes the lock in place of
    // its own.
    static Boolean LockForSaving(const CFSObject& file, CDocumentLock& outLock, std::wstring& outMessage,
                                 const wchar_t* advice = L" Choose another name, or close it there first.");
    void TakeDocumentLock(CDocumentLock& lock);
    // Whether the file on disk is still the one read or written last (a new stamp taken with
    // NoteDiskState); the text for the refusal of a save when it is not. What the window writes
    // is stamped under every name of it the window knows (a name in other letters the disk takes
    // for it); a file the window deleted is forgotten (ForgetDiskState): its name is free again.
    void NoteDiskState(const CFSObject& file);
    void ForgetDiskState(const CFSObject& file);
    Boolean IsUnchangedOnDisk(const CFSObject& file) const;
    // Whether this window read or wrote the file: it has a stamp of it, under its path or another.
    Boolean HasReadOrWritten(const CFSObject& file) const;
    // Whether the item the file names, as `now` finds it, is the very one this window last read
    // or wrote there: the same device and inode, unchanged since.
    Boolean IsAsReadOrWritten(const CFSObject& file, const SFileStamp& now) const;
    static std::wstring ChangedOnDiskText(const std::wstring& document);

    // --- Virtual operations of the two kinds (the subclasses carry them out)
    virtual void FocusCurrentList();
    virtual Boolean CanSave() { return false; }
    virtual Boolean CanSaveAs() { return false; }
    virtual Boolean CanRevert() { return false; }
    virtual SInt32 DoSave() { return 0; }
    virtual SInt32 DoSaveAs() { return 0; }
    virtual void DoRevert() {}
    // The item at the row could not be shown: a bank locks and reports the chapter shown when
    // the row's body cannot be read; true when it did.
    virtual Boolean LockChapterOfUnreadableBody(SInt32) { return false; }

    // --- Commands and messages (CQuorvelWindowCommands.cpp)
    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;
    void ListenToMessage(MessageT message, void* ioParam) override;
    void SpendTime(const EventRecord& event) override;

    // Closes the window as the close command does: the rows, the geometry, then the
    // super-commander's consent.
    void AttemptClose() override;

    // The panes, for the later parts of the window and for tests.
    CQuorvelChapterTable* GetChapterList() const { return mChapterList; }
    CQuorvelItemTable* GetItemList() const { return mItemList; }
    CSplitPaneView* GetSplitView() const { return mSplitView; }
    CMasterTable* GetPreview() const { return mPreview; }
    LBevelButton* GetStripsMenu() const { return mStripsMenu; }
    LView* GetStrip(SInt32 strip) const;

protected:
    void FinishCreateSelf() override;
    void ActivateSelf() override;
    void DeactivateSelf() override;
    void PutOnDuty(LCommander* newTarget) override;
    // Stores the window's place and size under the kind's keys.
    void StoreGeometry();
    void ClearChapterRows();
    void ClearItemRows();
    void RestackStrips();
    q6::qf6_KeyValueMap* GetRowValues(SInt32 row);
    std::set<SInt32> GroupedReferencesOf(const std::set<SInt32>& rows);
    // Pastes item data (null: the clipboard's) at the order position; the new rows, from the
    // row on, become the selection.
    void PasteItemData(const std::string* data, SInt32 position, SInt32 row);
    // "A New Exam", a separator and the open exams, with the target marked; false when there
    // is no other exam to name.
    Boolean FillExamMenu(LBevelButton* menu);
    void PlaceCopyStripControls();

    // One row of the command table: whether the command is enabled (null: always), its
    // mark (null: none), its menu text (null: the item's own), and what it does (null: the
    // command passes on; the item shows disabled unless the row has a rule of its own).
    struct SCommandRow {
        CommandT command;
        Boolean (*enabled)(CQuorvelWindow&);
        Boolean (*marked)(CQuorvelWindow&);
        void (*name)(CQuorvelWindow&, Str255);
        void (*obey)(CQuorvelWindow&, void*);
        // The status is the chain's (the window only carries the command out).
        Boolean passStatus = false;
    };
    // One row of the message table.
    struct SMessageRow {
        MessageT message;
        void (*listen)(CQuorvelWindow&, void*);
    };
    static const std::vector<SCommandRow>& CommandTable();
    static const std::vector<SMessageRow>& MessageTable();
    static const SCommandRow* FindCommandRow(CommandT command);
    // Attaches the file the chooser answered with; 0, or the code with the alert's texts.
    SInt32 AttachChosenFile(CFSObject chosen, OSErr dialogResult, SFileErrorTexts& outFailure);

    CDocumentLock mDocumentLock;
    // The locks of files attached since the last save: until the saved descriptor lists them, a
    // copy that opens one finds this window writing it by them.
    std::vector<std::unique_ptr<CDocumentLock>> mAttachedLocks;
    // The copies attach made in the bank's folder since the last save, as attach left them: a
    // copy the teacher does not keep (the window closes without saving) is taken away again.
    struct SAttachedCopy {
        std::wstring fileName;
        SFileStamp stamp;
    };
    std::vector<SAttachedCopy> mAttachedCopies;
    // Removes each copy of mAttachedCopies that is still the file attach made and that no other
    // window or copy holds; the teacher is told of every other one, which stays, and why. The
    // list is emptied.
    void RemoveUnkeptAttachCopies();
    // A file a delete kept, named with why ("\"Rivers.qf\", as it is open in ..."); changed says
    // why of a file that is no longer the one the window knew.
    static std::wstring KeptFileText(const std::wstring& name, EGuardedDelete result,
                                     const SGuardedDeleteRefusal& why, const wchar_t* changed);
    Boolean mLockedOut = false;
    std::wstring mLockMessage;
    // Each file as it was on disk when last read or written by this window, by path; and the
    // paths stamped by their folder and the key of their names (ItemNameKey), where spellings of
    // one item are found.
    std::map<std::string, SFileStamp> mDiskStamps;
    std::unordered_map<std::string, std::vector<std::string>> mStampSpellings;
    // The stamp of the item the path names, and the path it was taken under: the path itself, or
    // another spelling that reaches the same item; null when the window has none.
    const SFileStamp* KnownStamp(const std::string& path, std::string& outSpelling) const;
    SInt32 mWindowKind = kExamWindow;
    q6::qf6_BankDescriptor mBankDescriptor;
    CFSObject mDescriptorLocation;
    SInt32 mNextChapterNumber = 1;
    std::vector<CountedPtr<q6::qf6_File>> mFiles;
    q6::qf6_File* mCurrentFile = nullptr;
    std::wstring mCurrentTitle;
    std::wstring mExamLocation;
    CQuorvelChapterTable* mChapterList = nullptr;
    CQuorvelItemTable* mItemList = nullptr;
    CChapterRowList mChapterRows;
    CItemRowList mItemRows;
    Boolean mBankModified = false;
    Boolean mBankReadOnly = false;
    // Field name to its values, names without regard to case.
    UserFieldMap mUserFieldValues;
    std::unique_ptr<CFieldsUIView> mFieldsView;
    CSplitPaneView* mSplitView = nullptr;
    LView* mCopyStrip = nullptr;
    LView* mCreateStrip = nullptr;
    LView* mFiltersStrip = nullptr;
    LToolbarTextButton* mCopyButton = nullptr;
    LBevelButton* mExamPopup = nullptr;
    LToolbarTextButton* mCopyRandomButton = nullptr;
    CFieldsUIFilter* mFilterBar = nullptr;
    LBevelButton* mStripsMenu = nullptr;
    LStaticText* mStatusLine = nullptr;
    LCommander* mCurrentList = nullptr;
    CMasterTable* mPreview = nullptr;
    Boolean mPreviewVisible = true;
    Boolean mSelectionMessagesSuppressed = false;
    Boolean mRenamePending = false;
    SInt32 mRenameRow = 0;
    CQuorvelRecordEditor* mEditor = nullptr;
    // Set while the chapter list reports a selection change: its rows are refreshed, not rebuilt.
    Boolean mKeepChapterRows = false;
    // Editing: the open item warning, and what one drag within the item list carries from row to row.
    SItemsWarningState mWarningState;
    SInt32 mDragTarget = 0;
    Boolean mDragGoAhead = false;
    // What the drag data of this window's items left out, said when the drag has ended.
    std::wstring mDragNotCopied;

    // What became of the items a copy left out.
    enum ENotCopied { kNotCopiedCut, kNotCopiedCopy, kNotCopiedDrag, kNotCopiedAdd };
    // The alert's text: the records named, where they are, and that they were not copied.
    std::wstring NotCopiedText(const std::vector<q6::DamagedBody>& leftOut, ENotCopied what);
    // The rows among these that a copy leaving out the records did not take: the records' own
    // rows, the questions of a reference left out, and the reference of any such question.
    std::set<SInt32> RowsNotCopied(const std::vector<q6::DamagedBody>& leftOut, const std::set<SInt32>& rows);
};

// A save runs for the life of this object. A window asked to close meanwhile (a poll of the
// progress dialog may deliver the request) closes once the last save has ended.
class StSaveRunning {
public:
    StSaveRunning();
    ~StSaveRunning();
    StSaveRunning(const StSaveRunning&) = delete;
    StSaveRunning& operator=(const StSaveRunning&) = delete;

    // True when a save runs: the window's close is then put off until it ends.
    static Boolean PostponeClose(LWindow* window);
};

// The window's record editor lets go of its record for the life of this object and shows the
// same row again at its end.
class StEditorReleased {
public:
    explicit StEditorReleased(CQuorvelWindow& window) : mWindow(window), mRow(window.ReleaseEditorRecord()) {}
    ~StEditorReleased();
    StEditorReleased(const StEditorReleased&) = delete;
    StEditorReleased& operator=(const StEditorReleased&) = delete;

private:
    CQuorvelWindow& mWindow;
    SInt32 mRow;
};

// The file chooser's filter for question files: folders and files of the three question-file
// types, or named with ".qf" or ".ef" (lower case), are shown.
Boolean QuestionFileNavFilter(const CFSObject& item, void* filterData);
