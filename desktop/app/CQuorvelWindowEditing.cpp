// Creating, deleting, flagging, moving and sorting the items of the document window's current
// file. Every edit goes through the file's own operations, then rebuilds the item list and marks
// the document modified; a question bank asks its item warnings first.
#include <QPoint>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CExamSorter.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/DialogMessages.h"
#include "desktop/app/QuorvelUtilities.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LLittleArrows.h"
#include "platform/gui/controls/CCarbonEditText.h"

namespace {

constexpr ResIDT kNewQuestionsDialogID = 147;
constexpr SInt16 kWindowStrings = 17900;
constexpr SInt16 kEmptyNameString = 20;

enum : PaneIDT {
    kNameField = 1005,
    kAnswerCountField = 3304,
    kAnswerCountArrows = 3305,
    kAnswerCountLabel = 10001,
    kQuestionCountField = 3320,
    kQuestionCountArrows = 3321,
    kQuestionCountLabel = 10000,
    kFormatButtonBase = 3500,  // + format 1 .. 7
    kAtEndButton = 3322,
    kAtSelectionButton = 3323,
};

constexpr SInt32 kMaxAnswers = 26;
constexpr SInt32 kMaxNewQuestions = 1000;

// The new-questions dialog's choices, kept for the run of the program.
SInt32 sNewAnswerCount = 4;
SInt32 sNewFormat = q6::qf6_Question::kMultipleChoice;
Boolean sNewAtEnd = true;

Boolean TakesAnswerCount(SInt32 format) {
    return format == q6::qf6_Question::kMultipleChoice || format == q6::qf6_Question::kMultipleSelection;
}

// The panes of the new-questions dialog while it runs.
class NewQuestionsDialog {
public:
    explicit NewQuestionsDialog(LDialogBox* dialog)
        : mAnswerField(FindPaneByID_<LEditText>(dialog, kAnswerCountField)),
          mAnswerArrows(FindPaneByID_<LLittleArrows>(dialog, kAnswerCountArrows)),
          mAnswerLabel(FindPaneByID_<LStaticText>(dialog, kAnswerCountLabel)),
          mCountField(FindPaneByID_<LEditText>(dialog, kQuestionCountField)),
          mCountArrows(FindPaneByID_<LLittleArrows>(dialog, kQuestionCountArrows)),
          mCountLabel(FindPaneByID_<LStaticText>(dialog, kQuestionCountLabel)),
          mAtEnd(FindPaneByID_<LRadioButton>(dialog, kAtEndButton)),
          mAtSelection(FindPaneByID_<LRadioButton>(dialog, kAtSelectionButton)) {
        for (SInt32 format = 1; format <= 7; ++format)
            mFormats[format] = FindPaneByID_<LRadioButton>(dialog, kFormatButtonBase + format);
        // The answer count stands beside the multiple choice button in the layout.
        for (LPane* pane : AnswerPanes()) mHomes.push_back(pane->GetFrameRect().topLeft());
    }

    LEditText* AnswerField() const { return mAnswerField; }
    LEditText* CountField() const { return mCountField; }
    LRadioButton* Format(SInt32 format) const { return mFormats[format]; }
    LRadioButton* AtEnd() const { return mAtEnd; }
    LRadioButton* AtSelection() const { return mAtSelection; }

