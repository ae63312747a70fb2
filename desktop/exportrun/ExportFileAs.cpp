#include "desktop/exportrun/ExportFileAs.h"

#include "common/core/q_filenames.h"
#include "common/core/q_update.h"
#include "common/export/html/DHTMLConv.h"
#include "common/files/CFSObject.h"
#include "common/files/FileDialogs.h"
#include "common/files/FileNameCodec.h"
#include "common/picture/CImageExporter.h"
#include "desktop/printing/ExamRTFSave.h"
#include "platform/base/MacErrors.h"

namespace {

constexpr OSType kRTFCreator = MakeOSType("MSWD");
constexpr OSType kRTFType = MakeOSType("RTF ");
constexpr OSType kPageCreator = MakeOSType("    ");
constexpr OSType kPageType = MakeOSType("HTML");

// A progress sink that reports nothing and never cancels.
class SilentProgress : public q_lib2::q_update2 {
    void on_notify() override {}
};

std::string PosixPath(const CFSObject& item)
{
    std::wstring path;
    std::string utf8;
    item.GetPOSIXPath(path);
    WideToUTF8(path, utf8);
    return utf8;
}

}  // namespace

std::wstring DefaultExportName(const std::wstring& title, const std::wstring& extension)
{
    return MakeSafeFileName(StripDocumentExtension(title)) + extension;
}

OSErr ExportFileAsRTF(q6::qf6_File* file, const std::wstring& title)
{
    CFSObject target;
    Boolean replacing = false;
    OSErr err = RunPutFileDialog(DefaultExportName(title, L".rtf"), kRTFCreator, kRTFType, target, replacing);
    if (err != noErr)
        return err;
    // The file the user chose to replace stays until the new one is complete.
    try {
        err = SaveExamAsRTF(*file, title, PosixPath(target));
    } catch (...) {
        return memFullErr;
    }
    if (err == noErr)
        target.SetTypeAndCreator(kRTFCreator, kRTFType);  // where the file system keeps them
    return err;
}

OSErr ExportFileAsDHTML(const CountedPtr<q6::qf6_File>& file, const std::wstring& title)
{
    CFSObject target;
    Boolean replacing = false;
    const OSErr err = RunPutFileDialog(DefaultExportName(title, L".html"), kPageCreator, kPageType, target, replacing);
    if (err != noErr)
        return err;
    // The converter writes a temporary page and puts it in place only on success, so an existing
    // page is not deleted first.
    bool converted = false;
    try {
        qrv_conv::DHTMLConv converter;
        CImageExporter pictures;
        pictures.Open();
        converter.images.exporter = &pictures;
        SilentProgress progress;
        converted = converter.Convert(file, &progress, target, std::wstring(), nullptr);
    } catch (...) {
        converted = false;
    }
    if (!converted)
        return -1;
    target.SetTypeAndCreator(kPageCreator, kPageType);
    return noErr;
}
