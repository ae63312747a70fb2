// Folding the question libraries of a Desire2Learn package into one, and the file writer it uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "common/core/XMLChBuffer.h"
#include "common/core/XMLPlatform.h"
#include "common/core/q_xml_doc.h"
#include "common/export/d2l/D2LConv.h"
#include "common/files/CFSObject.h"
#include "common/files/FileNameCodec.h"
#include "common/files/ReplaceFile.h"

using namespace xercesc;

namespace qrv_conv {

namespace {

using q_lib2::q_xml_doc;

const char kManifestName[] = "imsmanifest.xml";
// Question libraries are far smaller; a larger file is not read into memory.
constexpr off_t kMostFileBytes = off_t(512) << 20;

std::string NativePath(const CFSObject& object) {
    std::wstring path;
    std::string native;
    if (object.GetPOSIXPath(path) != noErr || path.empty() || WideToUTF8(path, native) != noErr) return std::string();
    return native;
}

// The canonical path, or "" when it does not exist.
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool ReadRegularFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMostFileBytes;
    if (ok) out.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (out.size() + static_cast<size_t>(n) > static_cast<size_t>(kMostFileBytes)) ok = false;
        else out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// One document read from disk with the bytes it was read from. The parser owns the document.
struct ParsedFile {
    std::string path;
    std::string bytes;
    std::unique_ptr<XercesDOMParser> parser;
    DOMElement* root = nullptr;

    bool Read(const std::string& filePath) {
        path = filePath;
        if (!ReadRegularFile(path, bytes)) return false;
        try {
            parser.reset(XMLNewParser());
            // An entity's text is kept as text: a reference could not be written into another file.
            parser->setCreateEntityReferenceNodes(false);
            MemBufInputSource input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), path.c_str(), false);
            parser->parse(input);
            DOMDocument* document = parser->getDocument();
            root = document != nullptr ? document->getDocumentElement() : nullptr;
        } catch (...) {
            root = nullptr;
        }
        return root != nullptr;
    }
};

// A path relative to the package: not empty, not absolute, no ".." component.
bool RelativeWithoutParent(const std::wstring& href) {
    if (href.empty() || href[0] == L'/') return false;
    for (size_t start = 0;;) {
        const size_t slash = href.find(L'/', start);
        if (href.compare(start, slash == std::wstring::npos ? std::wstring::npos : slash - start, L"..") == 0)
            return false;
        if (slash == std::wstring::npos) return true;
        start = slash + 1;
    }
}

// The files the manifest names, each once and inside the package folder.
class PackageFiles {
public:
    explicit PackageFiles(std::string folder) : folder_(std::move(folder)) {}

    // The file of the resource's "href" into path; 0 or the code of what is wrong with it.
    int Locate(const DOMElement* resource, int noHref, int unreadable, std::string& path) {
        const std::wstring href = q_xml_doc::get_attribute(resource, L"href", std::wstring());
        if (href.empty()) return noHref;
        std::string relative;
        if (!RelativeWithoutParent(href) || WideToUTF8(href, relative) != noErr) return kMergeHrefOutside;
        path = RealPath(folder_ + "/" + relative);
        if (path.empty()) return unreadable;
        // A link may not lead out of the package either.
        if (path.compare(0, folder_.size() + 1, folder_ + "/") != 0) return kMergeHrefOutside;
        if (!seen_.insert(path).second) return kMergeHrefRepeated;
        return 0;
    }

private:
    std::string folder_;
    std::set<std::string> seen_;
};

std::vector<DOMElement*> ChildElements(DOMElement* parent, const std::wstring& name) {
    std::vector<DOMElement*> found;
    for (DOMElement* child = parent->getFirstElementChild(); child != nullptr; child = child->getNextElementSibling())
        if (XMLChToWide(child->getTagName()) == name) found.push_back(child);
    return found;
}

struct ReleaseSerializer {
    void operator()(DOMLSSerializer* s) const { s->release(); }
};
struct ReleaseOutput {
    void operator()(DOMLSOutput* o) const { o->release(); }
};

