// The document window: the common base of the question-bank and exam windows. It owns its
// document's question files (one per chapter of a bank, or the one exam file). Built here as
// far as the application calls it; the lists, toolbars, preview and record editor come with
// the windows themselves.
#pragma once

#include <string>
#include <vector>

#include "common/core/CountedPtr.h"
#include "common/files/CFSObject.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/LWindow.h"

namespace q6 {
class qf6_File;
}

class CQuorvelWindow : public LWindow, public LListener, public LPeriodical {
public:
    static constexpr SInt32 kBankWindow = 0;
    static constexpr SInt32 kExamWindow = 1;

    explicit CQuorvelWindow(LStream* stream);
    ~CQuorvelWindow() override;

    SInt32 GetWindowKind() const { return mWindowKind; }
    void SetWindowKind(SInt32 kind) { mWindowKind = kind; }

    // Index -1 is the selected chapter (the first entry while the window has no chapter list);
    // null, or an empty title, outside the entries.
    CountedPtr<q6::qf6_File>* GetFileEntry(SInt32 index);
    q6::qf6_File* GetFile(SInt32 index);
    std::wstring GetFileTitle(SInt32 index);

    // "Untitled Exam-" and the application's untitled-exam counter, taken again while an open
    // exam has that title.
    static std::wstring MakeUntitledExamName();

    // The document's file: the bank's descriptor, or the exam's file.
    Boolean IsDocumentFile(const CFSObject& file);

    // The copy button and destination menu, and the open record editor's.
    void RefreshExamControls() {}
    // The open record editor shows its record again, or else the preview.
    void RefreshEditorOrPreview() {}
    void ShowInvisiblesInEditor() {}
    void HideInvisiblesInEditor() {}
    // The top-left corner of the open record editor; false when none is open.
    Boolean GetEditorPosition(SInt16& outH, SInt16& outV) const;

    void ListenToMessage(MessageT message, void* ioParam) override;
    void SpendTime(const EventRecord& event) override;

protected:
    SInt32 mWindowKind = kExamWindow;
    std::vector<CountedPtr<q6::qf6_File>> mFiles;
    CFSObject mDescriptorLocation;
};
