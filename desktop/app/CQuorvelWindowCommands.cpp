// The document window's menu commands and control messages, as two tables. A later part of
// the window adds its command or message here as one row; a row whose action is not built
// yet leaves its menu item disabled and the command passes on, unless the row has a rule of
// its own: then the rule enables the item and the command still passes on.
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "desktop/app/CExamScrap.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/app/CQuorvelWindowExport.h"
#include "common/model/qf6_File.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/CSplitPaneView.h"

namespace {

using W = CQuorvelWindow;

// A file is open in the window; most of the enable rules below start from this check.
Boolean HasFile(W& w) { return w.GetCurrentFile() != nullptr; }

// True only when the item list exists and currently holds the target, which is how the Edit rows
// tell item edits from chapter edits.
Boolean ItemsTarget(W& w) { return w.GetItemList() != nullptr && w.GetItemList()->IsTarget(); }

Boolean ChaptersTarget(W& w) { return w.GetChapterList() != nullptr && w.GetChapterList()->IsTarget(); }

// A column counts as shown when its width is above zero; with no item list every column reads as
// hidden, so its View item stays unchecked.
Boolean ColumnShown(W& w, DataBrowserPropertyID property) {
    return w.GetItemList() != nullptr && w.GetItemList()->GetColumnWidth(property) > 0;
}

// Chapter edits need a bank window that is not read-only; an exam window never passes.
Boolean BankWritable(W& w) { return w.GetWindowKind() == W::kBankWindow && !w.IsBankReadOnly(); }

// Gives 0 with no chapter list, so the rules that compare it with 0 or 1 simply fail.
SInt32 SelectedChapterCount(W& w) { return w.GetChapterList() != nullptr ? w.GetChapterList()->CountSelectedRows() : 0; }
// New items need only a file that may change: an empty chapter has no row to click into.
Boolean CanCreateItems(W& w) { return HasFile(w) && !w.IsFileReadOnly(-1); }
// Item edits need the item list as target too.
Boolean CanEditItems(W& w) { return ItemsTarget(w) && CanCreateItems(w); }

// Up is possible unless the moveable selection already starts at row 0, and down unless it ends on
// the last item row. Example: with 5 rows and rows 2 to 4 selected, both are enabled; with rows 0
// to 1 selected, only down is.
Boolean CanMove(W& w, bool up) {
    SInt32 first = 0, last = 0;
    if (!CanEditItems(w) || !w.GetMoveableSelection(first, last)) return false;
    return up ? first > 0 : last < w.GetItemRowCount() - 1;
}

// The Create strip's buttons add nothing to a file that cannot be saved.
void CreateFromStrip(W& w, CommandT command, void* param) {
    // Goes through ObeyCommand, so a strip button runs the same table row as the menu command and
    // the title's modified mark is updated afterwards.
    if (CanCreateItems(w)) w.ObeyCommand(command, param);
}

// Uses the same file checks as item creation but does not require the item list to hold the
// target.
void DeleteFromList(W& w) {
    if (HasFile(w) && !w.IsFileReadOnly(-1)) w.DeleteSelection(kItemsWarningDelete);
}

// Printing lays out the whole document: one with an item that cannot be read is refused
// before the print dialog, naming the item.
Boolean RefusedAsUnreadable(W& w, const wchar_t* done) {
    // An empty text means the document can be output and the caller goes on. Otherwise the text is
    // shown and the caller stops. `done` is the phrase handed on for building that text.
    const std::wstring text = w.UnreadableForOutputText(done);
    if (text.empty()) return false;
    // Without the application object no message appears, but the command is still refused.
    if (gQuorvelApp != nullptr) gQuorvelApp->ShowMessage(&w, text);
    return true;
}

// Does nothing when the window has no fields view.
void ToggleColumn(W& w, DataBrowserPropertyID property) {
    if (w.GetFieldsView() != nullptr) w.GetFieldsView()->ToggleColumn(property);
}

}  // namespace

