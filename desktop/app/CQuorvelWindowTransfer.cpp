// How items leave a document window for an exam: by the copy button or the Add To command, by a
// random draw, through the clipboard and by dragging; how they come in by paste and drop; and
// how the Copy strip (copy button, destination menu, random-copy button) follows the selection
// and the open exams.
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "common/model/qf6_File.h"
#include "desktop/app/CExamScrap.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/DialogWarnings.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/controls/LToolbarButton.h"

namespace {

// Pane IDs inside the random-copy dialog. kDestinationMenu is also the message the destination
// menu sends, which the dialog loop below watches for.
constexpr PaneIDT kCountField = 100;
constexpr PaneIDT kSourceLine = 101;
constexpr PaneIDT kAvailabilityLine = 102;
constexpr PaneIDT kDestinationCaption = 103;
constexpr PaneIDT kDestinationMenu = 104;
// The toolbar's Save button, enabled by UpdateToolbar only while the shown file or bank is not
// read-only.
constexpr PaneIDT kSaveButton = 5528;
// Three toolbar create buttons that UpdateToolbar enables or disables together.
constexpr PaneIDT kCreateButtons[] = {5201, 5202, 5203};
// The copy button is this wide with "A New Exam" and 80 pixels narrower beside the menu.
constexpr SInt16 kWideCopyButton = 150;
// UpdateCopyButton grows the button by this step when it is narrower than kWideCopyButton and
// shrinks it when it is at least that wide. The width therefore moves between two sizes, for
// example 70 and 150.
constexpr SInt16 kCopyButtonStep = 80;

// False when there is no application or no preferences object. The result is passed to every paste
// so the scrap decides whether a question already in the file may be added again.
Boolean AllowDuplicates() {
    return gQuorvelApp != nullptr && gQuorvelApp->GetPreferences() != nullptr &&
           gQuorvelApp->GetPreferences()->GetAllowDuplicateQuestions();
}

// A decimal number as typed: an optional sign, then digits up to the first other character;
// what does not fit is clamped, and a negative count is none.
SInt32 ReadCount(const QString& text) {
    // Worked cases: " 42abc" reads 42 and stops at 'a'. "+7" reads 7. "-5" gives 0. An empty or
    // non-numeric text gives 0.
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // The sign is consumed only as the first character, so "--3" stops at the second '-' and gives
    // 0.
    if (i < trimmed.size() && (trimmed[i] == '-' || trimmed[i] == '+')) negative = trimmed[i++] == '-';
    // Each step clamps to INT_MAX before the next digit. value*10+9 therefore always fits in a
    // long long, and "99999999999" ends at INT_MAX.
    long long value = 0;
    for (; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (trimmed[i].unicode() - '0'), INT_MAX);
    return negative ? 0 : SInt32(value);
}

}  // namespace

// --- Copying to exams

CQuorvelWindow* CQuorvelWindow::FindOrMakeTargetExam(void* param) {
    // Without the application there is no exam to find or create, and callers get nullptr.
    if (gQuorvelApp == nullptr) return nullptr;
    CQuorvelWindow* target = gQuorvelApp->GetTargetExam();
    // A window that is itself the target exam cannot copy into itself. In that case, or when there
    // is no target, a new exam is made through cmd_NewExam and the target is read again. The new
    // exam then gets Select All.
    if (target == nullptr || target == this) {
        ObeyCommand(cmd_NewExam, param);
        target = gQuorvelApp->GetTargetExam();
        if (target != nullptr) target->ObeyCommand(cmd_SelectAll, nullptr);
    }
    return target;
}

// The copy button's path: resolve or create the target exam, then copy the selection into it.
void CQuorvelWindow::CopyToTargetExam(void* param) { CopySelectionToExam(FindOrMakeTargetExam(param)); }

void CQuorvelWindow::CopySelectionToExam(CQuorvelWindow* target) {
    // Copying into the same window, or from a window with no file, does nothing.
    if (target == nullptr || target == this || mCurrentFile == nullptr) return;
    std::set<SInt32> rows;
    CollectRows(rows, true, true, true, true, true);
    TransferRows(rows, target);
}

