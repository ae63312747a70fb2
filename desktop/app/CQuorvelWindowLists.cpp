// The document window's lists: rows in step with the document, cell texts, the status line,
// the preview, the selection helpers and the modified state.
#include <algorithm>
#include <cwctype>

#include "common/core/q_exception.h"
#include "common/core/q_filenames.h"
#include "common/core/q_string.h"
#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// Marks are stored in the record's own key-value map. MarkRow writes "1", and TakeMarkedRow
// overwrites it with an empty string.
const std::wstring kRowMarkKey = L"_vqz";

// Indexed by question->type. Entry 0 is empty, so a type-0 question shows no format text.
// GetFormatText checks the range 0..7 against these eight entries.
const wchar_t* const kFormatNames[] = {L"",      L"Multiple Choice", L"True/False", L"Fill In The Blank",
                                       L"Short Answer", L"Essay", L"Matching", L"Multiple Selection"};

// "3 Questions, 1 Reference": each count with its word when at least 1.
std::wstring CountText(SInt32 questions, SInt32 references, SInt32 instructions) {
    // Counts below 1 are left out, so (3,1,0) gives "3 Questions, 1 Reference". All zeros give an
    // empty string, which UpdateStatusLine replaces with "No Items.".
    std::wstring text;
    auto part = [&](SInt32 count, const wchar_t* one, const wchar_t* many) {
        if (count < 1) return;
        if (!text.empty()) text += L", ";
        text += std::to_wstring(count) + L" " + (count == 1 ? one : many);
    };
    part(questions, L"Question", L"Questions");
    part(references, L"Reference", L"References");
    part(instructions, L"Instruction", L"Instructions");
    return text;
}

