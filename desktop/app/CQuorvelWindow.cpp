/*
 * Implements the document window shared by question banks and exams, plus a scoped counter that
 * holds back window closes while saves run. FinishCreateSelf wires the split view, preview,
 * toolbar strips, filter bar and the chapter and item lists, then registers the window with the
 * application and restores stored layout; the window kind decides which panes and columns exist.
 * mFiles holds the bank's chapter files or the exam's single file, indexed by chapter row, and
 * mCurrentFile follows the selected chapter. AttemptClose first asks StSaveRunning::PostponeClose,
 * and the last guard to end replays any deferred closes from the event loop.
 */
#include "desktop/app/CQuorvelWindow.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "common/core/q_string.h"
#include "common/model/CExamFormat.h"
#include "common/model/qf6_File.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelPreviewClick.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LException.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/CSplitPaneView.h"
#include "platform/gui/controls/LDataBrowser.h"
#include "platform/gui/controls/LToolbarButton.h"

namespace {

// ActivateSelf installs this menu bar whenever a different one is current.
constexpr ResIDT kDocumentMenuBar = 529;

// Links the listener to every broadcaster of the view that the pane list names.
void LinkListenerToControls(LListener* listener, LView* view, ResIDT listID) {
    // Pane IDs that are not found or are not broadcasters are skipped, because dynamic_cast yields
    // null for both.
    for (PaneIDT id : UReanimator::ReadPaneList(listID))
        if (auto* broadcaster = dynamic_cast<LBroadcaster*>(view->FindPaneByID(id))) broadcaster->AddListener(listener);
}

// Number of live StSaveRunning guards; overlapping saves raise it above one, and deferred closes
// wait until it returns to zero.
SInt32 sSavesRunning = 0;
// Windows whose close waits for the running saves, each with its content widget, so that a
// window made later at the same address is not taken for it.
std::vector<std::pair<LWindow*, QPointer<QWidget>>> sPostponedCloses;

}  // namespace

StSaveRunning::StSaveRunning() { ++sSavesRunning; }

StSaveRunning::~StSaveRunning() {
    // Only the guard that brings the count to zero acts, and only if a close was deferred; inner
    // guards leave the queue untouched.
    if (--sSavesRunning > 0 || sPostponedCloses.empty()) return;
    // From the event loop, once the caller of the save has finished with its window too.
    QTimer::singleShot(0, [] {
        // The queue is taken and emptied before any close runs, so a close that starts another
        // save and is deferred again lands in a fresh list rather than the one being walked.
        auto closes = std::move(sPostponedCloses);
        sPostponedCloses.clear();
        for (auto& [window, content] : closes) {
            const auto& windows = LWindow::GetWindowList();
            // An entry is dropped when its widget is gone, the window is no longer listed, or the
            // listed window has a different content widget, meaning a new window now lives at that
            // address.
            if (content.isNull() || std::find(windows.begin(), windows.end(), window) == windows.end() ||
                window->GetContentWidget() != content.data())
                continue;
            // With no save counted, PostponeClose now returns false, so this AttemptClose goes
            // through.
            CallGuarded([window = window] { window->AttemptClose(); });
        }
    });
}

// Returns true when the caller must not close now. A window that is already queued is not added
// again, so repeated close requests during one save leave a single entry.
Boolean StSaveRunning::PostponeClose(LWindow* window) {
    if (sSavesRunning == 0) return false;
    for (const auto& entry : sPostponedCloses)
        if (entry.first == window) return true;
    // The QPointer becomes null if the content widget is destroyed before the replay.
    sPostponedCloses.emplace_back(window, QPointer<QWidget>(window->GetContentWidget()));
    return true;
}

CQuorvelWindow::CQuorvelWindow(LStream* stream) : LWindow(stream) {}

CQuorvelWindow::~CQuorvelWindow() {
    // The editor is closed and the fields view released before the rows; rows are taken out of the
    // tables before the row objects are deleted, and mCurrentFile is cleared because it points
    // into mFiles.
    CloseEditor();
    mFieldsView.reset();
    // The rows go before their lists.
    if (mItemList != nullptr) mItemList->RemoveAllItems();
    if (mChapterList != nullptr) mChapterList->RemoveAllItems();
    mItemRows.DeleteAll();
    mChapterRows.DeleteAll();
    mCurrentFile = nullptr;
}