// A zero count returns at once. A negative count draws nothing in PickRandomRows, so TransferRows
// then finds no unit and returns.
void CQuorvelWindow::CopyRandomQuestionsToExam(CQuorvelWindow* target, SInt32 count) {
    if (target == nullptr || target == this || count == 0 || mCurrentFile == nullptr) return;
    std::set<SInt32> pool, picked;
    CollectRows(pool, true, true, false, false, true);
    // One selected question (or group) does not limit the draw: all questions take part.
    if (CountTransferUnits(pool, true) < 2) {
        pool.clear();
        CollectRows(pool, false, true, false, false, true);
    }
    PickRandomRows(std::move(pool), count, picked);
    TransferRows(picked, target);
}

// Draws without replacement until count draws are done or the pool is empty. A drawn question
// whose reference has separateGroup also takes every pooled question with the same referenceIndex.
// Example: count 2, pool {3,4,5,9}, draw 4 with 5 in its group: picked {4,5}, pool {3,9}. A second
// draw of 9 gives {4,5,9}, so the result can exceed count.
void CQuorvelWindow::PickRandomRows(std::set<SInt32> pool, SInt32 count, std::set<SInt32>& outPicked) {
    outPicked.clear();
    for (SInt32 draw = 0; draw < count && !pool.empty(); ++draw) {
        // The pool is taken by value, so erasing here never touches the caller's set. std::next
        // walks the set linearly up to the drawn index.
        auto it = std::next(pool.begin(), long(std::rand() % long(pool.size())));
        const SInt32 row = *it;
        pool.erase(it);
        outPicked.insert(row);
        q6::qf6_Question* question = GetQuestionAtRow(row);
        q6::qf6_Reference* reference = question != nullptr ? question->Reference() : nullptr;
        // A question with no reference, or with a reference not marked separateGroup, counts
        // alone.
        if (reference == nullptr || !reference->separateGroup) continue;
        for (auto other = pool.begin(); other != pool.end();) {
            q6::qf6_Question* member = GetQuestionAtRow(*other);
            if (member != nullptr && member->referenceIndex == question->referenceIndex) {
                outPicked.insert(*other);
                other = pool.erase(other);
            } else {
                ++other;
            }
        }
    }
}

// Shared by the copy button, Add To and the random draw. Reference-group rows are added before
// counting, so the target receives whole groups.
void CQuorvelWindow::TransferRows(const std::set<SInt32>& rows, CQuorvelWindow* target) {
    if (target == nullptr || target == this || mCurrentFile == nullptr) return;
    std::set<SInt32> withGroups = rows;
    AddReferenceGroupRows(withGroups);
    if (CountTransferUnits(withGroups, true) == 0) return;
    // The data carries the editor's edits.
    CommitEditor();
    std::string data;
    std::vector<q6::DamagedBody> leftOut;
    // The source file is serialized into data. Damaged records that could not be serialized are
    // listed in leftOut instead of stopping the copy.
    CExamScrap().CopyToData(*mCurrentFile, mItemRows, withGroups, data, &leftOut);
    target->AddItemsFromScrap(data);
    // The items that did go stay in the target; the message about those left out appears on this
    // window.
    if (!leftOut.empty() && gQuorvelApp != nullptr)
        gQuorvelApp->ShowMessage(this, NotCopiedText(leftOut, kNotCopiedAdd));
}

// --- Items that cannot be copied

std::wstring CQuorvelWindow::NotCopiedText(const std::vector<q6::DamagedBody>& leftOut, ENotCopied what) {
    // Picks singular or plural wording. Example: one left out with kNotCopiedAdd gives "<damaged
    // text> It cannot be copied, so it was not added to the exam."
    const Boolean one = leftOut.size() == 1;
    const wchar_t* fate = nullptr;
    switch (what) {
        case kNotCopiedCut: fate = one ? L"it stays where it is." : L"they stay where they are."; break;
        case kNotCopiedCopy: fate = one ? L"it is not on the clipboard." : L"they are not on the clipboard."; break;
        case kNotCopiedDrag: fate = one ? L"it was not dragged." : L"they were not dragged."; break;
        case kNotCopiedAdd: fate = one ? L"it was not added to the exam." : L"they were not added to the exam."; break;
    }
    std::wstring text = DamagedRecordsText(*mCurrentFile, leftOut, ShownDocumentText()) +
                        (one ? L" It cannot be copied, so " : L" They cannot be copied, so ") + fate;
    // The extra sentence is added once if any left-out record is a reference, however many there
    // are.
    if (std::any_of(leftOut.begin(), leftOut.end(),
                    [](const q6::DamagedBody& r) { return r.kind == q6::qf6_File::kRecordReference; }))
        text += L" The questions of a damaged reference stay with it.";
    return text;
}

