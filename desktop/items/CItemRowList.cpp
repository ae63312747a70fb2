/*
 * Keeps the owned row lists of a document window and builds the item rows of one question file.
 * CDBItemList holds raw row pointers in a vector and deletes every row it drops. BuildFromFile
 * walks the file's 1-based item order and, together with the three kind counters, rebuilds the
 * list from scratch. ApplyFieldFilter then prunes that list in place and keeps the counters in
 * step. The Find methods scan the rows linearly and expect a list built by BuildFromFile.
 */
#include "desktop/items/CItemRowList.h"

#include "common/core/q_filenames.h"
#include "common/model/qf6_File.h"

// Row lists.

CDBItemList::~CDBItemList() { DeleteAll(); }

void CDBItemList::Append(CQuorvelDBItem* row) { mRows.push_back(row); }

// The index is not checked: it must lie in 0..count-1, and the rows after it move up by one.
void CDBItemList::DeleteAt(SInt32 index) {
    delete mRows[size_t(index)];
    mRows.erase(mRows.begin() + index);
}

void CDBItemList::DeleteAll() {
    // Swapping first empties mRows before any row is deleted, so while the deletes run the list
    // already holds no pointer to a freed row.
    std::vector<CQuorvelDBItem*> rows;
    rows.swap(mRows);
    for (CQuorvelDBItem* row : rows) delete row;
}

CQuorvelChapter* CChapterRowList::GetChapter(SInt32 index) const { return dynamic_cast<CQuorvelChapter*>(GetAt(index)); }

CQuorvelItem* CItemRowList::GetItem(SInt32 index) const { return dynamic_cast<CQuorvelItem*>(GetAt(index)); }

// Building.

SInt32 CItemRowList::BuildFromFile(q6::qf6_File& file, UInt16 typeFilter, CItemRowOwner* window) {
    DeleteAll();
    ResetCounts();
    const SInt32 referenceCount = SInt32(file.GetReferenceCount());
    // The vector has referenceCount + 1 slots so that references 1..referenceCount index it
    // directly. Slot 0 stays unused.
    std::vector<bool> shown(size_t(referenceCount) + 1, false);
    SInt32 lastReference = 0;
    const UInt32 items = file.GetItemCount();
    for (UInt32 p = 1; p <= items; ++p) {
        const q6::FileStructureEntry entry = file.GetItem(p);
        if (entry.kind == q6::qf6_File::kItemQuestion) {
            q6::qf6_Question& question = file.GetQuestion(UInt32(entry.index));
            if (typeFilter != 0 && question.type != SInt32(typeFilter)) continue;
            // A reference the file does not hold heads no rows.
            SInt32 reference = question.referenceIndex;
            // An index outside 1..referenceCount counts as no reference. For example, reference 9
            // in a file with 3 references puts the question without a heading and ends the current
            // run.
            if (reference < 0 || reference > referenceCount) reference = 0;
            if (reference == 0) {
                lastReference = 0;
            } else if (reference != lastReference) {
                Append(new CQuorvelItem(window, CQuorvelItem::kReference, reference, -1));
                ++mReferences;
                shown[size_t(reference)] = true;
                lastReference = reference;
            }
            // The order position p is the item's 1-based place in the file's item order.
            Append(new CQuorvelItem(window, CQuorvelItem::kQuestion, entry.index, SInt32(p)));
            ++mQuestions;
        } else if (entry.kind == q6::qf6_File::kItemInstruction) {
            // Under a filter, the instruction is skipped before the reset below, so it does not
            // split a run.
            if (typeFilter != 0) continue;
            Append(new CQuorvelItem(window, CQuorvelItem::kInstruction, entry.index, SInt32(p)));
            ++mInstructions;
            lastReference = 0;
        } else {
            // The rows and counts built so far stay as they are.
            return kBadItemKind;
        }
    }
    if (typeFilter == 0) {
        // Any reference that headed no row is appended once, in index order, with order position
        // -1.
        for (SInt32 r = 1; r <= referenceCount; ++r) {
            if (shown[size_t(r)]) continue;
            Append(new CQuorvelItem(window, CQuorvelItem::kReference, r, -1));
            ++mReferences;
        }
    }
    return 0;
}