// Built once on first use and shared by every window. Lookups scan it in order, so a command
// listed twice would only ever reach its first row.
const std::vector<CQuorvelWindow::SCommandRow>& CQuorvelWindow::CommandTable() {
    // Each row holds the command, an enable rule, a check-mark rule, a name rule, an action and a
    // flag that leaves the item's status to LWindow. A null action lets the command pass on to
    // LWindow::ObeyCommand.
    static const std::vector<SCommandRow> table = {
        // File
        {cmd_Close, nullptr, nullptr, nullptr, [](W& w, void*) { w.AttemptClose(); }},
        {cmd_Save, [](W& w) { return w.CanSave(); }, nullptr, nullptr, [](W& w, void*) { w.DoSave(); }},
        {cmd_SaveAs, [](W& w) { return w.CanSaveAs(); }, nullptr, nullptr, [](W& w, void*) { w.DoSaveAs(); }},
        {cmd_Revert, [](W& w) { return w.CanRevert(); }, nullptr,
         [](W& w, Str255 name) {
             // Writes a Pascal string into the menu's name buffer, choosing the wording by window
             // kind.
             UTextConvert::ToPascal(w.GetWindowKind() == kBankWindow ? QStringLiteral("Revert Chapter…")
                                                                     : QStringLiteral("Revert Exam…"),
                                    name);
         },
         [](W& w, void*) { w.DoRevert(); }},
        // The exam format dialog, printing, export and the print preview.
        {cmd_PageSetup, [](W& w) -> Boolean { return HasFile(w) && GetExamPrintHooks().pageSetup; }, nullptr, nullptr,
         [](W& w, void*) {
             // The hook is checked again because ObeyCommand can be reached without the status
             // check that tested it.
             if (!GetExamPrintHooks().pageSetup) return;
             // The format is the file's: a change makes Close ask, so the title shows it too.
             const Boolean wasModified = w.IsChapterModified(-1);
             GetExamPrintHooks().pageSetup(*w.GetCurrentFile(), &w);
             if (!wasModified && w.IsChapterModified(-1)) w.SetModified(true, false);
         }},
        // Printing fills its hooks at start-up; without them the items stay disabled.
        {cmd_Print, [](W& w) -> Boolean { return w.CanPrint() && GetExamPrintHooks().print; }, nullptr, nullptr,
         [](W& w, void*) {
             // The guard lives until the end of the action, so it covers both the unreadable check
             // and the print.
             StEditorReleased released(w);
             if (RefusedAsUnreadable(w, L"printed")) return;
             // Checked again for the same reason as Page Setup: the action can run without its
             // enable rule.
             if (GetExamPrintHooks().print) GetExamPrintHooks().print(*w.GetCurrentFile(), w.GetFileTitle(-1));
         }},
        {cmd_Export, HasFile, nullptr, nullptr, [](W& w, void*) { RunWindowExport(w); }},
        {cmd_PrintPreview, [](W& w) -> Boolean { return w.CanPrint() && GetExamPrintHooks().preview; }, nullptr, nullptr,
         [](W& w, void*) {
             // Same order as printing: the guard first, then the refusal check, then the hook.
             StEditorReleased released(w);
             if (RefusedAsUnreadable(w, L"shown in the print preview")) return;
             if (GetExamPrintHooks().preview)
                 GetExamPrintHooks().preview(*w.GetCurrentFile(), w.GetFileTitle(-1), LCommander::GetTopCommander(),
                                             &w);
         }},
        // Edit: Select All selects every row of the target list (the window hears it once).
        {cmd_SelectAll,
         [](W& w) -> Boolean {
             // With the item list as target, Select All also needs an open file and at least one
             // row; otherwise it depends only on the chapter list having rows.
             if (ItemsTarget(w)) return HasFile(w) && w.GetItemList()->CountRows() > 0;
             return ChaptersTarget(w) && w.GetChapterList()->CountRows() > 0;
         },
         nullptr, nullptr,
         [](W& w, void*) {
             if (ItemsTarget(w)) {
                 // While the flag is set, the selection listener returns at once, so SelectAll
                 // causes no per-row updates. The single message sent afterwards refreshes the
                 // toolbar, status line and preview once.
                 w.mSelectionMessagesSuppressed = true;
                 w.GetItemList()->SelectAll();
                 w.mSelectionMessagesSuppressed = false;
                 w.ListenToMessage(msg_ItemSelection, nullptr);
             } else if (ChaptersTarget(w)) {
                 // The chapter list is not covered by the suppression flag, whose check sits only
                 // in the item selection listener.
                 w.GetChapterList()->SelectAll();
             }
         }},
        // Edit: items travel through the clipboard as item data; Cut deletes what it copied.
        {cmd_Cut,
         [](W& w) -> Boolean { return CanEditItems(w) && w.GetItemList()->CountSelectedRows() > 0; },
         nullptr, nullptr,
         [](W& w, void*) {
             // The action checks the target again, since a direct ObeyCommand call skips the
             // enable rule.
             if (ItemsTarget(w)) w.CutSelection();
         }},
        {cmd_Copy,
         [](W& w) -> Boolean { return ItemsTarget(w) && HasFile(w) && w.GetItemList()->CountSelectedRows() > 0; },
         nullptr, nullptr,
         [](W& w, void*) {
             if (ItemsTarget(w)) w.CopySelectionToClipboard();
         }},
        {cmd_Paste,
         [](W& w) -> Boolean {
             // Paste needs item data on the clipboard and a file that may change, but no
             // selection.
             return ItemsTarget(w) && HasFile(w) && !w.IsFileReadOnly(-1) && CExamScrap::ScrapHasItems();
         },
         nullptr, nullptr,
         [](W& w, void*) {
             if (ItemsTarget(w)) w.PasteItems();
         }},
        // Add To: the selection goes to the target exam.
        {W::cmd_AddToExam,
         [](W& w) -> Boolean {
             // The item is enabled when the collected rows make at least one transfer unit.
             std::set<SInt32> rows;
             w.CollectRows(rows, true, true, true, true, true);
             return w.CountTransferUnits(rows, true) >= 1;
         },
         nullptr,
         [](W& w, Str255 name) {
             // With no target exam, or with this window itself as the target, the item reads as
             // copying to a new exam.
             CQuorvelWindow* target = gQuorvelApp != nullptr ? gQuorvelApp->GetTargetExam() : nullptr;
             LMenuBar::SetCommandText(QStringLiteral("Add To: ") +
                                          (target == nullptr || target == &w
                                               ? QStringLiteral("A New Exam")
                                               : QString::fromStdWString(target->GetFileTitle(-1))),
                                      name);
         },
         [](W& w, void* param) { w.CopyToTargetExam(param); }},
        // Edit: undo and redo have no meaning in the lists.
        {cmd_Undo, nullptr, nullptr, nullptr, [](W&, void*) {}, true},
        {cmd_Redo, nullptr, nullptr, nullptr, [](W&, void*) {}, true},
        // Edit: Clear deletes the selected items, or removes the selected chapters when the chapter
        // list is the target.
        {cmd_Clear,
         [](W& w) -> Boolean {
             // When the chapter list is the target, Clear follows the chapter rules. Otherwise it
             // needs item edits and a selected row; a negative first row means none is selected.
             if (ChaptersTarget(w)) return BankWritable(w) && SelectedChapterCount(w) > 0;
             return CanEditItems(w) && w.GetItemList()->GetFirstSelectedRow() >= 0;
         },
         nullptr, nullptr,
         [](W& w, void*) {
             // The branch is chosen by the target at the time of the action, in the same order as
             // the enable rule.
             if (ItemsTarget(w))
                 w.DeleteSelection(kItemsWarningDelete);
             else if (ChaptersTarget(w))
                 w.RemoveSelectedChapters();
         }},
        // Items: new items, showing, moving, scrambling and sorting.
        {cmd_NewQuestions, CanCreateItems, nullptr, nullptr, [](W& w, void*) { w.NewQuestions(); }},
        {cmd_NewReference, CanCreateItems, nullptr, nullptr, [](W& w, void*) { w.NewReference(-1); }},
        {cmd_NewInstruction, CanCreateItems, nullptr, nullptr, [](W& w, void*) { w.NewInstruction(true); }},
        {cmd_NewReferenceOfQuestion, nullptr, nullptr, nullptr,
         [](W& w, void* param) { w.NewReference(param != nullptr ? *static_cast<SInt32*>(param) : -1); }},
        {cmd_ShowItem, [](W& w) -> Boolean { return ItemsTarget(w) && w.GetItemList()->GetFirstSelectedRow() >= 0; },
         nullptr, nullptr, [](W& w, void*) { w.ShowItem(w.GetItemList()->GetFirstSelectedRow(), true); }},
        {cmd_MoveUp, [](W& w) -> Boolean { return CanMove(w, true); }, nullptr, nullptr,
         [](W& w, void*) { w.MoveSelectionUp(); }},
        {cmd_MoveDown, [](W& w) -> Boolean { return CanMove(w, false); }, nullptr, nullptr,
         [](W& w, void*) { w.MoveSelectionDown(); }},
        {cmd_MoveToTop, [](W& w) -> Boolean { return CanMove(w, true); }, nullptr, nullptr,
         [](W& w, void*) { w.MoveSelectionTo(1); }},
        {cmd_MoveToBottom, [](W& w) -> Boolean { return CanMove(w, false); }, nullptr, nullptr,
         [](W& w, void*) {
             // The structure is loaded before the count is read. Count plus one is the position
             // past the last item: 12 items give target 13.
             if (q6::qf6_File* file = w.GetCurrentFile()) {
                 file->LoadStructure();
                 w.MoveSelectionTo(SInt32(file->GetItemCount()) + 1);
             }
         }},
        {cmd_ScrambleItems,
         [](W& w) -> Boolean {
             // Scrambling needs an exam window, a file that may change and at least one row.
             return w.GetWindowKind() == kExamWindow && HasFile(w) && !w.IsFileReadOnly(-1) && w.GetItemRowCount() > 0;
         },
         nullptr, nullptr,
         [](W& w, void*) {
             if (w.GetCurrentFile() == nullptr) return;
             // Seeds the C library generator from the current time just before the scramble.
             srand(unsigned(time(nullptr)));
             w.GetCurrentFile()->ScrambleItems();
             // After the order changes, the list is rebuilt and the document marked. Then an open
             // editor shows its row again so that its number follows the new order.
             w.RebuildItemList(false);
             w.SetModified(true, true);
             w.RenumberEditor();
         }},
        // Sorting changes the exam: not one that cannot be saved.
        {cmd_SortExam,
         [](W& w) -> Boolean { return w.GetWindowKind() == kExamWindow && HasFile(w) && !w.IsFileReadOnly(-1); },
         nullptr, nullptr, [](W& w, void*) { w.SortExam(); }},
        // Enabled here, carried out further up the chain.
        {cmd_NewItemOther, CanEditItems, nullptr, nullptr, nullptr},
        {cmd_MoveItems,
         [](W& w) -> Boolean {
             // Enabled unless the moveable selection spans every row from the first to the last.
             // Example: with 4 rows, rows 0 to 3 disable it, while rows 1 to 3 do not.
             SInt32 first = 0, last = 0;
             return CanEditItems(w) && w.GetMoveableSelection(first, last) &&
                    !(first == 0 && last == w.GetItemRowCount() - 1);
         },
         nullptr, nullptr, nullptr},
        {cmd_SortExamBy, [](W& w) -> Boolean { return w.GetWindowKind() == kExamWindow; }, nullptr, nullptr, nullptr},
        // View
        {cmd_TogglePreview, nullptr, [](W& w) { return w.IsPreviewVisible(); }, nullptr,
         [](W& w, void*) { w.TogglePreview(); }},
        {cmd_ToggleCreateStrip, nullptr, [](W& w) { return w.IsStripShown(kStripCreate); }, nullptr,
         [](W& w, void*) { w.ToggleToolbarStrip(kStripCreate); }},
        {cmd_ToggleFiltersStrip, nullptr, [](W& w) { return w.IsStripShown(kStripFilters); }, nullptr,
         [](W& w, void*) { w.ToggleToolbarStrip(kStripFilters); }},
        {cmd_ToggleCopyStrip, nullptr, [](W& w) { return w.IsStripShown(kStripCopy); }, nullptr,
         [](W& w, void*) { w.ToggleToolbarStrip(kStripCopy); }},
        // The item list's columns.
        {cmd_ToggleDescriptionColumn, nullptr, [](W& w) { return ColumnShown(w, kDescriptionColumn); }, nullptr,
         [](W& w, void*) { ToggleColumn(w, kDescriptionColumn); }},
        {cmd_ToggleFormatColumn, nullptr, [](W& w) { return ColumnShown(w, kFormatColumn); }, nullptr,
         [](W& w, void*) { ToggleColumn(w, kFormatColumn); }},
        {cmd_ToggleOriginColumn, [](W& w) -> Boolean { return w.GetWindowKind() == kExamWindow; },
         [](W& w) { return ColumnShown(w, kOriginColumn); }, nullptr,
         [](W& w, void*) { ToggleColumn(w, kOriginColumn); }},
        // The chapters of a bank.
        {cmd_NewChapter, BankWritable, nullptr, nullptr, [](W& w, void*) { w.NewChapter(); }},
        {cmd_AttachQuestionFile, BankWritable, nullptr, nullptr, [](W& w, void*) { w.AttachQuestionFile(); }},
        {cmd_RemoveChapters, [](W& w) -> Boolean { return BankWritable(w) && SelectedChapterCount(w) > 0; }, nullptr,
         [](W& w, Str255 name) {
             // Only a selection of several chapters renames the item; with one, the name is left
             // unchanged.
             if (SelectedChapterCount(w) > 1) UTextConvert::ToPascal(QStringLiteral("Remove Chapters…"), name);
         },
         [](W& w, void*) { w.RemoveSelectedChapters(); }},
        // Exam documents: the template of new exams.
        {cmd_ExamTemplate, [](W& w) -> Boolean { return w.GetWindowKind() == kExamWindow; }, nullptr, nullptr,
         [](W& w, void*) {
             // Runs only when the window really is a CQuorvelExam; the enable rule checks the
             // window kind, not the type.
             if (auto* exam = dynamic_cast<CQuorvelExam*>(&w)) exam->DoTemplateDialog();
         }},
        // Window
        {cmd_HideWindow, nullptr, nullptr, nullptr, [](W& w, void*) { w.Hide(); }, true},
        {cmd_ShowWindow, nullptr, nullptr, nullptr, [](W& w, void*) { w.Show(); }, true},
    };
    return table;
}

