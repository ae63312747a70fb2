// The fakes of the document tests: the file dialogs answer as the test says, and a dialog of
// a layout is answered with a button when it comes.
#pragma once

#include <QString>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/FileDialogs.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"

inline std::wstring Wide(const std::string& utf8) { return QString::fromStdString(utf8).toStdWString(); }

// A file's bytes (empty when it cannot be read).
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The save dialog answers with a folder and a name, or a cancel.
class FakeDialogs : public CFileDialogs {
public:
    OSErr ChooseFile(const FileOpenRequest&, CFSObject& chosen) override {
        if (openPath.empty()) return userCanceledErr;
        return chosen.SetPOSIXPath(Wide(openPath));
    }
    OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& folder, std::wstring& name,
                             Boolean& replacing) override {
        offered.push_back(request.defaultName);
        if (saveName.empty()) return userCanceledErr;
        name = Wide(saveName);
        // As the real dialog: the user agreed to replace a file that is there.
        replacing = std::filesystem::exists(saveFolder + "/" + saveName);
        return folder.SetPOSIXPath(Wide(saveFolder));
    }
    std::string openPath, saveFolder, saveName;
    std::vector<std::wstring> offered;
};

// Answers the dialog of the layout, when it comes, with the button; notes its texts.
class DialogAnswer {
public:
    DialogAnswer(ResIDT layout, PaneIDT button) {
        QObject::connect(&mTimer, &QTimer::timeout, [this, layout, button] {
            LWindow* dialog = LWindow::FindWindowByID(layout);
            if (dialog == nullptr || !dialog->IsVisible()) return;
            // A message (layout 501) has its text in pane 3.
            for (PaneIDT text : {3405, 3406, 3})
                if (LPane* pane = dialog->FindPaneByID(text)) texts.push_back(pane->GetWideDescriptor());
            ++shown;
            static_cast<LControl*>(dialog->FindPaneByID(button))->SimulateHotSpotClick();
        });
        mTimer.start(10);
    }
    std::vector<std::wstring> texts;
    int shown = 0;

private:
    QTimer mTimer;
};