    // The answer count shows beside the multiple choice or multiple selection button (whose
    // title then reads "... with"); the other formats take none.
    void SetNewItemTypeControls(SInt32 format) {
        const QString choice = QStringLiteral("Multiple Choice"), selection = QStringLiteral("Multiple Selection");
        if (format != q6::qf6_Question::kMultipleChoice && mFormats[1]->GetDescriptorText() != choice)
            mFormats[1]->SetDescriptorText(choice);
        if (format != q6::qf6_Question::kMultipleSelection && mFormats[7]->GetDescriptorText() != selection)
            mFormats[7]->SetDescriptorText(selection);
        LCommander::SwitchTarget(mCountField);
        for (LPane* pane : AnswerPanes()) pane->Hide();
        if (format < 1 || format > 7) return;
        mFormats[format]->SetValue(1);
        if (!TakesAnswerCount(format)) return;
        // Asked again when the button's own message comes: the title gets " with" once.
        const QString title = (format == q6::qf6_Question::kMultipleChoice ? choice : selection) + QStringLiteral(" with");
        if (mFormats[format]->GetDescriptorText() != title) mFormats[format]->SetDescriptorText(title);
        const SInt32 dv = mFormats[format]->GetFrameRect().top() - mFormats[1]->GetFrameRect().top();
        std::vector<LPane*> panes = AnswerPanes();
        for (size_t i = 0; i < panes.size(); ++i) {
            panes[i]->PlaceInSuperFrameAt(mHomes[i].x(), mHomes[i].y() + dv);
            panes[i]->Show();
        }
        LCommander::SwitchTarget(mAnswerField);
    }

    void UpdateNewItemCountLabels() {
        auto set = [](LStaticText* label, SInt32 number, const char* one, const char* many) {
            const QString text = QString::fromLatin1(number == 1 ? one : many);
            if (label->GetDescriptorText() != text) label->SetDescriptorText(text);
        };
        set(mAnswerLabel, mAnswerField->GetValue(), "answer", "answers");
        set(mCountLabel, mCountField->GetValue(), "question", "questions");
    }

    // A number typed into a field: kept within its bounds, and the arrows follow.
    void Typed(LEditText* field, LLittleArrows* arrows, SInt32 low, SInt32 high) {
        SInt32 value = field->GetValue();
        if (value < low || value > high) {
            value = std::clamp(value, low, high);
            field->SetDescriptorText(QString::number(value));
        }
        Quietly(arrows, [&] { arrows->SetValue(value); });
        UpdateNewItemCountLabels();
    }
    void TypedAnswers() { Typed(mAnswerField, mAnswerArrows, INT32_MIN, kMaxAnswers); }
    void TypedCount() { Typed(mCountField, mCountArrows, 1, kMaxNewQuestions); }
    void Stepped(LEditText* field, LLittleArrows* arrows) {
        field->SetDescriptorText(QString::number(arrows->GetValue()));
        UpdateNewItemCountLabels();
    }
    void SteppedAnswers() { Stepped(mAnswerField, mAnswerArrows); }
    void SteppedCount() { Stepped(mCountField, mCountArrows); }

    template <class Change>
    static void Quietly(LControl* control, Change change) {
        control->StopBroadcasting();
        change();
        control->StartBroadcasting();
    }

private:
    std::vector<LPane*> AnswerPanes() const { return {mAnswerField, mAnswerArrows, mAnswerLabel}; }

    LEditText* mAnswerField;
    LLittleArrows* mAnswerArrows;
    LStaticText* mAnswerLabel;
    LEditText* mCountField;
    LLittleArrows* mCountArrows;
    LStaticText* mCountLabel;
    LRadioButton* mAtEnd;
    LRadioButton* mAtSelection;
    LRadioButton* mFormats[8] = {};
    std::vector<QPoint> mHomes;
};

// The identity of an item that survives moves: its kind and record index.
using ItemKey = std::pair<SInt32, SInt32>;

}  // namespace

// --- Selection helpers

Boolean CQuorvelWindow::GetMoveableSelection(SInt32& outFirst, SInt32& outLast) {
    std::set<SInt32> rows;
    CollectRows(rows, true, true, false, true, false);
    if (rows.empty()) return false;
    outFirst = *rows.begin();
    outLast = *rows.rbegin();
    return true;
}

void CQuorvelWindow::SelectRowsQuietly(const std::set<SInt32>& rows) {
    if (mItemList == nullptr) return;
    mSelectionMessagesSuppressed = true;
    mItemList->SelectRows(rows);
    mSelectionMessagesSuppressed = false;
    ListenToMessage(msg_ItemSelection, nullptr);
}

