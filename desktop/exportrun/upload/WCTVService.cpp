/*
 * Runs each service command once through the Java class named by kBridgeClass. CommandWords turns
 * the URL, the command number and the wide-string arguments into UTF-8 words. Run passes them to
 * JavaAppLauncher::CallMain, wipes them afterwards, and turns a fault answer into a result code
 * through DecodeResult. RunRecord and RunArray check the shape of the returned BridgeValue and
 * pass each dictionary or element to a Read* function that fills a fixed record; records that do
 * not read are zeroed. Connect prepares the bridge by checking the server, building the class path
 * and registering native callbacks, and it stops at the first step that fails.
 */
#include "desktop/exportrun/upload/WCTVService.h"

#include <cstring>
#include <optional>

#include "desktop/exportrun/bridge/JavaAppLauncher.h"
#include "desktop/exportrun/bridge/ServerReachability.h"
#include "desktop/exportrun/upload/BridgeFault.h"
#include "desktop/exportrun/upload/UploadContext.h"
#include "desktop/exportrun/upload/WCTCE4Service.h"

using bridge::BridgeValue;
using bridge::JavaAppLauncher;

namespace WCTVService {

// Class name handed to CallMain for every command.
const char kBridgeClass[] = "net_quarnhaven_wctv";

namespace {

// Numeric ids travel as base-10 text, so an lcID of -5 becomes the argument "-5".
std::wstring Decimal(int64_t value) { return std::to_wstring(value); }

// Clears the words after zeroing their bytes, because the words can carry the login password.
void Wipe(std::vector<std::string>& words) {
    for (std::string& w : words) {
        // The writes go through a volatile pointer, so they are not dropped as dead stores before
        // clear releases the strings.
        volatile char* p = w.data();
        for (size_t i = 0; i < w.size(); ++i) p[i] = 0;
    }
    words.clear();
}

// Runs the command; with 1 the result is there, a fault is decoded, other codes pass.
int Run(const std::wstring& url, int command, const std::vector<std::wstring>& arguments,
        const bridge::BridgeProgress& progress, std::optional<BridgeValue>& result) {
    std::vector<std::string> words;
    // A word that cannot be converted stops the command before the bridge is called.
    if (!CommandWords(url, command, arguments, words)) return bridge::kBridgeConversionFailed;
    std::optional<BridgeValue> fault;
    int code = JavaAppLauncher::CallMain(kBridgeClass, words, progress, &result, &fault);
    // Wiped on every outcome of CallMain, before the code is examined.
    Wipe(words);
    if (code == bridge::kBridgeFault) {
        std::string message;
        // The decoded message is discarded; only the mapped code reaches the caller, and a fault
        // with no value still decodes, as a null pointer.
        code = DecodeResult(fault ? &*fault : nullptr, message);
    }
    return code;
}

// A single dictionary read by its reader.
template <typename Record, typename Reader>
int RunRecord(const std::wstring& url, int command, const std::vector<std::wstring>& arguments, Record& record,
              Reader read, const bridge::BridgeProgress& progress) {
    // Zeroed up front, so an early return leaves an empty record rather than stale data.
    std::memset(&record, 0, sizeof record);
    std::optional<BridgeValue> result;
    int code = Run(url, command, arguments, progress, result);
    if (code != bridge::kBridgeOK) return code;
    // An OK code with no value reports kBridgeKeyMissing; a value of the wrong kind reports
    // kBridgeBadAnswer.
    if (!result) return bridge::kBridgeKeyMissing;
    if (result->kind() != BridgeValue::Kind::Dictionary) return bridge::kBridgeBadAnswer;
    code = read(*result, record);
    // A reader that fails part way would leave a partly filled record, so the record is cleared
    // again.
    if (code != 1) std::memset(&record, 0, sizeof record);
    return code;
}

// An array: elements that do not read are skipped and their slot goes to the next one. At most
// capacity elements are examined, or (fillAll) elements until capacity records are filled.
template <typename Record, typename Reader>
int RunArray(const std::wstring& url, int command, const std::vector<std::wstring>& arguments, Record* records,
             int& count, Reader read, const bridge::BridgeProgress& progress, bool fillAll = false) {
    // A null array or a count of zero or less gives capacity 0; the call still runs, but nothing
    // is stored and count comes back 0.
    const int capacity = count > 0 && records ? count : 0;
    count = 0;
    if (capacity > 0) std::memset(records, 0, sizeof(Record) * static_cast<size_t>(capacity));
    std::optional<BridgeValue> result;
    const int code = Run(url, command, arguments, progress, result);
    if (code != bridge::kBridgeOK) return code;
    // A missing or non-array value leaves count at 0 while still returning the OK code.
    if (!result || result->kind() != BridgeValue::Kind::Array) return code;
    int examined = 0;
    for (const BridgeValue& element : result->elements()) {
        // Example: capacity 4, six elements, element 2 unreadable. Without fillAll, elements 0 to
        // 3 are examined and 3 records are filled. With fillAll, element 4 is also read and 4
        // records are filled.
        if (count >= capacity || (!fillAll && examined >= capacity)) break;
        ++examined;
        Record& slot = records[count];
        if (read(element, slot) == 1) {
            ++count;
        } else {
            // The slot is cleared, and the next element is written into the same slot because
            // count did not advance.
            std::memset(&slot, 0, sizeof slot);
        }
    }
    return code;
}

int ReadId(const BridgeValue& element, int64_t& id) {
    id = 0;
    // Code 9 marks an element that holds no 64-bit integer; RunArray then skips it.
    return element.GetInt64(id) ? 1 : 9;
}

}  // namespace

bool CommandWords(const std::wstring& url, int command, const std::vector<std::wstring>& arguments,
                  std::vector<std::string>& words) {
    // Word 0 is the URL, word 1 the command number and word 2 the literal "0", followed by the
    // arguments in order.
    words.clear();
    std::string word;
    if (!WCTCE4Service::WideToWord(url, word)) return false;
    words.push_back(word);
    words.push_back(std::to_string(command));
    words.push_back("0");
    for (const std::wstring& argument : arguments) {
        // One unconvertible argument, such as a lone high surrogate, wipes the words built so far
        // and fails the whole command.
        if (!WCTCE4Service::WideToWord(argument, word)) {
            Wipe(words);
            return false;
        }
        words.push_back(word);
    }
    return true;
}

// Each step runs only if the one before returned kBridgeOK, and the first failing code is
// returned.
int Connect(const std::wstring& serviceURL, const bridge::BridgeProgress& progress) {
    int code = bridge::CheckServerReachability(serviceURL.c_str(), progress);
    if (code == bridge::kBridgeOK) code = JavaAppLauncher::BuildClassPath();
    if (code == bridge::kBridgeOK) code = RegisterNatives();
    return code;
}

int RegisterNatives() {
    // The same progress callback is registered on two classes before the service natives and the
    // exchange class's unsent native.
    static const JNINativeMethod kProgress[] = {JavaAppLauncher::kProgressNative};
    int code = JavaAppLauncher::RegisterNatives("CWCTVFilterInputStream", kProgress, 1);
    if (code == bridge::kBridgeOK) code = JavaAppLauncher::RegisterNatives("CWCTVMonitor", kProgress, 1);
    if (code == bridge::kBridgeOK) code = JavaAppLauncher::RegisterNatives("CWCTVService", kWCTVServiceNatives,
                                                                          static_cast<int>(std::size(kWCTVServiceNatives)));
    if (code == bridge::kBridgeOK) {
        code = JavaAppLauncher::RegisterNatives(JavaAppLauncher::kExchangeClass, &JavaAppLauncher::kUnsentNative, 1);
    }
    return code;
}

int ListInstitutions(const std::wstring& url, WCTVLearningContext* records, int& count,
                     const bridge::BridgeProgress& progress) {
    // fillAll is set, so unreadable institution entries do not use up the capacity; reading
    // continues until count records are filled.
    return RunArray(url, 100, {}, records, count, &ReadWCTVLearningContext, progress, true);
}

int Login(const std::wstring& url, const std::wstring& glcID, const std::wstring& user, const std::wstring& password,
          WCTVSession& session, const bridge::BridgeProgress& progress) {
    return RunRecord(url, 101, {glcID, user, password}, session, &ReadWCTVSession, progress);
}

// The session is not sent; only the URL and command 102 go to the bridge, and any returned value
// is ignored.
int Logout(const std::wstring& url, const WCTVSession&, const bridge::BridgeProgress& progress) {
    std::optional<BridgeValue> result;
    return Run(url, 102, {}, progress, result);
}

int ListLearningContextIds(const std::wstring& url, const WCTVSession&, int64_t* ids, int& count,
                           const bridge::BridgeProgress& progress) {
    return RunArray(url, 103, {}, ids, count, &ReadId, progress);
}

int GetLearningContext(const std::wstring& url, int64_t lcID, WCTVLearningContext& context,
                       const bridge::BridgeProgress& progress) {
    return RunRecord(url, 104, {Decimal(lcID)}, context, &ReadWCTVLearningContext, progress);
}

int GetRoles(const std::wstring& url, int64_t lcID, WCTVRole* records, int& count,
             const bridge::BridgeProgress& progress) {
    return RunArray(url, 105, {Decimal(lcID)}, records, count, &ReadWCTVRole, progress);
}

int GetTemplateIds(const std::wstring& url, const WCTVSession&, int64_t lcID, int64_t* ids, int& count,
                   const bridge::BridgeProgress& progress) {
    return RunArray(url, 106, {Decimal(lcID)}, ids, count, &ReadId, progress);
}

int GetObjectBank(const std::wstring& url, const WCTVSession&, int64_t lcID, int64_t templateID, bool flag,
                  char* buffer, size_t& size, const bridge::BridgeProgress& progress) {
    // A null buffer counts as capacity 0, so any bank, even an empty one, fails the fit check
    // below.
    const size_t capacity = buffer ? size : 0;
    size = 0;
    if (capacity > 0) std::memset(buffer, 0, capacity);
    std::optional<BridgeValue> result;
    // The flag travels as the text "1" or "0".
    int code = Run(url, 200, {Decimal(lcID), Decimal(templateID), flag ? L"1" : L"0"}, progress, result);
    if (code != bridge::kBridgeOK) return code;
    if (!result) return bridge::kBridgeKeyMissing;
    if (result->kind() != BridgeValue::Kind::String) return bridge::kBridgeBadAnswer;
    // The bank is UTF-8 here: the buffer's size counts bytes, the NUL included.
    const std::string text = result->AsUTF8();
    // Example: a 10-byte text needs a capacity of 11; with capacity 10 the call returns
    // kBridgeBadAnswer and size stays 0.
    if (text.size() + 1 > capacity) return bridge::kBridgeBadAnswer;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    size = text.size();
    return code;
}

int GetAssessmentSummaries(const std::wstring& url, const WCTVSession&, int64_t lcID, int64_t templateID,
                           WCTVAssessmentSummary* records, int& count, const bridge::BridgeProgress& progress) {
    return RunArray(url, 201, {Decimal(lcID), Decimal(templateID)}, records, count, &ReadWCTVAssessmentSummary,
                    progress);
}

int UploadQuestion(const std::wstring& url, const WCTVSession&, int64_t lcID, int64_t templateID,
                   const std::string& xml, WCTVModificationLog& log, const bridge::BridgeProgress& progress) {
    std::u16string units;
    if (!bridge::UTF8ToUTF16(xml, units)) return bridge::kBridgeConversionFailed;
    std::wstring wide;
    wide.reserve(units.size());
    // Joins UTF-16 surrogate pairs into one code point per wchar_t. Example: 0xD83D followed by
    // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the last position
    // is pushed unchanged.
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        wide.push_back(static_cast<wchar_t>(c));
    }
    return RunRecord(url, 202, {Decimal(lcID), Decimal(templateID), wide}, log, &ReadWCTVModificationLog, progress);
}