void CQuorvelWindow::FinishCreateSelf() {
    // 1. Pane settings of the kind over the defaults.
    SInt32 chapterWidth = 200, questionsHeight = 200;
    mPreviewVisible = true;
    mSelectionMessagesSuppressed = false;
    // The defaults above go in by reference and are overwritten only by the stored pane settings.
    ReadPaneSettings(chapterWidth, mPreviewVisible, questionsHeight);

    // 2. The split view: chapters beside the right split, the item list above the preview.
    mSplitView = FindPaneByID_<CSplitPaneView>(this, kSplitView);
    // The first split creates kRightSplit beside the chapter list, and the second call splits that
    // pane, so the order cannot be swapped.
    mSplitView->SplitPane(CSplitPaneView::kRootID, kChapterList, kRightSplit, chapterWidth, false);
    mSplitView->SplitPane(kRightSplit, kItemList, kPreviewArea, questionsHeight, true);
    // Exams keep the chapter pane hidden because they hold a single file.
    mSplitView->ShowPane(kChapterList, mWindowKind == kBankWindow);
    mSplitView->ShowPane(kPreviewArea, mPreviewVisible);
    mSplitView->AddListener(this);

    // 3. The preview shows and never edits.
    mPreview = FindPaneByID_<CMasterTable>(this, kPreview);
    mPreview->SetAutoFocus(false);
    mPreview->SetEditable(false);
    FindPaneByID_<CQuorvelPreviewClick>(this, kPreviewClick)->SetOwner(this);

    // 4. Strips, buttons, filter bar, strips menu.
    mCopyStrip = FindPaneByID_<LView>(this, kCopyStrip);
    mCreateStrip = FindPaneByID_<LView>(this, kCreateStrip);
    mFiltersStrip = FindPaneByID_<LView>(this, kFiltersStrip);
    mCopyButton = FindPaneByID_<LToolbarTextButton>(this, kCopyButton);
    mCopyRandomButton = FindPaneByID_<LToolbarTextButton>(this, kCopyRandomButton);
    mExamPopup = FindPaneByID_<LBevelButton>(this, kExamPopup);
    mFilterBar = FindPaneByID_<CFieldsUIFilter>(this, kFilterBar);
    // The filter bar and the fields view below share the same mUserFieldValues map.
    mFilterBar->SetValueMap(&mUserFieldValues);
    mFilterBar->AddFilterListener(this);
    mStripsMenu = FindPaneByID_<LBevelButton>(this, kStripsMenu);
    mStatusLine = FindPaneByID_<LStaticText>(this, kStatusLine);
    // The layout shows all three strips: the menu starts with every check.
    for (SInt32 strip : {kStripCopy, kStripCreate, kStripFilters})
        mStripsMenu->SetMenuItemMark(SInt16(strip), LBevelButton::kCheckMark);

    // 5. The chapter list (banks only).
    if (mWindowKind == kBankWindow) {
        // For exams mChapterList stays null, and the accessors and row helpers check for that.
        mChapterList = FindPaneByID_<CQuorvelChapterTable>(mSplitView, kChapterList);
        mChapterList->SetWindow(this);
        mChapterList->AddListener(this);
    }

    // 6. The item list: the origin column only in exams.
    mItemList = FindPaneByID_<CQuorvelItemTable>(this, kItemList);
    mItemList->SetWindow(this);
    // The fields view needs the item list found above; exams add a fourth column, Origin, at
    // position 3.
    mFieldsView = std::make_unique<CFieldsUIView>(this, mItemList);
    mFieldsView->SetValueMap(&mUserFieldValues);
    mFieldsView->InsertColumn(kNumberColumn, L"#", 0);
    mFieldsView->InsertColumn(kDescriptionColumn, L"First Line / Description", 1);
    mFieldsView->InsertColumn(kFormatColumn, L"Format", 2);
    if (mWindowKind == kExamWindow) mFieldsView->InsertColumn(kOriginColumn, L"Origin", 3);
    mItemList->AddListener(this);

    // 7. The untitled name of an exam; windows join the application's lists.
    if (mWindowKind == kExamWindow) {
        std::wstring name = MakeUntitledExamName();
        // With no chapter list, GetFile(-1) resolves to index 0, the exam's only file; it is null
        // if no file was added yet.
        if (q6::qf6_File* file = GetFile(-1)) file->fileInfo.SetName(name, true);
        mCurrentFile = GetFile(-1);
        mCurrentTitle = GetFileTitle(-1);
        mExamLocation.clear();
        SetTitleText(mCurrentTitle);
        if (gQuorvelApp != nullptr) {
            gQuorvelApp->AddExamWindow(this);
            gQuorvelApp->SetTargetExam(this);
        }
    } else if (gQuorvelApp != nullptr) {
        gQuorvelApp->AddBankWindow(this);
    }

    // 8. Where the last window of the kind stood.
    PlaceWindow(false);

    // 9. The window hears the controls its listener list names.
    LinkListenerToControls(this, this, mWindowKind == kBankWindow ? 1010 : 1011);

    // 10. The current list becomes the target's place.
    mCurrentList = mWindowKind == kExamWindow ? static_cast<LCommander*>(mItemList) : mChapterList;
    // Exams target the item list and banks the chapter list; as latent sub it receives focus when
    // the window is put on duty.
    SetLatentSub(mCurrentList);

    // 11. Strips as stored, with the kind's defaults.
    Boolean copy = mWindowKind == kBankWindow, create = mWindowKind == kExamWindow, filters = false;
    ReadToolbarSettings(copy, create, filters);
    // All strips start shown, since the menu starts fully checked, so each strip whose stored or
    // default setting is off is toggled once to hide it. The defaults are copy for banks, create
    // for exams, and filters off.
    if (!copy) ToggleToolbarStrip(kStripCopy);
    if (!create) ToggleToolbarStrip(kStripCreate);
    if (!filters) ToggleToolbarStrip(kStripFilters);
    RestackStrips();

    // 12. Not modified.
    mBankModified = false;
    // A bank with no chapters yet has no current file, so only the bank flag is reset.
    if (mCurrentFile != nullptr) mCurrentFile->modified = false;

    // 13. The wheel reaches the pane under the mouse.
    InstallWheelRouting();
    // The empty lists say so.
    RebuildItemList(false);
}

