/*
 * Adapts a document window to the interface the export run reads from, and plugs the application's
 * progress dialog into the export machinery. WindowExportSource holds only a reference to the
 * window and answers each query by reading the window when asked: its kind, bank descriptor,
 * selected chapter, file entries and titles. InstallWindowExport registers the command and sets
 * the dialog factory. RunWindowExport releases the editor, then hands a source built on the stack
 * to RunExportCommand for one run.
 */
#include "desktop/app/CQuorvelWindowExport.h"

#include <algorithm>

#include "common/model/qf6_File.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/CTaskDialog.h"
#include "desktop/exportrun/CExportSource.h"
#include "desktop/exportrun/CExportTaskDialog.h"
#include "desktop/exportrun/ExportCommand.h"
#include "desktop/exportrun/ExportFileAs.h"
#include "platform/gui/LCommander.h"

namespace {

class WindowExportSource : public CExportSource {
public:
    explicit WindowExportSource(CQuorvelWindow& window) : mWindow(window) {}

    int GetWindowKind() const override { return mWindow.GetWindowKind(); }
    std::wstring GetBankIdentifier() const override { return mWindow.GetBankDescriptor().identifier; }
    std::wstring GetBankDescription() const override { return mWindow.GetBankDescription(); }
    std::vector<std::wstring> GetChapterNames() const override {
        std::vector<std::wstring> names;
        for (const auto& chapter : GetBankChapters()) names.push_back(chapter.title);
        return names;
    }
    // A negative selection, meaning no chapter is chosen, is reported as chapter 0, so callers
    // always get an index they can use. HasSelectedDocument is what tells whether anything is
    // actually selected.
    int GetSelectedChapterIndex() const override { return std::max<int>(mWindow.GetSelectedChapterIndex(), 0); }
    bool HasSelectedDocument() const override {
        // An exam window always counts as having a selected document; any other kind needs a
        // chapter index of 0 or more.
        return mWindow.GetWindowKind() == CQuorvelWindow::kExamWindow || mWindow.GetSelectedChapterIndex() >= 0;
    }
    // Index -1 asks the window for the selected document's title, the same meaning GetFileEntry
    // gives to -1.
    std::wstring GetSelectedDocumentTitle() const override { return mWindow.GetFileTitle(-1); }
    std::vector<std::wstring> GetUserFieldNames() const override {
        std::vector<std::wstring> names;
        for (const auto& field : mWindow.GetUserFieldValues()) names.push_back(field.first);
        return names;
    }

    int GetFileCount() const override {
        // Probes indices from 0 until the window returns null, so it assumes there are no gaps:
        // entries at 0, 1 and 2 give 3. Unreadable chapters are counted too, even though
        // GetFileEntry returns null for them.
        int count = 0;
        while (mWindow.GetFileEntry(count) != nullptr) ++count;
        return count;
    }
    // A chapter that could not be read holds an empty file, which is no chapter to export.
    CountedPtr<q6::qf6_File> GetFileEntry(int index) const override {
        CountedPtr<q6::qf6_File>* entry = mWindow.GetFileEntry(index);
        // Index -1 stands for the selected chapter. Entries are numbered from 1, so chapter 2 is
        // read from entries[3].
        const int chapter = index == -1 ? mWindow.GetSelectedChapterIndex() : index;
        const auto& entries = mWindow.GetBankDescriptor().entries;
        const uint32_t n = uint32_t(chapter) + 1;  // entries count from 1
        // Only bank windows consult the flag. The chapter >= 0 test guards against -1 wrapping n
        // to 0, and the tests short-circuit, so entries[n] is read only when it is in range and
        // not null.
        const bool unreadable = mWindow.GetWindowKind() == CQuorvelWindow::kBankWindow && chapter >= 0 &&
                                n <= entries.high && entries[n].get() != nullptr && entries[n]->unreadable;
        // A missing entry and an unreadable chapter both come back as null.
        return entry != nullptr && !unreadable ? *entry : CountedPtr<q6::qf6_File>(nullptr);
    }
    std::wstring GetFileTitle(int index) const override { return mWindow.GetFileTitle(index); }
    std::wstring GetBankFileName() const override {
        std::wstring name;
        // Other window kinds have no bank file, so they give an empty name.
        if (mWindow.GetWindowKind() == CQuorvelWindow::kBankWindow) mWindow.GetDescriptorLocation().GetName(name);
        return name;
    }
    // GetChapterNames is built from this list, so both skip null entries the same way and their
    // indices stay in step.
    std::vector<qrv_conv::ExportChapterEntry> GetBankChapters() const override {
        std::vector<qrv_conv::ExportChapterEntry> chapters;
        const auto& entries = mWindow.GetBankDescriptor().entries;
        // Chapters are numbered from 1; the upper bound is their number.
        for (uint32_t n = 1; n <= entries.high; ++n)
            if (const auto& entry = entries[n]; entry.get() != nullptr)
                chapters.push_back({entry->description, entry->fileName});
        return chapters;
    }
    // The window keeps one list of user fields for all its files already.
    void SynchronizeUserFields(const std::vector<q6::qf6_File*>&) override {}