// The node pretty-printed into bytes; 0 or a D2LWriteCode.
int SerializeXml(const DOMNode* node, bool utf8, std::string& bytes) {
    XMLPlatformInit();
    DOMImplementationLS* implementation = nullptr;
    try {
        implementation = static_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(u"LS"));
    } catch (...) {
        return kWriteRegistryThrew;
    }
    if (implementation == nullptr) return kWriteNoImplementation;
    std::unique_ptr<DOMLSSerializer, ReleaseSerializer> writer;
    try {
        writer.reset(implementation->createLSSerializer());
    } catch (...) {
        return kWriteWriterThrew;
    }
    if (!writer) return kWriteNoWriter;
    std::unique_ptr<DOMLSOutput, ReleaseOutput> output;
    try {
        DOMConfiguration* config = writer->getDomConfig();
        if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
            config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        output.reset(implementation->createLSOutput());
        if (output) output->setEncoding(utf8 ? u"UTF-8" : u"ISO-8859-1");
    } catch (...) {
        return kWriteSettingsThrew;
    }
    if (!output) return kWriteNoTarget;
    try {
        MemBufFormatTarget target(32768);
        output->setByteStream(&target);
        if (node == nullptr || !writer->write(node, output.get())) return kWriteFailed;
        bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    } catch (...) {
        return kWriteFailed;
    }
    return 0;
}

int ReplaceWith(const std::string& path, const std::string& bytes) {
    return ReplaceFileContents(path, bytes.data(), bytes.size()) == noErr ? 0 : kWriteNoTarget;
}

}  // namespace

int D2LConv::WriteXmlFile(const DOMNode* node, const CFSObject& file, bool utf8) {
    std::string bytes;
    if (const int code = SerializeXml(node, utf8, bytes)) return code;
    const std::string path = NativePath(file);
    if (path.empty()) return kWriteBadPath;
    return ReplaceWith(path, bytes);
}

int D2LConv::MergeObjectBanks(const CFSObject& packageFolder) {
    XMLPlatformInit();
    const std::string folder = RealPath(NativePath(packageFolder));
    if (folder.empty()) return kMergeNoManifest;
    ParsedFile manifest;
    if (!manifest.Read(folder + "/" + kManifestName)) return kMergeNoManifest;
    DOMElement* resources = q_xml_doc::find_element(manifest.root, L"resources");
    if (resources == nullptr) return kMergeNoResources;
    std::vector<DOMElement*> listed;
    if (DOMNodeList* found = XMLElementsBelow(resources, L"resource"))
        for (XMLSize_t i = 0; i < found->getLength(); ++i) listed.push_back(static_cast<DOMElement*>(found->item(i)));
    if (listed.size() <= 1) return 0;

    // Every file is read and every section gathered before anything on disk changes.
    PackageFiles files(folder);
    std::string path;
    if (const int code = files.Locate(listed[0], kMergeFirstNoHref, kMergeFirstUnreadable, path)) return code;
    ParsedFile first;
    if (!first.Read(path)) return kMergeFirstUnreadable;
    DOMElement* bank = q_xml_doc::find_element(first.root, L"objectbank");
    if (bank == nullptr) return kMergeFirstNoObjectBank;
    std::vector<std::string> merged;
    for (size_t i = 1; i < listed.size(); ++i) {
        if (const int code = files.Locate(listed[i], kMergeFurtherNoHref, kMergeFurtherUnreadable, path)) return code;
        ParsedFile further;
        if (!further.Read(path)) return kMergeFurtherUnreadable;
        DOMElement* furtherBank = q_xml_doc::find_element(further.root, L"objectbank");
        const std::vector<DOMElement*> sections =
            furtherBank != nullptr ? ChildElements(furtherBank, L"section") : std::vector<DOMElement*>();
        if (sections.empty()) return kMergeFurtherNoSection;
        try {
            for (DOMElement* section : sections) bank->appendChild(first.parser->getDocument()->importNode(section, true));
        } catch (...) {
            return kMergeFurtherUnreadable;
        }
        merged.push_back(path);
    }
    // The removed resources stay with their document until it is freed.
    for (size_t i = listed.size() - 1; i >= 1; --i) q_xml_doc::remove_node(listed[i]);

    // Both documents are made whole first; each file is then replaced through a file beside it.
    std::string firstBytes, manifestBytes;
    if (const int code = SerializeXml(first.parser->getDocument(), true, firstBytes)) return code;
    if (const int code = SerializeXml(manifest.parser->getDocument(), true, manifestBytes)) return code;
    if (const int code = ReplaceWith(first.path, firstBytes)) return code;
    if (const int code = ReplaceWith(manifest.path, manifestBytes)) {
        // The old manifest still names every file: the first one goes back to what it held.
        return ReplaceWith(first.path, first.bytes) == 0 ? code : kMergeRestoreFailed;
    }
    for (const std::string& gone : merged) ::unlink(gone.c_str());
    return 0;
}

}  // namespace qrv_conv
