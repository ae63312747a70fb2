#include "desktop/exportrun/upload/VistaUpload.h"

#include <locale.h>
#include <wctype.h>

#include <xercesc/dom/DOM.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "common/core/XMLHelpers.h"
#include "common/files/CFSObject.h"
#include "common/files/FileNameCodec.h"
#include "desktop/exportrun/upload/AnswerParse.h"
#include "desktop/exportrun/upload/WCTVService.h"

using upload::CUploadContext;
using upload::CUploadJob;
using upload::CUploadTaskDialog;

using namespace xercesc;

namespace {

constexpr int kMaxTemplates = 256;
constexpr size_t kObjectBankBytes = 2097152;
constexpr int kMaxSummaries = 256;
constexpr int kMaxItems = 256;

locale_t UnicodeLocale() {
    static const locale_t loc = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!made) made = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return made;
    }();
    return loc;
}

wchar_t FoldCase(wchar_t c) {
    const locale_t loc = UnicodeLocale();
    if (loc) return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc));
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::wstring ToWide(const XMLCh* text) {
    std::wstring out;
    for (; text && *text; ++text) out.push_back(static_cast<wchar_t>(*text));
    return out;
}

// Wide text as the library's UTF-16 (characters beyond the BMP as pairs).
std::u16string ToXML(const std::wstring& text) {
    std::u16string out;
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

bool NameIs(const upload::AnswerElement* element, std::string_view ascii) {
    const std::string& name = element->name;
    if (name.size() != ascii.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != ascii[i]) return false;
    }
    return true;
}

std::wstring Attribute(const DOMElement* element, const char16_t* name) {
    return ToWide(element->getAttribute(reinterpret_cast<const XMLCh*>(name)));
}

// Calls each(title) for each item of a section directly below the bank's root.
template <typename Each>
void EachBankTitle(const upload::AnswerElement* bankRoot, Each each) {
    for (const upload::AnswerElement* s : bankRoot->children) {
        if (!NameIs(s, "section")) continue;
        for (const upload::AnswerElement* i : s->children) {
            if (!NameIs(i, "item")) continue;
            const std::string* title = i->attribute("title");
            std::wstring wide;
            if (title) UTF8ToWide(*title, wide);
            each(wide);
        }
    }
}

// The regular files directly in the folder (links and folders ignored), by name.
std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& suffix) {
    std::vector<std::wstring> names;
    std::string native;
    if (WideToUTF8(folder, native) != noErr) return names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(native, ec)) {
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        std::wstring name;
        if (UTF8ToWide(entry.path().filename().string(), name) != noErr) continue;
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name);
        }
    }
    // In the order of their characters: "q10.xml" comes before "q2.xml".
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the text has an element at all (an empty bank, or one of a declaration or comments
// only, has no root).
bool HasElement(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i + 1]);
        if (text[i] == '<' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80)) return true;
    }
    return false;
}

CFSObject Item(const std::wstring& path) {
    CFSObject item;
    item.SetPOSIXPath(path);
    return item;
}

std::wstring Folded(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = FoldCase(c);
    return out;
}

// The titles a question may not take: those of the items in the bank's sections and those given
// earlier in the run, folded once each, so that a try costs one lookup whatever the bank holds;
// and per title the number its next try starts from, so that questions of one title do not try
// again the numbers taken before (a taken title stays taken).
class TakenTitles {
public:
    explicit TakenTitles(const upload::AnswerElement* bankRoot) {
        EachBankTitle(bankRoot, [&](const std::wstring& title) { taken_.insert(Folded(title)); });
    }

    // The title itself when it is free, else the title followed by " (n)" for the first free n
    // from 2 on.
    std::wstring Free(const std::wstring& original) {
        if (!taken_.count(Folded(original))) return original;
        int& n = next_[Folded(original)];
        if (n < 2) n = 2;
        std::wstring title;
        for (;; ++n) {
            title = original + L" (" + std::to_wstring(n) + L")";
            if (!taken_.count(Folded(title))) return title;
        }
    }

    void Take(const std::wstring& title) { taken_.insert(Folded(title)); }

private:
    std::unordered_set<std::wstring> taken_;
    std::unordered_map<std::wstring, int> next_;
};

