// Desire2Learn, Blackboard QTI and Blackboard pool manifests.
#include "common/export/d2l/D2LConv.h"
#include "common/export/package/ManifestDocument.h"
#include "common/export/package/PackageManifests.h"
#include "common/files/FileNameCodec.h"
#include "platform/base/WholeFile.h"

namespace qrv_conv {

namespace {

using D = ManifestDocument;

// The package-information file Blackboard looks for: 57 bytes, LF line ends.
bool WriteBlackboardPackageInfo(const CFSObject& folder) {
    // The length written below is sizeof kInfo - 1, which leaves out the terminating NUL.
    static const char kInfo[] = "#CxPackageInfo Property File\ncx.package.info.version=6.0\n";
    CFSObject file;
    std::wstring path;
    std::string native;
    // Each step runs only if the one before succeeded: resolve the path, turn it into a POSIX
    // path, convert it to UTF-8 for WriteWholeFile, then write; any failure returns false.
    return file.SetRelative(folder, L".bb-package-info") == noErr && file.GetPOSIXPath(path) == noErr &&
           WideToUTF8(path, native) == noErr && WriteWholeFile(native, kInfo, sizeof kInfo - 1) == 0;
}

void AddAssessmentSetting(xercesc::DOMElement* settings, const std::wstring& base) {
    // Inside each setting these flag elements follow QTIASSESSMENTID in this order, each holding
    // its value as text.
    static const wchar_t* const kFlags[][2] = {
        {L"ANSWERFEEDBACKENABLED", L"true"},       {L"QUESTIONATTACHMENTSENABLED", L"false"},
        {L"ANSWERATTACHMENTSENABLED", L"false"},   {L"QUESTIONMETADATAENABLED", L"true"},
        {L"DEFAULTPOINTVALUEENABLED", L"true"},    {L"DEFAULTPOINTVALUE", L"1.0"},
        {L"ANSWERPARTIALCREDITENABLED", L"true"},  {L"ANSWERRANDOMORDERENABLED", L"true"},
        {L"ANSWERORIENTATIONENABLED", L"true"},    {L"ANSWERNUMBEROPTIONSENABLED", L"true"},
    };
    xercesc::DOMElement* setting = D::Add(settings, L"ASSESSMENTCREATIONSETTING", std::wstring());
    // Identifiers come from the base name: "qhn001" gives "qhn001_ACSID" and a QTIASSESSMENTID
    // value of "qhn001".
    D::Set(setting, L"id", base + L"_ACSID");
    D::Set(D::Add(setting, L"QTIASSESSMENTID", std::wstring()), L"value", base);
    for (const auto& flag : kFlags) D::Add(setting, flag[0], std::wstring(), flag[1]);
}

}  // namespace

// Every element stands in the packaging namespace that the file declares as its default, so
// that the writer's namespace fix-up and the declaration agree.
bool WriteD2LManifest(const ExportFacts& facts, const CFSObject& folder) {
    D doc(kNsImsCP11);
    D::Set(doc.root(), L"identifier", L"man00001");
    // The prefix is declared once on the root, so the d2l_2p0 attributes of every resource use it.
    D::Set(doc.root(), L"xmlns:d2l_2p0", kD2LNamespace);
    xercesc::DOMElement* resources = D::Add(doc.root(), L"resources", kNsImsCP11);
    // Window kind 1 marks the resources as a quiz; any other value marks them as a question
    // library.
    const wchar_t* material = facts.windowKind == 1 ? L"d2lquiz" : L"d2lquestionlibrary";
    // Only top-level ".xml" files become resources; the identifier is the name before the last
    // dot, such as "quiz.final".
    for (const std::wstring& file : ListFiles(folder, std::wstring(), L"*.xml")) {
        const std::wstring base = BaseName(file);
        xercesc::DOMElement* resource = D::Add(resources, L"resource", kNsImsCP11);
        D::Set(resource, L"identifier", base);
        D::Set(resource, L"type", L"webcontent");
        D::Set(resource, L"d2l_2p0:material_type", material, kD2LNamespace);
        D::Set(resource, L"href", file);
        // Pictures live in wkt/q6/<base>, and their hrefs keep that same path.
        AddResourceFiles(folder, resource, L"wkt/q6/" + base, L"wkt/q6/" + base, kNsImsCP11);
    }
    return doc.Write(folder, kManifestFileName, true);
}

bool WriteBlackboardQTIManifest(const ExportFacts& facts, const CFSObject& folder, int targetCode) {
    // Only kTargetBB7QTI with window kind 1 yields a test; every other combination yields a pool.
    const bool test = targetCode == kTargetBB7QTI && facts.windowKind == 1;
    const wchar_t* type = test ? L"assessment/x-bb-qti-test" : L"assessment/x-bb-qti-pool";
    D settings(std::wstring(), L"ASSESSMENTCREATIONSETTINGS");
    // Braces, not parentheses: D doc(std::wstring()) would declare a function.
    D doc{std::wstring()};
    D::Set(doc.root(), L"identifier", L"man00001");
    D::Set(doc.root(), L"xmlns:bb", kNsBlackboard);
    xercesc::DOMElement* organizations = D::Add(doc.root(), L"organizations", std::wstring());
    D::Set(organizations, L"default", L"toc00001");
    D::Set(D::Add(organizations, L"organization", std::wstring()), L"identifier", L"toc00001");
    xercesc::DOMElement* resources = D::Add(doc.root(), L"resources", std::wstring());
    auto addResource = [&](const std::wstring& file, const std::wstring& base, const wchar_t* resourceType) {
        xercesc::DOMElement* resource = D::Add(resources, L"resource", std::wstring());
        D::Set(resource, L"bb:file", file, kNsBlackboard);
        D::Set(resource, L"bb:title", base, kNsBlackboard);
        D::Set(resource, L"identifier", base);
        D::Set(resource, L"xml:base", base);
        D::Set(resource, L"type", resourceType);
        return resource;
    };
    // Every ".dat" file gets a resource and a matching settings entry, including
    // "qhnAssessConf.dat" if an earlier run left it.
    for (const std::wstring& file : ListFiles(folder, std::wstring(), L"*.dat")) {
        const std::wstring base = BaseName(file);
        xercesc::DOMElement* resource = addResource(file, base, type);
        AddResourceFiles(folder, resource, L"wkt/q6/" + base, L"wkt/q6/" + base, std::wstring());
        AddAssessmentSetting(settings.root(), base);
    }
    // This resource is added after the loop, so it is always last, and it is the only one when
    // there are no ".dat" files.
    addResource(L"qhnAssessConf.dat", L"qhnAssessConf", L"course/x-bb-courseassessmentcreationsettings");
    bool ok = settings.Write(folder, L"qhnAssessConf.dat", true);
    // ok stays on the right, so the manifest is still written after the settings write has failed.
    ok = doc.Write(folder, kManifestFileName, true) && ok;
    // The package-info file is written even when the manifest failed, and its own failure also
    // makes the result false.
    return WriteBlackboardPackageInfo(folder) && ok;
}

// The facts are not used; every pool resource gets the same type.
bool WriteBlackboardPoolManifest(const ExportFacts&, const CFSObject& folder) {
    D doc{std::wstring()};
    D::Set(doc.root(), L"identifier", L"man00001");
    xercesc::DOMElement* organization = D::Add(doc.root(), L"organization", std::wstring());
    xercesc::DOMElement* contents = D::Add(organization, L"tableofcontents", std::wstring());
    D::Set(organization, L"default", L"toc00001");
    D::Set(contents, L"identifier", L"toc00001");
    xercesc::DOMElement* resources = D::Add(doc.root(), L"resources", std::wstring());
    for (const std::wstring& file : ListFiles(folder, std::wstring(), L"*.dat")) {
        const std::wstring base = BaseName(file);
        xercesc::DOMElement* resource = D::Add(resources, L"resource", std::wstring());
        D::Set(resource, L"baseurl", base);
        D::Set(resource, L"file", file);
        D::Set(resource, L"identifier", base);
        D::Set(resource, L"type", L"assessment/x-bb-pool");
        // Pictures are listed from <base>/wkt/q6/<base>, but their hrefs drop the leading <base>:
        // pool1/wkt/q6/pool1/a.png is written as wkt/q6/pool1/a.png.
        AddResourceFiles(folder, resource, base + L"/wkt/q6/" + base, L"wkt/q6/" + base, std::wstring());
    }
    return doc.Write(folder, kManifestFileName, true);
}

}  // namespace qrv_conv
