#include "desktop/app/CQuorvelRecordEditor.h"

#include <QEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/items/CQuorvelDBItem.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UPreferenceStore.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr SInt16 kWidth = 560;
constexpr SInt16 kHeight = 480;
constexpr SInt16 kStripHeight = 30;

// Return in the number field goes to the number; the wheel over it steps items, one per
// notch (delta = angle / 120, up goes back).
class NumberFieldFilter : public QObject {
public:
    explicit NumberFieldFilter(CQuorvelRecordEditor* editor) : QObject(editor->GetNumberField()), mEditor(editor) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        const SInt32 delta = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        if (delta != 0) mEditor->Step(-delta);
        return true;
    }

private:
    CQuorvelRecordEditor* mEditor;
};

constexpr const char* kBoundsKey = "kPrefRecordEditorBounds";
constexpr SInt32 kTopGap = 22;

void WriteQuestion(q6::qf6_Question& question, const CMasterTable& table) {
    question.GetChoice(0).SetText(table.GetQuestionRTF());
    const SInt32 type = question.type;
    const SInt32 n = question.body.GetChoiceCount();
    std::string rtf;
    // A true/false question's last cell is its key only: its text never goes into a choice.
    if (type != q6::qf6_Question::kTrueFalse) {
        const SInt32 answers = (type == q6::qf6_Question::kEssay) ? std::min<SInt32>(n, 1) : n;
        for (SInt32 i = 1; i <= answers; ++i)
            if (table.GetAnswerRTF(UInt32(i), rtf)) question.GetChoice(UInt32(i)).SetText(rtf);
    }
    std::vector<int> keys;
    switch (type) {
        case q6::qf6_Question::kMultipleChoice:
        case q6::qf6_Question::kTrueFalse:
            table.ParseAnswerLetters(type, keys);
            question.SetCorrectAnswer(keys.empty() ? 0 : keys.front());
            break;
        case q6::qf6_Question::kMultipleSelection:
            table.ParseAnswerLetters(type, keys);
            for (SInt32 i = 1; i <= n; ++i)
                question.GetChoice(UInt32(i)).SetCorrect(std::find(keys.begin(), keys.end(), i) != keys.end());
            break;
        default: break;
    }
}

}  // namespace

CQuorvelRecordEditor::CQuorvelRecordEditor(CQuorvelWindow* owner)
    : LWindow(SPaneInfo{kEditorID, kWidth, kHeight, false, true, 0, 0, 0}, owner->GetSuperCommander(), "Question"),
      mOwner(owner) {
    mPrevious = new LPushButton(SPaneInfo{0, 32, 22, true, true, 6, 4, 0}, msg_PreviousItem, QStringLiteral("\u25C0"));
    mPrevious->PutInside(this);
    mPrevious->AddListener(this);
    mNumberField = new QLineEdit;
    auto* field = new LView(SPaneInfo{0, 70, 22, true, true, 42, 4, 0}, mNumberField);
    field->PutInside(this);
    mNumberField->installEventFilter(new NumberFieldFilter(this));
    QObject::connect(mNumberField, &QLineEdit::returnPressed,
                     [this] { GoToNumber(mNumberField->text().toStdWString()); });
    mNext = new LPushButton(SPaneInfo{0, 32, 22, true, true, 116, 4, 0}, msg_NextItem, QStringLiteral("\u25B6"));
    mNext->PutInside(this);
    mNext->AddListener(this);
    QStringList types;
    for (SInt32 type : kTypeOrder) types << QString::fromLatin1(q6::QuestionTypeName(type));
    mTypeMenu = new LPopupButton(SPaneInfo{0, 150, 22, true, true, 160, 4, 0}, msg_TypeMenu, types);
    mTypeMenu->PutInside(this);
    mTypeMenu->AddListener(this);
    mAddAnswer = new LPushButton(SPaneInfo{0, 100, 22, true, true, 316, 4, 0}, msg_AddAnswer, "Add Answer");
    mAddAnswer->PutInside(this);
    mAddAnswer->AddListener(this);
    mRemoveAnswer = new LPushButton(SPaneInfo{0, 120, 22, true, true, 420, 4, 0}, msg_RemoveAnswer, "Remove Answer");
    mRemoveAnswer->PutInside(this);
    mRemoveAnswer->AddListener(this);
    mTable = new CMasterTable(
        SPaneInfo{kAnswersTable, kWidth, SInt16(kHeight - kStripHeight), true, true, 0, kStripHeight, 0, {true, true, true, true}},
        this);
    mTable->PutInside(this);
    SetMinFrameSize(300, 200);
}

CQuorvelRecordEditor::~CQuorvelRecordEditor() {
    // The application may delete its windows in any order.
    if (mOwner != nullptr) mOwner->EditorClosed(this);
}

SInt32 CQuorvelRecordEditor::GetRow() const {
    if (mOwner == nullptr || mKind < 0) return -1;
    const CItemRowList& rows = mOwner->GetItemRows();
    for (SInt32 r = 0; r < rows.GetCount(); ++r)
        if (rows.GetKind(r) == mKind && rows.GetRecordIndex(r) == mRecordIndex) return r;
    return -1;
}

