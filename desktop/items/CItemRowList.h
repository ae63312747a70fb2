// The row lists of a document window: the chapter rows of a bank, and the item rows of one
// question file in list order. The item row list is also how the exam printer and the sorter
// walk a file item by item (with no window): a reference row heads each run of its questions,
// instructions stand alone, references no listed question uses come last, and a question-type
// or user-field filter hides rows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "desktop/items/CQuorvelDBItem.h"

namespace q6 {
class qf6_File;
class qf6_Question;
}  // namespace q6

// An ordered list of rows that owns them.
class CDBItemList {
public:
    CDBItemList() = default;
    virtual ~CDBItemList();  // deletes every row
    CDBItemList(const CDBItemList&) = delete;
    CDBItemList& operator=(const CDBItemList&) = delete;

    // No bounds check: callers keep 0 <= index < count.
    CQuorvelDBItem* GetAt(SInt32 index) const { return mRows[size_t(index)]; }
    SInt32 GetCount() const { return SInt32(mRows.size()); }
    void Append(CQuorvelDBItem* row);  // takes the row
    void DeleteAt(SInt32 index);
    void DeleteAll();

private:
    std::vector<CQuorvelDBItem*> mRows;
};

class CChapterRowList : public CDBItemList {
public:
    // The row at index as a chapter; null when it is none.
    CQuorvelChapter* GetChapter(SInt32 index) const;
};

class CItemRowList : public CDBItemList {
public:
    // What BuildFromFile answers for an item order entry that is neither question nor instruction.
    static constexpr SInt32 kBadItemKind = 32770;

    // Rebuilds the rows from the file's item order, the rows owned by the window (null for the
    // printer and the sorter). A non-zero filter lists only the questions of that type code,
    // no instructions and no unused references. 0 on success; kBadItemKind, keeping the rows
    // built so far, when an order entry has another kind. Failures of the file pass.
    SInt32 BuildFromFile(q6::qf6_File& file, UInt16 typeFilter, CItemRowOwner* window);

    CQuorvelItem* GetItem(SInt32 index) const;  // null when the row is no item row
    SInt32 GetKind(SInt32 index) const { return GetItem(index)->GetKind(); }
    SInt32 GetRecordIndex(SInt32 index) const { return GetItem(index)->GetRecordIndex(); }

    SInt32 GetQuestionCount() const { return mQuestions; }
    SInt32 GetReferenceCount() const { return mReferences; }
    SInt32 GetInstructionCount() const { return mInstructions; }
    void ResetCounts() { mQuestions = mReferences = mInstructions = 0; }

    // The first row of the question with that record index; -1 when none.
    SInt32 FindQuestionRow(SInt32 recordIndex) const;
    // The nearest reference row at or above that question's row; -1 when none.
    SInt32 FindReferenceRowOfQuestion(SInt32 recordIndex) const;

    // Removes the rows a user-field filter hides: the questions that do not match, every
    // instruction, and every reference that no kept question below it (before the next
    // reference of another) belongs to. An empty value removes nothing. Names and values are
    // the user's text, compared without regard to case.
    void ApplyFieldFilter(q6::qf6_File& file, const std::wstring& name, const std::wstring& value);
    // True for an empty name or value; else the question must have the field and one of its
    // values must equal the value, both without regard to case.
    static Boolean QuestionMatchesFilter(const std::wstring& name, const std::wstring& value,
                                         q6::qf6_Question& question);

    // Appends, in record order, every question of the reference with its number label.
    static void CollectReferenceQuestions(q6::qf6_File& file, SInt32 referenceIndex,
                                          std::vector<std::pair<SInt32, std::wstring>>& out);

private:
    SInt32 mQuestions = 0;
    SInt32 mReferences = 0;
    SInt32 mInstructions = 0;
};