int ListFileManagerItems(const std::wstring& url, const WCTVSession&, WCTVFileManagerItem* records, int& count,
                         const bridge::BridgeProgress& progress) {
    return RunArray(url, 300, {}, records, count, &ReadWCTVFileManagerItem, progress);
}

int CreateFolder(const std::wstring& url, const WCTVSession&, const std::wstring& folder, WCTVFileManagerItem& item,
                 const bridge::BridgeProgress& progress) {
    return RunRecord(url, 301, {folder}, item, &ReadWCTVFileManagerItem, progress);
}

int UploadFile(const std::wstring& url, const WCTVSession&, const std::wstring& remotePath, const std::wstring* text,
               const CFSObject& localFile, bool flag1, bool flag2, WCTVFileManagerItem& item,
               const bridge::BridgeProgress& progress) {
    // Cleared before the path check, so the kUploadNoBuffer return also leaves an empty item.
    std::memset(&item, 0, sizeof item);
    std::wstring path;
    // A file with no POSIX path returns before anything is sent to the bridge.
    if (localFile.GetPOSIXPath(path) != noErr || path.empty()) return kUploadNoBuffer;
    // A null text is sent as an empty argument, and both flags travel as "1" or "0".
    return RunRecord(url, 302,
                     {remotePath, text ? *text : std::wstring(), path, flag1 ? L"1" : L"0", flag2 ? L"1" : L"0"},
                     item, &ReadWCTVFileManagerItem, progress);
}

int DecodeResult(const BridgeValue* fault, std::string& message) { return DecodeBridgeFault(fault, message, true); }

}  // namespace WCTVService
