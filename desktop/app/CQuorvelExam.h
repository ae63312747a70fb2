// The exam window ('CQex', layout 1011): one question file, the exam. A new exam starts from
// the user's template with the name-and-date instruction; exams load, save under their name or
// a new one, revert, and ask before an unsaved exam closes.
#pragma once

#include "desktop/app/CQuorvelWindow.h"

class CQuorvelExam : public CQuorvelWindow {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CQex");
    static constexpr ResIDT kLayoutID = 1011;
    static constexpr ResIDT kRevertLayout = 207;
    static constexpr ResIDT kTemplateLayout = 141;
    static constexpr MessageT msg_ResetTemplate = MakeOSType("RSET");
    // The standard instruction of a new exam.
    static const std::string kStandardHeader;

    explicit CQuorvelExam(LStream* stream);
    ~CQuorvelExam() override;

    // Fills a new exam from the template and adds the standard instruction.
    void SetUpNewExam();
    // Command 1213: the exam becomes the template of new exams, or the template goes (reset).
    void DoTemplateDialog();
    // A copy of the exam in the private temporary folder, under a fresh name.
    SInt32 SaveTemporaryCopy();
    // 0, or a negative code with its message; the exam is empty after a failure.
    SInt32 LoadExam(const CFSObject& location, std::wstring& outMessage);
    Boolean SaveExam(Boolean askName);
    void SetEmptyOrigins(const std::wstring& fileName);
    // Reopens the exam from its location after confirmation; a failure keeps what was shown.
    void RevertExam();
    Boolean AllowClose();
    const CFSObject& GetDocumentFile() const { return mLocation; }
    Boolean HasLocation() const { return mHasLocation; }

    Boolean CanSave() override;
    Boolean CanSaveAs() override { return true; }
    Boolean CanRevert() override;
    SInt32 DoSave() override { return SaveExam(!mHasLocation) ? 0 : -1; }
    SInt32 DoSaveAs() override { return SaveExam(true) ? 0 : -1; }
    void DoRevert() override { RevertExam(); }
    void AttemptClose() override;
    // Pastes item data at the insertion point, unless the exam is read-only; the exam becomes
    // the target exam when something was added.
    void AddItemsFromScrap(const std::string& data) override;

    // Deletes everything inside the preferences folder's "temp" folder (not the folder).
    static void ClearTemporaryFolder();

private:
    // The exam's own state after it was loaded into its file object.
    void ShowLoadedExam();
    void ReportSaveFailure(const CFSObject* target, SInt32 code, const std::wstring& message);

    CFSObject mLocation;
    Boolean mHasLocation = false;
    // The title the exam's file stores (a bank's chapter name), kept out of the file object
    // while the window shows the file's name.
    std::wstring mStoredTitle;
};