void CQuorvelWindow::RenumberEditor() {
    if (mEditor != nullptr && mEditor->GetRow() >= 0) mEditor->ShowRow(mEditor->GetRow());
}

namespace {

SInt32 OrderPositionOfRow(const CItemRowList& rows, SInt32 row) {
    CQuorvelItem* item = row >= 0 && row < rows.GetCount() ? rows.GetItem(row) : nullptr;
    return item != nullptr ? item->GetOrderPosition() : -1;
}

// The reference whose group the row belongs to: a reference row's own, a question's
// reference; 0 for instructions and questions without one.
SInt32 GroupOfRow(q6::qf6_File& file, const CItemRowList& rows, SInt32 row) {
    CQuorvelItem* item = row >= 0 && row < rows.GetCount() ? rows.GetItem(row) : nullptr;
    if (item == nullptr || item->GetKind() == CQuorvelItem::kInstruction) return 0;
    if (item->GetKind() == CQuorvelItem::kReference) return item->GetRecordIndex();
    const SInt32 reference = file.GetQuestion(UInt32(item->GetRecordIndex())).referenceIndex;
    return reference > 0 && reference <= SInt32(file.GetReferenceCount()) ? reference : 0;
}

// A move past the row at `row` goes past the whole reference group it lies in (stepping by
// `step`), unless the moved rows belong to that group: a reading passage is never split.
SInt32 PastWholeGroup(q6::qf6_File& file, const CItemRowList& rows, SInt32 row, SInt32 movedRow, SInt32 step) {
    const SInt32 group = GroupOfRow(file, rows, row);
    if (group == 0 || GroupOfRow(file, rows, movedRow) == group) return row;
    for (SInt32 n = row + step; n >= 0 && n < rows.GetCount(); n += step) {
        if (rows.GetItem(n) == nullptr || rows.GetItem(n)->GetKind() != CQuorvelItem::kQuestion ||
            GroupOfRow(file, rows, n) != group)
            break;
        row = n;
    }
    return row;
}

SInt32 RowOfOrderPosition(const CItemRowList& rows, SInt32 position) {
    for (SInt32 row = 0; row < rows.GetCount(); ++row)
        if (OrderPositionOfRow(rows, row) == position) return row;
    return -1;
}

}  // namespace

// --- Creating

Boolean CQuorvelWindow::RunNewQuestionsDialog(SInt32& outFormat, SInt32& outAnswerCount, SInt32& outQuestionCount,
                                              Boolean& outAtEnd) {
    StDialogHandler handler(kNewQuestionsDialogID, this);
    LDialogBox* dialog = handler.GetDialog();
    StDialogMessages messages(handler);
    NewQuestionsDialog panes(dialog);

    panes.AnswerField()->SetDescriptorText(QString::number(sNewAnswerCount));
    NewQuestionsDialog::Quietly(FindPaneByID_<LLittleArrows>(dialog, kAnswerCountArrows), [&] {
        FindPaneByID_<LLittleArrows>(dialog, kAnswerCountArrows)->SetValue(sNewAnswerCount);
    });
    Boolean noneSelected = false;
    UpdateInsertAfterCaption(noneSelected, panes.AtSelection());
    if (noneSelected) {
        sNewAtEnd = true;
        panes.AtSelection()->Disable();
    }
    (sNewAtEnd ? panes.AtEnd() : panes.AtSelection())->SetValue(1);
    panes.SetNewItemTypeControls(sNewFormat);
    panes.UpdateNewItemCountLabels();
    dialog->Show();

    for (;;) {
        const MessageT message = messages.Next();
        switch (message) {
            case kAnswerCountField: panes.TypedAnswers(); break;
            case kQuestionCountField: panes.TypedCount(); break;
            case kAnswerCountArrows: panes.SteppedAnswers(); break;
            case kQuestionCountArrows: panes.SteppedCount(); break;
            case msg_Cancel: return false;
            case msg_OK: {
                SInt32 format = sNewFormat;
                for (SInt32 f = 1; f <= 7; ++f)
                    if (panes.Format(f)->GetValue() != 0) format = f;
                if (TakesAnswerCount(format)) sNewAnswerCount = std::min(panes.AnswerField()->GetValue(), kMaxAnswers);
                sNewFormat = format;
                sNewAtEnd = panes.AtEnd()->GetValue() != 0;
                outFormat = format;
                outAnswerCount = sNewAnswerCount;
                outQuestionCount = std::clamp(panes.CountField()->GetValue(), SInt32(1), kMaxNewQuestions);
                outAtEnd = sNewAtEnd;
                return true;
            }
            default:
                // A format button that was turned on.
                if (message > kFormatButtonBase && message <= kFormatButtonBase + 7 &&
                    panes.Format(message - kFormatButtonBase)->GetValue() != 0)
                    panes.SetNewItemTypeControls(message - kFormatButtonBase);
                break;
        }
    }
}