// --- Accessors

std::wstring CQuorvelWindow::GetBankDescription() const { return mBankDescriptor.description; }

SInt32 CQuorvelWindow::GetSelectedChapterIndex() const {
    // Exams have no chapter list and always report row 0.
    return mChapterList == nullptr ? 0 : mChapterList->GetSingleSelectedRow();
}

CountedPtr<q6::qf6_File>* CQuorvelWindow::GetFileEntry(SInt32 index) {
    // Index -1 stands for the selected chapter. Out-of-range indexes give null; with three files,
    // index 3 returns null.
    if (index == -1) index = GetSelectedChapterIndex();
    if (index < 0 || size_t(index) >= mFiles.size()) return nullptr;
    return &mFiles[size_t(index)];
}

q6::qf6_File* CQuorvelWindow::GetFile(SInt32 index) {
    CountedPtr<q6::qf6_File>* entry = GetFileEntry(index);
    return entry != nullptr ? entry->get() : nullptr;
}

std::wstring CQuorvelWindow::GetFileTitle(SInt32 index) {
    q6::qf6_File* file = GetFile(index);
    return file != nullptr ? file->fileInfo.GetTitle() : std::wstring();
}

void CQuorvelWindow::GetFileTitlePString(Str255 outTitle, SInt32 index) {
    UTextConvert::ToPascal(QString::fromStdWString(GetFileTitle(index)), outTitle);
}

Boolean CQuorvelWindow::IsFileReadOnly(SInt32 index) {
    q6::qf6_File* file = GetFile(index);
    return file != nullptr && file->readOnly;
}

// Printing is possible with at least one item row, or for an empty file whose exam format still
// has header or footer text.
Boolean CQuorvelWindow::CanPrint() {
    if (mCurrentFile == nullptr) return false;
    if (mItemRows.GetCount() > 0) return true;
    q6::CExamFormat format(mCurrentFile);
    return format.mHeaderThisText || format.mFooterThisText;
}

void CQuorvelWindow::SetTitleText(const std::wstring& title) { SetDescriptorText(QString::fromStdWString(title)); }

void CQuorvelWindow::AppendFileEntry(const CountedPtr<q6::qf6_File>& file) {
    mFiles.push_back(file);
    if (mChapterList == nullptr) return;
    auto* row = new CQuorvelChapter(this);
    mChapterRows.Append(row);
    // The new row's index is its position after appending; the first chapter gets 0.
    row->SetRowIndex(mChapterRows.GetCount() - 1);
    mChapterList->AddItem(row);
}

