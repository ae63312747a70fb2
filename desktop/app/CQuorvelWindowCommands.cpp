// The document window's menu commands and control messages, as two tables. A later part of
// the window adds its command or message here as one row; a row whose action is not built
// yet leaves its menu item disabled and the command passes on.
#include <cstring>

#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/CQuorvelWindowExport.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/CSplitPaneView.h"

namespace {

using W = CQuorvelWindow;

Boolean HasFile(W& w) { return w.GetCurrentFile() != nullptr; }

}  // namespace

const std::vector<CQuorvelWindow::SCommandRow>& CQuorvelWindow::CommandTable() {
    static const std::vector<SCommandRow> table = {
        // File
        {cmd_Close, nullptr, nullptr, nullptr, [](W& w, void*) { w.AttemptClose(); }},
        {cmd_Save, [](W& w) { return w.CanSave(); }, nullptr, nullptr, [](W& w, void*) { w.DoSave(); }},
        {cmd_SaveAs, [](W& w) { return w.CanSaveAs(); }, nullptr, nullptr, [](W& w, void*) { w.DoSaveAs(); }},
        {cmd_Revert, [](W& w) { return w.CanRevert(); }, nullptr,
         [](W& w, Str255 name) {
             UTextConvert::ToPascal(w.GetWindowKind() == kBankWindow ? QStringLiteral("Revert Chapter…")
                                                                     : QStringLiteral("Revert Exam…"),
                                    name);
         },
         [](W& w, void*) { w.DoRevert(); }},
        // The exam format dialog, printing, export and the print preview.
        {cmd_PageSetup, HasFile, nullptr, nullptr, nullptr},
        {cmd_Print, [](W& w) { return w.CanPrint(); }, nullptr, nullptr, nullptr},
        {cmd_Export, HasFile, nullptr, nullptr, [](W& w, void*) { RunWindowExport(w); }},
        {cmd_PrintPreview, [](W& w) { return w.CanPrint(); }, nullptr, nullptr, nullptr},
        // Edit: undo and redo have no meaning in the lists.
        {cmd_Undo, nullptr, nullptr, nullptr, [](W&, void*) {}, true},
        {cmd_Redo, nullptr, nullptr, nullptr, [](W&, void*) {}, true},
        // View
        {cmd_TogglePreview, nullptr, [](W& w) { return w.IsPreviewVisible(); }, nullptr,
         [](W& w, void*) { w.TogglePreview(); }},
        {cmd_ToggleCreateStrip, nullptr, [](W& w) { return w.IsStripShown(kStripCreate); }, nullptr,
         [](W& w, void*) { w.ToggleToolbarStrip(kStripCreate); }},
        {cmd_ToggleFiltersStrip, nullptr, [](W& w) { return w.IsStripShown(kStripFilters); }, nullptr,
         [](W& w, void*) { w.ToggleToolbarStrip(kStripFilters); }},
        {cmd_ToggleCopyStrip, nullptr, [](W& w) { return w.IsStripShown(kStripCopy); }, nullptr,
         [](W& w, void*) { w.ToggleToolbarStrip(kStripCopy); }},
        // Window
        {cmd_HideWindow, nullptr, nullptr, nullptr, [](W& w, void*) { w.Hide(); }, true},
        {cmd_ShowWindow, nullptr, nullptr, nullptr, [](W& w, void*) { w.Show(); }, true},
    };
    return table;
}

const std::vector<CQuorvelWindow::SMessageRow>& CQuorvelWindow::MessageTable() {
    static const std::vector<SMessageRow> table = {
        {msg_StripsMenu,
         [](W& w, void* param) {
             if (param != nullptr) w.ToggleToolbarStrip(*static_cast<SInt32*>(param));
         }},
        {msg_NewExamButton, [](W& w, void* param) { w.ObeyCommand(cmd_NewExam, param); }},
        {msg_SaveButton, [](W& w, void* param) { w.ObeyCommand(cmd_Save, param); }},
        {msg_SplitPaneMoved, [](W& w, void*) { w.WritePaneSettings(); }},
    };
    return table;
}

const CQuorvelWindow::SCommandRow* CQuorvelWindow::FindCommandRow(CommandT command) {
    for (const SCommandRow& row : CommandTable())
        if (row.command == command) return &row;
    return nullptr;
}

Boolean CQuorvelWindow::ObeyCommand(CommandT command, void* ioParam) {
    const SCommandRow* row = FindCommandRow(command);
    if (row == nullptr || row->obey == nullptr) return LWindow::ObeyCommand(command, ioParam);
    row->obey(*this, ioParam);
    return true;
}

void CQuorvelWindow::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                       Str255 outName) {
    const SCommandRow* row = FindCommandRow(command);
    if (row == nullptr || row->passStatus) {
        LWindow::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
        return;
    }
    outEnabled = row->obey != nullptr && (row->enabled == nullptr || row->enabled(*this));
    if (row->marked != nullptr) {
        outUsesMark = true;
        outMark = row->marked(*this) ? LBevelButton::kCheckMark : 0;
    }
    if (row->name != nullptr) row->name(*this, outName);
}

void CQuorvelWindow::ListenToMessage(MessageT message, void* ioParam) {
    for (const SMessageRow& row : MessageTable()) {
        if (row.message == message) {
            row.listen(*this, ioParam);
            return;
        }
    }
}