void CQuorvelWindow::UpdateInsertAfterCaption(Boolean& outNoneSelected, LPane* caption) {
    const SInt32 first = mItemList != nullptr ? mItemList->GetFirstSelectedRow() : -1;
    outNoneSelected = first < 0;
    const std::wstring description = outNoneSelected ? std::wstring(L"selected item") : DescribeRow(first);
    if (caption == nullptr) return;
    QString text = caption->GetDescriptorText();
    const qsizetype at = text.indexOf(QStringLiteral("^n"));
    if (at < 0) return;
    text.replace(at, 2, QString::fromStdWString(description));
    caption->SetDescriptorText(text);
}

void CQuorvelWindow::NewQuestions() {
    if (mCurrentFile == nullptr) return;
    SInt32 format = 0, answers = 0, count = 0;
    Boolean atEnd = true;
    if (!RunNewQuestionsDialog(format, answers, count, atEnd)) return;
    mCurrentFile->LoadStructure();

    // 1. Where they go: the end, or before the first selected item (a reference row stands for
    // the first question under it).
    SInt32 position = SInt32(mCurrentFile->GetItemCount()) + 1;
    std::set<SInt32> noted;
    if (!atEnd && mItemList != nullptr) {
        position = 1;
        for (SInt32 row = mItemList->GetFirstSelectedRow(); row >= 0 && row < mItemRows.GetCount(); ++row) {
            if (OrderPositionOfRow(mItemRows, row) > 0) {
                position = OrderPositionOfRow(mItemRows, row);
                break;
            }
            position = SInt32(mCurrentFile->GetItemCount()) + 1;
        }
        // 2. The selection comes back by row number afterwards.
        mItemList->GetSelectedRows(noted);
        DeselectAllItems();
    }
    const SInt32 editorRow = mEditor != nullptr ? mEditor->GetRow() : -1;

    // 3. The questions, in one insert, each with its format code, origin and empty answers
    // (the code is set as it stands: a conversion from the new question's type would add
    // answers of its own). The type index then follows the codes.
    const UInt32 first = mCurrentFile->InsertItems(q6::qf6_File::kItemQuestion, UInt32(position), UInt32(count));
    const std::wstring title = mCurrentFile->fileInfo.GetTitle();
    const SInt32 choices = format == q6::qf6_Question::kTrueFalse ? 0 : TakesAnswerCount(format) ? answers : 1;
    for (UInt32 p = first; p < first + UInt32(count); ++p) {
        q6::qf6_Question& question = mCurrentFile->GetQuestion(UInt32(mCurrentFile->GetItem(p).index));
        question.type = format;
        if (!title.empty()) question.originFileName = title;
        for (SInt32 c = 0; c < choices; ++c) question.InsertChoice(0);
    }
    if (format != q6::qf6_Question::kMultipleChoice) mCurrentFile->RebuildFieldIndexes();

    // 4. Rebuilt, marked, the selection back.
    RebuildItemList(true);
    SetModified(true, true);
    if (!atEnd) SelectRowsQuietly(noted);

    // 5. One new question is shown; with more, an open editor keeps its item.
    if (count == 1) {
        ShowItem(RowOfOrderPosition(mItemRows, SInt32(first)), true);
    } else if (mEditor != nullptr && editorRow >= 0) {
        const SInt32 lastNew = SInt32(first) + count - 1;
        mEditor->ShowRow(editorRow < lastNew ? editorRow : editorRow + count);
    }
}

