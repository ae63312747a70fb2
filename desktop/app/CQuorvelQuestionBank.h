// The question-bank window ('CQqb', layout 1010): the bank descriptor and one question file
// per chapter, all in the folder of the descriptor. A bank loads every chapter behind a
// progress dialog, saves the chapters that changed and then the descriptor, reverts one
// chapter, and asks before an unsaved bank closes. The chapter commands live in the window
// base.
#pragma once

#include "desktop/app/CQuorvelWindow.h"

class CHeldDocuments;
enum class EGuardedDelete;
struct SGuardedDeleteRefusal;
struct SHeldDocument;
class WholeFileBatch;

class CQuorvelQuestionBank : public CQuorvelWindow {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CQqb");
    static constexpr ResIDT kLayoutID = 1010;
    static constexpr ResIDT kRevertLayout = 207;
    // The identifier every new bank gets: the program makes no bank identifiers of its own.
    static const std::wstring kNewBankIdentifier;

    explicit CQuorvelQuestionBank(LStream* stream);
    ~CQuorvelQuestionBank() override;

    // True when the file is XML whose document element is "QUESTIONBANK".
    static Boolean IsQuestionBankFile(const CFSObject& file);
    // Writes the descriptor of a new bank without chapters, described by the file's name.
    SInt32 CreateBankDescriptorFile(const CFSObject& file);
    // 0, or the descriptor reader's code with its message; the chapters that cannot be
    // loaded are reported one by one and stay listed, empty and not editable.
    SInt32 LoadBank(const CFSObject& file, std::wstring& outMessage);
    void LoadChapterFiles();
    // Writes the changed chapters and the descriptor, then deletes the files of former names
    // and removed chapters; a failure is reported and stops the save. Chapters that could not
    // be loaded are never written; one found damaged while it is written is locked and the
    // save goes on with the rest.
    Boolean SaveBank();
    // Reopens the selected chapter from disk after confirmation; a failure keeps what was shown.
    void RevertChapter();
    Boolean AllowClose();
    const CFSObject& GetDocumentFile() const { return mDescriptorLocation; }

    Boolean CanSave() override;
    Boolean CanSaveAs() override { return false; }
    Boolean CanRevert() override;
    SInt32 DoSave() override { return SaveBank() ? 0 : -1; }
    SInt32 DoSaveAs() override { return SaveBank() ? 0 : -1; }
    void DoRevert() override { RevertChapter(); }

    void AttemptClose() override;
    Boolean LockChapterOfUnreadableBody(SInt32 row) override;

