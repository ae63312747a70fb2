/*
 * Writes picture bytes into one output folder as image files and reports each picture's natural
 * size. ExportPicture reads the size from the bytes and picks JPEG or PNG as the target. Bytes
 * whose kind matches the target are written unchanged; other kinds are decoded into a GWorld and
 * re-encoded. ExportNamedPicture writes an entry of the process-wide named-image table under its
 * own name. Both paths end in WriteDataToFile, which makes the folder, skips a path that already
 * holds the same bytes, and counts failures. Open, SetOutputFolder and a valid SetTargetFormat
 * must all come before ExportPicture; ExportNamedPicture needs only the folder.
 */
#include "common/picture/CImageExporter.h"

#include <functional>
#include <memory>
#include <sstream>

#include "common/core/q_res.h"
#include "common/core/q_string.h"
#include "common/files/FileNameCodec.h"
#include "common/picture/BMPReader.h"
#include "common/picture/JPEGCodec.h"
#include "common/picture/NamedImageTable.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"
#include "platform/base/Files.h"
#include "platform/base/FilesOpen.h"
#include "platform/base/FourCharCode.h"
#include "platform/base/MacErrors.h"
#include "platform/base/WholeFile.h"

namespace {

// Creator code stamped on every written file, next to the file type taken from kFileTypes.
constexpr OSType kCreator = MakeOSType("ogle");

struct FormatName {
    const wchar_t* name;
    SInt32 code;
};
// Names are matched with exact case, and the empty name means kSame. "best", "gif", "bmp" and
// "pict" are listed here, but SetTargetFormat refuses any code other than kSame, kJPEG and kPNG.
const FormatName kFormatNames[] = {
    {L"same", CImageExporter::kSame}, {L"", CImageExporter::kSame},   {L"best", CImageExporter::kBest},
    {L"jpg", CImageExporter::kJPEG},  {L"jpeg", CImageExporter::kJPEG}, {L"png", CImageExporter::kPNG},
    {L"gif", CImageExporter::kGIF},   {L"bmp", CImageExporter::kBMP},   {L"pict", CImageExporter::kPICT},
};

struct FileType {
    SInt32 code;
    OSType type;
    const wchar_t* extension;
};
// Searched in both directions by ExtensionToFileType and FileTypeToExtension, so "jpg" is the only
// JPEG extension here; "jpeg" is a format name only.
const FileType kFileTypes[] = {
    {CImageExporter::kJPEG, MakeOSType("JPEG"), L"jpg"}, {CImageExporter::kPNG, MakeOSType("PNGf"), L"png"},
    {CImageExporter::kGIF, MakeOSType("GIFf"), L"gif"},  {CImageExporter::kBMP, MakeOSType("BMPf"), L"bmp"},
    {CImageExporter::kPICT, MakeOSType("PICT"), L"pict"},
};

// Null for kSame and kBest, which have no row. ExportPicture calls it only after turning the
// target into kJPEG or kPNG.
const FileType* file_type_of(SInt32 code) {
    for (const FileType& t : kFileTypes)
        if (t.code == code) return &t;
    return nullptr;
}

// A name from a prefix or a resource stays one plain name inside the output folder.
std::wstring plain_name(std::wstring name) {
    // Path separators and NUL become "_", so "/etc/x" becomes "_etc_x".
    for (wchar_t& c : name)
        if (c == L'/' || c == L'\\' || c == L'\0') c = L'_';
    // A leading "_" turns "." and ".." into plain names ("..", for example, becomes "_..") and
    // gives an empty name a visible one.
    if (name.empty() || name == L"." || name == L"..") name.insert(0, 1, L'_');
    return name;
}

// Reads only the header for JPEG, PNG and BMP, and the frame rectangle for PICT. GIF has no case
// and falls to false, which ExportPicture reports as kImageDataErr.
bool natural_size(const std::string& bytes, SInt32 kind, int32_t& width, int32_t& height) {
    const void* data = bytes.data();
    switch (kind) {
    case CImageExporter::kJPEG: return q_pict::ReadJPEGSize(data, bytes.size(), width, height);
    case CImageExporter::kPNG: return ReadPNGSize(data, bytes.size(), width, height);
    case CImageExporter::kBMP: return q_pict::ReadBMPSize(data, bytes.size(), width, height);
    case CImageExporter::kPICT: {
        q_pict::Rect frame;
        if (!q_pict::ReadPictFrame(data, bytes.size(), frame)) return false;
        width = frame.width();
        height = frame.height();
        return true;
    }
    default: return false;
    }
}

std::unique_ptr<q_pict::GWorld> decode(const std::string& bytes, SInt32 kind) {
    switch (kind) {
    case CImageExporter::kJPEG: return q_pict::ReadJPEGIntoGWorld(bytes.data(), bytes.size());
    case CImageExporter::kPNG:
        // The PNG reader reports bad data by throwing; catching the exception keeps decode's rule
        // that failure is a null result.
        try {
            return ReadPNGIntoGWorld(bytes.data(), bytes.size(), nullptr);
        } catch (const PngException&) {
            return nullptr;
        }
    case CImageExporter::kBMP: return q_pict::ReadBMPIntoGWorld(bytes.data(), bytes.size());
    case CImageExporter::kPICT: return q_pict::DrawPictAtFrame(bytes.data(), bytes.size());
    default: return nullptr;
    }
}

// Encoded in the target format; empty on failure.
std::string encode(q_pict::GWorld& world, SInt32 target) {
    // Only kPNG reaches the code past this line, because ExportPicture never passes any other
    // non-JPEG target.
    if (target == CImageExporter::kJPEG) return q_pict::WriteJPEGFromGWorld(world, q_pict::kJpegQualityMax);
    std::stringbuf sink;
    try {
        WriteFullcolorPNGFromGWorld(world, sink, 0);
    } catch (const PngException&) {
        return std::string();
    }
    return sink.str();
}

}  // namespace

