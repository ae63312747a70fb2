/*
 * Turns the facts of one export run into the names and converter options the run needs: format
 * names, output paths below a folder, chapter, bank and package entry names, unique ids, a UTC
 * stamp and a fresh work folder. Chapter, bank and identifier names pass through MakeSafeFileName
 * or MakeIdentifierName and then Fitted, so they stay within kMaxTitleNameBytes.
 * BuildConversionOptions copies the settings' options first and then sets target-specific picture
 * locations and pool details over them, so its own values win. Time and randomness come from the
 * facts' injected clock and random when set, otherwise from the system clock and one mutex-guarded
 * generator shared by all callers.
 */
#include "common/export/package/ExportNames.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>

#include "common/core/q_filenames.h"
#include "common/core/q_string.h"
#include "common/export/export_options.h"
#include "common/files/ExamUnicodeConverter.h"
#include "common/files/FileNameCodec.h"
#include "common/files/FileNameLimit.h"
#include "platform/base/Folders.h"

namespace qrv_conv {

namespace {

// Names made from titles leave room within the file-name limit for what the run adds to them:
// an extension (".pageout", ".xhtml"), a picture folder's "_files", a number telling alike
// names apart.
constexpr size_t kMaxTitleNameBytes = kMaxNameBytes - 24;

// The cut is measured in UTF-8 bytes, so a name of many non-ASCII characters is cut sooner than
// its wide-character length suggests.
std::wstring Fitted(const std::wstring& name) { return CutToUTF8Bytes(name, kMaxTitleNameBytes); }

// The range test covers 14 to 17 and so relies on those four codes staying consecutive in the
// enum; these targets receive the pool title, description and UTC stamp options.
bool IsBlackboardOrD2L(int code) { return (code >= kTargetBB5Pool && code <= kTargetBB7QTI) || code == kTargetD2L; }

std::wstring Digits(int64_t value, unsigned width) {
    // Pads with leading zeros to width, e.g. Digits(7, 3) gives "007" as used in the unique ids.
    return ExamUnicodeConverter::FormatInteger(value, width, L'0');
}

// Always ends in '/', so callers append relative parts such as "wkt/q6/" directly.
std::wstring FolderPath(const CFSObject& folder) {
    std::wstring path;
    folder.GetPOSIXPath(path);
    return WithTrailingSlash(path);
}

std::chrono::system_clock::time_point Now(const ExportFacts& facts) {
    // An injected clock replaces the system clock, so stamps and ids can be reproduced.
    return facts.clock ? facts.clock() : std::chrono::system_clock::now();
}

// The module's own generator, so that no caller's use of rand() changes or repeats the ids.
int16_t Random16(const ExportFacts& facts) {
    if (facts.random) return facts.random();
    // Function-local statics are initialised once in a thread-safe way; the single engine is
    // seeded once and shared, so the lock serialises its use across threads.
    static std::mutex lock;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> hold(lock);
    // The bounds lie within int16_t, so the cast never wraps.
    return static_cast<int16_t>(std::uniform_int_distribution<int>(-32767, 32767)(engine));
}

std::wstring SafeName(const std::wstring& title) { return Fitted(MakeSafeFileName(title)); }

// A negative or past-the-end index gives an empty name, which ChapterName treats as "try the next
// source".
std::wstring SafeOrEmpty(const std::vector<std::wstring>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return std::wstring();
    return SafeName(list[static_cast<size_t>(index)]);
}

// n is 1-based: 0, a negative n or one past the end gives null.
const ExportChapterEntry* Chapter(const ExportFacts& facts, int n) {
    if (n < 1 || static_cast<size_t>(n) > facts.chapters.size()) return nullptr;
    return &facts.chapters[static_cast<size_t>(n - 1)];
}

// Tries the chapter's title, then the window's file title at n-1, then the chapter's file name
// (only with useFileName), then "Untitled n"; each step runs only while the name is empty,
// including a title that SafeName reduces to nothing. Example: chapter 3 = {"", "..hidden"} with
// an empty file title yields "hidden" with useFileName and "Untitled 3" without.
std::wstring ChapterName(const ExportFacts& facts, int n, bool useFileName) {
    std::wstring name;
    if (const ExportChapterEntry* entry = Chapter(facts, n)) name = SafeName(entry->title);
    if (name.empty()) name = SafeOrEmpty(facts.fileTitles, n - 1);
    if (name.empty() && useFileName) {
        if (const ExportChapterEntry* entry = Chapter(facts, n)) name = SafeName(entry->fileName);
    }
    if (name.empty()) name = SafeName(L"Untitled " + std::to_wstring(n));
    return name;
}

}  // namespace

int EffectiveTargetCode(int storedCode, int destination) {
    // Example: (12, 1) gives 11, while (12, 0) and (11, 0) come back unchanged.
    return storedCode == kTargetWebCTVista && destination == 1 ? kTargetWebCT4 : storedCode;
}

// HTML, DHTML, WebCT 3, PageOut, plain YAX (18), RTF and any code outside the enum are not package
// targets.
bool IsPackageTarget(int code) {
    switch (code) {
    case kTargetWebCT4: case kTargetWebCTVista: case kTargetBB5Pool: case kTargetBB6Pool: case kTargetBB6QTI:
    case kTargetBB7QTI: case kTargetYAX25: case kTargetIMSQTI12: case kTargetANGEL: case kTargetD2L:
    case kTargetMoodle:
        return true;
    default:
        return false;
    }
}

std::string GetExportFormatName(const ExportFacts& facts) {
    // RTF and unknown codes give an empty string.
    switch (facts.targetCode) {
    case kTargetHTML: return "HTML";
    case kTargetDHTML: return "DHTML";
    case kTargetWebCT3: return "WebCT";
    case kTargetWebCT4: return "WebCT4";
    case kTargetWebCTVista: return "WebCTVista";
    case kTargetPageOut: return "PageOut";
    case kTargetBB5Pool: return "BB";
    case kTargetBB6Pool: return "BB6";
    case kTargetBB6QTI: case kTargetBB7QTI: return "BBQTI";
    case kTargetYAX: return "YAX";
    case kTargetYAX25: return "YAX2";
    case kTargetIMSQTI12: return "IMS1p2";
    case kTargetANGEL: return "ANGEL6P2";
    case kTargetD2L: return "D2L";
    case kTargetMoodle: return "MOODLE";
    default: return std::string();
    }
}

std::wstring ExportIdentifier(const ExportFacts& facts, const std::wstring& name) {
    // WebCT 4 and Vista pass false for both flags, which keeps case and spaces ("My Quiz"); other
    // targets get forms such as "chapter_one". YAX targets pass limit, which cuts a long name to
    // 31 characters in the shown cases.
    const bool plain = facts.targetCode == kTargetWebCT4 || facts.targetCode == kTargetWebCTVista;
    const bool limit = facts.targetCode == kTargetYAX || facts.targetCode == kTargetYAX25;
    return Fitted(MakeIdentifierName(name, !plain, !plain, limit));
}

CFSObject GetExportFileName(const ExportFacts& facts, const CFSObject& folder, const std::wstring& name) {
    const std::wstring id = ExportIdentifier(facts, name);
    std::wstring relative;
    switch (facts.targetCode) {
    case kTargetHTML: case kTargetDHTML: relative = id + L".html"; break;
    case kTargetWebCT3: relative = id + L".webct"; break;
    case kTargetWebCT4: relative = L"qhnman001/data/" + id + L".xml"; break;
    case kTargetWebCTVista: relative = id + L"/X-WEBCT-VISTA-V0/" + id + L".xml"; break;
    case kTargetPageOut: relative = id + L".pageout"; break;
    case kTargetBB5Pool: case kTargetBB6Pool: case kTargetBB6QTI: case kTargetBB7QTI: relative = id + L".dat"; break;
    case kTargetYAX: relative = id + L".qu"; break;
    case kTargetYAX25: relative = L"qbanks/" + id + L".qu"; break;
    case kTargetIMSQTI12: case kTargetANGEL: case kTargetD2L: case kTargetMoodle: relative = id + L".xml"; break;
    // RTF and unknown codes have no output file and return an unset object before any path is
    // built.
    default: return CFSObject();
    }
    // With the XHTML style an "x" is inserted after the last dot when the extension is htm or html
    // in any case: "exam.html" becomes "exam.xhtml". Every case above appends an extension, so
    // rfind always finds a dot, and it finds the extension's dot even if the identifier holds
    // dots.
    if (facts.htmlStyle == 2) {
        const size_t dot = relative.rfind(L'.');
        const std::wstring extension = q_lib2::to_upper(relative.substr(dot + 1));
        if (extension == L"HTM" || extension == L"HTML") relative.insert(dot + 1, L"x");
    }
    CFSObject file;
    // A relative path that cannot be resolved also gives an unset object, so callers test IsValid
    // rather than compare paths.
    if (file.SetRelative(folder, relative) != noErr) return CFSObject();
    return file;
}

std::wstring WithTrailingSlash(const std::wstring& text) {
    // Empty text becomes "/"; "a/" stays "a/" and never becomes "a//".
    if (!text.empty() && text.back() == L'/') return text;
    return text + L"/";
}

void AddWebResourceOptions(const ExportFacts& facts, const CFSObject& folder, const std::wstring& identifier,
                           CParamList& options) {
    // Other targets leave the options unchanged.
    if (facts.targetCode != kTargetWebCT3 && facts.targetCode != kTargetMoodle) return;
    options.SetValue(kOptImgUrl, facts.resourceUrl.empty()
                                     ? std::wstring()
                                     : WithTrailingSlash(facts.resourceUrl) + identifier + L"_files/");
    options.SetValue(kOptImgDir, FolderPath(folder) + identifier + L"_files/");
}

std::wstring BuildConversionOptions(const ExportFacts& facts, const std::wstring& name, const CFSObject& folder,
                                    int chapterIndex, const std::wstring& bankTag) {
    CParamList options;
    const int code = facts.targetCode;
    std::wstring id = ExportIdentifier(facts, name);
    // Out of range, fileTitle stays empty, which later makes the pool title and the Vista topic
    // fall back to name.
    const std::wstring fileTitle =
        chapterIndex >= 0 && static_cast<size_t>(chapterIndex) < facts.fileTitles.size()
            ? facts.fileTitles[static_cast<size_t>(chapterIndex)]
            : std::wstring();
    // Copied first, so each SetValue below overrides the settings' value for that key; restitle
    // always ends up as name.
    for (const auto& [key, value] : facts.settingsOptions) options.SetValue(key, value);

    // An exam window asks for assessment content except with BB6 QTI, which always gets library
    // content, as does a question bank.
    options.SetValue(kOptQtiContent, code != kTargetBB6QTI && facts.windowKind == 1 ? kQtiContentAssessment
                                                                                     : kQtiContentLibrary);
    options.SetValue(kOptResTitle, name);

    // With all chapters in one export and one resource folder, BB and D2L targets take the
    // identifier from bankTag instead of name, so every chapter shares one picture folder and
    // instead gets its own imgprefix "f<chapterIndex>". This identifier is not passed through
    // Fitted.
    const bool single = facts.sourceKind == 3 && facts.singleResourceFolder && IsBlackboardOrD2L(code);
    if (single) id = MakeIdentifierName(bankTag, true, true, false);
    const std::wstring folderPath = FolderPath(folder);
    // A browser reads an .xhtml file as XML: the page must be written in the XHTML form.
    if (facts.htmlStyle == 2 && (code == kTargetHTML || code == kTargetDHTML)) options.SetValue(kOptUseXhtml, L"1");
    switch (code) {
    case kTargetWebCT3: case kTargetMoodle: AddWebResourceOptions(facts, folder, id, options); break;
    case kTargetWebCT4:
        options.SetValue(kOptImgUrl, L"resources/");
        options.SetValue(kOptImgDir, folderPath + L"qhnman001/my_files/resources/");
        break;
    case kTargetWebCTVista:
        options.SetValue(kOptImgUrl, L"/webct/RelativeResourceManager/Template/resources/" + id + L"/");
        options.SetValue(kOptImgDir, folderPath + id + L"/my_files/resources/" + id + L"/");
        // If the settings ask for the chapter's title as topic but the chapter has none, the topic
        // becomes plain text holding name.
        if (options.GetValue(kOptTopic) == kTopicChapterTitle && fileTitle.empty()) {
            options.SetValue(kOptTopic, kTopicText);
            options.SetValue(kOptTopicText, name);
        }
        break;
    // The pool forms nest the picture folder below one named by the identifier
    // ("qhn0011234/wkt/q6/qhn0011234/"), while the QTI forms and D2L place "wkt/q6/..." directly
    // in the folder.
    case kTargetBB5Pool: case kTargetBB6Pool:
        options.SetValue(kOptImgUrl, L"wkt/q6/" + id + L"/");
        options.SetValue(kOptImgDir, folderPath + id + L"/wkt/q6/" + id + L"/");
        break;
    case kTargetBB6QTI: case kTargetBB7QTI: case kTargetD2L:
        options.SetValue(kOptImgUrl, L"wkt/q6/" + id + L"/");
        options.SetValue(kOptImgDir, folderPath + L"wkt/q6/" + id + L"/");
        break;
    case kTargetIMSQTI12: case kTargetANGEL:
        options.SetValue(kOptImgUrl, L"resources/" + id + L"/");
        options.SetValue(kOptImgDir, folderPath + L"resources/" + id + L"/");
        break;
    default: break;
    }
    if (IsBlackboardOrD2L(code)) {
        if (single) options.SetValue(kOptImgPrefix, L"f" + std::to_wstring(chapterIndex));
        // An untitled chapter, or a chapterIndex out of range, titles the pool with the export
        // name.
        const std::wstring poolTitle = fileTitle.empty() ? name : fileTitle;
        options.SetValue(kOptPoolTitle, poolTitle);
        options.SetValue(kOptPoolDesc, L"Question pool for " + poolTitle);
        options.SetValue(kOptUtcDateTime, GetUTCDateTimeText(facts));
    }
    return options.MakeQueryString();
}

std::wstring GetUTCDateTimeText(const ExportFacts& facts) {
    using namespace std::chrono;
    // Rounds to the nearest second before conversion: 2008-12-31 23:59:59.600 becomes "2009-01-01
    // 00:00:00 UTC".
    const auto rounded = round<seconds>(Now(facts).time_since_epoch());
    const time_t when = static_cast<time_t>(rounded.count());
    struct tm utc {};
    // A time gmtime_r cannot convert gives an empty text.
    if (gmtime_r(&when, &utc) == nullptr) return std::wstring();
    return Digits(utc.tm_year + 1900, 4) + L"-" + Digits(utc.tm_mon + 1, 2) + L"-" + Digits(utc.tm_mday, 2) + L" " +
           Digits(utc.tm_hour, 2) + L":" + Digits(utc.tm_min, 2) + L":" + Digits(utc.tm_sec, 2) + L" UTC";
}

std::wstring GetBankExportName(const ExportFacts& facts) {
    // The bank's file name wins over its description, "Untitled" comes last; "Bio 101.qb" gives
    // "Bio 101".
    std::wstring name = SafeName(facts.bankFileName);
    if (name.empty()) name = SafeName(facts.bankDescription);
    if (name.empty()) name = L"Untitled";
    return name;
}

std::wstring GetChapterExportName(const ExportFacts& facts, int n) { return ChapterName(facts, n, true); }

std::wstring GetPackageEntryName(const ExportFacts& facts, int n) {
    // Only the one-chapter source kinds 0 and 1 may fall back to the chapter's file name; kinds 2
    // and 3 go on to "Untitled n".
    return ChapterName(facts, n, facts.sourceKind == 0 || facts.sourceKind == 1);
}

std::wstring MakeUniqueExportId(const ExportFacts& facts, int n) {
    const time_t when = std::chrono::system_clock::to_time_t(Now(facts));
    struct tm local {};
    localtime_r(&when, &local);
    const int random = Random16(facts);
    // Example with n = 7, random 1234 and local March 2008: "qhn" + "007" + "1234" + "08" + "C" =
    // "qhn007123408C". The double modulo keeps a negative n within 000 to 999, and abs on the int
    // value turns -32768 into 32768, giving "2768". Year and month are local, so near a month's
    // end the letter depends on the time zone.
    return L"qhn" + Digits(((n % 1000) + 1000) % 1000, 3) + Digits(std::abs(random) % 10000, 4) +
           Digits(((local.tm_year + 1900) % 100 + 100) % 100, 2) + std::wstring(1, wchar_t(L'A' + local.tm_mon));
}

std::wstring GetPackageFileName(const ExportFacts& facts, int n) {
    switch (facts.targetCode) {
    // Five digits of n modulo 100000: 100007 gives "qhn00007".
    case kTargetWebCT4: case kTargetANGEL: return L"qhn" + Digits(((n % 100000) + 100000) % 100000, 5);
    case kTargetBB5Pool: case kTargetBB6Pool: case kTargetBB6QTI: case kTargetBB7QTI: case kTargetD2L:
        // These ids hold random digits, so two calls with the same n can differ.
        return MakeUniqueExportId(facts, n);
    default: return GetPackageEntryName(facts, n);
    }
}

q_lib2::q_path CreateWorkFolder(std::wstring* why) {
    std::string temporary;
    std::wstring cause;
    // The temporary folder's own cause is passed on unchanged.
    if (FSFindTemporaryFolder(true, temporary, cause) != noErr) {
        if (why) *why = cause;
        return q_lib2::q_path();
    }
    // mkdtemp rewrites its argument in place, so it needs a writable NUL-terminated buffer; the
    // six X's are the part it replaces.
    std::vector<char> name(temporary.begin(), temporary.end());
    const std::string pattern = "/qhnXXXXXX";
    name.insert(name.end(), pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes a new directory with owner-only permissions and fails rather than reuse an
    // existing name; errno then carries the reason.
    if (mkdtemp(name.data()) == nullptr) {
        if (why) *why = WorkFolderNotMade(temporary, errno);
        return q_lib2::q_path();
    }
    std::wstring made;
    CFSObject folder;
    // If the made path cannot become a wide string and a CFSObject, the new empty folder is
    // removed so none is left behind, and the reason given is EILSEQ.
    if (UTF8ToWide(name.data(), made) != noErr || folder.SetPOSIXPath(made) != noErr) {
        ::rmdir(name.data());
        if (why) *why = WorkFolderNotMade(temporary, EILSEQ);
        return q_lib2::q_path();
    }
    return q_lib2::q_path(folder);
}

}  // namespace qrv_conv