Boolean CQuorvelWindow::AskForName(std::wstring& outName, ResIDT layout) {
    StDialogHandler handler(layout, this);
    LDialogBox* dialog = handler.GetDialog();
    StDialogMessages messages(handler);
    auto* field = FindPaneByID_<CCarbonEditText>(dialog, kNameField);
    dialog->Show();
    LCommander::SwitchTarget(field);
    for (;;) {
        switch (messages.Next()) {
            case msg_Cancel: return false;
            case msg_OK: {
                const std::wstring name = field->GetDescriptorText().toStdWString();
                if (!name.empty()) {
                    outName = name;
                    return true;
                }
                ShowIndexedMessage(kWindowStrings, kEmptyNameString);
                break;
            }
            default: break;
        }
    }
}

void CQuorvelWindow::NewReference(SInt32 questionIndex) {
    if (mCurrentFile == nullptr) return;
    std::wstring name;
    if (!AskForName(name)) return;
    const UInt32 index = mCurrentFile->InsertReferences(0, 1);
    q6::qf6_Reference& reference = mCurrentFile->GetReference(index);
    reference.description = name;
    const std::wstring title = mCurrentFile->fileInfo.GetTitle();
    if (!title.empty()) reference.originFileName = title;
    RebuildItemList(true);
    SetModified(true, true);
    // An unused reference is listed last; the editor's question has its reference row.
    SInt32 row = mItemRows.GetCount() - 1;
    if (questionIndex != -1) row = mItemRows.FindReferenceRowOfQuestion(questionIndex);
    ShowItem(row, true);
}

// --- Deleting and flagging

void CQuorvelWindow::ComputeRowAfterDelete(SInt32 row, const std::set<SInt32>& selection,
                                           const std::set<SInt32>& deletedReferences, SInt32& outRow,
                                           SInt32& outReference, Boolean& outSearchReference) {
    outReference = 0;
    outSearchReference = false;
    const SInt32 count = mItemRows.GetCount();
    row = std::clamp(row, SInt32(0), std::max(count - 1, SInt32(0)));
    outRow = row;
    if (count == 0) return;
    auto item = [&](SInt32 r) { return mItemRows.GetItem(r); };
    auto isQuestionOf = [&](SInt32 r, SInt32 reference) {
        q6::qf6_Question* question = GetQuestionAtRow(r);
        return question != nullptr && question->referenceIndex == reference;
    };
    // A reference row that stays but loses every question it heads is listed last afterwards.
    if (item(row)->GetKind() == CQuorvelItem::kReference) {
        const SInt32 reference = item(row)->GetRecordIndex();
        bool keptQuestion = false;
        for (SInt32 r = 0; r < count && !keptQuestion; ++r)
            keptQuestion = !selection.count(r) && isQuestionOf(r, reference);
        if (!deletedReferences.count(reference) && !keptQuestion) {
            outReference = reference;
            outSearchReference = true;
            return;
        }
    }
    // Otherwise: the row moves up by the rows above it (and itself) that disappear.
    for (SInt32 r = 0; r <= row && outRow > 0; ++r) {
        CQuorvelItem* it = item(r);
        bool gone = false;
        if (it->GetKind() != CQuorvelItem::kReference) {
            gone = selection.count(r) != 0;
        } else if (deletedReferences.count(it->GetRecordIndex())) {
            gone = true;
        } else {
            // A reference row whose questions right below it are all going.
            SInt32 next = r + 1;
            bool any = false, all = true;
            for (; next < count && isQuestionOf(next, it->GetRecordIndex()); ++next) {
                any = true;
                all = all && selection.count(next) != 0;
            }
            gone = any && all;
        }
        if (gone) --outRow;
    }
}