q_lib2::q_res& CImageExporter::NamedImages() {
    // Built once, from the compiled-in table, on the first call. Callers get a mutable reference,
    // so entries added later with set_data are seen by every exporter.
    static q_lib2::q_res images = [] {
        q_lib2::q_res built_in;
        for (size_t i = 0; i < q_pict::kNamedImageCount; ++i) {
            const q_pict::NamedImage& image = q_pict::kNamedImages[i];
            built_in.set_data(image.name, std::string(reinterpret_cast<const char*>(image.bytes), image.size));
        }
        return built_in;
    }();
    return images;
}

OSErr CImageExporter::Open() {
    available_ = true;
    return noErr;
}

OSErr CImageExporter::SetOutputFolder(const CFSObject& folder) {
    folder_ = folder;
    configured_ = true;
    return noErr;
}

OSErr CImageExporter::SetTargetFormat(const std::wstring& name) {
    for (const FormatName& f : kFormatNames) {
        if (name != f.name) continue;
        // A listed name whose code is not supported takes the same -4 path as an unknown name.
        if (f.code != kSame && f.code != kJPEG && f.code != kPNG) break;
        target_ = f.code;
        format_valid_ = true;
        return noErr;
    }
    // A refused name also cancels an earlier good one, so ExportPicture returns -3 until a good
    // name is set again.
    format_valid_ = false;
    return -4;
}

OSErr CImageExporter::ExtensionToFileType(const std::wstring& extension, OSType& type) {
    for (const FileType& t : kFileTypes)
        if (extension == t.extension) {
            type = t.type;
            return noErr;
        }
    return -5;
}

OSErr CImageExporter::FileTypeToExtension(OSType type, std::wstring& extension) {
    for (const FileType& t : kFileTypes)
        if (type == t.type) {
            extension = t.extension;
            return noErr;
        }
    return -6;
}

OSErr CImageExporter::CreateOutputFile(const std::wstring& name, std::string& path) {
    // The folder is made on demand. WriteDataToFile counts this -1 as a write failure like any
    // other error.
    if (!folder_.Exists() && folder_.CreateFolder() != noErr) return -1;
    FSRef folderRef;
    std::string itemName;
    OSErr err = folder_.GetFSRef(folderRef);
    if (err == noErr) err = WideToItemName(name, itemName);
    if (err == noErr) path = FSJoinPath(folderRef.path, itemName);
    return err;
}

