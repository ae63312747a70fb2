// WCTCE4Service: the native side of the WebCT CE4 upload. Connect checks the server and starts
// the Java host with the CE4 natives; Login and GetRoles go through the SOAP context service;
// UploadFile (command "2") and ImportPackage (command "3") run our bridge class
// "net_quarnhaven_wctce4". Every operation returns a bridge status; faults are decoded, so
// callers see 3, 4, 5, 6 or 9 and never 23.
#pragma once

#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/exportrun/bridge/BridgeStatus.h"
#include "desktop/exportrun/bridge/BridgeValue.h"

struct WCTCE4Session {
    wchar_t user[256];
    wchar_t password[256];
    int32_t trustedMode;
};

struct WCTCE4Role {
    wchar_t courseId[256];
    wchar_t roleLabel[16];
};

struct WCTCE4UploadedFile {
    wchar_t type[256];
    wchar_t path[1024];
    double lastModified;  // seconds since 1 January 2001 UTC
    int32_t contentSize;
};

struct WCTCE4ImportDescriptor {
    wchar_t text1[1024];
    wchar_t text2[256];
    wchar_t text3[256];
    uint8_t flag1;
    wchar_t text4[256];
    uint8_t flag2;
    uint8_t flag3;
    uint8_t flag4;
    wchar_t text5[1024];
};

// The class path of the file-manager entry the bridge class hands back.
extern const char kFileManagerFileClass[];

namespace WCTCE4Service {

int Connect(const std::wstring& serverURL, const bridge::BridgeProgress& progress);
int Login(const std::wstring& serverURL, const std::wstring& user, const std::wstring& password,
          int32_t trustedMode, WCTCE4Session& session, const bridge::BridgeProgress& progress);
// count: the capacity in, the number of records taken out (at most capacity - 1).
int GetRoles(const std::wstring& serverURL, const WCTCE4Session& session, const std::wstring& webctId,
             WCTCE4Role* roles, int& count, const bridge::BridgeProgress& progress);
int UploadFile(const std::wstring& serverURL, const WCTCE4Session& session, const std::wstring& serverPath,
               const std::wstring& localPath, bool replace, WCTCE4UploadedFile& file,
               const bridge::BridgeProgress& progress);
int ImportPackage(const std::wstring& serverURL, const WCTCE4Session& session, const std::wstring& folderPath,
                  const WCTCE4ImportDescriptor& descriptor, bool& imported, const bridge::BridgeProgress& progress);
// 4, 5, 6 or 9 by the fault code, 3 when the text holds "Invalid login" in any case; the text
// (UTF-8, at most 511 bytes) goes into message.
int DecodeFault(const bridge::BridgeValue* fault, std::string& message);

// Wide text to the bridge's 8-bit words (UTF-8); false when it is no text.
bool WideToWord(const std::wstring& text, std::string& word);
// Copies at most n - 1 characters and terminates.
void CopyWide(wchar_t* field, size_t n, const std::wstring& text);

}  // namespace WCTCE4Service

extern "C" jint JNICALL fJVMWCTCE4SaveResult(JNIEnv* env, jclass cls, jboolean result);
extern "C" jint JNICALL fJVMWCTCE4SaveFileManagerFile(JNIEnv* env, jclass cls, jobject file);