// Message rows have no enable rules, so each listener checks its own conditions before acting.
const std::vector<CQuorvelWindow::SMessageRow>& CQuorvelWindow::MessageTable() {
    static const std::vector<SMessageRow> table = {
        {msg_StripsMenu,
         [](W& w, void* param) {
             // The parameter carries the number of the strip to toggle; without it nothing
             // changes.
             if (param != nullptr) w.ToggleToolbarStrip(*static_cast<SInt32*>(param));
         }},
        {msg_NewExamButton, [](W& w, void* param) { w.ObeyCommand(cmd_NewExam, param); }},
        {msg_SaveButton, [](W& w, void* param) { w.ObeyCommand(cmd_Save, param); }},
        {msg_SplitPaneMoved, [](W& w, void*) { w.WritePaneSettings(); }},
        // The Copy strip.
        {W::msg_CopyButton, [](W& w, void* param) { w.CopyToTargetExam(param); }},
        {W::msg_ExamPopup,
         [](W&, void* param) {
             // A missing parameter reads as 0, which the check below ignores.
             SInt32 item = param != nullptr ? *static_cast<SInt32*>(param) : 0;
             if (item >= 1 && gQuorvelApp != nullptr) gQuorvelApp->SetTargetExam(gQuorvelApp->GetExamWindow(item - 3));
         }},
        {W::msg_CopyRandomButton,
         [](W& w, void* param) {
             // A count of 0 skips the copy, so FindOrMakeTargetExam is not called and no exam is
             // made.
             SInt32 count = w.RunCopyRandomDialog();
             if (count != 0) w.CopyRandomQuestionsToExam(w.FindOrMakeTargetExam(param), count);
         }},
        // Item data dropped from elsewhere.
        {msg_DropItems,
         [](W& w, void* param) {
             // Drops are ignored when there is no file or the file is read-only.
             if (param != nullptr && HasFile(w) && !w.IsFileReadOnly(-1)) {
                 const auto* drop = static_cast<SItemDrop*>(param);
                 w.ReceiveDroppedItems(*drop->data, drop->insertionRow);
             }
         }},
        {msg_ItemDragEnded,
         [](W& w, void* param) { w.ItemDragEnded(param != nullptr && *static_cast<Boolean*>(param)); }},
        // The lists and the filter bar.
        {kFilterBar, [](W& w, void*) { w.RebuildItemList(false); }},
        {msg_ItemSelection,
         [](W& w, void*) {
             // The flag is set around bulk selection changes (Select All, SelectRowsQuietly),
             // whose callers then send this message once themselves.
             if (w.mSelectionMessagesSuppressed) return;
             w.UpdateToolbar();
             w.UpdateStatusLine();
             w.UpdatePreview(false);
         }},
        {msg_ChapterSelectionChanged, [](W& w, void*) { w.ChapterSelectionChanged(); }},
        // The record editor: typing marks the document (once), writing back shows in the preview.
        {CQuorvelRecordEditor::msg_CellTextChanged,
         [](W& w, void*) {
             // Only the first typed change marks the document. Once the window shows modified,
             // later keystrokes skip SetModified.
             if (!w.GetContentWidget()->window()->isWindowModified()) w.SetModified(true, false);
         }},
        // (The editor marks the document modified itself when it writes back.)
        {CQuorvelRecordEditor::msg_RecordCommitted, [](W& w, void*) { w.UpdatePreview(true); }},
        {msg_DeleteChapters,
         [](W& w, void*) {
             // Uses the same rule as the Remove Chapters command.
             if (BankWritable(w)) w.RemoveSelectedChapters();
         }},
        {msg_MoveChapters,
         [](W& w, void* param) {
             // The list passes the move as an SRowMove; a missing parameter is ignored.
             if (param != nullptr && !w.IsBankReadOnly()) w.MoveChapter(*static_cast<SRowMove*>(param));
         }},
        {msg_ListTargeted,
         [](W& w, void* param) {
             // Remembers which list became the target. A missing parameter keeps the previous
             // list, but the toolbar is refreshed either way.
             if (param != nullptr) w.mCurrentList = static_cast<LCommander*>(param);
             w.UpdateToolbar();
         }},
        {msg_HeaderDoubleClicked,
         [](W& w, void* param) {
             // A missing parameter reads as 0; 0 and the chapter column both leave every width as
             // it is.
             auto property = param != nullptr ? *static_cast<DataBrowserPropertyID*>(param) : 0;
             if (property != 0 && property != kChapterColumn && w.GetFieldsView() != nullptr)
                 w.GetFieldsView()->ResetColumnWidth(property);
         }},
        // The Create strip, and the item list's deletions and moves.
        {msg_NewQuestionsButton, [](W& w, void* param) { CreateFromStrip(w, cmd_NewQuestions, param); }},
        {msg_NewReferenceButton, [](W& w, void* param) { CreateFromStrip(w, cmd_NewReference, param); }},
        {msg_NewInstructionButton, [](W& w, void* param) { CreateFromStrip(w, cmd_NewInstruction, param); }},
        {msg_DeleteItems, [](W& w, void*) { DeleteFromList(w); }},
        {msg_ForwardDeleteItems, [](W& w, void*) { DeleteFromList(w); }},
        {msg_MoveItems,
         [](W& w, void* param) {
             // Sent once per drag step with an SRowMove; ReorderDraggedItems tells the steps apart
             // by their position, and step 0 sets up the whole move.
             if (param != nullptr && HasFile(w) && !w.IsFileReadOnly(-1))
                 w.ReorderDraggedItems(*static_cast<SRowMove*>(param));
         }},
        {msg_ItemDoubleClicked,
         [](W& w, void*) {
             // Opens the editor only when GetSingleSelectedRow gives a row of 0 or more.
             if (w.GetItemList() != nullptr && w.GetItemList()->GetSingleSelectedRow() >= 0)
                 w.OpenRecordEditor(w.GetItemList()->GetSingleSelectedRow());
         }},
    };
    return table;
}

