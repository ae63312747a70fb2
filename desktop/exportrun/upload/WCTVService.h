// WCTVService: the native side of the WebCT Vista bridge. Each command runs our bridge class
// "net_quarnhaven_wctv" once with its words (0 the service URL, 1 the command number, 2 "0",
// then the command's arguments) and reads what the class hands back into fixed records.
// Failures of the Java side are decoded into result codes (2, 3, 4, 5, 6, 9); the words hold
// the password and are never printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/exportrun/bridge/BridgeStatus.h"
#include "desktop/exportrun/bridge/BridgeValue.h"
#include "common/files/CFSObject.h"
#include "desktop/exportrun/upload/WCTVResults.h"

namespace WCTVService {

extern const char kBridgeClass[];

int Connect(const std::wstring& serviceURL, const bridge::BridgeProgress& progress);
int RegisterNatives();

int ListInstitutions(const std::wstring& url, WCTVLearningContext* records, int& count,
                     const bridge::BridgeProgress& progress);
int Login(const std::wstring& url, const std::wstring& glcID, const std::wstring& user, const std::wstring& password,
          WCTVSession& session, const bridge::BridgeProgress& progress);
int Logout(const std::wstring& url, const WCTVSession& session, const bridge::BridgeProgress& progress);
int ListLearningContextIds(const std::wstring& url, const WCTVSession& session, int64_t* ids, int& count,
                           const bridge::BridgeProgress& progress);
int GetLearningContext(const std::wstring& url, int64_t lcID, WCTVLearningContext& context,
                       const bridge::BridgeProgress& progress);
int GetRoles(const std::wstring& url, int64_t lcID, WCTVRole* records, int& count,
             const bridge::BridgeProgress& progress);
int GetTemplateIds(const std::wstring& url, const WCTVSession& session, int64_t lcID, int64_t* ids, int& count,
                   const bridge::BridgeProgress& progress);
// The bank's text in UTF-8, NUL-terminated, in buffer of size bytes: 9 when it does not fit
// with its NUL; size becomes its length in bytes.
int GetObjectBank(const std::wstring& url, const WCTVSession& session, int64_t lcID, int64_t templateID, bool flag,
                  char* buffer, size_t& size, const bridge::BridgeProgress& progress);
int GetAssessmentSummaries(const std::wstring& url, const WCTVSession& session, int64_t lcID, int64_t templateID,
                           WCTVAssessmentSummary* records, int& count, const bridge::BridgeProgress& progress);
int UploadQuestion(const std::wstring& url, const WCTVSession& session, int64_t lcID, int64_t templateID,
                   const std::string& xml, WCTVModificationLog& log, const bridge::BridgeProgress& progress);
int ListFileManagerItems(const std::wstring& url, const WCTVSession& session, WCTVFileManagerItem* records,
                         int& count, const bridge::BridgeProgress& progress);
int CreateFolder(const std::wstring& url, const WCTVSession& session, const std::wstring& folder,
                 WCTVFileManagerItem& item, const bridge::BridgeProgress& progress);
// 18 (nothing sent) when the local file has no path.
int UploadFile(const std::wstring& url, const WCTVSession& session, const std::wstring& remotePath,
               const std::wstring* text, const CFSObject& localFile, bool flag1, bool flag2,
               WCTVFileManagerItem& item, const bridge::BridgeProgress& progress);

// 4 without a fault or code; 9, 5, 6 by the fault code; then 3 for "Invalid login", else 2 for
// "Business Exception" in the text (any case). message gets the text (UTF-8, at most 511 bytes).
int DecodeResult(const bridge::BridgeValue* fault, std::string& message);

// The words of a command (exposed for tests): URL, number, "0", then the arguments.
bool CommandWords(const std::wstring& url, int command, const std::vector<std::wstring>& arguments,
                  std::vector<std::string>& words);

}  // namespace WCTVService
