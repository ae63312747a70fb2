// The export options dialog (layout 2010): what to export, a summary of the question content
// options, and where the export goes: a file, or a course server with its account, institution
// and course. OK saves the settings of the target; Cancel ends the export. The window is built
// hidden with the object and lives until it goes, so the export run can show it again after a
// failed run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "platform/gui/LWindow.h"

class CExportSettings;
class LPane;
class LPopupButton;
class LView;

// The course server's lists, fetched for the popups' refresh buttons. Results are the upload
// result codes: 1 success, 15 cancelled by the user, 24 when the target has no such list, any
// other code an error told by string (code) of list 17101. A fetch shows its own progress.
class CExportServerLists {
public:
    virtual ~CExportServerLists() = default;
    virtual int RefreshInstitutionList(int targetCode, const std::wstring& server, std::vector<std::wstring>& names,
                                       std::vector<std::wstring>& glcIDs) = 0;
    virtual int RefreshCourseList(int targetCode, const std::wstring& server, const std::wstring& glcID,
                                  const std::wstring& userName, const std::wstring& password,
                                  std::vector<int64_t>& lcIDs, std::vector<std::wstring>& names) = 0;
};

class CExportDialogOptions {
public:
    // The lists may be null: the refresh buttons then report that the target has none.
    CExportDialogOptions(CExportSettings& settings, LCommander* super, CExportServerLists* lists);
    ~CExportDialogOptions();
    CExportDialogOptions(const CExportDialogOptions&) = delete;
    CExportDialogOptions& operator=(const CExportDialogOptions&) = delete;

    // 0 after OK (the settings saved), -128 after Cancel. The window stays shown.
    int Run();

    void UpdateSourceControls();
    void UpdateDestinationPanel();
    void FillAccountFields();
    void ShowDestinationFile();
    // 1 when the export may go ahead: a file destination, a chosen course, or quiet; otherwise
    // the user is told that a course is missing.
    int ValidateDestination(bool quiet);
    bool IsDestinationValid(bool quiet) { return ValidateDestination(quiet) != 0; }

    void FillInstitutionPopup();
    SInt16 CurrentInstitutionItem();
    void InstitutionChosen(SInt16 item);
    void RefreshInstitutions();
    void FillCoursePopup();
    SInt16 CurrentCourseItem();
    void CourseChosen(SInt16 item);
    void RefreshCourses();
    void ShowListError(int status);

    // Which content options the target uses (flags 1 to 21) and the topic label.
    void SetTargetFlags();
    bool HasFlag(int flag) const { return flag >= 1 && flag <= kFlagCount && mFlags[flag]; }
    const QString& GetTopicLabel() const { return mTopicLabel; }
    // The summary of the content options in 'tVuw'; the dialog fits it.
    void BuildSummary();
    void AddSummaryRow(LDialogBox* dialog, LView* view, int line, const QString& value, SInt32& y);
    // The summary text of one line, as the current values give it.
    QString SummaryValue(int line) const;
    // The question content options dialog (layout 2111); the values are saved with OK or Apply
    // of this dialog.
    void EditContentOptions();
    void LoadContentControls(StDialogHandler& handler, LDialogBox* dialog);
    void ConfigureContentControls(LDialogBox* dialog);

    // Moves every pane after the pane in its super view by delta (down when positive).
    static void MovePanesBelow(LView* view, LPane* pane, SInt32 delta);
    // Grows every view enclosing the pane (up to the window's content) by delta, moving the
    // panes after each.
    static void ResizeEnclosingViews(LView* view, LPane* pane, SInt32 delta);
    // Hides a popup row with its label ('p'), a view ('v') or a group ('g') and closes the gap.
    static void CollapsePane(LDialogBox* dialog, PaneIDT id);

    LDialogBox* GetDialog() const { return mDialog; }
    // The question content options dialog while it is open, else null.
    LDialogBox* GetContentDialog() const { return mContentDialog; }
    StDialogHandler& GetHandler() { return *mHandler; }

    static constexpr int kFlagCount = 21;

    std::vector<std::wstring> institutionNames;
    std::vector<std::wstring> institutionIds;
    std::vector<std::wstring> courseNames;
    std::vector<int64_t> courseIds;

private:
    // Acts on one message of the dialog; true when Run is over with the result.
    bool HandleMessage(MessageT message, int& result);
    int TargetCode() const;
    void FillPopup(LPopupButton* popup, const std::vector<std::wstring>& names, SInt16 item,
                   void (CExportDialogOptions::*chosen)(SInt16));
    SInt16 RememberedItem(const std::vector<std::wstring>& names, const std::wstring& remembered,
                          void (CExportDialogOptions::*chosen)(SInt16));
    void ResizeWindowBy(SInt32 delta);

    CExportSettings* mSettings;
    CExportServerLists* mLists;
    std::unique_ptr<StDialogHandler> mHandler;
    LDialogBox* mDialog = nullptr;
    bool mInstitutionRowRemoved = false;
    bool mFlags[kFlagCount + 1] = {};
    QString mTopicLabel;
    LDialogBox* mContentDialog = nullptr;
};