// A linear scan: the first row with the command wins, and null means the table has no row for it.
const CQuorvelWindow::SCommandRow* CQuorvelWindow::FindCommandRow(CommandT command) {
    for (const SCommandRow& row : CommandTable())
        if (row.command == command) return &row;
    return nullptr;
}

Boolean CQuorvelWindow::ObeyCommand(CommandT command, void* ioParam) {
    // Field column commands form a range that the fields view handles before the table. With no
    // fields view they fall through to the table lookup.
    if (command >= cmd_FirstFieldColumn && command <= cmd_LastFieldColumn && mFieldsView != nullptr)
        return mFieldsView->ObeyColumnCommand(command);
    const SCommandRow* row = FindCommandRow(command);
    // With no row, or a row without an action, the command goes to LWindow, so enable-only rows
    // are carried out further up the chain.
    if (row == nullptr || row->obey == nullptr) return LWindow::ObeyCommand(command, ioParam);
    // QPointer becomes null if the lifetime object is destroyed during the action, such as when
    // Close shuts the window, so the title is then left untouched.
    const QPointer<QObject> open(GetLifetime());
    row->obey(*this, ioParam);
    // The title's mark follows the document after every command, whatever it changed.
    if (open) GetContentWidget()->window()->setWindowModified(HasUnsavedChanges());
    // Returns true whenever a row acted, even if its action changed nothing.
    return true;
}

