#include "desktop/app/COpenDialog.h"

#include <QString>

#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/LDataBrowser.h"

namespace {

constexpr DataBrowserPropertyID kNameColumn = MakeOSType("Name");
constexpr DataBrowserPropertyID kWhereColumn = MakeOSType("Wher");
constexpr DataBrowserPropertyID kDateColumn = MakeOSType("Date");

// Rows are numbered per kind: question banks from 0, exams from 1000, counted before use.
UInt32 NextSequenceNumber(UInt8 kind) {
    static UInt32 banks = 0;
    static UInt32 exams = 1000;
    return kind == COpenItem::kQuestionBanks ? ++banks : ++exams;
}

}  // namespace

COpenItem::COpenItem(UInt8 kind, const std::wstring& title)
    : mKind(kind), mName(title), mSequence(NextSequenceNumber(kind)) {}

OSStatus COpenItem::GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData, Boolean setValue) {
    if (setValue) return errDataBrowserPropertyNotSupported;
    auto answerName = [&] {
        CFStringRef name = UTextConvert::ToCFString(QString::fromStdWString(mName));
        OSStatus status = SetDataBrowserItemDataText(itemData, name);
        CFRelease(name);
        return status;
    };
    switch (property) {
        case kNameColumn:
            SetDataBrowserItemDataIcon(itemData, mContainer ? MakeOSType("fldr") : MakeOSType("ques"));
            return answerName();
        case kWhereColumn:
        case kDateColumn: return errDataBrowserItemNotFound;  // containers have neither
        case kDataBrowserItemIsActiveProperty: return SetDataBrowserItemDataBooleanValue(itemData, true);
        case kDataBrowserItemIsEditableProperty: return SetDataBrowserItemDataBooleanValue(itemData, false);
        case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(itemData, mContainer);
        case kDataBrowserItemSelfIdentityProperty: return answerName();
        case kDataBrowserItemParentContainerProperty: return SetDataBrowserItemDataItemID(itemData, GetContainer());
        default: return errDataBrowserPropertyNotSupported;
    }
}

void COpenItem::Notify(DataBrowserItemNotification message) {
    if (message == kDataBrowserItemDoubleClicked && mContainer) {
        IsContainerOpen() ? CloseContainer() : OpenContainer();
        return;
    }
    if (message == kDataBrowserContainerOpened) {
        BroadcastMessage(msg_ContainerOpened, this);
        return;
    }
    LDataBrowserItem::Notify(message);
}

void COpenItem::OpenContainer() {
    if (GetOwner() != nullptr) GetOwner()->OpenContainer(GetItemID());
}

void COpenItem::CloseContainer() {
    if (GetOwner() != nullptr) GetOwner()->CloseContainer(GetItemID());
}

Boolean COpenItem::IsContainerOpen() const { return GetOwner() != nullptr && GetOwner()->IsContainerOpen(GetItemID()); }

COpenDialog::COpenDialog(LStream* stream) : LDialogBox(stream) {}

void COpenDialog::FinishCreateSelf() {
    LDialogBox::FinishCreateSelf();
    mList = FindPaneByID_<LDataBrowser>(this, kListPane);
    SetLatentSub(mList);
    mBanks = new COpenItem(COpenItem::kQuestionBanks, L"Question Banks");
    mExams = new COpenItem(COpenItem::kExams, L"Exams");
    mList->AddItem(mBanks);
    mList->AddItem(mExams);
    mBanks->OpenContainer();
    mExams->OpenContainer();
    mList->SetAuxiliaryFlag(true);
}

void COpenDialog::AttemptClose() { LWindow::AttemptClose(); }

void COpenDialog::SpendTime(const EventRecord&) {}