// The question's item alone, titled for upload (a title no question has, when the bank could be
// read); false when the file has no item to upload.
bool PrepareQuestion(const std::wstring& file, TakenTitles* taken, std::string& xml, std::wstring& title) {
    std::unique_ptr<XercesDOMParser> parser(XMLParseFile(Item(file)));
    DOMDocument* doc = parser ? parser->getDocument() : nullptr;
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    DOMElement* item = root ? XMLFindElement(root, L"item", false) : nullptr;
    if (!item) return false;
    const std::wstring original = Attribute(item, u"title");
    title = taken ? taken->Free(original) : original;
    const std::u16string text = ToXML(title);
    item->setAttribute(reinterpret_cast<const XMLCh*>(u"title"), reinterpret_cast<const XMLCh*>(text.c_str()));
    item->removeAttribute(reinterpret_cast<const XMLCh*>(u"ident"));
    item->getParentNode()->removeChild(item);
    doc->removeChild(root)->release();
    doc->appendChild(item);
    // UTF-8: the bridge's words are UTF-8 text on this platform.
    return XMLWriteToString(doc, xml, true) == 0;
}

// Handles the dialog's events; true once Cancel was hit. A Cancel stands: from then on nothing
// more goes to the server but the closing logout.
bool Cancelled(CUploadTaskDialog& progress) {
    progress.CheckCancel();
    return progress.IsCancelled();
}

// The closing logout runs also after a Cancel or a failure, so it does not heed the cancel flag;
// it keeps the dialog alive instead and gives up once its wait is over, so that a server that no
// longer answers cannot hold the program.
struct LogoutWait {
    CUploadTaskDialog* dialog;
    std::chrono::steady_clock::time_point end;
};

int LogoutProgress(void* context, float) {
    auto* wait = static_cast<LogoutWait*>(context);
    wait->dialog->CheckCancel();
    return std::chrono::steady_clock::now() >= wait->end ? -128 : 0;
}

}  // namespace

bool TitlesEqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool IsQuestionTitleUnique(CUploadContext*, const std::wstring& title, const upload::AnswerElement* bankRoot,
                           const std::vector<std::wstring>& usedTitles) {
    bool taken = false;
    if (bankRoot) EachBankTitle(bankRoot, [&](const std::wstring& t) { taken = taken || TitlesEqualNoCase(t, title); });
    if (taken) return false;
    for (const std::wstring& used : usedTitles) {
        if (TitlesEqualNoCase(used, title)) return false;
    }
    return true;
}

int RunVistaUpload(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& questionFolder,
                   bool isExam, const VistaUploadAccount& account) {
    if (!context.job || context.job->GetStoredTargetCode() != 12) return kUploadWrongTarget;
    return UploadToWebCTVista(context, progress, questionFolder, isExam, account);
}