SInt32 CQuorvelWindow::ClampRowAfterDelete(SInt32 row, SInt32 reference, Boolean searchReference) {
    const SInt32 count = mItemRows.GetCount();
    if (searchReference) {
        SInt32 found = 0;
        for (SInt32 r = count - 1; r >= 0; --r) {
            CQuorvelItem* item = mItemRows.GetItem(r);
            if (item->GetKind() == CQuorvelItem::kReference && item->GetRecordIndex() == reference) {
                found = r;
                break;
            }
        }
        row = found;
    } else if (row < 0) {
        row = 0;
    }
    return std::min(row, count - 1);
}

void CQuorvelWindow::DeleteSelection(SInt32 warningKind) {
    // 1. Only a file that may change.
    if (mCurrentFile == nullptr || mItemList == nullptr || IsFileReadOnly(-1)) return;
    // 2. A bank asks first, and may flag instead.
    if (mWindowKind == kBankWindow) {
        const SInt16 answer = AskItemsWarning(mWarningState, warningKind);
        if (answer == 1) {
            FlagSelectedQuestions();
            return;
        }
        if (answer == 0) return;
    }
    // The editor's edits go into their record before any record goes (a commit may rebuild
    // the list, so the selection is read afterwards).
    CommitEditor();
    // 3. What goes: the selected items by order position, the selected references by index.
    std::set<SInt32> selection;
    mItemList->GetSelectedRows(selection);
    if (selection.empty()) return;
    std::set<SInt32> positions, references;
    for (SInt32 row : selection) {
        CQuorvelItem* item = row < mItemRows.GetCount() ? mItemRows.GetItem(row) : nullptr;
        if (item == nullptr) continue;
        if (item->GetKind() == CQuorvelItem::kReference)
            references.insert(item->GetRecordIndex());
        else
            positions.insert(item->GetOrderPosition());
    }
    // 4. Where the selection and the editor land afterwards.
    SInt32 editorRow = 0, editorReference = 0, selectRow = 0, selectReference = 0;
    Boolean editorSearch = false, selectSearch = false;
    if (mEditor != nullptr) {
        ComputeRowAfterDelete(mEditor->GetRow(), selection, references, editorRow, editorReference, editorSearch);
        mEditor->ReleaseRecord();
    }
    ComputeRowAfterDelete(*selection.begin(), selection, references, selectRow, selectReference, selectSearch);
    // 5. References from the highest down, then the items from the last down.
    for (auto it = references.rbegin(); it != references.rend(); ++it) mCurrentFile->DeleteReferences(UInt32(*it), 1);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) mCurrentFile->DeleteItems(UInt32(*it), 1);
    // 6. Rebuilt and marked.
    RebuildItemList(false);
    SetModified(true, true);
    // 7. The rows that follow, or no editor when no row is left.
    if (mItemRows.GetCount() == 0) {
        CloseEditor();
        ListenToMessage(msg_ItemSelection, nullptr);
        return;
    }
    if (mEditor != nullptr) {
        const SInt32 row = ClampRowAfterDelete(editorRow, editorReference, editorSearch);
        ShowItem(row, false);
        if (mEditor != nullptr) mEditor->ShowRow(row);
    }
    const SInt32 row = ClampRowAfterDelete(selectRow, selectReference, selectSearch);
    SelectRowsQuietly({row});
    mItemList->RevealRow(row, kNumberColumn);
}