// Finding.

SInt32 CItemRowList::FindQuestionRow(SInt32 recordIndex) const {
    for (SInt32 i = 0; i < GetCount(); ++i) {
        const CQuorvelItem* item = GetItem(i);
        if (item != nullptr && item->GetKind() == CQuorvelItem::kQuestion && item->GetRecordIndex() == recordIndex)
            return i;
    }
    return -1;
}

SInt32 CItemRowList::FindReferenceRowOfQuestion(SInt32 recordIndex) const {
    // The walk starts at the question's own row and moves upward to the nearest reference row,
    // whichever run that row heads. When the question has no row, FindQuestionRow gives -1 and the
    // loop never runs.
    for (SInt32 i = FindQuestionRow(recordIndex); i >= 0; --i) {
        const CQuorvelItem* item = GetItem(i);
        if (item != nullptr && item->GetKind() == CQuorvelItem::kReference) return i;
    }
    return -1;
}

void CItemRowList::CollectReferenceQuestions(q6::qf6_File& file, SInt32 referenceIndex,
                                             std::vector<std::pair<SInt32, std::wstring>>& out) {
    const UInt32 questions = file.GetQuestionCount();
    // The walk goes through question records 1..count in record order, not item order. Results are
    // appended to out, which is not cleared first.
    for (UInt32 q = 1; q <= questions; ++q) {
        q6::qf6_Question& question = file.GetQuestion(q);
        if (question.referenceIndex == referenceIndex) out.emplace_back(SInt32(q), question.numberLabel);
    }
}

// Filtering.

Boolean CItemRowList::QuestionMatchesFilter(const std::wstring& name, const std::wstring& value,
                                            q6::qf6_Question& question) {
    if (name.empty() || value.empty()) return true;
    std::vector<std::wstring> names;
    question.GetFieldNames(names);
    for (const std::wstring& field : names) {
        // Only the first field whose name matches is checked. A question without that name yields
        // false.
        if (!SameTextIgnoringCase(field, name)) continue;
        if (!question.HasField(field)) return false;
        std::vector<std::wstring> values;
        question.GetFieldValues(field, values);
        for (const std::wstring& v : values)
            if (SameTextIgnoringCase(v, value)) return true;
        return false;
    }
    return false;
}

void CItemRowList::ApplyFieldFilter(q6::qf6_File& file, const std::wstring& name, const std::wstring& value) {
    if (value.empty()) return;
    SInt32 keptReference = -1;
    // The walk goes bottom-up, so DeleteAt never shifts a row still to be visited. Each kept
    // question is also seen before the reference row that heads it.
    for (SInt32 i = GetCount() - 1; i >= 0; --i) {
        const CQuorvelItem* item = GetItem(i);
        const SInt32 kind = item == nullptr ? -1 : item->GetKind();
        if (kind == CQuorvelItem::kQuestion) {
            q6::qf6_Question& question = file.GetQuestion(UInt32(item->GetRecordIndex()));
            if (QuestionMatchesFilter(name, value, question)) {
                // A kept question with reference 0 leaves keptReference as it was.
                if (question.referenceIndex != 0) keptReference = question.referenceIndex;
                continue;
            }
            --mQuestions;
        } else if (kind == CQuorvelItem::kReference) {
            // Only a reference row matching the nearest kept question below it survives. The reset
            // means an earlier heading of the same reference is removed unless another kept
            // question lies below it.
            if (item->GetRecordIndex() == keptReference) {
                keptReference = -1;
                continue;
            }
            --mReferences;
        } else if (kind == CQuorvelItem::kInstruction) {
            --mInstructions;
        }
        DeleteAt(i);
    }
}