// Maps left-out records back to rows of `rows`. The second pass needs heldReferences complete
// first, because a reference row can come before its questions in row order.
std::set<SInt32> CQuorvelWindow::RowsNotCopied(const std::vector<q6::DamagedBody>& leftOut,
                                               const std::set<SInt32>& rows) {
    const auto listed = [&leftOut](int32_t kind, SInt32 index) {
        // A row matches a left-out record only when both kind and record index are equal.
        return std::find(leftOut.begin(), leftOut.end(), q6::DamagedBody{kind, UInt32(index)}) != leftOut.end();
    };
    std::set<SInt32> staying, heldReferences;
    for (SInt32 row : rows) {
        // Rows outside mItemRows, or rows with no item, are skipped instead of failing.
        CQuorvelItem* item = row >= 0 && row < mItemRows.GetCount() ? mItemRows.GetItem(row) : nullptr;
        if (item == nullptr) continue;
        const SInt32 index = item->GetRecordIndex();
        if (item->GetKind() == CQuorvelItem::kInstruction) {
            if (listed(q6::qf6_File::kRecordInstruction, index)) staying.insert(row);
        } else if (item->GetKind() == CQuorvelItem::kQuestion) {
            q6::qf6_Question* question = GetQuestionAtRow(row);
            // referenceIndex 0 means no reference, so such a question stays only if it is listed
            // itself.
            const SInt32 reference = question != nullptr ? question->referenceIndex : 0;
            if (listed(q6::qf6_File::kRecordQuestion, index) ||
                (reference > 0 && listed(q6::qf6_File::kRecordReference, reference))) {
                staying.insert(row);
                // A question that stays keeps its reference.
                if (reference > 0) heldReferences.insert(reference);
            }
        }
    }
    for (SInt32 row : rows) {
        CQuorvelItem* item = row >= 0 && row < mItemRows.GetCount() ? mItemRows.GetItem(row) : nullptr;
        if (item != nullptr && item->GetKind() == CQuorvelItem::kReference &&
            (heldReferences.count(item->GetRecordIndex()) != 0 ||
             listed(q6::qf6_File::kRecordReference, item->GetRecordIndex())))
            staying.insert(row);
    }
    return staying;
}

// --- Clipboard, drags and drops

void CQuorvelWindow::CopySelectionToClipboard(std::vector<q6::DamagedBody>* outLeftOut) {
    // Cleared first so a caller such as CutSelection sees an empty list on every early return.
    if (outLeftOut != nullptr) outLeftOut->clear();
    if (mCurrentFile == nullptr) return;
    std::set<SInt32> rows;
    CollectRows(rows, true, true, true, true, false);
    // With nothing selected, the clipboard keeps what it had.
    if (rows.empty()) return;
    CommitEditor();
    // Other programs get the rows' descriptions, one a line.
    std::wstring text, line;
    for (SInt32 row : rows) {
        GetDescriptionText(row, line);
        text += line + L"\n";
    }
    std::vector<q6::DamagedBody> leftOut;
    // The scrap gets both the item data and the plain text built above. Damaged records go to
    // leftOut and are not placed on the clipboard.
    CExamScrap().CopyToScrap(*mCurrentFile, mItemRows, rows, text, &leftOut);
    // A cut says it itself, once it knows what stayed.
    if (outLeftOut != nullptr)
        *outLeftOut = std::move(leftOut);
    else if (!leftOut.empty() && gQuorvelApp != nullptr)
        gQuorvelApp->ShowMessage(this, NotCopiedText(leftOut, kNotCopiedCopy));
}

