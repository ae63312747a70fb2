// The export target chooser: one row per offered target, a title over a description, drawn by
// the chooser itself. Its result is the chosen target code, stored as the last chosen target.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <memory>
#include <vector>

#include "platform/base/MacTypes.h"

class CExportSettings;
class QLabel;
class QListView;
class QPushButton;
class QStandardItemModel;

class CExportDialogFormat {
public:
    // One list row: its texts and where they lie, measured once when the list is made.
    struct TargetRow {
        QString title;
        QString description;
        QRectF titleBox;        // in the row, from its top-left corner
        QRectF descriptionBox;
        int height = 0;
    };

    explicit CExportDialogFormat(CExportSettings& settings);
    virtual ~CExportDialogFormat();

    // 0 when a target was chosen and stored, -128 when the user cancelled, else the failing
    // status of loading or storing the last target.
    OSStatus Run();
    OSStatus CreateDialog();
    OSStatus RunModal();

    // The row's texts (string n of lists 17200 and 17201) laid out for the column width.
    void MakeRow(int rowNumber, int columnWidth, TargetRow& row) const;

    // While the dialog is open (tests reach it through these).
    QDialog* GetDialog() const { return mDialog.get(); }
    QListView* GetList() const { return mList; }
    QPushButton* GetOKButton() const { return mOK; }
    QLabel* GetPrompt() const { return mPrompt; }
    int GetColumnWidth() const { return mColumnWidth; }
    const std::vector<TargetRow>& GetRows() const { return mRows; }

    // Called by the window when it is resized: the column follows the list, the rows keep
    // their measured layout.
    void ListResized();

private:
    class Delegate;
    class Window;

    CExportSettings* mSettings;
    std::unique_ptr<QDialog> mDialog;
    QListView* mList = nullptr;
    QPushButton* mOK = nullptr;
    QLabel* mPrompt = nullptr;
    QStandardItemModel* mModel = nullptr;
    std::vector<TargetRow> mRows;
    int mColumnWidth = 0;
    bool mCancelled = false;
};