void CQuorvelWindow::RemoveFileEntry(SInt32 index, Boolean markForRemoval) {
    if (index < 0 || size_t(index) >= mFiles.size()) return;
    q6::qf6_File* file = mFiles[size_t(index)].get();
    Boolean wasOpen = file->IsFileOpen();
    file->Clear();
    // Bank descriptor entries are numbered from 1, hence index + 1, and removal is marked only if
    // the file was open before Clear.
    if (mWindowKind == kBankWindow && UInt32(index + 1) <= mBankDescriptor.entries.count)
        mBankDescriptor.RemoveFile(index + 1, markForRemoval && wasOpen);
    // Cleared so mCurrentFile never refers to a file that has left mFiles.
    if (file == mCurrentFile) mCurrentFile = nullptr;
    mFiles.erase(mFiles.begin() + index);
}

void CQuorvelWindow::UpdateCurrentFile() {
    mCurrentFile = GetFile(-1);
    mCurrentTitle = GetFileTitle(-1);
}

std::wstring CQuorvelWindow::MakeUntitledExamName() {
    // Before start-up (a layout check) there is no counter yet.
    if (gQuorvelApp == nullptr) return L"Untitled Exam-1";
    std::wstring name;
    do {
        // The loop retries until the application reports the name as free.
        name = L"Untitled Exam-" + std::to_wstring(gQuorvelApp->GetUntitledExamCounter());
    } while (!gQuorvelApp->IsUntitledExamNameFree(name));
    return name;
}

Boolean CQuorvelWindow::IsDocumentFile(const CFSObject& file) {
    // A bank is identified by its descriptor file, an exam by its single file.
    if (mWindowKind == kBankWindow) return mDescriptorLocation.IsSameAs(file);
    q6::qf6_File* exam = GetFile(-1);
    return exam != nullptr && exam->fileSpec.IsSameAs(file);
}

SInt32 CQuorvelWindow::FindChapterFile(const CFSObject& file) {
    if (mWindowKind != kBankWindow) return -1;
    // A chapter that could not be read is never written: its file has no writer here.
    for (size_t i = 0; i < mFiles.size(); ++i)
        if (mFiles[i].get() != nullptr && mFiles[i]->IsFileOpen() && mFiles[i]->fileSpec.IsSameAs(file))
            return SInt32(i);
    return -1;
}

void CQuorvelWindow::ForEachWrittenFile(const std::function<void(const CFSObject&)>& visit) {
    if (mWindowKind != kBankWindow) {
        if (q6::qf6_File* exam = GetFile(-1)) visit(exam->fileSpec);
        return;
    }
    // Banks report the descriptor first, then each open chapter; unread chapters are skipped.
    visit(mDescriptorLocation);
    for (const CountedPtr<q6::qf6_File>& chapter : mFiles)
        if (chapter.get() != nullptr && chapter->IsFileOpen()) visit(chapter->fileSpec);
}

std::vector<std::wstring> CQuorvelWindow::LockChaptersOpenElsewhere(
    const std::function<Boolean(const CFSObject&)>& isOpen) {
    std::vector<std::wstring> names;
    if (mWindowKind != kBankWindow) return names;
    for (size_t i = 0; i < mFiles.size(); ++i) {
        q6::qf6_File* chapter = mFiles[i].get();
        // Chapters already read-only are skipped, so each is locked and reported only once; names
        // use 1-based chapter numbers.
        if (chapter == nullptr || chapter->readOnly || !isOpen(chapter->fileSpec)) continue;
        chapter->readOnly = true;
        names.push_back(GetChapterName(SInt32(i + 1)));
    }
    // The lists are rebuilt only when at least one chapter changed.
    if (!names.empty()) {
        RebuildChapterList(true);
        RebuildItemList(true);
    }
    return names;
}

void CQuorvelWindow::GetInsertPosition(const std::vector<SInt32>& kinds, const std::vector<bool>& selected,
                                       SInt32& outOrderPosition, SInt32& outRow) {
    outOrderPosition = outRow = 0;
    const SInt32 count = SInt32(kinds.size());
    if (count == 0) return;
    auto isReference = [&](SInt32 r) { return kinds[size_t(r)] == CQuorvelItem::kReference; };
    SInt32 last = count - 1;
    while (last >= 0 && !(size_t(last) < selected.size() && selected[size_t(last)])) --last;
    if (last < 0) last = count - 1;
    SInt32 row;
    // After a non-reference row, insert directly below it. After a reference followed by a
    // non-reference, insert below that pair. Otherwise walk back over the run of references and
    // insert before it. For kinds Q,R,R with nothing selected, the walk stops at row 0, so the row
    // is 1.
    if (!isReference(last)) {
        row = last + 1;
    } else if (last + 1 < count && !isReference(last + 1)) {
        row = last + 2;
    } else {
        SInt32 back = last;
        while (back >= 0 && isReference(back)) --back;
        row = back + 1;
    }
    outRow = row;
    if (row == 0) {
        outOrderPosition = 1;
        return;
    }
    SInt32 references = 0;
    for (SInt32 r = 0; r < row; ++r)
        if (isReference(r)) ++references;
    // Order positions are 1-based and count only non-reference rows. For kinds Q,R,Q,Q with row 1
    // selected, the row is 3; one reference lies before it, so the order position is 3.
    outOrderPosition = row - references + 1;
}

