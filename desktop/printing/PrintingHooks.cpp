/*
 * Start-up wiring of printing: the exam window's print, preview, RTF-save and page-setup hooks are
 * pointed at this module's functions, and the layout classes printing needs are registered.
 */
#include "desktop/printing/PrintingHooks.h"

#include "desktop/items/ExamPrintHooks.h"
#include "desktop/printing/CPrintDialog.h"
#include "desktop/printing/CPrintPageSetup.h"
#include "desktop/printing/CPrintPreview.h"
#include "desktop/printing/ExamRTFSave.h"
#include "desktop/styledtext/CCollapsibleStack.h"
#include "desktop/styledtext/FormatDialog.h"
#include "platform/gui/LMultiPanelView.h"
#include "platform/gui/LStream.h"

void InstallPrintingHooks()
{
    ExamPrintHooks& hooks = GetExamPrintHooks();
    hooks.saveAsRTF = SaveExamAsRTF;
    // The hooks pass the file by reference; these lambdas hand its address to functions that take
    // a pointer.
    hooks.print = [](q6::qf6_File& file, const std::wstring& title) { PrintExam(&file, title); };
    hooks.preview = [](q6::qf6_File& file, const std::wstring& title, LCommander* super, LCommander* examWindow) {
        PreviewExam(&file, title, super, examWindow);
    };
    hooks.pageSetup = [](q6::qf6_File& file, LCommander* examWindow) { RunExamFormatDialog(&file, examWindow); };
    // Registering from here lets one start-up call cover both hooks and classes.
    RegisterPrintingClasses();
}

void RegisterPrintingClasses()
{
    RegisterPanelClasses();
    RegisterStyledTextClasses();
    RegisterFormatDialogClasses();
    URegistrar::RegisterClass_<CPrintPreview>(CPrintPreview::class_ID);
    URegistrar::RegisterClass_<CPrintPreviewView>(CPrintPreviewView::class_ID);
}
