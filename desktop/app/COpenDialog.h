// The open dialog, the program's start window: a modeless dialog (layout 2000) that lists the
// recent question banks and exams under two container rows, "Question Banks" and "Exams", in
// its list (pane 2001). This is its shell: the window, its menu bar, its panes and the two
// containers; the entries, their columns' sorting and the dialog's commands come with the
// dialog itself.
#pragma once

#include <string>

#include "platform/gui/LPeriodical.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/LDataBrowserItem.h"

class LDataBrowser;

// A row of the open dialog's list: one of the two containers (or, later, a recent document).
class COpenItem : public LDataBrowserItem, public LBroadcaster {
public:
    static constexpr UInt8 kExams = 0;
    static constexpr UInt8 kQuestionBanks = 1;
    static constexpr MessageT msg_ContainerOpened = MakeOSType("Open");  // ioParam: the row

    // A container row of the kind with its title.
    COpenItem(UInt8 kind, const std::wstring& title);

    OSStatus GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData, Boolean setValue) override;
    // A double click opens or closes a container; an opened container says so.
    void Notify(DataBrowserItemNotification message) override;

    UInt8 GetKind() const { return mKind; }
    Boolean IsContainer() const { return mContainer; }
    UInt32 GetSequenceNumber() const { return mSequence; }
    void OpenContainer();
    void CloseContainer();
    Boolean IsContainerOpen() const;

private:
    UInt8 mKind;
    Boolean mContainer = true;
    std::wstring mName;
    UInt32 mSequence;
};

class COpenDialog : public LDialogBox, public LPeriodical {
public:
    static constexpr ClassIDT class_ID = MakeOSType("EXod");
    static constexpr ResIDT kLayoutID = 2000;
    static constexpr PaneIDT kListPane = 2001;

    explicit COpenDialog(LStream* stream);

    // The close box closes the window (a modeless dialog has no Cancel to send).
    void AttemptClose() override;
    void SpendTime(const EventRecord& event) override;

    LDataBrowser* GetList() const { return mList; }
    COpenItem* GetContainer(UInt8 kind) const { return kind == COpenItem::kQuestionBanks ? mBanks : mExams; }

protected:
    void FinishCreateSelf() override;

private:
    LDataBrowser* mList = nullptr;
    COpenItem* mBanks = nullptr;
    COpenItem* mExams = nullptr;
};
