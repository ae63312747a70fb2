// Writes pictures as image files into one output folder, converting them to PNG or JPEG where
// the target format asks for it, and reports each picture's natural size in pixels.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "common/files/CFSObject.h"
#include "platform/base/MacTypes.h"

namespace q_lib2 {
class q_res;
}

// Picture data that no codec can read, or a kind no codec reads (GIF).
constexpr OSErr kImageDataErr = -8969;
// No named image of that name.
constexpr OSErr kNoNamedImageErr = -192;

class CImageExporter {
public:
    // Target format codes, also the picture kinds of ExportPicture (2 to 6).
    enum Format : SInt32 { kSame = 0, kBest = 1, kJPEG = 2, kPNG = 3, kGIF = 4, kBMP = 5, kPICT = 6 };

    CImageExporter() = default;
    ~CImageExporter() = default;
    CImageExporter(const CImageExporter&) = delete;
    CImageExporter& operator=(const CImageExporter&) = delete;

    // Makes the JPEG and PNG writers available.
    OSErr Open();
    OSErr SetOutputFolder(const CFSObject& folder);
    // "same" or "", "jpg", "jpeg", "png" (exact case) give 0; any other name -4.
    OSErr SetTargetFormat(const std::wstring& name);
    // Writes one picture of the kind (2 JPEG .. 6 PICT) as name + "." + extension (name is
    // extended in place; characters that would lead out of the folder become "_"). width and
    // height receive the natural size. 0, or -1 not open, -2 no folder, -3 no target, -7 kind,
    // kImageDataErr unreadable data, or the file system's error.
    OSErr ExportPicture(const std::string& bytes, UInt32 kind, std::wstring& name, SInt32& width, SInt32& height);
    // Writes the application's named image of that name under that name; without an extension
    // it is a GIF.
    OSErr ExportNamedPicture(const std::wstring& fileName);

    // How many files the file system did not take (a full disk, a quota) since Open: a caller
    // notes it before a document and compares after, so that an output that lacks a picture
    // file is not taken for whole.
    unsigned WriteFailures() const { return write_failures_; }
    // The file system's code for the last of them, which says why.
    OSErr LastWriteFailure() const { return last_write_failure_; }

    // The application's named images ('imge'): the built-in icons, filled at first use.
    static q_lib2::q_res& NamedImages();

    static OSErr ExtensionToFileType(const std::wstring& extension, OSType& type);
    static OSErr FileTypeToExtension(OSType type, std::wstring& extension);

private:
    OSErr CreateOutputFile(const std::wstring& name, std::string& path);
    OSErr WriteDataToFile(const std::string& bytes, const std::wstring& name, OSType type);

    bool available_ = false;
    CFSObject folder_;
    bool configured_ = false;
    SInt32 target_ = kSame;
    bool format_valid_ = false;
    unsigned write_failures_ = 0;
    // The files written so far, by path, with their size and a digest of their bytes.
    std::map<std::string, std::pair<size_t, size_t>> written_;
    OSErr last_write_failure_ = noErr;
};
