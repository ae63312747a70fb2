/*
 * Wraps a course server's Context SOAP service and a Java bridge program for the upload. Connect
 * checks that the server answers and registers the natives the Java classes call back into. Login
 * and GetRoles go over SOAP through the shared ContextServiceService context, and SoapCall scopes
 * the endpoint and progress on that context for each call. UploadFile and ImportPackage instead
 * run the bridge's main with a list of words: URL, command, "0", the session, then the command's
 * own arguments. The Java side hands its answer back through fJVMWCTCE4SaveResult or
 * fJVMWCTCE4SaveFileManagerFile, and RunBridge returns it as the result. Passwords copied into
 * narrow strings are zeroed after use.
 */
#include "desktop/exportrun/upload/WCTCE4Service.h"

#include <algorithm>
#include <cstring>

#include "desktop/exportrun/bridge/JavaAppLauncher.h"
#include "desktop/exportrun/bridge/JavaFieldConverters.h"
#include "desktop/exportrun/bridge/ServerReachability.h"
#include "desktop/exportrun/upload/BridgeFault.h"
#include "desktop/exportrun/upload/ContextServiceService.h"

using bridge::BridgeValue;
using bridge::JavaAppLauncher;

// Must name the same class as the argument type in the native's JNI signature below, since
// FindClass in fJVMWCTCE4SaveFileManagerFile reads the fields of that class.
const char kFileManagerFileClass[] = "net/quarnhaven/ce4/FileManagerFile";