void CQuorvelRecordEditor::ShowRow(SInt32 row) {
    if (mOwner == nullptr) return;
    Commit();
    const CItemRowList& rows = mOwner->GetItemRows();
    if (row < 0 || row >= rows.GetCount()) return;
    std::wstring label;
    mOwner->GetNumberText(row, label, true);
    if (q6::qf6_Question* question = mOwner->GetQuestionAtRow(row))
        mTable->SetQuestion(question, label, this, true, 0, false);
    else if (q6::qf6_Reference* reference = mOwner->GetReferenceAtRow(row))
        mTable->SetReference(reference, label, this, true);
    else if (q6::qf6_Instruction* instruction = mOwner->GetInstructionAtRow(row))
        mTable->SetInstruction(instruction, label, this, true);
    else
        return;
    mKind = rows.GetKind(row);
    mRecordIndex = rows.GetRecordIndex(row);
    mTable->SetEditable(!mOwner->IsFileReadOnly(-1));
    mTable->SetCellsModified(false);
    mNumberField->setText(QString::fromStdWString(label));
    UpdateTitle();
    UpdateControls();
}

void CQuorvelRecordEditor::UpdateControls() {
    q6::qf6_Question* question = mTable->GetQuestion();
    const Boolean editable = question != nullptr && mTable->IsEditable();
    mShowing = true;
    for (SInt32 i = 0; i < 7; ++i)
        if (question != nullptr && kTypeOrder[i] == question->type) mTypeMenu->SetValue(i + 1);
    mShowing = false;
    editable ? mTypeMenu->Enable() : mTypeMenu->Disable();
    CanAddAnswer() ? mAddAnswer->Enable() : mAddAnswer->Disable();
    CanRemoveAnswer() ? mRemoveAnswer->Enable() : mRemoveAnswer->Disable();
}

void CQuorvelRecordEditor::Reshow() {
    const SInt32 row = GetRow();
    mOwner->SetModified(true, true);
    mOwner->RebuildItemList(true);
    mKind = -1;  // nothing left to write back
    ShowRow(row);
}

void CQuorvelRecordEditor::ChangeType(SInt32 type) {
    q6::qf6_Question* question = mTable->GetQuestion();
    if (question == nullptr || !mTable->IsEditable() || question->type == type) return;
    Commit();
    question->SetType(type);
    Reshow();
}

Boolean CQuorvelRecordEditor::CanAddAnswer() const {
    q6::qf6_Question* question = mTable->GetQuestion();
    if (question == nullptr || !mTable->IsEditable()) return false;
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
    q6::qf6_Question* question = mTable->GetQuestion();
    if (question == nullptr || !mTable->IsEditable()) return false;
    const SInt32 type = question->type;
    return type != q6::qf6_Question::kTrueFalse && type != q6::qf6_Question::kEssay &&
           question->body.GetChoiceCount() > 1;
}

void CQuorvelRecordEditor::AddAnswer() {
    if (!CanAddAnswer()) return;
    Commit();
    q6::qf6_Question* question = mTable->GetQuestion();
    question->SetChoiceCount(question->body.GetChoiceCount() + 1);
    Reshow();
}

void CQuorvelRecordEditor::RemoveAnswer() {
    if (!CanRemoveAnswer()) return;
    q6::qf6_Question* question = mTable->GetQuestion();
    const SInt32 n = question->body.GetChoiceCount();
    // The focused answer cell names the answer; otherwise the last one goes.
    const SInt32 focused = SInt32(mTable->GetTargetCellIndex());
    const SInt32 answer = focused >= 1 && focused <= n ? focused : n;
    Commit();
    question->DeleteChoice(answer);
    Reshow();
}

void CQuorvelRecordEditor::UpdateTitle() {
    std::wstring kind = mKind == CQuorvelItem::kQuestion    ? L"Question "
                        : mKind == CQuorvelItem::kReference ? L"Reference"
                                                            : L"Instruction";
    if (mKind == CQuorvelItem::kQuestion) {
        std::wstring number = mNumberField->text().toStdWString();
        if (!number.empty() && number.front() == L'*') number.erase(0, 1);
        kind += number;
    }
    std::wstring chapter = mOwner->GetFileTitle(-1);
    if (chapter.empty()) mOwner->GetTitleText(chapter);
    SetDescriptorText(QString::fromStdWString(kind + L" - " + chapter));
}

void CQuorvelRecordEditor::Commit() {
    if (mOwner == nullptr || mKind < 0 || !mTable->IsModified() || !mTable->IsEditable()) return;
    try {
        if (q6::qf6_Question* question = mTable->GetQuestion())
            WriteQuestion(*question, *mTable);
        else if (q6::qf6_Reference* reference = mTable->GetReference())
            reference->SetText(mTable->GetReferenceRTF());
        else if (q6::qf6_Instruction* instruction = mTable->GetInstruction())
            instruction->SetText(mTable->GetInstructionRTF());
    } catch (...) {
        // A record that cannot take the text keeps its old one; the cells stay modified.
        return;
    }
    mTable->SetCellsModified(false);
    mOwner->SetModified(true, true);
    mOwner->RebuildItemList(true);
}