    // The RTF and self-grading web-page targets save through their own save dialogs.
    // Both lay out the whole document: one with an item that cannot be read is refused before
    // a file is chosen, naming the item.
    OSErr ExportFileAsRTF(q6::qf6_File& file, const std::wstring& title, std::wstring& outWhy) override {
        // On refusal, outWhy keeps the window's text naming the item and the returned code is the
        // load-failure code. The export call below is never reached.
        if (Unreadable(L"saved as RTF", outWhy)) return UnreadableErr();
        return ::ExportFileAsRTF(&file, title, &outWhy);
    }
    OSErr ExportFileAsDHTML(const CountedPtr<q6::qf6_File>& file, const std::wstring& title,
                            std::wstring& outWhy) override {
        if (Unreadable(L"saved as a web page", outWhy)) return UnreadableErr();
        return ::ExportFileAsDHTML(file, title, &outWhy);
    }

private:
    // Only the code is used; the message the call writes is discarded, because Unreadable has
    // already filled outWhy.
    static OSErr UnreadableErr() {
        std::wstring text;
        return OSErr(CQuorvelWindow::UnreadableBodyCode(text));
    }
    // An empty text from the window means nothing is unreadable. Either way, outWhy is
    // overwritten.
    Boolean Unreadable(const wchar_t* done, std::wstring& outWhy) {
        outWhy = mWindow.UnreadableForOutputText(done);
        return !outWhy.empty();
    }

    // Held by reference only, so the source must not outlive the window; RunWindowExport keeps it
    // on the stack for the length of one run.
    CQuorvelWindow& mWindow;
};

// The application's progress dialog, shown at its first poll.
class AppExportTaskDialog : public CExportTaskDialog {
public:
    void SetLine1Text(const std::wstring& text) override { mDialog.SetLine1Text(text); }
    void SetLine2Text(const std::wstring& text) override { mDialog.SetLine2Text(text); }
    void SetLine3Text(const std::wstring& text) override { mDialog.SetLine3Text(text); }
    void SetLine4Text(const std::wstring& text) override { mDialog.SetLine4Text(text); }
    void ShowCancelButton(bool show) override { mDialog.ShowCancelButton(show); }
    void SetProgressMax(int32_t value) override { mDialog.SetProgressMax(value); }
    int32_t GetProgressMax() const override { return mDialog.GetProgressMax(); }
    void SetProgress(int32_t value) override { mDialog.SetProgress(value); }
    int32_t GetProgress() const override { return mDialog.GetProgress(); }
    void IncrementProgress(int32_t delta) override { mDialog.IncrementProgress(delta); }
    void SetIndeterminate(bool indeterminate) override { mDialog.SetIndeterminate(indeterminate); }
    void ShowAfter(uint32_t seconds) override { mDialog.ShowAfter(seconds); }
    int32_t CheckCancel() override { return mDialog.CheckCancel(); }
    bool IsCancelled() const override { return mDialog.IsCancelled(); }

private:
    // Owned by the top commander and created with empty lines, which the export run fills in
    // through the setters above.
    CTaskDialog mDialog{LCommander::GetTopCommander(), L"", L"", L"", L"", false, false, 0};
};

}  // namespace

void InstallWindowExport() {
    RegisterExportCommand();
    // Each export run gets a new dialog from this factory.
    SetExportTaskDialogFactory([] { return std::make_unique<AppExportTaskDialog>(); });
}

int RunWindowExport(CQuorvelWindow& window) {
    // The export reads the files: an item being edited goes into its file first, and the
    // editor holds no record while the export runs.
    StEditorReleased released(window);
    WindowExportSource source(window);
    return RunExportCommand(source);
}