    // Descriptor entries come from files: a chapter's file name (and a former or removed
    // name) must name an item directly inside the bank folder, or it names nothing.
    static Boolean IsPlainFileName(const std::wstring& name);
    // The item of that name in the folder; fnfErr for a name that is not plain, or when the
    // item must exist and does not.
    static OSErr LocateChapterFile(const CFSObject& folder, const std::wstring& name, Boolean mustExist,
                                   CFSObject& outFile);
    // Deletes the regular file of that name in the folder. Names that are not plain, links,
    // folders and anything else are left alone; false when nothing was deleted.
    static Boolean DeleteChapterFile(const CFSObject& folder, const std::wstring& name);

private:
    // A save finds a file it would write changed on disk since this window read or wrote it.
    static constexpr SInt32 kChangedOnDiskErr = -47;
    // A chapter's save finds a body it cannot read back (the file's damage, not the save's).
    static constexpr SInt32 kSourceDamagedErr = -11;
    // Whether a save writes the descriptor; whether it writes the 0-based chapter.
    Boolean WillWriteDescriptor() const;
    Boolean WillWriteChapter(UInt32 index);
    // Whether the descriptor and every chapter file the save would write are on disk as this
    // window last read or wrote them; outChanged names the first that is not.
    Boolean IsSavedAsRead(const CFSObject& folder, CFSObject& outChanged);
    // Whether every chapter file the save would write is free to write: not there, or a file
    // this window read or wrote, and held by no other window or copy. outFile and outMessage
    // name the first that is not.
    Boolean AreChapterFilesFree(const CFSObject& folder, CFSObject& outFile, std::wstring& outMessage);
    // The one question every write and delete of a chapter file asks, when it acts: whether
    // another window or another running copy holds the file (held gathers that once a save);
    // outHeld says which.
    Boolean IsHeldByAnother(CHeldDocuments& held, const CFSObject& file, SHeldDocument& outHeld);
    // Deletes a file the bank no longer names (a renamed chapter's former file, a removed
    // chapter's file) at a save, only when it is the very file this window read or wrote there
    // and nobody else holds it: else it is kept, and outWhy says why.
    EGuardedDelete DeleteFormerFile(const CFSObject& folder, const std::wstring& name, CHeldDocuments& held,
                                    SGuardedDeleteRefusal& outWhy);
    // The name a chapter had when its file of that name was last saved.
    std::wstring FormerChapterName(const std::wstring& diskName, q6::qf6_File& file);
    // Whether a renamed chapter's file is now under its new name, apart from the one under its
    // former name: only then may the former go.
    static Boolean HasMovedOn(const CFSObject& folder, const q6::PackageFileEntry& entry);
    // Whether a chapter other than the 0-based one has the name.
    Boolean IsChapterNameTaken(const std::wstring& name, SInt32 exceptIndex) const;
    // The chapters as the descriptor on disk lists them, noted when it is read or written.
    void NoteSavedChapters();
    // Chapters added, removed, moved or renamed since the descriptor was read or written.
    Boolean ChapterListChanged() const;
    void ReportFileError(CommandT command, const CFSObject* file, SInt32 code, const std::wstring& message,
                         const std::wstring& chapter = std::wstring());
    // The 0-based chapter, found damaged, is emptied and locked: never written, its file kept.
    void LockUnreadableChapter(UInt32 index);
    // A chapter found damaged after its rename keeps the name and file name it has on disk.
    void KeepNameOnDisk(UInt32 index);
    // A chapter whose body cannot be read, found at a save or before it: emptied and locked
    // under the name its file has.
    void LockChapterDamagedLater(UInt32 index);
    // The 0-based chapter, found damaged with changes of its own: its records go into a new
    // chapter right after it, the damaged ones left out; its own file is kept. False, with the
    // chapter left as it is, when no such file can be made. outText says which.
    Boolean SaveReadableItems(UInt32 index, const CFSObject& folder, std::wstring& outText);
    // A chapter was inserted at the 0-based index: the rows are made again at once, since
    // everything after it (the save's next chapters too) finds its row by index, and the
    // chapters selected stay selected.
    void ChapterInserted(UInt32 index);
    // Writes a chapter's question file to a file the save makes new, never over another item:
    // where the disk says the name is taken (however it compares names), the chapter takes the
    // next free name by New Chapter's rule, and ioFileName and ioLocation say where it went.
    // entryIndex: the 1-based entry whose own names are not counted as taken (0 for none).
    SInt32 SaveNewChapterFile(q6::qf6_File& file, const std::wstring& chapterName, SInt32 entryIndex,
                              const CFSObject& folder, std::wstring& ioFileName, CFSObject& ioLocation,
                              Boolean noReopen, std::wstring& outMessage,
                              std::vector<q6::DamagedBody>* outKeptDamaged = nullptr);
    // Saves the 0-based chapter to the file its entry names: over its own file, or as a new
    // file (see SaveNewChapterFile), the entry following a name the disk refused. With
    // noReopen the chapter goes on reading the file it was read from, for a caller that places
    // the new file later (see PlaceSavedChapters).
    SInt32 SaveChapter(UInt32 index, const CFSObject& folder, CFSObject& ioLocation, std::wstring& outMessage,
                       Boolean noReopen = false);
    // The chapter files one bank save wrote, placed together (WholeFileBatch): every file's
    // bytes reach the disk first, a few at once, then the files take their names; the folder's
    // names are left for the save to flush once. A chapter whose file took its name reads it
    // from then on, typed and noted as written; one whose file could not goes on as it was,
    // still to be saved. 0, or the first failure with its message and file.
    struct SavedChapter {
        UInt32 index;
        CFSObject file;
        // Whether the batch holds the file (a file reached through a link took its name at once).
        Boolean held;
    };
    SInt32 PlaceSavedChapters(WholeFileBatch* batch, const std::vector<SavedChapter>& saved,
                              CFSObject& outFailed, std::wstring& outMessage);
    // The 0-based chapter found damaged at a save is locked and emptied, its changes saved as
    // above (or kept in the window when they cannot be); true when a chapter was added after it.
    Boolean SettleDamagedChapter(UInt32 index, const CFSObject& folder, std::wstring& outText);

    // Name and file name of each chapter as last read or written.
    std::vector<std::pair<std::wstring, std::wstring>> mSavedChapters;
};
