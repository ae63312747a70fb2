#include "desktop/app/CQuorvelWindow.h"

#include "common/model/qf6_File.h"
#include "desktop/app/CQuorvel.h"

CQuorvelWindow::CQuorvelWindow(LStream* stream) : LWindow(stream) {}

CQuorvelWindow::~CQuorvelWindow() = default;

CountedPtr<q6::qf6_File>* CQuorvelWindow::GetFileEntry(SInt32 index) {
    if (index == -1) index = 0;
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

std::wstring CQuorvelWindow::MakeUntitledExamName() {
    ThrowIfNil_(gQuorvelApp);
    std::wstring name;
    do {
        name = L"Untitled Exam-" + std::to_wstring(gQuorvelApp->GetUntitledExamCounter());
    } while (!gQuorvelApp->IsUntitledExamNameFree(name));
    return name;
}

Boolean CQuorvelWindow::IsDocumentFile(const CFSObject& file) {
    if (mWindowKind == kBankWindow) return mDescriptorLocation.IsSameAs(file);
    q6::qf6_File* exam = GetFile(-1);
    return exam != nullptr && exam->fileSpec.IsSameAs(file);
}

Boolean CQuorvelWindow::GetEditorPosition(SInt16&, SInt16&) const { return false; }

void CQuorvelWindow::ListenToMessage(MessageT, void*) {}

void CQuorvelWindow::SpendTime(const EventRecord&) {}