void CQuorvelWindow::FlagSelectedQuestions() {
    std::set<SInt32> rows;
    CollectRows(rows, true, true, false, false, false);
    Boolean flagged = false;
    for (SInt32 row : rows) {
        if (q6::qf6_Question* question = GetQuestionAtRow(row)) {
            question->SetFlag(true);
            flagged = true;
        }
    }
    if (!flagged) return;
    RebuildItemList(false);
    SetModified(true, true);
    if (mEditor != nullptr) mEditor->UpdateFlagCheckBox();
}

// --- Moving

void CQuorvelWindow::MoveSelectionTo(SInt32 target) {
    if (mCurrentFile == nullptr || mItemList == nullptr) return;
    // 1-2. The selected rows; nothing when the target lies inside the selection.
    std::set<SInt32> selection;
    mItemList->GetSelectedRows(selection);
    if (CountTransferUnits(selection, false) == 0) return;
    const SInt32 count = mItemRows.GetCount();
    if (*selection.begin() < 0 || *selection.rbegin() > count - 1) return;
    // 3. The order positions of the selected questions and instructions; references follow
    // their questions. The positions (not the row numbers, which count reference rows too)
    // are what the target is compared with.
    std::vector<SInt32> positions;
    std::vector<ItemKey> moved;
    Boolean question = false;
    for (SInt32 row : selection) {
        CQuorvelItem* item = mItemRows.GetItem(row);
        if (item->GetKind() == CQuorvelItem::kReference) continue;
        positions.push_back(item->GetOrderPosition());
        moved.emplace_back(item->GetKind(), item->GetRecordIndex());
        question = question || item->GetKind() == CQuorvelItem::kQuestion;
    }
    if (positions.empty()) return;
    std::sort(positions.begin(), positions.end());
    if (positions.front() < target && positions.back() >= target) return;
    if (mWindowKind == kBankWindow && question && AskItemsWarning(mWarningState, kItemsWarningMove) != 2) return;
    // 4-5. Moved, rebuilt and marked; the moved items stay selected.
    MoveFileRecords(mCurrentFile, positions, target);
    RebuildItemList(false);
    SetCurrentFileModified(true);
    SetModified(true, true);
    std::set<SInt32> rows;
    for (SInt32 row = 0; row < mItemRows.GetCount(); ++row) {
        CQuorvelItem* item = mItemRows.GetItem(row);
        if (std::find(moved.begin(), moved.end(), ItemKey(item->GetKind(), item->GetRecordIndex())) != moved.end())
            rows.insert(row);
    }
    SelectRowsQuietly(rows);
    if (!rows.empty()) mItemList->RevealRow(*rows.begin(), kNumberColumn);
    RenumberEditor();
}

void CQuorvelWindow::MoveSelectionDown() {
    if (mCurrentFile == nullptr || mItemList == nullptr) return;
    const SInt32 count = mItemRows.GetCount();
    const SInt32 last = mItemList->GetLastSelectedRow();
    if (last < 0 || last >= count - 1) return;
    SInt32 next = last + 1;
    while (next < count - 1 && mItemRows.GetItem(next)->GetKind() == CQuorvelItem::kReference) ++next;
    next = PastWholeGroup(*mCurrentFile, mItemRows, next, last, 1);
    MoveSelectionTo(OrderPositionOfRow(mItemRows, next));
}

void CQuorvelWindow::MoveSelectionUp() {
    if (mCurrentFile == nullptr || mItemList == nullptr) return;
    const SInt32 first = mItemList->GetFirstSelectedRow();
    if (first < 1) return;
    SInt32 previous = first - 1;
    while (previous >= 1 && mItemRows.GetItem(previous)->GetKind() == CQuorvelItem::kReference) --previous;
    previous = PastWholeGroup(*mCurrentFile, mItemRows, previous, first, -1);
    MoveSelectionTo(OrderPositionOfRow(mItemRows, previous));
}

