// The open dialog, the program's start window: a modeless dialog (layout 2000) that lists the
// recent question banks and exams under two container rows, "Question Banks" and "Exams", with
// their names, locations and dates. The entries are the alias files in the recent folders of the
// preferences folder; the teacher opens one or several, opens another file, makes a new exam or
// removes entries (optionally deleting the document). The dialog keeps its width and its columns'
// widths in the preferences.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/files/CFSObject.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/LDataBrowser.h"
#include "platform/gui/controls/LDataBrowserItem.h"

class CPreferences;
class CQuorvelWindow;
class LCheckBox;
class LPushButton;

// A row of the open dialog's list: one of the two containers, or a recent document.
class COpenItem : public LDataBrowserItem, public LBroadcaster {
public:
    static constexpr UInt8 kExams = 0;
    static constexpr UInt8 kQuestionBanks = 1;
    static constexpr MessageT msg_ContainerOpened = MakeOSType("Open");  // ioParam: the row
    static constexpr MessageT msg_DoubleClicked = MakeOSType("DblC");    // ioParam: the row

    // A container row of the kind with its title.
    COpenItem(UInt8 kind, const std::wstring& title);
    // A recent document: where it lies, its name, its modification date (seconds since 1904),
    // the alias file that names it and the document the alias resolved to.
    COpenItem(UInt8 kind, const std::wstring& location, const std::wstring& name, UInt32 date,
              const CFSObject& aliasFile, Boolean resolved, const CFSObject& document);
    // Copies every field; the copy has no list and no listeners yet.
    COpenItem(const COpenItem& other);

    OSStatus GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData, Boolean setValue) override;
    // A double click opens or closes a container and announces a document row; an opened
    // container says so.
    void Notify(DataBrowserItemNotification message) override;
    // A drag carries the row's name as text.
    Boolean AddDragItem(DragRef drag, DragItemRef* outItemRef) override;

    UInt8 GetKind() const { return mKind; }
    Boolean IsContainer() const { return mContainer; }
    UInt32 GetSequenceNumber() const { return mSequence; }
    const std::wstring& GetName() const { return mName; }
    const std::wstring& GetLocation() const { return mLocation; }
    UInt32 GetDate() const { return mDate; }
    const CFSObject& GetAliasFile() const { return mAliasFile; }
    Boolean IsResolved() const { return mResolved; }
    const CFSObject& GetDocument() const { return mDocument; }

    void OpenContainer();
    void CloseContainer();
    Boolean IsContainerOpen() const;

private:
    UInt8 mKind;
    Boolean mContainer = true;
    std::wstring mName;
    std::wstring mLocation;
    UInt32 mDate = 0;
    CFSObject mAliasFile;
    Boolean mResolved = false;
    CFSObject mDocument;
    UInt32 mSequence;
};

// The dialog's list: containers keep their order ("Question Banks" above "Exams") in either
// direction; document rows sort by name, location or date (the later date first when ascending).
// The delete keys go to the dialog.
class COpenDialogDataBrowser : public LDataBrowser {
public:
    static constexpr ClassIDT class_ID = MakeOSType("DBRW");
    explicit COpenDialogDataBrowser(LStream* stream) : LDataBrowser(stream) {}

    Boolean CompareItems(LDataBrowserItem* itemOne, LDataBrowserItem* itemTwo,
                         DataBrowserPropertyID sortProperty) override;
    Boolean HandleKeyPress(const EventRecord& keyEvent) override;
};

class COpenDialog : public LDialogBox, public LPeriodical {
public:
    static constexpr ClassIDT class_ID = MakeOSType("EXod");
    static constexpr ResIDT kLayoutID = 2000;
    static constexpr PaneIDT kListPane = 2001;
    static constexpr PaneIDT kNewExamBox = 1002;
    static constexpr PaneIDT kOpenButton = 3402;
    static constexpr PaneIDT kCloseButton = 3404;
    static constexpr MessageT msg_OtherDocument = 3403;
    static constexpr MessageT msg_NewExam = 5527;
    // The question asked for each entry removed: its name in pane 3405; button 3404 deletes the
    // document too.
    static constexpr ResIDT kRemoveDialogID = 176;
    static constexpr PaneIDT kRemoveName = 3405;
    static constexpr MessageT msg_DeleteDocument = 3404;

    // Opens a document in its window (the application's OpenDocumentFile): 0 on success, with the
    // window and whether it was open before. The application installs it.
    using DocumentOpener =
        std::function<OSErr(const CFSObject& file, Boolean place, Boolean& outWasOpen, CQuorvelWindow*& outWindow)>;
    static DocumentOpener SetDocumentOpener(DocumentOpener opener);
    // Whether the Shift key is held (tests replace it; an empty source restores the keyboard's).
    static std::function<bool()> SetShiftKeySource(std::function<bool()> source);

    explicit COpenDialog(LStream* stream);
    // Stores the check box and the dialog's width and column widths.
    ~COpenDialog() override;

    void ListenToMessage(MessageT message, void* ioParam) override;
    // Keeps the Open button's state and carries out a pending double click.
    void SpendTime(const EventRecord& event) override;
    // The delete keys remove the selected entries; true when the key was taken.
    Boolean HandleKeyPress(const EventRecord& keyEvent);
    // Closes at once (the application is asked, which never refuses).
    void AttemptClose() override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;

    // Runs the file chooser (question files, exams and banks only) and opens the chosen file.
    static OSErr OpenOtherDocument(Boolean place, Boolean& outOpened, Boolean& outBankOpened);

    // How much the window grows for its entries: 23 pixels each, 46 for fewer than two, never
    // past the standard height (a window already taller shrinks to it).
    static SInt32 GrowthFor(SInt32 entries, SInt32 height, SInt32 standardHeight);

    LDataBrowser* GetList() const { return mList; }
    COpenItem* GetContainer(UInt8 kind) const { return kind == COpenItem::kQuestionBanks ? mBanks : mExams; }
    const std::vector<std::unique_ptr<COpenItem>>& GetEntries(UInt8 kind) const {
        return kind == COpenItem::kQuestionBanks ? mBankEntries : mExamEntries;
    }
    // Scans the recent folder of the kind again; the number of entries.
    SInt32 ScanRecentFolder(UInt8 kind);
    // Opens the selected documents, as the Open button does.
    void OpenSelection();

protected:
    void FinishCreateSelf() override;
    void ActivateSelf() override;

private:
    void FillContainer(COpenItem* container);
    // The selected document rows below the container.
    std::vector<COpenItem*> SelectedRows(const COpenItem* container) const;
    // Makes a new exam when a bank was opened and the box asks for it, and closes the dialog when
    // anything was opened, unless Shift is held. True when the dialog is gone.
    Boolean FinishOpening(Boolean opened, Boolean bankOpened);
    void RemoveEntry(COpenItem* row, Boolean deleteDocument);
    void RestoreState();
    void StoreState();

    CPreferences* mPreferences = nullptr;
    LDataBrowser* mList = nullptr;
    LCheckBox* mNewExamBox = nullptr;
    LPushButton* mOpenButton = nullptr;
    COpenItem* mBanks = nullptr;
    COpenItem* mExams = nullptr;
    std::vector<std::unique_ptr<COpenItem>> mBankEntries;
    std::vector<std::unique_ptr<COpenItem>> mExamEntries;
    UInt8 mScanning = COpenItem::kExams;
    UInt32 mDoubleClickPending = 0;
};

// Shows the folders, and the files of our types or with our extensions.
Boolean OpenDialogFileFilter(const CFSObject& item, void* filterData);