int UploadToWebCTVista(CUploadContext& context, CUploadTaskDialog& progress, const std::wstring& questionFolder,
                       bool isExam, const VistaUploadAccount& account) {
    std::wstring address = account.server, host;
    bool secure = false;
    int code = SplitServerURL(address, host, &secure) ? kUploadOK : kUploadBadServerAddress;
    context.progress = &progress;
    if (code == kUploadOK) {
        progress.SetLine1Text(L"Uploading package.");
        progress.SetLine2Text(L"Connecting to " + account.server + L".");
        progress.SetIndeterminate(true);
        if (Cancelled(progress)) code = bridge::kBridgeCancelled;
    }
    const std::wstring url = ServiceURLFor(host, secure);
    const bridge::BridgeProgress record = context.ProgressRecord();
    if (code == kUploadOK) code = WCTVService::Connect(url, record);

    // P is the package folder above the question folder, N its name, R its resource folder.
    std::wstring folder = questionFolder;
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    const std::wstring package = folder.substr(0, folder.rfind(L'/') == std::wstring::npos ? 0 : folder.rfind(L'/'));
    const std::wstring packageName = package.substr(package.rfind(L'/') == std::wstring::npos ? 0 : package.rfind(L'/') + 1);
    const std::wstring resources = package + L"/my_files/resources/" + packageName;

    std::vector<std::wstring> questions, pictures;
    if (code == kUploadOK) questions = ListFiles(folder, L".xml");
    WCTVSession session{};
    bool loggedIn = false;
    if (code == kUploadOK) {
        pictures = ListFiles(resources, L"");
        progress.SetLine3Text(L"Verifying user.");
        progress.SetLine4Text(L"");
        if (Cancelled(progress)) code = bridge::kBridgeCancelled;
    }
    if (code == kUploadOK) {
        code = WCTVService::Login(url, account.institutionGlcID, account.userName, account.password, session, record);
        loggedIn = code == kUploadOK;
    }
    int64_t templateID = 0;
    if (code == kUploadOK) {
        progress.SetLine3Text(L"Downloading course info.");
        progress.SetLine4Text(L"");
        if (Cancelled(progress)) code = bridge::kBridgeCancelled;
    }
    if (code == kUploadOK) {
        std::vector<int64_t> ids(kMaxTemplates);
        int count = kMaxTemplates;
        code = WCTVService::GetTemplateIds(url, session, account.courseLcID, ids.data(), count, record);
        if (code == kUploadOK && count == 0) code = kUploadNoTemplate;
        if (code == kUploadOK) templateID = ids[0];
    }
    std::string bank;
    if (code == kUploadOK) {
        bank.assign(kObjectBankBytes, '\0');
        size_t size = bank.size();
        code = WCTVService::GetObjectBank(url, session, account.courseLcID, templateID, false, bank.data(), size, record);
        bank.resize(code == kUploadOK ? size : 0);
    }
    upload::AnswerDocument bankDocument;
    const upload::AnswerElement* bankRoot = nullptr;
    if (code == kUploadOK && isExam) {
        std::vector<WCTVAssessmentSummary> summaries(kMaxSummaries);
        int count = kMaxSummaries;
        code = WCTVService::GetAssessmentSummaries(url, session, account.courseLcID, templateID, summaries.data(), count,
                                                   record);
    }
    if (code == kUploadOK && HasElement(bank)) {
        // A bank that does not parse fails; one without a root leaves the titles unchecked. The
        // bank is the server's text: parsed with the dialog alive, and refused unread when it
        // carries what no real bank does. Banks name their document type as QTI files do; it is
        // passed over, never fetched.
        upload::AnswerLimits limits;
        limits.documentType = true;
        switch (upload::ParseAnswer(bank, false, record, bankDocument, limits)) {
            case upload::AnswerParse::Parsed: bankRoot = bankDocument.root(); break;
            case upload::AnswerParse::Cancelled: code = bridge::kBridgeCancelled; break;
            case upload::AnswerParse::Unreadable: code = bridge::kBridgeBadAnswer; break;
        }
    }
    std::unique_ptr<TakenTitles> taken;
    if (bankRoot) taken = std::make_unique<TakenTitles>(bankRoot);
    for (size_t i = 0; code == kUploadOK && i < questions.size(); ++i) {
        std::string xml;
        std::wstring title;
        if (!PrepareQuestion(folder + L"/" + questions[i], taken.get(), xml, title)) continue;
        progress.SetLine3Text(L"Uploading question:");
        progress.SetLine4Text(std::to_wstring(i + 1));
        if (Cancelled(progress)) {
            code = bridge::kBridgeCancelled;
            break;
        }
        auto log = std::make_unique<WCTVModificationLog>();
        code = WCTVService::UploadQuestion(url, session, account.courseLcID, templateID, xml, *log, record);
        if (code == kUploadOK && taken) taken->Take(title);
    }
    if (code == kUploadOK && !pictures.empty()) {
        progress.SetLine3Text(L"Locating resource folder.");
        progress.SetLine4Text(L"");
        if (Cancelled(progress)) code = bridge::kBridgeCancelled;
        std::wstring base;
        if (code == kUploadOK) {
            std::vector<WCTVFileManagerItem> items(kMaxItems);
            int count = kMaxItems;
            code = WCTVService::ListFileManagerItems(url, session, items.data(), count, record);
            for (int k = 0; code == kUploadOK && k < count; ++k) {
                if (items[static_cast<size_t>(k)].id == templateID) {
                    base = items[static_cast<size_t>(k)].path;
                    break;
                }
            }
        }
        if (code == kUploadOK) {
            progress.SetLine3Text(L"Creating destination folders.");
            progress.SetLine4Text(L"");
            if (Cancelled(progress)) code = bridge::kBridgeCancelled;
            const std::wstring d1 = base + L"/resources", d2 = d1 + L"/" + packageName;
            WCTVFileManagerItem item;
            // A folder that is there already fails to be made, and the upload goes on; a Cancel
            // stops it.
            for (const std::wstring* folder : {&d1, &d2}) {
                if (code == kUploadOK && WCTVService::CreateFolder(url, session, *folder, item, record) ==
                                             bridge::kBridgeCancelled) {
                    code = bridge::kBridgeCancelled;
                }
            }
            for (size_t k = 0; code == kUploadOK && k < pictures.size(); ++k) {
                progress.SetLine3Text(L"Uploading:");
                progress.SetLine4Text(pictures[k]);
                if (Cancelled(progress)) {
                    code = bridge::kBridgeCancelled;
                    break;
                }
                code = WCTVService::UploadFile(url, session, d2 + L"/" + pictures[k], nullptr,
                                               Item(resources + L"/" + pictures[k]), false, true, item, record);
            }
        }
    }
    if (loggedIn) {
        LogoutWait wait{&progress, std::chrono::steady_clock::now() + context.logoutWait};
        WCTVService::Logout(url, session, {&LogoutProgress, &wait});
    }
    return code;
}