Boolean CQuorvelWindow::MoveOneItem(SInt32 positions[], SInt32 count, SInt32 index, SInt32& ioTarget) {
    const SInt32 p = positions[index];
    if (mCurrentFile == nullptr || p == -1) return false;
    const SInt32 q = p < ioTarget ? ioTarget - 1 : ioTarget;
    if (q == p) {
        ioTarget = q + 1;
        return false;
    }
    MoveFileRecords(mCurrentFile, {p}, q);
    RebuildItemList(false);
    positions[index] = q;
    for (SInt32 k = 0; k < count; ++k) {
        if (k == index || positions[k] == -1) continue;
        if (positions[k] > p && positions[k] <= q)
            --positions[k];
        else if (positions[k] >= q && positions[k] < p)
            ++positions[k];
    }
    ioTarget = q + 1;
    return true;
}

void CQuorvelWindow::ReorderDraggedItems(const SRowMove& step) {
    if (mCurrentFile == nullptr || step.rows == nullptr || step.scratch == nullptr || step.count < 1 ||
        step.position < 0 || step.position >= step.count)
        return;
    const SInt32 count = mItemRows.GetCount();
    auto isReference = [&](SInt32 row) {
        return row >= 0 && row < count && mItemRows.GetItem(row)->GetKind() == CQuorvelItem::kReference;
    };
    if (step.position == 0) {
        // 1. A bank asks before questions or references really move.
        mDragGoAhead = true;
        if (mWindowKind == kBankWindow) {
            Boolean asks = false;
            for (SInt32 k = 0; k < step.count; ++k) {
                const SInt32 row = step.rows[k];
                const Boolean instruction = row >= 0 && row < count &&
                                            mItemRows.GetItem(row)->GetKind() == CQuorvelItem::kInstruction;
                if (!instruction && step.insertionRow != row && step.insertionRow != row + 1) asks = true;
            }
            if (asks) mDragGoAhead = AskItemsWarning(mWarningState, kItemsWarningMove) == 2;
        }
        if (!mDragGoAhead) return;
        // 2. The dragged items' positions and the target from the drop row.
        for (SInt32 k = 0; k < step.count; ++k) step.scratch[k] = OrderPositionOfRow(mItemRows, step.rows[k]);
        SInt32 drop = step.insertionRow;
        while (drop > 0 && isReference(drop - 1)) --drop;
        if (drop <= 0)
            mDragTarget = 1;
        else if (drop < count)
            mDragTarget = isReference(drop) ? OrderPositionOfRow(mItemRows, drop - 1) + 1
                                            : OrderPositionOfRow(mItemRows, drop);
        else
            mDragTarget = SInt32(mCurrentFile->GetItemCount()) + 1;
        DeselectAllItems();
    }
    if (!mDragGoAhead) return;
    // 3-5. One item a step; the last step selects what moved.
    MoveOneItem(step.scratch, step.count, step.position, mDragTarget);
    if (step.position < step.count - 1) {
        mCurrentFile->Reindex();
        return;
    }
    std::set<SInt32> rows;
    for (SInt32 k = 0; k < step.count; ++k) {
        const SInt32 row = step.scratch[k] > 0 ? RowOfOrderPosition(mItemRows, step.scratch[k]) : -1;
        if (row >= 0) rows.insert(row);
    }
    SelectRowsQuietly(rows);
    SetCurrentFileModified(true);
    SetModified(true, true);
    mCurrentFile->Reindex();
    RenumberEditor();
}

// --- Sorting

void CQuorvelWindow::SortExam() {
    if (mCurrentFile == nullptr || IsFileReadOnly(-1)) return;
    CExamSorter(mCurrentFile).Sort();
    RebuildItemList(false);
    SetModified(true, true);
    RenumberEditor();
}
