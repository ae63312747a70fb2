#include "desktop/exportrun/ExportFileAs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/core/q_exception.h"
#include "common/core/q_filenames.h"
#include "common/core/q_update.h"
#include "common/export/html/DHTMLConv.h"
#include "common/files/CFSObject.h"
#include "common/files/DocumentGuard.h"
#include "common/files/FileDialogs.h"
#include "common/files/FileNameCodec.h"
#include "common/picture/CImageExporter.h"
#include "desktop/printing/ExamRTFSave.h"
#include "platform/base/FileErrorText.h"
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

// Why the file could not be written, as far as the folder tells.
std::wstring FailureText(const CFSObject& target, OSErr err)
{
    std::wstring name;
    target.GetName(name);
    const std::string path = PosixPath(target);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    struct stat info{};
    std::wstring why;
    if (err == memFullErr)
        why = L"there is not enough memory.";
    else if (err == dskFulErr || err == fileBoundsErr || err == kErrLinkRefused)
        why = FileErrorCause(ErrnoFromOSErr(err)) + L".";
    else if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        why = L"the folder is not there.";
    else if (err == afpAccessDenied || ::access(folder.c_str(), W_OK) != 0)
        why = FileErrorCause(EACCES) + L".";
    else if (err == -1)
        why = L"the page could not be written.";
    else
        why = L"the file could not be written (error " + std::to_wstring(err) + L").";
    return L"Could not save file " + name + L": " + why;
}

// The chosen file, unless it is a document open here or in another copy.
OSErr ChooseTarget(const std::wstring& name, OSType creator, OSType type, CFSObject& target, std::wstring* outWhy)
{
    Boolean replacing = false;
    OSErr err = RunPutFileDialog(name, creator, type, target, replacing);
    if (err != noErr && err != userCanceledErr && outWhy != nullptr)
        *outWhy = PutFileDialogFailure(err);
    if (err == noErr)
        err = CheckDestination(PosixPath(target), outWhy);
    return err;
}

}  // namespace

std::wstring DefaultExportName(const std::wstring& title, const std::wstring& extension)
{
    return MakeSafeFileName(StripDocumentExtension(title)) + extension;
}

OSErr ExportFileAsRTF(q6::qf6_File* file, const std::wstring& title, std::wstring* outWhy)
{
    CFSObject target;
    OSErr err = ChooseTarget(DefaultExportName(title, L".rtf"), kRTFCreator, kRTFType, target, outWhy);
    if (err != noErr)
        return err;
    // The file the user chose to replace stays until the new one is complete.
    try {
        err = SaveExamAsRTF(*file, title, PosixPath(target));
    } catch (...) {
        err = memFullErr;
    }
    if (err == noErr)
        target.SetTypeAndCreator(kRTFCreator, kRTFType);  // where the file system keeps them
    else if (err != userCanceledErr && outWhy != nullptr)
        *outWhy = FailureText(target, err);
    return err;
}

OSErr ExportFileAsDHTML(const CountedPtr<q6::qf6_File>& file, const std::wstring& title, std::wstring* outWhy)
{
    CFSObject target;
    const OSErr err = ChooseTarget(DefaultExportName(title, L".html"), kPageCreator, kPageType, target, outWhy);
    if (err != noErr)
        return err;
    // The converter writes a temporary page and puts it in place only on success, so an existing
    // page is not deleted first.
    bool converted = false;
    // What the system said of a write that failed, where it said anything.
    int error = 0;
    try {
        qrv_conv::DHTMLConv converter;
        CImageExporter pictures;
        pictures.Open();
        converter.images.exporter = &pictures;
        SilentProgress progress;
        converted = converter.Convert(file, &progress, target, std::wstring(), nullptr);
        error = converter.error_number;
    } catch (const q_lib2::q_io_exception& e) {
        converted = false;
        error = e.error();
    } catch (...) {
        converted = false;
    }
    if (!converted) {
        if (outWhy != nullptr)
            *outWhy = FailureText(target, FileErrorCause(error).empty() ? OSErr(-1) : OSErrFromErrno(error));
        return -1;
    }
    target.SetTypeAndCreator(kPageCreator, kPageType);
    return noErr;
}