// A read-only file, or a window without an item list, cuts nothing and puts nothing on the
// clipboard.
void CQuorvelWindow::CutSelection() {
    if (mCurrentFile == nullptr || mItemList == nullptr || IsFileReadOnly(-1)) return;
    std::vector<q6::DamagedBody> leftOut;
    CopySelectionToClipboard(&leftOut);
    // When everything was copied, the whole selection is deleted as an ordinary cut.
    if (!leftOut.empty()) {
        // What is not on the clipboard is not taken out: only the rest stays selected to go.
        std::set<SInt32> selection, cut;
        mItemList->GetSelectedRows(selection);
        const std::set<SInt32> staying = RowsNotCopied(leftOut, selection);
        // Example: selection {2,3,4} with row 3 staying leaves cut {2,4}.
        std::set_difference(selection.begin(), selection.end(), staying.begin(), staying.end(),
                            std::inserter(cut, cut.end()));
        // Named before anything goes: the deletes renumber the records.
        const std::wstring text = NotCopiedText(leftOut, kNotCopiedCut);
        SelectRowsQuietly(cut);
        // If every selected row stayed, nothing is deleted, but the message is still shown.
        if (!cut.empty()) DeleteSelection(kItemsWarningCut);
        if (gQuorvelApp != nullptr) gQuorvelApp->ShowMessage(this, text);
        return;
    }
    DeleteSelection(kItemsWarningCut);
}

// Returns false when the selection holds no transferable unit, so no drag data is offered.
Boolean CQuorvelWindow::MakeItemDragData(std::string& outData) {
    outData.clear();
    // Clears a message left from an earlier drag so it cannot be shown for this one.
    mDragNotCopied.clear();
    if (mCurrentFile == nullptr) return false;
    std::set<SInt32> rows;
    CollectRows(rows, true, true, true, true, true);
    if (CountTransferUnits(rows, false) == 0) return false;
    CommitEditor();
    std::vector<q6::DamagedBody> leftOut;
    CExamScrap().CopyToData(*mCurrentFile, mItemRows, rows, outData, &leftOut);
    // Said once the drag is over: an alert now would stand in the drag's way.
    if (!leftOut.empty()) mDragNotCopied = NotCopiedText(leftOut, kNotCopiedDrag);
    return true;
}

void CQuorvelWindow::ItemDragEnded(Boolean movedInList) {
    // The text is moved out and the member is cleared, so each drag's message shows at most once.
    // clear() also makes the moved-from string definitely empty.
    const std::wstring text = std::move(mDragNotCopied);
    mDragNotCopied.clear();
    // A move within the list moves the records themselves, damaged ones too.
    if (!movedInList && !text.empty() && gQuorvelApp != nullptr) gQuorvelApp->ShowMessage(this, text);
}

// A null data pointer makes PasteItemData read the clipboard instead of drag data.
void CQuorvelWindow::PasteItems() {
    if (mCurrentFile == nullptr || IsFileReadOnly(-1)) return;
    SInt32 position = 0, row = 0;
    GetInsertPosition(position, row);
    PasteItemData(nullptr, position, row);
}

void CQuorvelWindow::ReceiveDroppedItems(const std::string& data, SInt32 dropRow) {
    if (mCurrentFile == nullptr || IsFileReadOnly(-1)) return;
    // Reference rows have no place in the item order.
    SInt32 row = mItemRows.GetCount() == 0 ? 0 : std::clamp(dropRow, 0, mItemRows.GetCount());
    SInt32 position = row + 1;
    for (SInt32 r = 0; r < row; ++r)
        if (mItemRows.GetItem(r) != nullptr && mItemRows.GetKind(r) == CQuorvelItem::kReference) --position;
    PasteItemData(&data, position, row);
}