OSErr CImageExporter::WriteDataToFile(const std::string& bytes, const std::wstring& name, OSType type) {
    std::string path;
    OSErr err = CreateOutputFile(name, path);
    // A page that shows a picture twice (a web page's script and its form) names the same file
    // with the same bytes: it is written once.
    const std::pair<size_t, size_t> mark{bytes.size(), std::hash<std::string>{}(bytes)};
    if (err == noErr) {
        const auto written = written_.find(path);
        // Only a path whose earlier write succeeded with an equal size and hash is skipped. Other
        // bytes under that name, or the same bytes under another name, are written again.
        if (written != written_.end() && written->second == mark) return noErr;
    }
    WholeFileWriter file;
    // Each step runs only while err is still noErr, so the first failure skips the rest.
    if (err == noErr) err = OSErrFromErrno(file.Begin(path));
    if (err == noErr) err = OSErrFromErrno(file.Write(bytes.data(), bytes.size()));
    // Type and creator are metadata only: a file system without them keeps the file as it is.
    if (err == noErr) FSSetOpenFileTypeAndCreator(file.Fd(), type, kCreator);
    if (err == noErr) err = OSErrFromErrno(file.Commit());
    if (err != noErr) {
        ++write_failures_;
        last_write_failure_ = err;
    } else {
        // Recorded only after a successful commit, so a failed write is tried again next time.
        written_[path] = mark;
    }
    return err;
}

OSErr CImageExporter::ExportPicture(const std::string& bytes, UInt32 kind, std::wstring& name, SInt32& width,
                                    SInt32& height) {
    if (!available_) return -1;
    if (!configured_) return -2;
    if (!format_valid_) return -3;
    if (kind < kJPEG || kind > kPICT) return -7;
    const SInt32 source = SInt32(kind);
    int32_t w = 0, h = 0;
    // The size is read before the name is extended or anything is written, so every refusal up to
    // here leaves name and the folder untouched.
    if (!natural_size(bytes, source, w, h)) return kImageDataErr;
    width = w;
    height = h;
    SInt32 target = target_;
    // With the kSame target, a JPEG stays a JPEG and a PNG stays a PNG, while a BMP or PICT
    // becomes a PNG.
    if (target == kSame) target = source == kJPEG || source == kPNG ? source : kPNG;
    const FileType* type = file_type_of(target);
    // The name is extended in place before the write, so "q1-1" becomes "q1-1.png" even if the
    // write then fails.
    name = plain_name(name) + L"." + type->extension;
    if (target == source) return WriteDataToFile(bytes, name, type->type);
    std::unique_ptr<q_pict::GWorld> world = decode(bytes, source);
    if (!world) return kImageDataErr;
    const std::string encoded = encode(*world, target);
    if (encoded.empty()) return kImageDataErr;
    return WriteDataToFile(encoded, name, type->type);
}

OSErr CImageExporter::ExportNamedPicture(const std::wstring& fileName) {
    if (!configured_) return -2;
    const std::string key = q_lib2::narrow(fileName);
    q_lib2::q_res& images = NamedImages();
    // The lookup comes before the extension check, so "missing.png" gives kNoNamedImageErr rather
    // than an extension error.
    if (!images.has_resource(key)) return kNoNamedImageErr;
    const size_t dot = fileName.rfind(L'.');
    OSType type = 0;
    // A name with no dot is taken as GIF. For example, "check" is written as GIFf, while "odd.tif"
    // fails with -5.
    const OSErr err = ExtensionToFileType(dot == std::wstring::npos ? L"gif" : fileName.substr(dot + 1), type);
    if (err != noErr) return err;
    // No extension is appended here; the file takes the name it was asked for, after plain_name.
    return WriteDataToFile(images.resource_data(key), plain_name(fileName), type);
}