void CQuorvelWindow::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                       Str255 outName) {
    // The same field-column range as ObeyCommand; the fields view fills every output except the
    // name.
    if (command >= cmd_FirstFieldColumn && command <= cmd_LastFieldColumn && mFieldsView != nullptr) {
        mFieldsView->FindColumnCommandStatus(command, outEnabled, outUsesMark, outMark);
        return;
    }
    const SCommandRow* row = FindCommandRow(command);
    // Unknown commands and rows flagged to pass status (Undo, Redo, Hide and Show) take LWindow's
    // status, while their actions still run here.
    if (row == nullptr || row->passStatus) {
        LWindow::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
        return;
    }
    // A row with neither an action nor a rule is disabled, a rule alone can enable it, and when a
    // rule exists its result decides. Example: cmd_NewItemOther has no action but uses
    // CanEditItems, so it is enabled whenever item edits are.
    outEnabled = (row->obey != nullptr || row->enabled != nullptr) && (row->enabled == nullptr || row->enabled(*this));
    // Only rows with a mark rule touch the mark outputs; the rest leave them as the caller set
    // them.
    if (row->marked != nullptr) {
        outUsesMark = true;
        outMark = row->marked(*this) ? LBevelButton::kCheckMark : 0;
    }
    // Rows without a name rule leave outName as passed in, so the menu keeps its own wording.
    if (row->name != nullptr) row->name(*this, outName);
}

void CQuorvelWindow::ListenToMessage(MessageT message, void* ioParam) {
    // Only the first matching row runs. A message with no row is dropped and not passed on to
    // anything else.
    for (const SMessageRow& row : MessageTable()) {
        if (row.message == message) {
            row.listen(*this, ioParam);
            return;
        }
    }
}