// The first line of a record's plain text, without the blanks that open it.
std::wstring FirstLine(const std::wstring& text) {
    // Leading spaces are skipped and the text stops at the first CR, LF or tab. "  Intro\rMore"
    // gives "Intro". Text that is all blank gives an empty string.
    size_t start = 0;
    while (start < text.size() && IsUnicodeSpace(text[start])) ++start;
    size_t end = text.find_first_of(L"\r\n\t", start);
    return text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace

// --- Rows and records

namespace {

CQuorvelItem* ItemAt(const CItemRowList& rows, SInt32 row) {
    // Rows outside the list, including -1 for no selection, give null, so callers can pass a
    // selection result without checking it.
    return row >= 0 && row < rows.GetCount() ? rows.GetItem(row) : nullptr;
}

// The record of an item row of that kind; null for another kind, or when the file cannot
// give it.
template <class Record>
Record* RecordOfRow(q6::qf6_File* file, CQuorvelItem* item, SInt32 kind, Record& (q6::qf6_File::*get)(uint32_t)) {
    // The kind check means at most one of the three getters succeeds for a row. LoadStructure runs
    // before every lookup, and any exception from loading or lookup gives null.
    if (item == nullptr || file == nullptr || item->GetKind() != kind) return nullptr;
    try {
        file->LoadStructure();
        return &(file->*get)(uint32_t(item->GetRecordIndex()));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

q6::qf6_Question* CQuorvelWindow::GetQuestionAtRow(SInt32 row) {
    return RecordOfRow(mCurrentFile, ItemAt(mItemRows, row), CQuorvelItem::kQuestion, &q6::qf6_File::GetQuestion);
}

q6::qf6_Instruction* CQuorvelWindow::GetInstructionAtRow(SInt32 row) {
    return RecordOfRow(mCurrentFile, ItemAt(mItemRows, row), CQuorvelItem::kInstruction,
                       &q6::qf6_File::GetInstruction);
}

q6::qf6_Reference* CQuorvelWindow::GetReferenceAtRow(SInt32 row) {
    return RecordOfRow(mCurrentFile, ItemAt(mItemRows, row), CQuorvelItem::kReference, &q6::qf6_File::GetReference);
}

// The kinds are tried in turn and the first record found supplies the map. The result is null when
// the row holds no readable record.
q6::qf6_KeyValueMap* CQuorvelWindow::GetRowValues(SInt32 row) {
    if (q6::qf6_Question* question = GetQuestionAtRow(row)) return &question->values;
    if (q6::qf6_Instruction* instruction = GetInstructionAtRow(row)) return &instruction->values;
    if (q6::qf6_Reference* reference = GetReferenceAtRow(row)) return &reference->values;
    return nullptr;
}

// Rows taken from the list are added to whatever ioRows already held. The kind filter then applies
// to all of them, including the rows passed in.
void CQuorvelWindow::CollectRows(std::set<SInt32>& ioRows, Boolean selectedOnly, Boolean questions,
                                 Boolean references, Boolean instructions, Boolean addGroups) {
    if (mItemList != nullptr) {
        if (selectedOnly)
            mItemList->GetSelectedRows(ioRows);
        else
            mItemList->GetAllRows(ioRows);
    }
    for (auto it = ioRows.begin(); it != ioRows.end();) {
        // Rows past the end of mItemRows get kind -1 and are always erased.
        CQuorvelItem* item = *it < mItemRows.GetCount() ? mItemRows.GetItem(*it) : nullptr;
        SInt32 kind = item != nullptr ? item->GetKind() : -1;
        bool keep = (kind == CQuorvelItem::kQuestion && questions) || (kind == CQuorvelItem::kReference && references) ||
                    (kind == CQuorvelItem::kInstruction && instructions);
        // erase returns the next iterator, so the loop stays valid while removing rows.
        it = keep ? std::next(it) : ioRows.erase(it);
    }
    // Groups are found after filtering, so only questions that survived the filter can pull in
    // their groups.
    if (addGroups) AddReferenceGroupRows(ioRows);
}

// The result holds reference record indices, not rows. Only question rows whose reference has
// separateGroup set contribute. A reference that cannot be read is skipped.
std::set<SInt32> CQuorvelWindow::GroupedReferencesOf(const std::set<SInt32>& rows) {
    std::set<SInt32> groups;
    if (mCurrentFile == nullptr) return groups;
    for (SInt32 row : rows) {
        q6::qf6_Question* question = GetQuestionAtRow(row);
        if (question == nullptr || question->referenceIndex == 0) continue;
        try {
            if (mCurrentFile->GetReference(UInt32(question->referenceIndex)).separateGroup)
                groups.insert(question->referenceIndex);
        } catch (...) {
        }
    }
    return groups;
}

// Every item row whose question points at one of those references is added, so a separate group
// always travels whole.
void CQuorvelWindow::AddReferenceGroupRows(std::set<SInt32>& ioRows) {
    std::set<SInt32> groups = GroupedReferencesOf(ioRows);
    if (groups.empty()) return;
    for (SInt32 row = 0; row < mItemRows.GetCount(); ++row) {
        q6::qf6_Question* question = GetQuestionAtRow(row);
        if (question != nullptr && groups.count(question->referenceIndex)) ioRows.insert(row);
    }
}

// Each separate group counts as one unit. For example, 4 question rows (3 in one group) plus 1
// reference row give 5 - 3 + 1 = 3. A reference row counts on its own.
SInt32 CQuorvelWindow::CountTransferUnits(const std::set<SInt32>& rows, Boolean groupsAsOne) {
    if (!groupsAsOne || mCurrentFile == nullptr) return SInt32(rows.size());
    std::set<SInt32> groups = GroupedReferencesOf(rows);
    SInt32 grouped = 0;
    for (SInt32 row : rows) {
        q6::qf6_Question* question = GetQuestionAtRow(row);
        if (question != nullptr && groups.count(question->referenceIndex)) ++grouped;
    }
    return SInt32(rows.size()) - grouped + SInt32(groups.size());
}

// The rows match when the question's referenceIndex equals the reference row's record index. Wrong
// kinds, a null argument or an unreadable question all give false.
Boolean CQuorvelWindow::IsQuestionOfReferenceRow(CQuorvelItem* question, CQuorvelItem* reference) {
    if (question == nullptr || reference == nullptr || mCurrentFile == nullptr ||
        question->GetKind() != CQuorvelItem::kQuestion || reference->GetKind() != CQuorvelItem::kReference)
        return false;
    try {
        return mCurrentFile->GetQuestion(UInt32(question->GetRecordIndex())).referenceIndex ==
               reference->GetRecordIndex();
    } catch (...) {
        return false;
    }
}

void CQuorvelWindow::SetRowAttribute(SInt32 row, const std::wstring& key, const std::wstring& value) {
    // Does nothing when the row has no record.
    if (q6::qf6_KeyValueMap* values = GetRowValues(row)) values->SetValue(key, value);
}

void CQuorvelWindow::GetRowAttribute(SInt32 row, const std::wstring& key, std::wstring& outValue) {
    outValue.clear();
    q6::qf6_KeyValueMap* values = GetRowValues(row);
    // The Contains test makes an absent key read as an empty string.
    if (values != nullptr && values->Contains(key)) outValue = values->GetValueOr(key, L"");
}

void CQuorvelWindow::MarkRow(SInt32 row) { SetRowAttribute(row, kRowMarkKey, L"1"); }

// The scan runs top to bottom over the current rows and clears the mark it finds, so a second call
// will not return the same row. The result is -1 when no row is marked. Marks on records filtered
// out of the rows are not seen.
SInt32 CQuorvelWindow::TakeMarkedRow() {
    for (SInt32 row = 0; row < mItemRows.GetCount(); ++row) {
        std::wstring value;
        GetRowAttribute(row, kRowMarkKey, value);
        if (value == L"1") {
            SetRowAttribute(row, kRowMarkKey, L"");
            return row;
        }
    }
    return -1;
}

// A question is named by its number label. Other kinds get an ordinal among rows of the same kind
// above them, counting from 1. Rows [reference, question, reference] give "reference 2" for row 2.
// The ordinal depends on which rows the filters leave.
std::wstring CQuorvelWindow::DescribeRow(SInt32 row) {
    CQuorvelItem* item = ItemAt(mItemRows, row);
    if (item == nullptr) return {};
    if (item->GetKind() == CQuorvelItem::kQuestion) {
        q6::qf6_Question* question = GetQuestionAtRow(row);
        return L"question " + (question != nullptr ? question->numberLabel : std::wstring());
    }
    SInt32 ordinal = 1;
    for (SInt32 r = 0; r < row; ++r)
        if (mItemRows.GetItem(r) != nullptr && mItemRows.GetItem(r)->GetKind() == item->GetKind()) ++ordinal;
    return (item->GetKind() == CQuorvelItem::kInstruction ? L"instruction " : L"reference ") + std::to_wstring(ordinal);
}

q6::DamagedBody CQuorvelWindow::RowRecord(SInt32 row) {
    CQuorvelItem* item = ItemAt(mItemRows, row);
    // Record indices start at 1, so a smaller index gives an empty DamagedBody.
    if (item == nullptr || item->GetRecordIndex() < 1) return {};
    const UInt32 index = UInt32(item->GetRecordIndex());
    switch (item->GetKind()) {
        case CQuorvelItem::kQuestion: return {q6::qf6_File::kRecordQuestion, index};
        case CQuorvelItem::kReference: return {q6::qf6_File::kRecordReference, index};
        case CQuorvelItem::kInstruction: return {q6::qf6_File::kRecordInstruction, index};
        default: return {};
    }
}

// A kind that is not recognized, or an index out of range, gives "an item". Otherwise the title's
// first line is appended, cut to 60 characters plus an ellipsis. For example: question 12
// ("Photosynthesis").
std::wstring CQuorvelWindow::RecordName(q6::qf6_File& file, const q6::DamagedBody& record) {
    // The title is the record's head, in memory even when its body cannot be read.
    constexpr size_t kTitleShown = 60;
    std::wstring name, title;
    const UInt32 i = record.index;
    if (record.kind == q6::qf6_File::kRecordQuestion && i >= 1 && i <= file.GetQuestionCount()) {
        name = L"question " + file.GetQuestion(i).numberLabel;
        title = file.GetQuestion(i).title;
    } else if (record.kind == q6::qf6_File::kRecordReference && i >= 1 && i <= file.GetReferenceCount()) {
        name = L"reference " + std::to_wstring(i);
        title = file.GetReference(i).title;
    } else if (record.kind == q6::qf6_File::kRecordInstruction && i >= 1 && i <= file.GetInstructionCount()) {
        name = L"instruction " + std::to_wstring(i);
        title = file.GetInstruction(i).title;
    } else {
        return L"an item";
    }
    title = FirstLine(title);
    if (title.size() > kTitleShown) title = title.substr(0, kTitleShown) + L"\u2026";
    return title.empty() ? name : name + L" (\"" + title + L"\")";
}

std::wstring CQuorvelWindow::DamagedRecordsText(q6::qf6_File& file, const std::vector<q6::DamagedBody>& records,
                                               const std::wstring& where) {
    // A few are named; a file damaged throughout would make an alert no one reads.
    constexpr size_t kNamed = 5;
    if (records.empty()) return std::wstring();
    std::wstring text;
    const size_t named = std::min(records.size(), kNamed);
    for (size_t k = 0; k < named; ++k) {
        // "and" appears only before the last name, and only when every record is named. Three
        // records give "A, B and C". Seven give "A, B, C, D, E and 2 more".
        if (k > 0) text += k + 1 == named && records.size() == named ? L" and " : L", ";
        text += RecordName(file, records[k]);
    }
    if (records.size() > named) text += L" and " + std::to_wstring(records.size() - named) + L" more";
    // The first letter is capitalized to start the sentence. The text is never empty here because
    // RecordName always returns words.
    text[0] = wchar_t(std::towupper(wint_t(text[0])));
    if (!where.empty()) text += L" of " + where;
    return text + (records.size() == 1 ? L" is damaged." : L" are damaged.");
}

std::wstring CQuorvelWindow::ShownDocumentText() {
    if (mWindowKind == kExamWindow) return L"the exam \"" + mCurrentTitle + L"\"";
    // A bank chapter is found by matching mCurrentFile in mFiles. Its entry is read at i + 1
    // because the entries are numbered from 1.
    for (UInt32 i = 0; i < mFiles.size(); ++i)
        if (mFiles[i].get() == mCurrentFile && i + 1 <= mBankDescriptor.entries.high)
            return L"the chapter \"" + mBankDescriptor.entries[i + 1]->description + L"\"";
    return L"this document";
}

std::wstring CQuorvelWindow::UnreadableForOutputText(const std::wstring& done) {
    // An empty result means nothing is damaged. `done` completes "Nothing was …", for example
    // "printed".
    if (mCurrentFile == nullptr) return std::wstring();
    std::vector<q6::DamagedBody> damaged;
    try {
        damaged = mCurrentFile->FindDamagedBodies();
    } catch (...) {
        // A file whose tables cannot be read fails in the layout, which says so itself.
        return std::wstring();
    }
    if (damaged.empty()) return std::wstring();
    return DamagedRecordsText(*mCurrentFile, damaged, ShownDocumentText()) + L" Nothing was " + done +
           (damaged.size() == 1 ? L". Delete that item, or put a good copy in its place, and try again."
                                : L". Delete those items, or put good copies in their place, and try again.");
}

// --- Cell texts

std::wstring CQuorvelWindow::GetColumnText(SInt32 row, DataBrowserPropertyID property) {
    std::wstring text;
    switch (property) {
        case kChapterColumn:
            try {
                // Chapter names are numbered from 1, hence row + 1. An index that GetChapterName
                // rejects leaves the cell empty.
                text = GetChapterName(row + 1);
            } catch (...) {
                text.clear();
            }
            break;
        case kDescriptionColumn: GetDescriptionText(row, text); break;
        case kFormatColumn: GetFormatText(row, text); break;
        case kNumberColumn: GetNumberText(row, text, false); break;
        case kOriginColumn:
            if (q6::qf6_Question* question = GetQuestionAtRow(row)) text = question->originFileName;
            break;
        // All other properties are user-field columns.
        default: GetFieldColumnText(row, property, text); break;
    }
    return text;
}

// A question shows its label, prefixed with "*" when its reference does not subnumber. In the
// list, but not in the editor, a flagged question is wrapped in "<>". A flagged question "3" under
// such a reference shows "<*3>".
void CQuorvelWindow::GetNumberText(SInt32 row, std::wstring& outText, Boolean forEditor) {
    outText.clear();
    CQuorvelItem* item = ItemAt(mItemRows, row);
    if (item == nullptr || mCurrentFile == nullptr) return;
    try {
        switch (item->GetKind()) {
            case CQuorvelItem::kQuestion: {
                q6::qf6_Question* question = GetQuestionAtRow(row);
                if (question == nullptr) return;
                outText = question->numberLabel;
                if (question->referenceIndex != 0 &&
                    !mCurrentFile->GetReference(UInt32(question->referenceIndex)).subNumbering)
                    outText = L"*" + outText;
                if (!forEditor && question->flag) outText = L"<" + outText + L">";
                break;
            }
            case CQuorvelItem::kReference: {
                outText = L"*Ref:";
                q6::qf6_Reference* reference = GetReferenceAtRow(row);
                // A subnumbering reference shows the main number of the question on the next row.
                // If no such question exists, "*Ref:" is kept.
                q6::qf6_Question* next = reference != nullptr && reference->subNumbering ? GetQuestionAtRow(row + 1)
                                                                                         : nullptr;
                if (next != nullptr) outText = next->mainNumberLabel;
                break;
            }
            case CQuorvelItem::kInstruction: outText = L"Inst:"; break;
            default: break;
        }
    } catch (...) {
        outText.clear();
    }
}

// The text is "description: first line of title", or only that first line when the description is
// empty.
void CQuorvelWindow::GetDescriptionText(SInt32 row, std::wstring& outText) {
    outText.clear();
    std::wstring description, line;
    if (q6::qf6_Question* question = GetQuestionAtRow(row)) {
        description = question->description;
        line = question->title;
    } else if (q6::qf6_Instruction* instruction = GetInstructionAtRow(row)) {
        description = instruction->description;
        line = instruction->title;
    } else if (q6::qf6_Reference* reference = GetReferenceAtRow(row)) {
        description = reference->description;
        line = reference->title;
    } else {
        return;
    }
    outText = description;
    if (!outText.empty()) outText += L": ";
    outText += FirstLine(line);
}

void CQuorvelWindow::GetFormatText(SInt32 row, std::wstring& outText) {
    outText.clear();
    q6::qf6_Question* question = GetQuestionAtRow(row);
    // Types outside 0..7 give no text instead of reading past the table.
    if (question != nullptr && question->type >= 0 && question->type < 8) outText = kFormatNames[question->type];
}

void CQuorvelWindow::GetFieldColumnText(SInt32 row, DataBrowserPropertyID property, std::wstring& outText) {
    outText.clear();
    q6::qf6_Question* question = GetQuestionAtRow(row);
    if (question == nullptr || mFieldsView == nullptr || property < kFirstUserFieldColumn) return;
    std::wstring name;
    // Columns from kFirstUserFieldColumn onward map, in order, to field indices starting at 0.
    mFieldsView->GetFieldName(SInt32(property - kFirstUserFieldColumn), name);
    if (name.empty() || !question->HasField(name)) return;
    std::vector<std::wstring> values;
    try {
        question->GetFieldValues(name, values);
    } catch (...) {
        return;
    }
    // Multiple values are joined with commas. {"Easy","Review"} gives "Easy, Review".
    for (size_t i = 0; i < values.size(); ++i) outText += (i == 0 ? L"" : L", ") + values[i];
}

IconRef CQuorvelWindow::GetChapterIcon(SInt32 row, DataBrowserPropertyID property) {
    if (property != kChapterColumn) return 0;
    IconRef icon = IsChapterModified(row) ? MakeOSType("chdi") : MakeOSType("chcl");
    // The read-only icon replaces the modified or unmodified icon.
    if (IsFileReadOnly(row)) icon = MakeOSType("cclo");
    return icon;
}

void CQuorvelWindow::GetTitleText(std::wstring& outTitle) const {
    outTitle = GetDescriptorText().toStdWString();
    if (outTitle.empty()) outTitle = L"Untitled";
}

std::wstring CQuorvelWindow::GetChapterName(SInt32 index) const {
    // An index of 0 stands for the chapter selected in the chapter list. Any index outside
    // 1..count throws q_x_outofbounds.
    if (index == 0) index = mChapterList != nullptr ? mChapterList->GetSingleSelectedRow() + 1 : 1;
    if (index < 1 || UInt32(index) > mBankDescriptor.entries.count) throw q_lib2::q_x_outofbounds();
    return const_cast<q6::qf6_BankDescriptor&>(mBankDescriptor).entries[UInt32(index)]->description;
}

// --- Rebuilding

void CQuorvelWindow::BuildItemRows() {
    if (mCurrentFile == nullptr) return;
    // Questions are renumbered before the rows are built, so the number labels are current. The
    // format filter is applied first, then each field filter with a non-empty value narrows the
    // rows further.
    mCurrentFile->RenumberQuestions();
    UInt16 format = mFilterBar != nullptr ? mFilterBar->GetQuestionFormatFilter() : 0;
    mItemRows.BuildFromFile(*mCurrentFile, format, this);
    if (mFilterBar != nullptr) {
        std::vector<std::wstring> names;
        mFilterBar->GetActiveFilterNames(names);
        for (const std::wstring& name : names) {
            std::wstring value;
            mFilterBar->GetFilterValue(name, value);
            if (!value.empty()) mItemRows.ApplyFieldFilter(*mCurrentFile, name, value);
        }
    }
    // Row indices are reset to match each item's position in the filtered list.
    for (SInt32 i = 0; i < mItemRows.GetCount(); ++i) mItemRows.GetAt(i)->SetRowIndex(i);
}

void CQuorvelWindow::RebuildItemList(Boolean keepSelection) {
    if (mItemList == nullptr) return;
    std::set<SInt32> selected;
    // The selection is restored by row number, so after rows shift the same numbers may pick
    // different items.
    if (keepSelection) mItemList->GetSelectedRows(selected);
    mItemList->DisableCallbacks();
    try {
        ClearItemRows();
        BuildItemRows();
        std::vector<LDataBrowserItem*> rows;
        for (SInt32 i = 0; i < mItemRows.GetCount(); ++i) rows.push_back(mItemRows.GetAt(i));
        mItemList->AddItems(rows);
    } catch (...) {
        mItemList->EnableCallbacks();
        throw;
    }
    mItemList->EnableCallbacks();
    SyncFiltersToCurrentFile();
    BuildColumnsMenu();
    if (mFieldsView != nullptr) mFieldsView->SyncColumns();
    if (mFilterBar != nullptr) mFilterBar->RebuildFieldsMenu();
    // Restoring the selection sends no per-row messages. One msg_ItemSelection follows instead.
    mSelectionMessagesSuppressed = true;
    mItemList->SelectRows(selected);
    mSelectionMessagesSuppressed = false;
    ListenToMessage(msg_ItemSelection, nullptr);
}

void CQuorvelWindow::RebuildChapterList(Boolean keepSelection) {
    if (mChapterList == nullptr) return;
    std::set<SInt32> selected;
    if (keepSelection) mChapterList->GetSelectedRows(selected);
    mChapterList->DisableCallbacks();
    mChapterList->RemoveAllRows();
    mChapterRows.DeleteAll();
    // One chapter row is built for each bank entry, with its zero-based row index.
    for (UInt32 i = 0; i < mBankDescriptor.entries.count; ++i) {
        auto* row = new CQuorvelChapter(this);
        mChapterRows.Append(row);
        row->SetRowIndex(SInt32(i));
    }
    std::vector<LDataBrowserItem*> rows;
    for (SInt32 i = 0; i < mChapterRows.GetCount(); ++i) rows.push_back(mChapterRows.GetAt(i));
    mChapterList->AddItems(rows);
    // The selection is restored before callbacks are re-enabled, so the restore fires no selection
    // callbacks.
    mChapterList->SelectRows(selected);
    mChapterList->EnableCallbacks();
}

void CQuorvelWindow::SyncFiltersToCurrentFile() {
    if (mCurrentFile != nullptr) SynchronizeUserFields(mUserFieldValues, {mCurrentFile});
}

void CQuorvelWindow::SyncFiltersToAllFiles() {
    std::vector<q6::qf6_File*> files;
    for (CountedPtr<q6::qf6_File>& file : mFiles) files.push_back(file.get());
    SynchronizeUserFields(mUserFieldValues, files);
}

void CQuorvelWindow::ResyncUserFields() {
    // Collected values are cleared first, so fields that no file still uses drop out.
    mUserFieldValues.clear();
    SyncFiltersToAllFiles();
}

void CQuorvelWindow::BuildColumnsMenu() {
    if (mFieldsView == nullptr) return;
    QMenuBar* bar = GetMenuBar();
    QAction* action = bar != nullptr ? LMenuBar::FindCommandAction(bar, cmd_ToggleCopyStrip) : nullptr;
    if (action != nullptr) mFieldsView->BuildColumnsMenu(qobject_cast<QMenu*>(action->parent()));
}

void CQuorvelWindow::ChapterSelectionChanged() {
    // The editor's item belongs to the chapter shown so far: its edits go there and it closes.
    // The chapter list is in the middle of its selection change: its rows stay as they are.
    mKeepChapterRows = true;
    try {
        CommitEditor();
    } catch (...) {
        mKeepChapterRows = false;
        throw;
    }
    mKeepChapterRows = false;
    CloseEditor();
    UpdateCurrentFile();
    // Items are rebuilt without keeping the selection because the rows now belong to another file.
    // The first row is then selected and revealed.
    RebuildItemList(false);
    UpdateToolbar();
    UpdateStatusLine();
    UpdatePreview(false);
    if (mItemList != nullptr && mItemList->CountRows() > 0) {
        mItemList->SelectOnlyRow(0);
        mItemList->RevealRow(0, kNumberColumn);
    }
}

// --- Status and preview

void CQuorvelWindow::UpdateStatusLine() {
    // Each part is capped at 255 characters, so the whole line can reach 510. For example: "3
    // Questions (1 Question Selected)".
    auto cut = [](std::wstring text) { return text.size() > 255 ? text.substr(0, 255) : text; };
    std::wstring text = CountText(mItemRows.GetQuestionCount(), mItemRows.GetReferenceCount(),
                                  mItemRows.GetInstructionCount());
    if (text.empty()) text = L"No Items.";
    text = cut(text);
    SInt32 q = 0, r = 0, i = 0;
    if (mItemList != nullptr) {
        std::set<SInt32> selected;
        mItemList->GetSelectedRows(selected);
        for (SInt32 row : selected) {
            CQuorvelItem* item = row < mItemRows.GetCount() ? mItemRows.GetItem(row) : nullptr;
            if (item == nullptr) continue;
            (item->GetKind() == CQuorvelItem::kQuestion ? q : item->GetKind() == CQuorvelItem::kReference ? r : i)++;
        }
    }
    if (q != 0 || r != 0 || i != 0) text += cut(L" (" + CountText(q, r, i) + L" Selected)");
    FindPaneByID_<LStaticText>(this, kStatusLine)->SetWideDescriptor(text);
}

void CQuorvelWindow::UpdatePreview(Boolean force) {
    // Nothing happens while the preview is hidden. Without a single selected row, the preview is
    // cleared.
    if (!mPreviewVisible || mPreview == nullptr) return;
    SInt32 row = mItemList != nullptr ? mItemList->GetSingleSelectedRow() : -1;
    CQuorvelItem* item = ItemAt(mItemRows, row);
    try {
        if (item == nullptr) {
            mPreview->Clear();
            return;
        }
        std::wstring label;
        GetNumberText(row, label, true);
        if (q6::qf6_Question* question = GetQuestionAtRow(row))
            mPreview->SetQuestion(question, label, nullptr, force, 0, false);
        else if (q6::qf6_Instruction* instruction = GetInstructionAtRow(row))
            mPreview->SetInstruction(instruction, label, nullptr, force);
        else if (q6::qf6_Reference* reference = GetReferenceAtRow(row))
            mPreview->SetReference(reference, label, nullptr, force);
        else
            mPreview->Clear();
        // The preview stays read-only, with no focus and no modified cells.
        mPreview->SetCellsModified(false);
        mPreview->SetAutoFocus(false);
        mPreview->SetEditable(false);
    } catch (...) {
        // A record that fails to load clears the preview and locks its chapter.
        mPreview->Clear();
        LockChapterOfUnreadableBody(row);
    }
}

void CQuorvelWindow::RefreshEditorOrPreview() { UpdatePreview(true); }

void CQuorvelWindow::ShowItem(SInt32 row, Boolean bringEditorToFront) {
    // Requests with no file, no list or a row outside the rows are ignored.
    if (mCurrentFile == nullptr || row < 0 || row >= mItemRows.GetCount() || mItemList == nullptr) return;
    mSelectionMessagesSuppressed = true;
    mItemList->SelectOnlyRow(row);
    mSelectionMessagesSuppressed = false;
    // As in RebuildItemList, the selection change sends one message instead of one per row.
    ListenToMessage(msg_ItemSelection, nullptr);
    mItemList->RevealRow(row, kNumberColumn);
    // The record editor shows the row, opened when none is; it comes to the front when asked,
    // else the keyboard stays in the list.
    if (OpenRecordEditor(row, bringEditorToFront) == nullptr) return;
    // Focus returns to the list only when an editor exists and was not asked to come forward.
    if (!bringEditorToFront) FocusCurrentList();
}

void CQuorvelWindow::ShowReferenceOfRow(SInt32 row) {
    q6::qf6_Question* question = GetQuestionAtRow(row);
    if (question == nullptr || question->referenceIndex == 0) return;
    SInt32 referenceRow = mItemRows.FindReferenceRowOfQuestion(question->index);
    // A negative row means the reference has no row in the current list, so nothing is shown.
    if (referenceRow >= 0) ShowItem(referenceRow, true);
}

void CQuorvelWindow::ShowQuestion(SInt32 recordIndex) { ShowItem(mItemRows.FindQuestionRow(recordIndex), true); }

void CQuorvelWindow::ShowQuestionNumbered(const std::string& label) {
    if (mCurrentFile == nullptr) return;
    try {
        for (UInt32 i = 1; i <= mCurrentFile->GetQuestionCount(); ++i) {
            // Labels are compared after narrowing, and the first match wins. A failure to read a
            // question ends the search silently.
            if (q_lib2::narrow(mCurrentFile->GetQuestion(i).numberLabel) == label) {
                ShowQuestion(SInt32(i));
                return;
            }
        }
    } catch (...) {
    }
}

void CQuorvelWindow::SelectItemRow(SInt32 row, Boolean reveal) {
    if (mItemList == nullptr) return;
    // The row is added to the current selection, which is not replaced.
    mItemList->AddRowToSelection(row);
    if (reveal) mItemList->RevealRow(row, kNumberColumn);
}

void CQuorvelWindow::SelectChapterRow(SInt32 row) {
    if (mChapterList != nullptr) mChapterList->AddRowToSelection(row);
}

void CQuorvelWindow::DeselectAllItems() {
    if (mItemList == nullptr) return;
    mSelectionMessagesSuppressed = true;
    mItemList->DeselectAll();
    mSelectionMessagesSuppressed = false;
    ListenToMessage(msg_ItemSelection, nullptr);
}

void CQuorvelWindow::DeselectAllChapters() {
    if (mChapterList != nullptr) mChapterList->DeselectAll();
}

// --- Modified state

void CQuorvelWindow::SetCurrentFileModified(Boolean modified) {
    // Setting the state marks only the file. Clearing it resets every record flag plus file info,
    // attributes and print settings, so IsChapterModified then reports false unless the editor
    // holds edits.
    q6::qf6_File* file = GetFile(-1);
    if (file == nullptr) return;
    if (modified) {
        file->modified = true;
        return;
    }
    file->modified = false;
    for (UInt32 i = 1; i <= file->questions.count; ++i) file->questions[i].modified = false;
    for (UInt32 i = 1; i <= file->references.count; ++i) file->references[i].modified = false;
    for (UInt32 i = 1; i <= file->instructions.count; ++i) file->instructions[i].modified = false;
    file->fileInfo.modified = false;
    file->attributes.modified = false;
    file->printSettings.modified = false;
}

void CQuorvelWindow::SetModified(Boolean modified, Boolean includeEditor) {
    if (includeEditor && mEditor != nullptr) mEditor->ShowModified(modified);
    // Exam windows keep the state on their file. Bank windows keep mBankModified and refresh the
    // chapter list so its icons match.
    if (mWindowKind == kExamWindow) {
        SetCurrentFileModified(modified);
    } else {
        mBankModified = modified;
        if (!mKeepChapterRows) {
            RebuildChapterList(true);
        } else if (mChapterList != nullptr) {
            for (SInt32 i = 0; i < mChapterRows.GetCount(); ++i) {
                mChapterRows.GetChapter(i)->RefreshTexts();
                mChapterList->UpdateItem(mChapterRows.GetChapter(i), kDataBrowserNoItem, kChapterColumn);
            }
        }
    }
    // The window's modified marker follows the value passed in.
    GetContentWidget()->window()->setWindowModified(modified);
}

Boolean CQuorvelWindow::IsChapterModified(SInt32 index) {
    q6::qf6_File* file = GetFile(index);
    if (file == nullptr) return false;
    // Edits still in the record editor belong to the file it shows.
    if (mEditor != nullptr && file == mCurrentFile && mEditor->IsModified()) return true;
    if (file->modified || file->fileInfo.modified || file->attributes.modified || file->printSettings.modified)
        return true;
    for (UInt32 i = 1; i <= file->questions.count; ++i)
        if (file->questions[i].modified) return true;
    for (UInt32 i = 1; i <= file->references.count; ++i)
        if (file->references[i].modified) return true;
    for (UInt32 i = 1; i <= file->instructions.count; ++i)
        if (file->instructions[i].modified) return true;
    return false;
}

Boolean CQuorvelWindow::HasModifiedChapters(Boolean countReadOnly) {
    // With countReadOnly false, modified read-only chapters are ignored.
    for (SInt32 i = 0; i < SInt32(mFiles.size()); ++i)
        if (IsChapterModified(i) && (countReadOnly || !mFiles[size_t(i)]->readOnly)) return true;
    return false;
}

Boolean CQuorvelWindow::HasUnsavedChanges() {
    if (mWindowKind == kExamWindow) return IsChapterModified(-1);
    // A bank has unsaved changes when the bank itself or any chapter, read-only ones included, is
    // modified.
    return mBankModified || HasModifiedChapters(true);
}

SInt32 CQuorvelWindow::NewInstruction(Boolean show) {
    if (mCurrentFile == nullptr) return 0;
    // The instruction is appended after the last item. It returns the instruction's record index,
    // or 0 when there is no file.
    UInt32 position = mCurrentFile->InsertItems(q6::qf6_File::kItemInstruction, mCurrentFile->GetItemCount() + 1, 1);
    SInt32 index = mCurrentFile->GetItem(position).index;
    q6::qf6_Instruction& instruction = mCurrentFile->GetInstruction(UInt32(index));
    instruction.description.clear();
    std::wstring title = mCurrentFile->fileInfo.GetTitle();
    // The origin is set only when the file has a title.
    if (!title.empty()) instruction.originFileName = title;
    RebuildItemList(true);
    SetModified(true, true);
    if (show) {
        // The new instruction is shown only if the filters leave it a row.
        for (SInt32 row = 0; row < mItemRows.GetCount(); ++row) {
            CQuorvelItem* item = mItemRows.GetItem(row);
            if (item != nullptr && item->GetOrderPosition() == SInt32(position)) ShowItem(row, true);
        }
    }
    return index;
}

// --- What the rows ask

SInt32 CQuorvelWindow::GetUserFieldCount() { return mFieldsView != nullptr ? mFieldsView->GetFieldCount() : 0; }