void CQuorvelWindow::PasteItemData(const std::string* data, SInt32 position, SInt32 row) {
    // The count of added items comes from the row count before the paste and after the rebuild. A
    // paste the scrap refused therefore changes nothing below.
    const SInt32 before = mItemRows.GetCount();
    CExamScrap scrap;
    // A bank asks before items are added to it.
    SItemsWarningState* warning = mWindowKind == kBankWindow ? &mWarningState : nullptr;
    if (data != nullptr)
        scrap.PasteData(*data, *mCurrentFile, position, AllowDuplicates(), warning, this);
    else
        scrap.PasteFromScrap(*mCurrentFile, position, AllowDuplicates(), warning, this);
    // Reindex and rebuild must come before the count, since mItemRows only reflects the file after
    // RebuildItemList.
    mCurrentFile->Reindex();
    RebuildItemList(true);
    const SInt32 added = mItemRows.GetCount() - before;
    // Nothing added: selection, modified state and target stay as they were.
    if (added <= 0 || mItemList == nullptr) return;
    SetModified(true, true);
    // Selection messages are held back while rows are reselected one by one. A single
    // msg_ItemSelection is then sent afterwards.
    mSelectionMessagesSuppressed = true;
    mItemList->DeselectAll();
    // Selects rows row..row+added-1, where the pasted items are expected to appear, and scrolls
    // the last one into view.
    for (SInt32 r = row; r < row + added; ++r) mItemList->AddRowToSelection(r);
    mSelectionMessagesSuppressed = false;
    mItemList->RevealRow(row + added - 1, kNumberColumn);
    ListenToMessage(msg_ItemSelection, nullptr);
    // Items pasted above the editor's item number it anew.
    RenumberEditor();
    // An exam that received items becomes the target for the next copy.
    if (mWindowKind == kExamWindow && gQuorvelApp != nullptr) gQuorvelApp->SetTargetExam(this);
}

// --- The random-copy dialog

SInt32 CQuorvelWindow::RunCopyRandomDialog() {
    // Returns the count to draw, or 0 on Cancel. On OK it also stores the chosen destination as
    // the target exam and remembers the count.
    StDialogHandler handler(kCopyRandomLayout, this);
    LDialogBox* dialog = handler.GetDialog();
    auto* field = FindPaneByID_<LEditText>(dialog, kCountField);
    auto* source = FindPaneByID_<LStaticText>(dialog, kSourceLine);
    auto* availability = FindPaneByID_<LStaticText>(dialog, kAvailabilityLine);
    auto* caption = FindPaneByID_<LStaticText>(dialog, kDestinationCaption);
    auto* menu = FindPaneByID_<LBevelButton>(dialog, kDestinationMenu);

    // 1. Where the questions come from: the selection when it holds more than one unit.
    std::set<SInt32> rows;
    CollectRows(rows, true, true, false, false, true);
    SInt32 available = CountTransferUnits(rows, true);
    // More than one unit selected means the selection is the source. Otherwise the whole file is
    // used, and available is recounted from it.
    if (available > 1) {
        source->SetWideDescriptor(L"From: the current selection");
    } else {
        // The file's own title: a chapter renamed since it was selected goes by its new name.
        source->SetWideDescriptor(L"From: " + std::wstring(mWindowKind == kExamWindow ? L"the exam, " : L"") + L"\"" +
                                  GetFileTitle(-1) + L"\"");
        rows.clear();
        CollectRows(rows, false, true, false, false, true);
        available = CountTransferUnits(rows, true);
    }

    // 2. How many there are, and under which filters.
    std::wstring line = L"(Unfiltered, ";
    if (mFilterBar != nullptr && mFilterBar->AnyFilterSet()) {
        std::vector<std::wstring> filters;
        QString format;
        if (mFilterBar->GetQuestionFormatName(format)) filters.push_back(format.toStdWString());
        std::vector<std::wstring> names;
        mFilterBar->GetActiveFilterNames(names);
        for (const std::wstring& name : names) {
            std::wstring value;
            mFilterBar->GetFilterValue(name, value);
            if (!value.empty()) filters.push_back(value);
        }
        line = L"(Filtered by ";
        for (size_t i = 0; i < filters.size(); ++i) line += (i > 0 ? L" and " : L"") + filters[i];
        line += L". ";
    }
    line += std::to_wstring(available) + L" available)";
    availability->SetWideDescriptor(line.substr(0, 255));

    // 3. Where they go.
    if (!FillExamMenu(menu)) {
        menu->Hide();
        caption->SetWideDescriptor(L"To: a new exam");
        caption->ResizeFrameBy(250, 0, false);
    }

    // 4. The proposed count.
    const SInt32 remembered = gQuorvelApp != nullptr ? gQuorvelApp->GetRandomCopyCount() : 10;
    field->SetDescriptorText(QString::number(std::min(available, remembered)));
    dialog->Show();
    LCommander::SwitchTarget(field);
    field->SelectAll();

    // Choosing in the destination menu only updates the menu's shown text. The loop ends only on
    // OK or Cancel.
    for (;;) {
        const MessageT message = handler.DoDialog();
        if (message == msg_Cancel) return 0;
        if (message == kDestinationMenu) {
            menu->SetDescriptorText(menu->GetMenuItemText(SInt16(menu->GetValue())));
        } else if (message == msg_OK) {
            break;
        }
    }
    // Menu items from 3 on are the exams in application order, so value 3 is exam 0. The hidden
    // menu keeps the current target.
    if (gQuorvelApp != nullptr && menu->IsVisible())
        gQuorvelApp->SetTargetExam(gQuorvelApp->GetExamWindow(menu->GetValue() - 3));
    // The count is read leniently and remembered even when it is 0.
    const SInt32 count = ReadCount(field->GetDescriptorText());
    if (gQuorvelApp != nullptr) gQuorvelApp->SetRandomCopyCount(count);
    return count;
}

