/*
 * Lists recent question banks and exams, read from alias files in a per-kind recent folder, under
 * two container rows of a data browser. The dialog scans both folders when it is created and sizes
 * itself to the entry count. It keeps the scanned `COpenItem` entries and fills a container with
 * copies each time the list opens it. Opening goes through an installable opener, and the shift
 * key and the new-exam box decide what follows. The delete key removes entries, and column widths
 * are kept in preferences.
 */
#include "desktop/app/COpenDialog.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QString>
#include <QTreeView>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files/DocumentGuard.h"
#include "common/files/FileDialogs.h"
#include "common/files/FileNameCodec.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/DialogMessages.h"
#include "desktop/app/QuorvelUtilities.h"
#include "platform/base/Files.h"
#include "platform/base/Folders.h"
#include "platform/base/MacMemory.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/LDataBrowserImp.h"

namespace {

// Four-character property IDs of the three columns; `kColumns` gives their order for
// `kColumnKeys`.
constexpr DataBrowserPropertyID kNameColumn = MakeOSType("Name");
constexpr DataBrowserPropertyID kWhereColumn = MakeOSType("Wher");
constexpr DataBrowserPropertyID kDateColumn = MakeOSType("Date");
constexpr DataBrowserPropertyID kColumns[] = {kNameColumn, kWhereColumn, kDateColumn};
// Resource ID of the indexed string list from which `RecentFolder` takes its folder names.
constexpr SInt16 kFolderNames = 17900;
constexpr char kSettingsKey[] = "kPrefOpenDialogSettings";
constexpr const char* kColumnKeys[] = {"kPrefColumn1Width", "kPrefColumn2Width", "kPrefColumn3Width"};
// What opening answers while the application has installed no opener.
constexpr OSErr kNoOpener = -4;

// Rows are numbered per kind: question banks from 0, exams from 1000, counted before use.
UInt32 NextSequenceNumber(UInt8 kind) {
    // The counters are static, so numbers keep rising across dialogs. Containers take numbers too:
    // banks count 1, 2, … and exams 1001, 1002, …. Copies keep the number of their original.
    static UInt32 banks = 0;
    static UInt32 exams = 1000;
    return kind == COpenItem::kQuestionBanks ? ++banks : ++exams;
}

// The installed opener; while it is empty, `OpenDocument` answers `kNoOpener`.
COpenDialog::DocumentOpener& Opener() {
    static COpenDialog::DocumentOpener opener;
    return opener;
}

std::function<bool()>& ShiftKeySource() {
    static std::function<bool()> source;
    return source;
}

// An installed source takes precedence over Qt's live modifier state.
bool ShiftKeyDown() {
    if (ShiftKeySource()) return ShiftKeySource()();
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

// The outputs are cleared first, so a failed or missing opener leaves no stale window behind.
OSErr OpenDocument(const CFSObject& file, Boolean place, Boolean& outWasOpen, CQuorvelWindow*& outWindow) {
    outWasOpen = false;
    outWindow = nullptr;
    return Opener() ? Opener()(file, place, outWasOpen, outWindow) : kNoOpener;
}

// Empty on any failure, so callers treat "" as no file.
std::string PosixPath(const CFSObject& item) {
    std::wstring path;
    if (item.GetPOSIXPath(path) != noErr) return {};
    std::string bytes;
    return WideToUTF8(path, bytes) == noErr ? bytes : std::string();
}

// Deletes the file only when it is a regular file itself, never what a link points to.
void DeleteRegularFile(const CFSObject& item) {
    // `lstat` looks at the link itself, so a symbolic link is never followed and never removed. A
    // failed unlink is ignored.
    std::string path = PosixPath(item);
    struct stat info{};
    if (!path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

// The recent folder of the kind: the user's preferences folder, the program's folder in it, then
// "Recent Banks" or "Recent Exams".
OSErr RecentFolder(UInt8 kind, CFSObject& folder) {
    // Both names come from strings 13 and 14 or 15 of `kFolderNames`. A missing string gives
    // `fnfErr` rather than a folder in the wrong place.
    CFSObject preferences;
    OSErr err = preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType);
    if (err != noErr) return err;
    std::wstring prefsName, recentName;
    LoadIndexedString(prefsName, kFolderNames, 13);
    LoadIndexedString(recentName, kFolderNames, kind == COpenItem::kQuestionBanks ? 14 : 15);
    if (prefsName.empty() || recentName.empty()) return fnfErr;
    return folder.SetRelative(preferences, prefsName + L"/" + recentName);
}

// A recent entry: an alias file (not a folder) whose document resolves and has dates.
std::unique_ptr<COpenItem> ReadEntry(UInt8 kind, const CFSObject& aliasFile) {
    // Any failed step drops the entry, so a broken alias is simply not listed. The date shown is
    // the document's modification date.
    Boolean isAlias = false, isFolder = false;
    CFSObject document;
    UInt32 created = 0, modified = 0;
    std::wstring name, location;
    if (aliasFile.IsAliasFile(isAlias, isFolder) != noErr || !isAlias || isFolder ||
        aliasFile.ResolveAliasFile(document) != noErr || document.GetDates(created, modified) != noErr ||
        document.GetName(name) != noErr || document.GetPOSIXPath(location) != noErr)
        return nullptr;
    return std::make_unique<COpenItem>(kind, location, name, modified, aliasFile, true, document);
}

// An alias whose document lies in the user's trash goes.
void ForgetTrashedDocument(const CFSObject& aliasFile, const CFSObject& trash) {
    // Only a document whose direct parent is the trash counts; one in a folder inside the trash
    // keeps its entry.
    Boolean isAlias = false, isFolder = false;
    CFSObject document, parent;
    if (aliasFile.IsAliasFile(isAlias, isFolder) == noErr && isAlias && aliasFile.ResolveAliasFile(document) == noErr &&
        document.GetParent(parent) == noErr && parent.IsSameAs(trash))
        DeleteRegularFile(aliasFile);
}

// Context shared by the two folder callbacks: which kind is being scanned, the trash if it was
// found, and the vector to fill.
struct ScanState {
    UInt8 kind;
    CFSObject trash;
    Boolean hasTrash;
    std::vector<std::unique_ptr<COpenItem>>* entries;
};

// Answers `noErr` whatever happened to the item, so one bad alias never reaches `IterateFolder` as
// an error.
OSErr CleanUpItem(void* context, CFSObject& item, UInt8*) {
    auto* state = static_cast<ScanState*>(context);
    if (state->hasTrash) ForgetTrashedDocument(item, state->trash);
    return noErr;
}

// Entries that `ReadEntry` rejects are skipped silently.
OSErr ListItem(void* context, CFSObject& item, UInt8*) {
    auto* state = static_cast<ScanState*>(context);
    if (std::unique_ptr<COpenItem> entry = ReadEntry(state->kind, item)) state->entries->push_back(std::move(entry));
    return noErr;
}

// Case-sensitive: "Test.QF" does not end with ".qf".
bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
    std::wstring end(suffix);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Rows.

COpenItem::COpenItem(UInt8 kind, const std::wstring& title)
    : mKind(kind), mName(title), mSequence(NextSequenceNumber(kind)) {}

// An entry row: never a container, keeping both the alias file and the document it resolved to.
COpenItem::COpenItem(UInt8 kind, const std::wstring& location, const std::wstring& name, UInt32 date,
                     const CFSObject& aliasFile, Boolean resolved, const CFSObject& document)
    : mKind(kind),
      mContainer(false),
      mName(name),
      mLocation(location),
      mDate(date),
      mAliasFile(aliasFile),
      mResolved(resolved),
      mDocument(document),
      mSequence(NextSequenceNumber(kind)) {}

// Starts fresh list-item and broadcaster bases, so a copy has no listeners or list ID of its own.
// It keeps the sequence number, so it sorts like the stored entry.
COpenItem::COpenItem(const COpenItem& other)
    : LDataBrowserItem(),
      LBroadcaster(),
      mKind(other.mKind),
      mContainer(other.mContainer),
      mName(other.mName),
      mLocation(other.mLocation),
      mDate(other.mDate),
      mAliasFile(other.mAliasFile),
      mResolved(other.mResolved),
      mDocument(other.mDocument),
      mSequence(other.mSequence) {}

// Read-only: any attempt to set a value is refused. Containers answer "not found" for location and
// date, so those cells stay empty.
OSStatus COpenItem::GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData, Boolean setValue) {
    if (setValue) return errDataBrowserPropertyNotSupported;
    auto answerText = [&](const std::wstring& text) {
        CFStringRef string = UTextConvert::ToCFString(QString::fromStdWString(text));
        OSStatus status = SetDataBrowserItemDataText(itemData, string);
        CFRelease(string);
        return status;
    };
    switch (property) {
        case kNameColumn: {
            IconRef icon = MakeOSType("fldr");
            // Containers, unresolved entries, banks and exams each get their own icon.
            if (!mContainer) icon = !mResolved ? MakeOSType("ques") : mKind == kQuestionBanks ? MakeOSType("Ex6B") : MakeOSType("Ex6E");
            SetDataBrowserItemDataIcon(itemData, icon);
            return answerText(mName);
        }
        case kWhereColumn: return mContainer ? errDataBrowserItemNotFound : answerText(mLocation);
        case kDateColumn:
            return mContainer ? errDataBrowserItemNotFound : SetDataBrowserItemDataDateTime(itemData, mDate);
        case kDataBrowserItemIsActiveProperty: return SetDataBrowserItemDataBooleanValue(itemData, true);
        case kDataBrowserItemIsEditableProperty: return SetDataBrowserItemDataBooleanValue(itemData, false);
        case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(itemData, mContainer);
        case kDataBrowserItemSelfIdentityProperty: return answerText(mName);
        case kDataBrowserItemParentContainerProperty: return SetDataBrowserItemDataItemID(itemData, GetContainer());
        default: return errDataBrowserPropertyNotSupported;
    }
}

// A double-clicked container only toggles. A double-clicked entry tells the dialog, which opens it
// on its next idle pass. An opened container asks the dialog to fill it.
void COpenItem::Notify(DataBrowserItemNotification message) {
    if (message == kDataBrowserItemDoubleClicked) {
        if (mContainer)
            IsContainerOpen() ? CloseContainer() : OpenContainer();
        else
            BroadcastMessage(msg_DoubleClicked, this);
        return;
    }
    if (message == kDataBrowserContainerOpened) {
        BroadcastMessage(msg_ContainerOpened, this);
        return;
    }
    LDataBrowserItem::Notify(message);
}

// Adds the name as text under a new reference, one past the drag's current item count. The Pascal
// string's first byte is its length, and the text follows it.
Boolean COpenItem::AddDragItem(DragRef drag, DragItemRef* outItemRef) {
    if (drag == nullptr) return false;
    Str255 name;
    UTextConvert::ToPascal(QString::fromStdWString(mName), name);
    DragItemRef reference = drag->CountItems() + 1;
    drag->AddFlavor(reference, MakeOSType("TEXT"), name + 1, name[0]);
    if (outItemRef != nullptr) *outItemRef = reference;
    return true;
}

// Without an owner list, opening and closing do nothing and the container reads as closed.
void COpenItem::OpenContainer() {
    if (GetOwner() != nullptr) GetOwner()->OpenContainer(GetItemID());
}

void COpenItem::CloseContainer() {
    if (GetOwner() != nullptr) GetOwner()->CloseContainer(GetItemID());
}

Boolean COpenItem::IsContainerOpen() const { return GetOwner() != nullptr && GetOwner()->IsContainerOpen(GetItemID()); }

// The list.

Boolean COpenDialogDataBrowser::CompareItems(LDataBrowserItem* itemOne, LDataBrowserItem* itemTwo,
                                             DataBrowserPropertyID sortProperty) {
    auto* one = dynamic_cast<COpenItem*>(itemOne);
    auto* two = dynamic_cast<COpenItem*>(itemTwo);
    if (one == nullptr || two == nullptr) return LDataBrowser::CompareItems(itemOne, itemTwo, sortProperty);
    // Containers keep their creation order in both directions. The view turns the answer over when
    // descending, so the answer is turned here too: with banks 1 and exams 1001, descending
    // answers true only for (exams, banks), and the view puts banks first again.
    if (one->IsContainer() || two->IsContainer()) {
        // The list turns the order over when it sorts descending; the containers' order stays.
        QTreeView* view = GetTreeView();
        bool descending = view != nullptr && view->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        bool before = one->GetSequenceNumber() < two->GetSequenceNumber();
        return descending ? !before && one->GetSequenceNumber() != two->GetSequenceNumber() : before;
    }
    int order = 0;
    // Dates sort newest first in the ascending order. Location and name compare as plain code
    // units, so upper case sorts before lower case.
    if (sortProperty == kDateColumn)
        order = one->GetDate() > two->GetDate() ? -1 : one->GetDate() < two->GetDate() ? 1 : 0;
    else if (sortProperty == kWhereColumn)
        order = one->GetLocation().compare(two->GetLocation());
    else
        order = one->GetName().compare(two->GetName());
    // Equal keys keep one fixed order.
    if (order == 0) return one->GetSequenceNumber() < two->GetSequenceNumber();
    return order < 0;
}

// Backspace (8) and delete (127) go to the dialog's removal; every other key gets the list's
// normal handling.
Boolean COpenDialogDataBrowser::HandleKeyPress(const EventRecord& keyEvent) {
    char charCode = char(keyEvent.message & 0xFF);
    if (charCode == 8 || charCode == 127) {
        if (auto* dialog = dynamic_cast<COpenDialog*>(GetContainingWindow())) return dialog->HandleKeyPress(keyEvent);
    }
    return LDataBrowser::HandleKeyPress(keyEvent);
}

// The dialog.

COpenDialog::DocumentOpener COpenDialog::SetDocumentOpener(DocumentOpener opener) {
    // Answers the opener that was installed before, so a caller can put it back.
    return std::exchange(Opener(), std::move(opener));
}

std::function<bool()> COpenDialog::SetShiftKeySource(std::function<bool()> source) {
    return std::exchange(ShiftKeySource(), std::move(source));
}

COpenDialog::COpenDialog(LStream* stream) : LDialogBox(stream) {}

// Idling stops first, so `SpendTime` cannot run during teardown. The box shows the preference
// inverted (checked when it is false), so its value is stored back inverted here, as at the other
// three places that touch it.
COpenDialog::~COpenDialog() {
    StopIdling();
    if (mNewExamBox != nullptr && gQuorvelApp != nullptr && gQuorvelApp->GetPreferences() != nullptr)
        gQuorvelApp->GetPreferences()->SetOpenNewExamOnOpenQB(mNewExamBox->GetValue() == 0);
    if (mList != nullptr) StoreState();
}

// Throws when there is no application or no preferences, before any pane is touched.
void COpenDialog::FinishCreateSelf() {
    LDialogBox::FinishCreateSelf();
    if (gQuorvelApp == nullptr || gQuorvelApp->GetPreferences() == nullptr)
        Throw_(err_NilPointer, "The open dialog needs the application.");
    mPreferences = gQuorvelApp->GetPreferences();
    mOpenButton = FindPaneByID_<LPushButton>(this, kOpenButton);
    mNewExamBox = FindPaneByID_<LCheckBox>(this, kNewExamBox);
    mList = FindPaneByID_<LDataBrowser>(this, kListPane);
    {
        StBroadcastingOff quiet(mNewExamBox);
        mNewExamBox->SetValue(mPreferences->GetOpenNewExamOnOpenQB() ? 0 : 1);
    }
    // The list must be listening to this dialog, and the containers must exist, before they are
    // opened below. Opening a container broadcasts `msg_ContainerOpened`, and `FillContainer`
    // needs the scanned entries by then.
    SetLatentSub(mList);
    mList->AddListener(this);

    mBanks = new COpenItem(COpenItem::kQuestionBanks, L"Question Banks");
    mExams = new COpenItem(COpenItem::kExams, L"Exams");
    mList->AddItem(mBanks);
    mList->AddItem(mExams);
    mBanks->AddListener(this);
    mExams->AddListener(this);

    SInt32 entries = ScanRecentFolder(COpenItem::kExams);
    entries += ScanRecentFolder(COpenItem::kQuestionBanks);
    SDimension16 size;
    GetFrameSize(size);
    SInt32 standard = size.height;
    if (QScreen* screen = QGuiApplication::primaryScreen()) standard = screen->availableGeometry().height();
    SInt32 growth = GrowthFor(entries, size.height, standard);
    // Growing the frame downward and moving it up by half the growth keeps the dialog centred
    // where it was. The stored width is applied only after this, so it is not lost.
    ResizeFrameTo(size.width, SInt16(size.height + growth));
    MoveBy(0, -(growth / 2));
    RestoreState();

    mBanks->OpenContainer();
    mExams->OpenContainer();
    mList->SetAuxiliaryFlag(true);
    mList->SetIncludesFrameAndFocus(false);
    StartIdling();
}

// Fewer than 2 entries give 46 pixels; otherwise each entry adds 23. Ten entries give 230, but
// with a 300-pixel frame on an 800-pixel screen, 40 entries (920) are held to 500. The result is
// negative when the frame is already taller than the screen room. The cap at 100000 keeps 23 times
// the count within SInt32.
SInt32 COpenDialog::GrowthFor(SInt32 entries, SInt32 height, SInt32 standardHeight) {
    SInt32 growth = entries < 2 ? 46 : 23 * std::min<SInt32>(entries, 100000);
    return std::min(growth, standardHeight - height);
}

void COpenDialog::RestoreState() {
    std::optional<PrefValue> stored = UPreferenceStore::Current().CopyValue(kSettingsKey);
    const PrefValue::Dictionary* settings = stored ? stored->AsDictionary() : nullptr;
    if (settings == nullptr) return;
    // Answers -1 for a missing key, a non-integer, or a value outside `low`…`high`, so a stored
    // width of 50 is ignored.
    auto number = [&](const char* key, SInt64 low, SInt64 high) -> SInt64 {
        auto it = settings->find(key);
        const SInt64* value = it == settings->end() ? nullptr : it->second.AsInteger();
        return value != nullptr && *value >= low && *value <= high ? *value : -1;
    };
    SInt64 width = number("kPrefWidth", 100, 2999);
    if (width > 0) {
        SDimension16 size;
        GetFrameSize(size);
        ResizeFrameTo(SInt16(width), size.height);
        // Keeps the dialog centred: widening from 600 to 800 moves it 100 pixels left.
        MoveBy(-((SInt32(width) - size.width) / 2), 0);
    }
    QTreeView* view = mList->GetTreeView();
    for (size_t i = 0; i < 3 && view != nullptr; ++i) {
        SInt64 columnWidth = number(kColumnKeys[i], 20, 2999);
        // Columns the list does not show have no section and keep their widths.
        int section = mList->GetBrowserControl()->ShownColumnOf(kColumns[i]);
        if (columnWidth > 0 && section >= 0) view->header()->resizeSection(section, int(columnWidth));
    }
}

void COpenDialog::StoreState() {
    PrefValue::Dictionary settings;
    SDimension16 size;
    GetFrameSize(size);
    settings["kPrefWidth"] = PrefValue::Integer(size.width);
    QTreeView* view = mList->GetTreeView();
    for (size_t i = 0; i < 3 && view != nullptr; ++i) {
        int section = mList->GetBrowserControl()->ShownColumnOf(kColumns[i]);
        // The window width and each shown column's width are stored, each width cut to SInt16.
        // `Synchronize` writes them to the store at once.
        if (section >= 0) settings[kColumnKeys[i]] = PrefValue::Integer(SInt16(view->header()->sectionSize(section)));
    }
    UPreferenceStore::Current().SetValue(kSettingsKey, PrefValue::MakeDictionary(std::move(settings)));
    UPreferenceStore::Current().Synchronize();
}

SInt32 COpenDialog::ScanRecentFolder(UInt8 kind) {
    CFSObject folder;
    if (RecentFolder(kind, folder) != noErr) return 0;
    std::vector<std::unique_ptr<COpenItem>>& entries = kind == COpenItem::kQuestionBanks ? mBankEntries : mExamEntries;
    ScanState state{kind, CFSObject(), false, &entries};
    state.hasTrash = state.trash.SetSpecialFolder(kUserDomain, kTrashFolderType) == noErr;
    // Two passes: the first removes aliases whose documents lie in the trash, and the second lists
    // what remains. The vector is cleared between them, so a rescan replaces the old entries.
    if (folder.Exists()) folder.IterateFolder(CleanUpItem, &state);
    entries.clear();
    mScanning = kind;
    // A missing folder gives `fnfErr` and an empty list, and the function then answers 0.
    OSErr err = folder.Exists() ? folder.IterateFolder(ListItem, &state) : OSErr(fnfErr);
    // Names in a fixed order, whatever order the folder lists them in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a->GetName() < b->GetName(); });
    COpenItem* container = GetContainer(kind);
    // An open container is closed and opened again, so `FillContainer` runs with the new entries.
    if (err == noErr && container != nullptr && container->IsContainerOpen()) {
        container->CloseContainer();
        container->OpenContainer();
    }
    return SInt32(entries.size());
}

void COpenDialog::FillContainer(COpenItem* container) {
    for (const std::unique_ptr<COpenItem>& entry : GetEntries(container->GetKind())) {
        // The dialog keeps owning the stored entry. The list gets a copy and owns it once
        // `AddItem` succeeds; on failure the copy is deleted here.
        auto* row = new COpenItem(*entry);
        row->AddListener(this);
        if (mList->AddItem(row, container->GetItemID()) != noErr) delete row;
    }
}

// Only the rows under this container that are selected, with container rows left out. The IDs are
// read from the handle with `memcpy`, which copes with any alignment. The handle is disposed on
// every path.
std::vector<COpenItem*> COpenDialog::SelectedRows(const COpenItem* container) const {
    std::vector<COpenItem*> rows;
    Handle ids = NewHandle(0);
    if (mList->GetItems(kDataBrowserItemIsSelected, ids, container->GetItemID()) == noErr) {
        size_t count = size_t(GetHandleSize(ids)) / sizeof(DataBrowserItemID);
        for (size_t i = 0; i < count; ++i) {
            DataBrowserItemID id;
            std::memcpy(&id, *ids + i * sizeof id, sizeof id);
            auto* row = dynamic_cast<COpenItem*>(LDataBrowserItem::FromItemID(id));
            if (row != nullptr && !row->IsContainer()) rows.push_back(row);
        }
    }
    DisposeHandle(ids);
    return rows;
}

// Unresolved rows are skipped, and exams open before banks. A document the opener refuses is
// passed over, and the rest still open.
void COpenDialog::OpenSelection() {
    Boolean opened = false, bankOpened = false, place = mNewExamBox->GetValue() != 0;
    std::vector<CFSObject> exams, banks;
    for (COpenItem* row : SelectedRows(mExams))
        if (row->IsResolved()) exams.push_back(row->GetDocument());
    for (COpenItem* row : SelectedRows(mBanks))
        if (row->IsResolved()) banks.push_back(row->GetDocument());
    {
        // Opening may ask and alert: a close that comes meanwhile waits.
        StWindowInUse inUse(*this);
        for (const std::vector<CFSObject>* documents : {&exams, &banks}) {
            for (const CFSObject& document : *documents) {
                Boolean wasOpen = false;
                CQuorvelWindow* window = nullptr;
                if (OpenDocument(document, place, wasOpen, window) != noErr) continue;
                opened = true;
                if (documents == &banks) bankOpened = true;
            }
        }
        mList->DeselectAllItems();
    }
    // Runs after the in-use guard ends, so a close it asks for is not kept waiting.
    FinishOpening(opened, bankOpened);
}

// A bank opened with the box checked starts a new exam, passing 1 as its parameter. Holding shift
// keeps the dialog open after a successful open. Answers whether a close was attempted.
Boolean COpenDialog::FinishOpening(Boolean opened, Boolean bankOpened) {
    if (bankOpened && mNewExamBox->GetValue() != 0)
        gQuorvelApp->ProcessCommand(cmd_NewExam, reinterpret_cast<void*>(intptr_t(1)));
    if (opened && !ShiftKeyDown()) {
        LWindow::AttemptClose();
        return true;
    }
    return false;
}

// Only one chosen document is opened. A bank counts as opened only when its window was not open
// already and is a bank window.
OSErr COpenDialog::OpenOtherDocument(Boolean place, Boolean& outOpened, Boolean& outBankOpened) {
    outOpened = outBankOpened = false;
    CFSObject chosen;
    OSErr err = RunGetFileDialog(nullptr, 0, OpenDialogFileFilter, nullptr, 0, kNavAllowMultipleFiles, chosen);
    if (err != noErr) return err;
    Boolean wasOpen = false;
    CQuorvelWindow* window = nullptr;
    err = OpenDocument(chosen, place, wasOpen, window);
    if (err != noErr) return err;
    outOpened = true;
    outBankOpened = !wasOpen && window != nullptr && window->GetWindowKind() == CQuorvelWindow::kBankWindow;
    return noErr;
}

void COpenDialog::ListenToMessage(MessageT message, void* ioParam) {
    switch (message) {
        case msg_OK: OpenSelection(); return;
        case msg_Cancel: LWindow::AttemptClose(); return;
        // The box's pane ID arrives as its message; the stored preference is the inverse of the
        // box.
        case kNewExamBox: mPreferences->SetOpenNewExamOnOpenQB(mNewExamBox->GetValue() == 0); return;
        case msg_OtherDocument: {
            Boolean opened = false, bankOpened = false;
            OSErr err = noErr;
            {
                StWindowInUse inUse(*this);
                err = OpenOtherDocument(mNewExamBox->GetValue() != 0, opened, bankOpened);
            }
            FinishOpening(err == noErr && opened, bankOpened);
            return;
        }
        case msg_NewExam: gQuorvelApp->ProcessCommand(cmd_NewExam, nullptr); return;
        // The double-click only sets a flag; `SpendTime` opens the selection later, outside the
        // list's notification.
        case COpenItem::msg_DoubleClicked: mDoubleClickPending = 1; return;
        case COpenItem::msg_ContainerOpened: FillContainer(static_cast<COpenItem*>(ioParam)); return;
        default: LDialogBox::ListenToMessage(message, ioParam); return;
    }
}

void COpenDialog::SpendTime(const EventRecord&) {
    // Open is enabled only when something is selected and neither container row is among the
    // selection.
    UInt32 selected = mList->CountItems(kDataBrowserItemIsSelected, true);
    Boolean enable = selected > 0 && !mList->IsItemSelected(mBanks) && !mList->IsItemSelected(mExams);
    if (enable != mOpenButton->IsEnabled()) enable ? mOpenButton->Enable() : mOpenButton->Disable();
    if (mDoubleClickPending == 1) {
        mDoubleClickPending = 0;
        OpenSelection();
    }
}

Boolean COpenDialog::HandleKeyPress(const EventRecord& keyEvent) {
    char charCode = char(keyEvent.message & 0xFF);
    // Any key but backspace or delete is left to others.
    if (charCode != 8 && charCode != 127) return false;
    // Its questions run here: a close that comes meanwhile waits for the last.
    StWindowInUse inUse(*this);
    std::vector<COpenItem*> rows = SelectedRows(mExams);
    std::vector<COpenItem*> banks = SelectedRows(mBanks);
    rows.insert(rows.end(), banks.begin(), banks.end());
    // Each selected row gets its own remove dialog, exams first. OK removes the entry, Delete
    // Document also tries to delete the file, and Cancel skips only that row.
    for (COpenItem* row : rows) {
        MessageT answer = msg_Nothing;
        {
            StDialogHandler handler(kRemoveDialogID, this);
            StDialogMessages messages(handler);
            FindPaneByID_<LPane>(handler.GetDialog(), kRemoveName)->SetWideDescriptor(row->GetName());
            handler.GetDialog()->Select();
            while (answer != msg_OK && answer != msg_Cancel && answer != msg_DeleteDocument) answer = messages.Next();
        }
        // The question has gone before anything it leads to is said.
        if (answer != msg_Cancel) RemoveEntry(row, answer == msg_DeleteDocument);
    }
    mList->DeselectAllItems();
    return true;
}

void COpenDialog::RemoveEntry(COpenItem* row, Boolean deleteDocument) {
    // An unresolved entry has no document to delete, so only its entry goes.
    if (deleteDocument && row->IsResolved()) {
        // The one rule of every delete, asked as it acts: a regular file only, never what a link
        // names, and not a document a window here or another running copy holds. A document
        // that stays keeps its entry, and the teacher is told why; one already gone lets its
        // entry go. Whatever file the entry leads to is the one the teacher chose.
        const std::string path = PosixPath(row->GetDocument());
        CHeldDocuments heldNow;
        SGuardedDeleteRefusal why;
        // An empty path counts as already gone. Any stamp is accepted, so only the holder check
        // and the file's own state can refuse the delete.
        const EGuardedDelete result =
            path.empty() ? EGuardedDelete::kNotThere
                         : DeleteIfUnchanged(FSParentPath(path), FSLastName(path), heldNow,
                                             [](const SFileStamp&) { return true; }, &why);
        // Any outcome other than deleted or not there keeps the entry and ends the removal after
        // the message.
        if (result != EGuardedDelete::kDeleted && result != EGuardedDelete::kNotThere) {
            std::wstring reason;
            if (result == EGuardedDelete::kHeld)
                reason = L"it is open in " + gQuorvelApp->DescribeHolder(why.held) +
                         (why.held.elsewhere ? L". Close it there first" : L". Close that window first");
            else
                reason = KeptFileReason(result, why);
            gQuorvelApp->ShowMessage(this, L"Could not delete \"" + row->GetName() + L"\": " + reason +
                                               L"; its entry stays in the list.");
            return;
        }
    }
    // Only an alias file in our recent folder goes.
    CFSObject recent, parent;
    // The alias is deleted only when its direct parent is this kind's recent folder.
    if (RecentFolder(row->GetKind(), recent) == noErr && row->GetAliasFile().GetParent(parent) == noErr &&
        parent.IsSameAs(recent))
        DeleteRegularFile(row->GetAliasFile());
    std::vector<std::unique_ptr<COpenItem>>& entries =
        row->GetKind() == COpenItem::kQuestionBanks ? mBankEntries : mExamEntries;
    // Stored entries match by alias file, not by pointer, because the list row is a copy.
    std::erase_if(entries, [row](const std::unique_ptr<COpenItem>& entry) {
        return entry->GetAliasFile().IsSameAs(row->GetAliasFile());
    });
    mList->RemoveItem(row);
}

// At once, without questions; the application hears of it, and quits when no window is left.
void COpenDialog::AttemptClose() { LWindow::AttemptClose(); }

// Refreshes the box from the preference, which another window may have changed. Broadcasting is
// off so the refresh is not written back.
void COpenDialog::ActivateSelf() {
    if (mNewExamBox == nullptr || mPreferences == nullptr) return;
    StBroadcastingOff quiet(mNewExamBox);
    mNewExamBox->SetValue(mPreferences->GetOpenNewExamOnOpenQB() ? 0 : 1);
}

void COpenDialog::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                    Str255 outName) {
    // Showing the open dialog is disabled while this dialog answers commands.
    if (command == cmd_ShowOpenDialog) {
        outEnabled = false;
        return;
    }
    LDialogBox::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
}

Boolean OpenDialogFileFilter(const CFSObject& item, void*) {
    // Folders pass so the user can browse into them. Files pass by one of four type codes or by
    // one of three extensions, which are compared case-sensitively.
    if (!item.Exists()) return false;  // no catalog information
    if (!item.IsFile()) return true;   // folders
    OSType creator = 0, type = 0;
    if (item.GetTypeAndCreator(&creator, &type) == noErr) {
        for (OSType ours : {MakeOSType("Ex6E"), MakeOSType("Ex6B"), MakeOSType("Ex6C"), MakeOSType("sxm6")})
            if (type == ours) return true;
    }
    std::wstring name;
    if (item.GetName(name) != noErr) return false;
    return EndsWith(name, L".qf") || EndsWith(name, L".ef") || EndsWith(name, L".qb");
}
