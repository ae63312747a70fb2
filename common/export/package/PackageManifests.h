// The content manifests of the package targets. Each writer describes what the converters left
// in the package folder in "imsmanifest.xml" (and the files its target needs beside it) and
// returns false when a file it must write could not be written. Listings are sorted by name,
// so that identifiers and manifests come out the same for the same folder.
#pragma once

#include <string>

#include "common/export/package/ExportNames.h"
#include "common/files/CFSObject.h"

namespace qrv_conv {

inline constexpr wchar_t kNsImsContent[] = L"http://www.imsproject.org/content";
inline constexpr wchar_t kNsImsMetadata[] = L"http://www.imsproject.org/metadata";
inline constexpr wchar_t kNsWebCTIms[] = L"http://www.webct.com/IMS";
inline constexpr wchar_t kNsImsCP11[] = L"http://www.imsglobal.org/xsd/imscp_v1p1";
inline constexpr wchar_t kNsImsMD12[] = L"http://www.imsglobal.org/xsd/imsmd_v1p2";
inline constexpr wchar_t kNsWebCTCis[] = L"http://www.webct.com/xsd/cisv3";
inline constexpr wchar_t kNsBlackboard[] = L"http://www.blackboard.com/content-packaging/";

inline constexpr wchar_t kManifestFileName[] = L"imsmanifest.xml";

// IMS QTI 1.2 (code 20): one resource per top-level ".xml" file with its pictures.
bool WriteIMSQTI12Manifest(const ExportFacts& facts, const CFSObject& folder);
// IMS QTI 1.1 for ANGEL (code 21): an organization with one item per ".xml" file.
bool WriteIMSQTI11Manifest(const ExportFacts& facts, const CFSObject& folder);
// Desire2Learn (code 22): resources marked as quiz or question library by the window kind.
bool WriteD2LManifest(const ExportFacts& facts, const CFSObject& folder);
// Blackboard QTI (codes 16, 17): the manifest, "qhnAssessConf.dat" and ".bb-package-info".
bool WriteBlackboardQTIManifest(const ExportFacts& facts, const CFSObject& folder, int targetCode);
// Blackboard pools (codes 14, 15).
bool WriteBlackboardPoolManifest(const ExportFacts& facts, const CFSObject& folder);
// WebCT 4 (code 11): merges the question documents into "qhnman001/data/questionDB.xml",
// deletes them, and writes the manifest in ISO-8859-1.
bool WriteWebCT4Manifest(const ExportFacts& facts, const CFSObject& folder);
// WebCT Vista (code 12): one item and two resources per subfolder, in ISO-8859-1.
bool WriteWebCTCISManifest(const ExportFacts& facts, const CFSObject& folder, const std::wstring& title);

}  // namespace qrv_conv