// --- The Copy strip

void CQuorvelWindow::UpdateCopyButton() {
    // Example captions: "Copy Question 3 To A New Exam" for one question with no exam open, or
    // "Copy Selection To " followed by the exam menu.
    if (mCopyButton == nullptr) return;
    std::set<SInt32> rows;
    CollectRows(rows, true, true, true, true, true);
    std::wstring caption = L"Copy ";
    const SInt32 first = mItemList != nullptr ? mItemList->GetFirstSelectedRow() : -1;
    CQuorvelItem* item = first >= 0 && first < mItemRows.GetCount() ? mItemRows.GetItem(first) : nullptr;
    // A single unit is named after the first selected row. Any other count says "Selection".
    if (CountTransferUnits(rows, true) == 1 && item != nullptr) {
        if (item->GetKind() == CQuorvelItem::kQuestion) {
            if (q6::qf6_Question* question = mCurrentFile != nullptr ? GetQuestionAtRow(first) : nullptr)
                caption += L"Question " + question->numberLabel + L" ";
        } else if (item->GetKind() == CQuorvelItem::kInstruction) {
            caption += L"Instruction ";
        } else {
            caption += L"Reference ";
        }
    } else {
        caption += L"Selection ";
    }
    caption += L"To ";
    SDimension16 size;
    mCopyButton->GetFrameSize(size);
    const SInt32 exams = gQuorvelApp != nullptr ? gQuorvelApp->CountExamWindows() : 0;
    // An exam that is the only exam cannot copy to itself, so a new exam is the only destination.
    if (exams == 0 || (mWindowKind == kExamWindow && exams == 1)) {
        caption += L"A New Exam";
        if (size.width < kWideCopyButton) mCopyButton->ResizeFrameBy(kCopyButtonStep, 0, false);
    } else if (size.width >= kWideCopyButton) {
        mCopyButton->ResizeFrameBy(-kCopyButtonStep, 0, false);
    }
    // Enabled only while at least one row is selected. The strip is then repositioned because the
    // width may have changed.
    mCopyButton->SetTitle(QString::fromStdWString(caption).left(255));
    if (mItemList != nullptr && mItemList->CountSelectedRows() > 0)
        mCopyButton->Enable();
    else
        mCopyButton->Disable();
    PlaceCopyStripControls();
}