namespace {

const char kBridgeClass[] = "net_quarnhaven_wctce4";
// Appended to the server URL to form the SOAP endpoint in SoapCall.
const char kContextPath[] = "/webct/axis/services/Context";

// Registered on CWCTCE4Service by Connect; names and signatures must match the Java declarations
// exactly, or registration fails and Connect returns that status.
const JNINativeMethod kServiceNatives[] = {
    JavaAppLauncher::kExceptionNative,
    JavaAppLauncher::kExceptionFaultNative,
    {const_cast<char*>("fJVMWCTCE4SaveFileManagerFile"),
     const_cast<char*>("(Lnet/quarnhaven/ce4/FileManagerFile;)I"),
     reinterpret_cast<void*>(&fJVMWCTCE4SaveFileManagerFile)},
    {const_cast<char*>("fJVMWCTCE4SaveResult"), const_cast<char*>("(Z)I"),
     reinterpret_cast<void*>(&fJVMWCTCE4SaveResult)},
};

// Sets the endpoint and the progress record around one SOAP call; nothing from the call is
// dumped.
struct SoapCall {
    SoapCall(const std::string& url, const bridge::BridgeProgress& progress) {
        auto& ctx = ContextServiceService::Context();
        ctx.endpoint = url + kContextPath;
        ctx.dump = false;
        ctx.progress = progress;
    }
    // Clearing progress keeps a later call on the shared context from reporting through this
    // call's progress record.
    ~SoapCall() { ContextServiceService::Context().progress = {}; }
};

// After a SOAP call: 1 with an answer, else the decoded fault (or the call's status).
int SoapStatus(bool answered) {
    auto& ctx = ContextServiceService::Context();
    // A transport or call failure wins over the answer; only a call with no answer and OK status
    // decodes the fault, and an empty lastResult is passed as null.
    if (ctx.status != bridge::kBridgeOK) return ctx.status;
    if (answered) return bridge::kBridgeOK;
    std::string message;
    return WCTCE4Service::DecodeFault(ctx.lastResult ? &*ctx.lastResult : nullptr, message);
}

std::string Decimal(int value) { return std::to_string(value); }

int RunBridge(const std::vector<std::string>& words, const bridge::BridgeProgress& progress,
              std::optional<BridgeValue>& result) {
    std::optional<BridgeValue> fault;
    int status = JavaAppLauncher::CallMain(kBridgeClass, words, progress, &result, &fault);
    // A fault becomes its decoded status code. An OK status without a result becomes
    // kBridgeKeyMissing, so callers that see OK can dereference the result.
    if (status == bridge::kBridgeFault) {
        std::string message;
        status = WCTCE4Service::DecodeFault(fault ? &*fault : nullptr, message);
    } else if (status == bridge::kBridgeOK && !result) {
        status = bridge::kBridgeKeyMissing;
    }
    return status;
}

// The first words of every command: server URL, command, "0" and the session.
bool SessionWords(const std::wstring& serverURL, const char* command, const WCTCE4Session& session,
                  std::vector<std::string>& words) {
    std::string url, user, password;
    if (!WCTCE4Service::WideToWord(serverURL, url) || !WCTCE4Service::WideToWord(session.user, user) ||
        !WCTCE4Service::WideToWord(session.password, password)) {
        return false;
    }
    words = {url, command, "0", user, password, Decimal(session.trustedMode)};
    return true;
}

void Wipe(std::string& secret) {
    // Writing through a volatile pointer keeps the zeroing stores from being dropped as dead
    // before clear().
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

void WipeWords(std::vector<std::string>& words) {
    for (std::string& w : words) Wipe(w);
}

}  // namespace

namespace WCTCE4Service {

bool WideToWord(const std::wstring& text, std::string& word) {
    std::u16string units;
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        // Any unit in the surrogate range returns false, as does anything past U+10FFFF, leaving
        // word unchanged. Worked example for U+1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600
        // & 0x3FF = 0x200 gives 0xDE00.
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    word = bridge::UTF16ToUTF8(units);
    return true;
}

void CopyWide(wchar_t* field, size_t n, const std::wstring& text) {
    if (n == 0) return;
    // Truncates to n-1 characters and always terminates; with n 4 and "hello" the field holds
    // "hel" and a NUL. With n 0 nothing is written.
    const size_t count = std::min(text.size(), n - 1);
    std::wmemcpy(field, text.data(), count);
    field[count] = 0;
}

int Connect(const std::wstring& serverURL, const bridge::BridgeProgress& progress) {
    // Each step runs only if the one before returned OK, and the first failing status is returned.
    int status = bridge::CheckServerReachability(serverURL.c_str(), progress);
    if (status != bridge::kBridgeOK) return status;
    status = JavaAppLauncher::BuildClassPath();
    if (status != bridge::kBridgeOK) return status;
    static const JNINativeMethod kProgress[] = {JavaAppLauncher::kProgressNative};
    status = JavaAppLauncher::RegisterNatives("CWCTCE4FilterInputStream", kProgress, 1);
    if (status == bridge::kBridgeOK) status = JavaAppLauncher::RegisterNatives("CWCTCE4Monitor", kProgress, 1);
    if (status == bridge::kBridgeOK) status = JavaAppLauncher::RegisterNatives("CWCTCE4Service", kServiceNatives,
                                                                       static_cast<int>(std::size(kServiceNatives)));
    if (status == bridge::kBridgeOK) {
        status = JavaAppLauncher::RegisterNatives(JavaAppLauncher::kExchangeClass, &JavaAppLauncher::kUnsentNative, 1);
    }
    return status;
}

int Login(const std::wstring& serverURL, const std::wstring& user, const std::wstring& password,
          int32_t trustedMode, WCTCE4Session& session, const bridge::BridgeProgress& progress) {
    // Zeroed first so every failed path, including conversion, leaves an empty session.
    std::memset(&session, 0, sizeof session);
    std::string url, userWord, passwordWord;
    if (!WideToWord(serverURL, url) || !WideToWord(user, userWord) || !WideToWord(password, passwordWord)) {
        return bridge::kBridgeConversionFailed;
    }
    std::optional<BridgeValue> record;
    {
        SoapCall call(url, progress);
        record = ContextServiceService::CallLogin(userWord, passwordWord, trustedMode);
    }
    // Only the password copy is wiped; the user name stays as it was.
    Wipe(passwordWord);
    int status = SoapStatus(record.has_value());
    if (status != bridge::kBridgeOK) return status;
    // Each helper returns 1 on success. If any of the three fields is missing or unreadable, the
    // session is zeroed again and the answer counts as bad.
    if (bridge::CopyDictWideString(*record, "user", session.user, 256) != 1 ||
        bridge::CopyDictWideString(*record, "password", session.password, 256) != 1 ||
        bridge::GetDictInt32(*record, "trustedMode", session.trustedMode) != 1) {
        std::memset(&session, 0, sizeof session);
        return bridge::kBridgeBadAnswer;
    }
    return bridge::kBridgeOK;
}

int GetRoles(const std::wstring& serverURL, const WCTCE4Session& session, const std::wstring& webctId,
             WCTCE4Role* roles, int& count, const bridge::BridgeProgress& progress) {
    // count is in and out: capacity on entry, the number of filled entries on return.
    const int capacity = count;
    count = 0;
    // Zeroing the whole array up front is what leaves skipped records as empty entries.
    if (roles && capacity > 0) std::memset(roles, 0, sizeof(WCTCE4Role) * static_cast<size_t>(capacity));
    std::string url, id, user, password;
    if (!WideToWord(serverURL, url) || !WideToWord(webctId, id) || !WideToWord(session.user, user) ||
        !WideToWord(session.password, password)) {
        return bridge::kBridgeConversionFailed;
    }
    BridgeValue record = BridgeValue::Dictionary();
    record.Set("user", BridgeValue::StringUTF8(user));
    record.Set("password", BridgeValue::StringUTF8(password));
    record.Set("trustedMode", BridgeValue::Int32(session.trustedMode));
    Wipe(password);
    std::optional<BridgeValue> list;
    {
        SoapCall call(url, progress);
        list = ContextServiceService::CallGetRoles(record, id);
    }
    int status = SoapStatus(list.has_value());
    if (status != bridge::kBridgeOK) return status;
    if (list->kind() != BridgeValue::Kind::Array) return bridge::kBridgeBadAnswer;
    const auto& records = list->elements();
    // At most capacity-1 records are copied, so capacity 10 with 20 records gives 9, and capacity
    // 0 or less gives none.
    const int n = capacity > 0 ? static_cast<int>(std::min<size_t>(records.size(), static_cast<size_t>(capacity - 1))) : 0;
    count = n;
    for (int i = 0; i < n; ++i) {
        const BridgeValue* label = records[i].Find("roleLabel");
        const BridgeValue* course = records[i].Find("courseId");
        const bool texts = label && course && label->kind() == BridgeValue::Kind::String &&
                           course->kind() == BridgeValue::Kind::String && !label->AsString().empty() &&
                           !course->AsString().empty();
        // A record lacking either text, or holding an empty one, still counts toward count.
        if (!texts) continue;  // the entry stays empty, the next record goes on
        bridge::CopyDictWideString(records[i], "courseId", roles[i].courseId, 256);
        bridge::CopyDictWideString(records[i], "roleLabel", roles[i].roleLabel, 16);
    }
    return bridge::kBridgeOK;
}

int UploadFile(const std::wstring& serverURL, const WCTCE4Session& session, const std::wstring& serverPath,
               const std::wstring& localPath, bool replace, WCTCE4UploadedFile& file,
               const bridge::BridgeProgress& progress) {
    // Zeroed first so a failure leaves no half-filled record.
    std::memset(&file, 0, sizeof file);
    std::vector<std::string> words;
    std::string remote, local;
    if (!SessionWords(serverURL, "2", session, words) || !WideToWord(serverPath, remote) ||
        !WideToWord(localPath, local)) {
        WipeWords(words);
        return bridge::kBridgeConversionFailed;
    }
    words.push_back(remote);
    words.push_back(local);
    // Arguments after the session words: server path, local path, then "1" or "0" for replace.
    words.push_back(replace ? "1" : "0");
    std::optional<BridgeValue> result;
    int status = RunBridge(words, progress, result);
    WipeWords(words);
    if (status != bridge::kBridgeOK) return status;
    // Stops at the first helper that does not return 1 and returns its status; these keys are the
    // ones fJVMWCTCE4SaveFileManagerFile stores.
    status = bridge::CopyDictWideString(*result, "type", file.type, 256);
    if (status == 1) status = bridge::CopyDictWideString(*result, "path", file.path, 1024);
    if (status == 1) status = bridge::GetDictDouble(*result, "lastModified", file.lastModified);
    if (status == 1) status = bridge::GetDictInt32(*result, "contentSize", file.contentSize);
    return status;
}

int ImportPackage(const std::wstring& serverURL, const WCTCE4Session& session, const std::wstring& folderPath,
                  const WCTCE4ImportDescriptor& d, bool& imported, const bridge::BridgeProgress& progress) {
    // Reset first so any failure reports nothing imported.
    imported = false;
    std::vector<std::string> words;
    std::string folder, t1, t2, t3, t4, t5;
    if (!SessionWords(serverURL, "3", session, words) || !WideToWord(folderPath, folder) ||
        !WideToWord(d.text1, t1) || !WideToWord(d.text2, t2) || !WideToWord(d.text3, t3) ||
        !WideToWord(d.text4, t4) || !WideToWord(d.text5, t5)) {
        WipeWords(words);
        return bridge::kBridgeConversionFailed;
    }
    // The bridge reads its arguments by position: folder, text1 to text3, flag1, text4, flag2 to
    // flag4, text5; reordering these pushes changes what it receives.
    for (std::string* w : {&folder, &t1, &t2, &t3}) words.push_back(*w);
    words.push_back(Decimal(d.flag1));
    words.push_back(t4);
    words.push_back(Decimal(d.flag2));
    words.push_back(Decimal(d.flag3));
    words.push_back(Decimal(d.flag4));
    words.push_back(t5);
    std::optional<BridgeValue> result;
    int status = RunBridge(words, progress, result);
    WipeWords(words);
    if (status != bridge::kBridgeOK) return status;
    // Reads the key that fJVMWCTCE4SaveResult stores.
    return bridge::GetDictBoolean(*result, "result", imported);
}

int DecodeFault(const BridgeValue* fault, std::string& message) { return DecodeBridgeFault(fault, message, false); }

}  // namespace WCTCE4Service

extern "C" jint JNICALL fJVMWCTCE4SaveResult(JNIEnv*, jclass, jboolean result) {
    BridgeValue dict = BridgeValue::Dictionary();
    // Anything other than JNI_TRUE is stored as false.
    dict.Set("result", BridgeValue::Boolean(result == JNI_TRUE));
    JavaAppLauncher::SaveResult(std::move(dict));
    return 0;
}

extern "C" jint JNICALL fJVMWCTCE4SaveFileManagerFile(JNIEnv* env, jclass, jobject file) {
    jclass cls = env->FindClass(kFileManagerFileClass);
    // Clears the pending exception so the field reads and calls that follow are not made with one
    // still pending.
    if (!cls && env->ExceptionCheck()) env->ExceptionClear();
    BridgeValue dict = BridgeValue::Dictionary();
    bridge::StoreJavaStringField(env, cls, "type", file, dict, "type");
    bridge::StoreJavaStringField(env, cls, "path", file, dict, "path");
    bridge::StoreJavaCalendarField(env, cls, "lastModified", file, dict, "lastModified");
    bridge::StoreJavaLongField(env, cls, "contentSize", file, dict, "contentSize");
    // The class reference is local, so it is released here, and only when FindClass returned one.
    if (cls) env->DeleteLocalRef(cls);
    JavaAppLauncher::SaveResult(std::move(dict));
    return 0;
}