void CQuorvelWindow::GetInsertPosition(SInt32& outOrderPosition, SInt32& outRow) const {
    std::vector<SInt32> kinds;
    std::vector<bool> selected;
    for (SInt32 r = 0; r < mItemRows.GetCount(); ++r) {
        CQuorvelItem* item = mItemRows.GetItem(r);
        // Rows with no item count as references, and no row is selected while the list is missing.
        kinds.push_back(item != nullptr ? item->GetKind() : CQuorvelItem::kReference);
        selected.push_back(mItemList != nullptr && mItemList->IsRowSelected(r));
    }
    GetInsertPosition(kinds, selected, outOrderPosition, outRow);
}

LView* CQuorvelWindow::GetStrip(SInt32 strip) const {
    switch (strip) {
        case kStripCopy: return mCopyStrip;
        case kStripCreate: return mCreateStrip;
        case kStripFilters: return mFiltersStrip;
        // Unknown strip IDs give null.
        default: return nullptr;
    }
}

// --- Lifecycle

void CQuorvelWindow::FocusCurrentList() {
    if (mCurrentList == nullptr) return;
    SetLatentSub(mCurrentList);
    // When the window is inactive, the list only becomes latent sub and receives focus once the
    // window is activated.
    if (IsActive()) LCommander::SwitchTarget(mCurrentList);
}

void CQuorvelWindow::ActivateSelf() {
    if (LMenuBar::GetCurrentMenuBarID() != kDocumentMenuBar) LMenuBar::SetCurrentMenuBarID(kDocumentMenuBar);
    // Idling runs only while the window is active.
    StartIdling();
}

void CQuorvelWindow::DeactivateSelf() { StopIdling(); }

void CQuorvelWindow::PutOnDuty(LCommander* newTarget) {
    LWindow::PutOnDuty(newTarget);
    // When the window itself becomes target, focus moves on to the current list.
    if (newTarget == this) FocusCurrentList();
}

void CQuorvelWindow::ClearItemRows() {
    // Rows are removed with mSelectionMessagesSuppressed set. Afterwards one msg_ItemSelection
    // with no parameter goes straight to ListenToMessage, so its handling sees the emptied list
    // once.
    mSelectionMessagesSuppressed = true;
    if (mItemList != nullptr) mItemList->RemoveAllRows();
    mItemRows.DeleteAll();
    mItemRows.ResetCounts();
    mSelectionMessagesSuppressed = false;
    ListenToMessage(msg_ItemSelection, nullptr);
}

void CQuorvelWindow::ClearChapterRows() {
    if (mChapterList != nullptr) mChapterList->RemoveAllRows();
    mChapterRows.DeleteAll();
}

void CQuorvelWindow::AttemptClose() {
    // While saves run, the close is queued and replayed by the last StSaveRunning guard.
    if (StSaveRunning::PostponeClose(this)) return;
    // Saving is offered by the kinds that save; the record editor closes with its window.
    CommitEditor();
    CloseEditor();
    ClearChapterRows();
    ClearItemRows();
    StoreGeometry();
    LWindow::AttemptClose();
}

void CQuorvelWindow::StoreGeometry() {
    // Without the application or its preferences, nothing is stored; exams and banks keep separate
    // position and size entries.
    if (gQuorvelApp == nullptr || gQuorvelApp->GetPreferences() == nullptr) return;
    SInt16 h = 0, v = 0;
    GetWindowPosition(h, v);
    CPreferences* prefs = gQuorvelApp->GetPreferences();
    if (mWindowKind == kExamWindow) {
        prefs->SetExamPosition(h, v);
        prefs->SetExamSize(mFrameSize.width, mFrameSize.height);
    } else {
        prefs->SetQuestionBankPosition(h, v);
        prefs->SetQuestionBankSize(mFrameSize.width, mFrameSize.height);
    }
}