// Returns false when there is no exam other than this window. Items are 1 "A New Exam", 2 a
// separator line, and 3 onward the exams.
Boolean CQuorvelWindow::FillExamMenu(LBevelButton* menu) {
    const SInt32 exams = gQuorvelApp != nullptr ? gQuorvelApp->CountExamWindows() : 0;
    if (exams == 0 || (mWindowKind == kExamWindow && exams == 1)) return false;
    // Broadcasting is off so that rebuilding the items and setting the value do not send the
    // menu's message.
    StBroadcastingOff quiet(menu);
    menu->DeleteAllMenuItems();
    menu->AppendMenuItem(QStringLiteral("A New Exam"));
    menu->AppendMenuItem(QStringLiteral("-"));
    for (SInt32 i = 0; i < exams; ++i)
        menu->AppendMenuItem(QString::fromStdWString(gQuorvelApp->GetExamWindow(i)->GetFileTitle(-1)).left(255));
    CQuorvelWindow* target = gQuorvelApp->GetTargetExam();
    const SInt32 targetIndex = gQuorvelApp->FindExamWindow(target);
    // A target that is missing, or is this window, shows "A New Exam". Otherwise it shows item
    // targetIndex+3.
    const SInt16 current = SInt16(targetIndex < 0 || target == this ? 1 : targetIndex + 3);
    menu->SetValue(current);
    menu->SetDescriptorText(menu->GetMenuItemText(current));
    const SInt32 own = mWindowKind == kExamWindow ? gQuorvelApp->FindExamWindow(this) : -1;
    // The check mark follows the application's target even when it is this window, while the shown
    // value above falls back to item 1.
    const SInt16 marked = SInt16(targetIndex < 0 ? 1 : targetIndex + 3);
    for (SInt16 item = 1; item <= SInt16(exams + 2); ++item) {
        // An exam's own entry is disabled. Example: own index 0 disables item 3.
        menu->SetMenuItemEnabled(item, own < 0 || item != own + 3);
        menu->SetMenuItemMark(item, item == marked ? LBevelButton::kCheckMark : 0);
    }
    return true;
}

void CQuorvelWindow::RebuildExamMenu() {
    if (mExamPopup == nullptr) return;
    if (FillExamMenu(mExamPopup))
        mExamPopup->Show();
    else
        mExamPopup->Hide();
    PlaceCopyStripControls();
}

// Needs all three controls. The menu sits 5 pixels right of the copy button, and the random-copy
// button 7 pixels right of whichever of the two is visible.
void CQuorvelWindow::PlaceCopyStripControls() {
    if (mCopyButton == nullptr || mExamPopup == nullptr || mCopyRandomButton == nullptr) return;
    // The menu follows the copy button, the random-copy button whichever is shown last.
    const QRect button = mCopyButton->GetFrameRect();
    mExamPopup->PlaceInSuperFrameAt(button.right() + 5, button.top(), false);
    const QRect last = mExamPopup->IsVisibleFlag() ? mExamPopup->GetFrameRect() : button;
    mCopyRandomButton->PlaceInSuperFrameAt(last.right() + 7, button.top(), false);
}

// Also refreshes the editor's exam controls, which follow the same set of open exams.
void CQuorvelWindow::RefreshExamControls() {
    UpdateCopyButton();
    RebuildExamMenu();
    if (mEditor != nullptr) mEditor->RefreshExamControls();
}

void CQuorvelWindow::UpdateToolbar() {
    UpdateCopyButton();
    RebuildExamMenu();
    // A bank window takes its read-only state from mBankReadOnly; other windows ask the shown
    // file.
    const Boolean readOnly = mWindowKind == kBankWindow ? mBankReadOnly : IsFileReadOnly(-1);
    auto enable = [](LPane* pane, Boolean on) {
        if (pane == nullptr) return;
        if (on)
            pane->Enable();
        else
            pane->Disable();
    };
    enable(FindPaneByID(kSaveButton), !readOnly);
    // Random copy is offered only when the file has at least one row.
    enable(mCopyRandomButton, mCurrentFile != nullptr && mItemRows.GetCount() > 0);
    // Wherever the focus is: an empty chapter has no row to click into first.
    const Boolean creating = mCurrentFile != nullptr && !readOnly;
    for (PaneIDT id : kCreateButtons) enable(FindPaneByID(id), creating);
}