void CQuorvelRecordEditor::Step(SInt32 delta) {
    if (mOwner == nullptr) return;
    const SInt32 count = mOwner->GetItemRowCount();
    if (count == 0) return;
    const SInt32 row = std::clamp(GetRow() + delta, SInt32(0), count - 1);
    if (row == GetRow()) return;
    ShowRow(row);
    mOwner->ShowItem(row, true);
}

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
            ShowRow(r);
            mOwner->ShowItem(r, true);
            return;
        }
    }
}

void CQuorvelRecordEditor::ListenToMessage(MessageT message, void*) {
    if (message == msg_PreviousItem) Step(-1);
    if (message == msg_NextItem) Step(1);
    if (message == msg_AddAnswer) AddAnswer();
    if (message == msg_RemoveAnswer) RemoveAnswer();
    if (message == msg_TypeMenu && !mShowing) {
        const SInt32 item = mTypeMenu->GetValue();
        if (item >= 1 && item <= 7) ChangeType(kTypeOrder[item - 1]);
    }
}

void CQuorvelRecordEditor::DeactivateSelf() { Commit(); }

Boolean CQuorvelRecordEditor::ReadStoredBounds(SInt32& outLeft, SInt32& outTop, SInt32& outWidth,
                                               SInt32& outHeight) {
    std::optional<PrefValue> value = UPreferenceStore::Current().CopyValue(kBoundsKey);
    const PrefValue::Dictionary* dict = value ? value->AsDictionary() : nullptr;
    if (dict == nullptr) return false;
    SInt32* fields[] = {&outLeft, &outTop, &outWidth, &outHeight};
    const char* names[] = {"left", "top", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto it = dict->find(names[i]);
        if (it == dict->end() || it->second.AsInteger() == nullptr || *it->second.AsInteger() < -32768 ||
            *it->second.AsInteger() > 32767)
            return false;
        *fields[i] = SInt32(*it->second.AsInteger());
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const SInt32 screenTop = screen != nullptr ? screen->availableGeometry().top() : 0;
    outTop = std::max(outTop, screenTop + kTopGap);
    outWidth = std::clamp<SInt32>(outWidth, 300, 4000);
    outHeight = std::clamp<SInt32>(outHeight, 200, 4000);
    return true;
}

void CQuorvelRecordEditor::StoreBounds() const {
    const QWidget* window = GetContentWidget()->window();
    PrefValue::Dictionary dict;
    dict["left"] = PrefValue::Integer(window->pos().x());
    dict["top"] = PrefValue::Integer(window->pos().y());
    dict["width"] = PrefValue::Integer(GetContentWidget()->width());
    dict["height"] = PrefValue::Integer(GetContentWidget()->height());
    UPreferenceStore::Current().SetValue(kBoundsKey, PrefValue::MakeDictionary(std::move(dict)));
    UPreferenceStore::Current().Synchronize();  // a failed write is silent
}

void CQuorvelRecordEditor::DoClose() {
    Commit();
    StoreBounds();
    if (mOwner != nullptr) mOwner->EditorClosed(this);
    mOwner = nullptr;
    LWindow::DoClose();
}

// --- The document window's side

CQuorvelRecordEditor* CQuorvelWindow::OpenRecordEditor(SInt32 row) {
    if (row < 0 || row >= GetItemRowCount()) return mEditor;
    if (mEditor == nullptr) {
        mEditor = new CQuorvelRecordEditor(this);
        mEditor->FinishCreate();
        SInt32 left = 0, top = 0, width = 0, height = 0;
        if (CQuorvelRecordEditor::ReadStoredBounds(left, top, width, height)) {
            mEditor->ResizeFrameTo(SInt16(width), SInt16(height));
            mEditor->PlaceInSuperFrameAt(left, top);
        } else {
            SInt16 h = 0, v = 0;
            GetWindowPosition(h, v);
            mEditor->PlaceInSuperFrameAt(h + 20, std::max<SInt32>(v + 22, 22));
        }
    }
    mEditor->ShowRow(row);
    mEditor->Select();
    return mEditor;
}

void CQuorvelWindow::CommitEditor() {
    if (mEditor != nullptr) mEditor->Commit();
}

void CQuorvelWindow::CloseEditor() {
    if (mEditor == nullptr) return;
    CQuorvelRecordEditor* editor = mEditor;
    mEditor = nullptr;
    editor->Detach();
    editor->DoClose();
}

void CQuorvelWindow::EditorClosed(CQuorvelRecordEditor* editor) {
    if (mEditor == editor) mEditor = nullptr;
}

Boolean CQuorvelWindow::GetEditorPosition(SInt16& outH, SInt16& outV) const {
    if (mEditor == nullptr) return false;
    const QPoint corner = mEditor->GetContentWidget()->window()->pos();
    outH = SInt16(std::clamp(corner.x(), -32768, 32767));
    outV = SInt16(std::clamp(corner.y(), -32768, 32767));
    return true;
}
