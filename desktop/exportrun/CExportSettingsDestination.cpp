/*
 * Reads and writes the export destination settings in an XML section and keeps the institution and
 * course lists in separate cache documents named from a prefix. The password stays in memory with
 * each character bit-inverted. It goes to the platform secret store under the server name and an
 * account key built from institution and user, so `Read` loads the server, institution and user
 * before fetching it. `Validate` clamps every choice index and turns the stored category field
 * name into an index into the window's user fields. The converter options are built from those
 * indexes through fixed text tables.
 */
#include "desktop/exportrun/CExportSettingsDestination.h"

#include <xercesc/dom/DOMNode.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

#include "common/core/CParamList.h"
#include "common/core/XMLHelpers.h"
#include "common/core/q_filenames.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/files/FileNameCodec.h"
#include "desktop/exportrun/CExportSettings.h"
#include "platform/base/SecretStore.h"

namespace {

using q_lib2::q_xml_doc;

std::wstring Number(int value) { return q_lib2::int_to_string<std::wstring>(value); }
std::wstring Flag(bool value) { return value ? L"1" : L"0"; }

// `std::to_string` gives only ASCII digits and a sign, so widening char by char is exact.
std::wstring Int64Text(int64_t value) {
    const std::string text = std::to_string(value);
    return std::wstring(text.begin(), text.end());
}

// Signed decimal: an optional sign, digits up to the first other character, 0 without any;
// values beyond 64 bits stop at the limit.
int64_t ReadInt64(const std::wstring& text) {
    // Leading spaces and tabs are skipped. For example, " 12x" gives 12, "" gives 0, and
    // "-99999999999999999999" stops at the int64 minimum.
    size_t at = 0;
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        const unsigned digit = unsigned(text[at] - L'0');
        // The test holds exactly when value*10+digit would exceed limit. For a positive number,
        // after 922337203685477580 the digit 8 stays at the limit, while 7 gives exactly
        // 9223372036854775807. Once at the limit the value stays there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!negative) return int64_t(value);
    // A negative limit is 2^63, which has no positive int64 form, so it maps straight to the
    // minimum instead of being negated.
    return value == limit ? std::numeric_limits<int64_t>::min() : -int64_t(value);
}

std::wstring TagName(const xercesc::DOMElement* element) {
    const XMLCh* name = element->getTagName();
    return std::wstring(name, name + std::char_traits<XMLCh>::length(name));
}

// Every element below the root in document order, told when it opens and when it closes. The
// walk follows the links between nodes, so its work is linear in the document's size and deep
// nesting takes no stack.
template <typename Open, typename Close>
void WalkElements(xercesc::DOMElement* root, Open open, Close close) {
    auto isElement = [](xercesc::DOMNode* n) { return n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE; };
    // The root itself is never reported. Non-element nodes are visited for their links but never
    // reported.
    xercesc::DOMNode* n = root->getFirstChild();
    while (n != nullptr) {
        if (isElement(n)) open(static_cast<xercesc::DOMElement*>(n));
        if (xercesc::DOMNode* child = n->getFirstChild()) {
            n = child;
            continue;
        }
        // A node without children closes at once. The walk then climbs, closing each ancestor,
        // until it finds a sibling or is back at the root, which ends it.
        for (;;) {
            if (isElement(n)) close(static_cast<xercesc::DOMElement*>(n));
            if (xercesc::DOMNode* sibling = n->getNextSibling()) {
                n = sibling;
                break;
            }
            n = n->getParentNode();
            if (n == root || n == nullptr) {
                n = nullptr;
                break;
            }
        }
    }
}

// One entry of a cache: an element of the entry's name anywhere below the root, with the texts
// of its first "name" and first id element (empty when it has none), and the group element it
// lies in. Each element belongs to the nearest enclosing element of the kind it belongs to:
// a field to its entry, an entry to its group. So nesting (which the writers never make)
// cannot make the lists grow beyond the document, and one walk reads them.
struct CacheEntry {
    std::wstring name, id;
    xercesc::DOMElement* group = nullptr;
};

std::vector<CacheEntry> ReadCacheEntries(xercesc::DOMElement* root, const std::wstring& entryName,
                                         const std::wstring& idName, const std::wstring& groupName,
                                         const std::function<void(xercesc::DOMElement*)>& onGroup) {
    // An entry outside every group is read past: it stays open, as none.
    constexpr size_t kNone = size_t(-1);
    struct Open {
        size_t entry;
        bool hasName, hasId;
    };
    std::vector<CacheEntry> entries;
    std::vector<Open> openEntries;
    std::vector<xercesc::DOMElement*> openGroups;
    WalkElements(
        root,
        [&](xercesc::DOMElement* element) {
            const std::wstring tag = TagName(element);
            // Only the innermost open entry can take fields, and none can if that entry is outside
            // every group, even when an outer entry is in a group.
            Open* entry = openEntries.empty() || openEntries.back().entry == kNone ? nullptr : &openEntries.back();
            if (tag == entryName) {
                // With no group name, every entry counts as grouped and gets a null group.
                const bool inGroup = groupName.empty() || !openGroups.empty();
                openEntries.push_back({inGroup ? entries.size() : kNone, false, false});
                if (inGroup) entries.push_back({{}, {}, openGroups.empty() ? nullptr : openGroups.back()});
            } else if (!groupName.empty() && tag == groupName) {
                openGroups.push_back(element);
                onGroup(element);
            } else if (entry != nullptr && tag == L"name" && !entry->hasName) {
                entry->hasName = true;
                entries[entry->entry].name = q_xml_doc::get_text(element);
            } else if (entry != nullptr && tag == idName && !entry->hasId) {
                entry->hasId = true;
                entries[entry->entry].id = q_xml_doc::get_text(element);
            }
        },
        [&](xercesc::DOMElement* element) {
            const std::wstring tag = TagName(element);
            // `WalkElements` pairs each close with its open, so these pops always undo the
            // matching pushes.
            if (tag == entryName)
                openEntries.pop_back();
            else if (!groupName.empty() && tag == groupName)
                openGroups.pop_back();
        });
    return entries;
}

// Hands the document element of the cache on when it has the expected name.
template <typename F>
void ReadCache(const std::wstring& name, const wchar_t* rootName, F read) {
    // `read` runs only for a root named `rootName`, so a cache document of another kind adds
    // nothing.
    CExportSettings::ReadDocument(name, [&](xercesc::DOMElement* root) {
        if (TagName(root) == rootName) read(root);
    });
}

int StoreCache(const std::wstring& name, const wchar_t* rootName,
               const std::function<void(xercesc::DOMElement*)>& fill) {
    std::string text;
    // A failure from `WriteDocument` is returned and the preference is left unwritten.
    const int err = CExportSettings::WriteDocument(rootName, text, [&](xercesc::DOMElement* root) {
        fill(root);
        return 0;
    });
    if (err != 0) return err;
    return CExportSettings::WritePreferenceData(name, text);
}

// Out-of-range choices give empty text. For example, `Choice(3, {a, b, c})` and `Choice(-1, ...)`
// both return "".
std::wstring Choice(int choice, std::initializer_list<const wchar_t*> texts) {
    if (choice < 0 || static_cast<size_t>(choice) >= texts.size()) return std::wstring();
    return texts.begin()[choice];
}

}  // namespace

// Bit-inverts each character, so applying the inversion twice gives back the text. The old
// contents are wiped before the buffer is reused.
void MaskPassword(std::wstring& out, const std::wstring& plain) {
    SecureWipe(out);
    out.resize(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) out[i] = static_cast<wchar_t>(~static_cast<uint32_t>(plain[i]));
}

void UnmaskPassword(std::wstring& out, const std::wstring& masked) {
    SecureWipe(out);
    out.reserve(masked.size());
    for (wchar_t c : masked) {
        const wchar_t plain = static_cast<wchar_t>(~static_cast<uint32_t>(c));
        // A masked character whose inversion is the null character ends the password; the rest is
        // dropped.
        if (plain == L'\0') break;
        out += plain;
    }
}

// Compares character by character after `UnicodeToLower`, and a shorter prefix sorts first. So
// "abc" < "ABCD", and "Abc" and "aBC" are equivalent keys.
bool CExportSettingsDestination::KeyLess::operator()(const std::wstring& a, const std::wstring& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t x = UnicodeToLower(a[i]), y = UnicodeToLower(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

CExportSettingsDestination::CExportSettingsDestination(CExportSettings& owner) : mOwner(&owner) {}

CExportSettingsDestination::~CExportSettingsDestination() { SecureWipe(password); }

std::wstring CExportSettingsDestination::GetAccountKey() const {
    // For example, institution "U" and user "bob" give "U_bob"; with no institution the key is
    // just "bob".
    return institutionName.empty() ? userName : institutionName + L"_" + userName;
}

// The secret store speaks UTF-8: every name and password keeps all its characters.
bool CExportSettingsDestination::SecretNames(std::string& service, std::string& account) const {
    const std::wstring key = GetAccountKey();
    // With no server or no account key, or when either name cannot become UTF-8, storing and
    // fetching do nothing.
    if (server.empty() || key.empty()) return false;
    return WideToUTF8(server, service) == noErr && WideToUTF8(key, account) == noErr;
}

void CExportSettingsDestination::StorePassword() const {
    std::string service, account;
    if (!SecretNames(service, account)) return;
    std::string bytes;
    // When the password is not remembered, `bytes` stays empty and an empty secret replaces any
    // stored one.
    if (rememberPassword) {
        std::wstring plain;
        UnmaskPassword(plain, password);
        const OSErr err = WideToUTF8(plain, bytes);
        SecureWipe(plain);
        if (err != noErr) {
            SecureWipe(bytes);
            return;
        }
    }
    SecretStore& store = SecretStore::Current();
    std::string existing;
    // Only whether an item exists matters here, so the found secret is wiped at once. `Modify`
    // then replaces it, or `Add` creates it.
    const bool found = store.Find(service, account, existing) == noErr;
    SecureWipe(existing);
    if (found)
        store.Modify(service, account, bytes);
    else
        store.Add(service, account, bytes);
    SecureWipe(bytes);
}

void CExportSettingsDestination::FetchPassword() {
    std::string service, account;
    if (!SecretNames(service, account)) return;
    std::string bytes;
    if (SecretStore::Current().Find(service, account, bytes) == noErr) {
        std::wstring plain;
        // `password` changes only when a secret is found and decodes. `Read` wipes it first, so
        // otherwise it ends empty.
        if (UTF8ToWide(bytes, plain) == noErr) MaskPassword(password, plain);
        SecureWipe(plain);
    }
    SecureWipe(bytes);
}

// The password itself never goes into the section; `StorePassword` sends it to the secret store
// using the current server, institution and user. The cache write results are ignored, so this
// returns 0.
int CExportSettingsDestination::Write(xercesc::DOMElement* section, const std::wstring& key) {
    auto add = [section](const wchar_t* name, const std::wstring& text) {
        XMLGetOrCreateElement(section, name, text, std::wstring());
    };
    add(L"Destination", Number(destination));
    add(L"DestinationServer", server);
    add(L"DestinationInstitutionName", institutionName);
    add(L"DestinationUsername", userName);
    StorePassword();
    add(L"DestinationRememberPassword", Flag(rememberPassword));
    add(L"DestinationCourseName", courseName);
    // The alias element is written only when an alias is present, as hex of its bytes.
    if (fileAlias) {
        std::wstring hex;
        BytesToHex(*fileAlias, hex);
        add(L"DestinationFileMacAliasHandle", hex);
    }
    add(L"OptionsHTMLStyle", Number(htmlStyle));
    add(L"OptionsResourceURL", resourceURL);
    add(L"OptionsImageFormat", Number(imageFormat));
    add(L"OptionsEquationFormat", Number(equationFormat));
    add(L"OptionsSpecialCharacterFormat", Number(specialCharacterFormat));
    add(L"OptionsTableFormat", Number(tableFormat));
    add(L"OptionsUngradableQuestions", Number(ungradableQuestions));
    add(L"OptionsVariableContent", Number(variableContent));
    add(L"OptionsFeedbackFields", Flag(feedbackFields));
    add(L"OptionsFeedbackAnswers", Flag(feedbackAnswers));
    add(L"OptionsAnswerKey", Number(answerKey));
    add(L"OptionsQuestionTitles", Number(questionTitles));
    add(L"OptionsQuestionTitlesAddChapter", Flag(titlesAddChapter));
    add(L"OptionsQuestionTitlesAddNumber", Flag(titlesAddNumber));
    add(L"OptionsQuestionTitlesWhere", Number(titlesWhere));
    add(L"OptionsQuestionCategory", Number(questionCategory));
    add(L"OptionsQuestionCategoryProperty", categoryProperty);
    // The field is stored as the entry the index points at in the window's user fields.
    const auto& fields = mOwner->source.userFieldNames;
    // An index past the end of the user fields writes an empty field name.
    add(L"OptionsQuestionCategoryField", categoryFieldIndex < fields.size() ? fields[categoryFieldIndex] : L"");
    add(L"OptionsQuestionCategoryCustom", categoryCustomText);
    WriteInstitutionCache(key);
    WriteCourseCache(key);
    return 0;
}

// A missing element leaves its field unchanged. Server, institution and user are read before
// `FetchPassword` because they name the secret. The caches and `Validate` follow, and `Validate`
// decides the result.
int CExportSettingsDestination::Read(xercesc::DOMElement* section, const std::wstring& key) {
    auto text = [section](const wchar_t* name, std::wstring& out) {
        xercesc::DOMElement* element = XMLFindElement(section, name, false);
        if (element == nullptr) return false;
        out = q_xml_doc::get_text(element);
        return true;
    };
    auto number = [&](const wchar_t* name, int& out) {
        std::wstring value;
        if (text(name, value)) out = q_lib2::string_to_int(value);
    };
    auto flag = [&](const wchar_t* name, bool& out) {
        std::wstring value;
        if (text(name, value)) out = q_lib2::string_to_int(value) != 0;
    };
    number(L"Destination", destination);
    text(L"DestinationServer", server);
    text(L"DestinationInstitutionName", institutionName);
    text(L"DestinationUsername", userName);
    SecureWipe(password);
    FetchPassword();
    flag(L"DestinationRememberPassword", rememberPassword);
    text(L"DestinationCourseName", courseName);
    std::wstring hex;
    if (text(L"DestinationFileMacAliasHandle", hex)) {
        // The alias is replaced only when its element exists; otherwise the previous alias is
        // kept.
        fileAlias.emplace();
        HexToBytes(hex, *fileAlias);
    }
    number(L"OptionsHTMLStyle", htmlStyle);
    text(L"OptionsResourceURL", resourceURL);
    number(L"OptionsImageFormat", imageFormat);
    number(L"OptionsEquationFormat", equationFormat);
    number(L"OptionsSpecialCharacterFormat", specialCharacterFormat);
    number(L"OptionsTableFormat", tableFormat);
    number(L"OptionsUngradableQuestions", ungradableQuestions);
    number(L"OptionsVariableContent", variableContent);
    flag(L"OptionsFeedbackFields", feedbackFields);
    flag(L"OptionsFeedbackAnswers", feedbackAnswers);
    number(L"OptionsAnswerKey", answerKey);
    number(L"OptionsQuestionTitles", questionTitles);
    flag(L"OptionsQuestionTitlesAddChapter", titlesAddChapter);
    flag(L"OptionsQuestionTitlesAddNumber", titlesAddNumber);
    number(L"OptionsQuestionTitlesWhere", titlesWhere);
    number(L"OptionsQuestionCategory", questionCategory);
    text(L"OptionsQuestionCategoryProperty", categoryProperty);
    text(L"OptionsQuestionCategoryField", categoryFieldName);
    text(L"OptionsQuestionCategoryCustom", categoryCustomText);
    ReadInstitutionCache(key);
    ReadCourseCache(key);
    return Validate();
}

int CExportSettingsDestination::Validate() {
    // Each choice is clamped to 0..maximum; for example, an image format of 7 becomes 2 and -1
    // becomes 0.
    const std::pair<int*, int> ranges[] = {
        {&destination, 1},    {&htmlStyle, 2},           {&imageFormat, 2},         {&equationFormat, 4},
        {&specialCharacterFormat, 2}, {&tableFormat, 1}, {&ungradableQuestions, 1}, {&variableContent, 3},
        {&answerKey, 2},      {&questionTitles, 3},      {&titlesWhere, 1},         {&questionCategory, 4},
    };
    for (auto [value, maximum] : ranges) *value = std::clamp(*value, 0, maximum);
    const auto& fields = mOwner->source.userFieldNames;
    // The index becomes the first user field whose name matches ignoring case, or 0 when none
    // matches or there are no fields.
    categoryFieldIndex = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (SameTextIgnoringCase(fields[i], categoryFieldName)) {
            categoryFieldIndex = static_cast<uint32_t>(i);
            break;
        }
    }
    chapterPropertyMenuIndex = 0;
    return 0;
}

void CExportSettingsDestination::SetInstitutions(const std::vector<std::wstring>& names,
                                                 const std::vector<std::wstring>& ids) {
    institutions.clear();
    // Missing ids become empty text, and ids beyond the names are ignored.
    for (size_t i = 0; i < names.size(); ++i) institutions.push_back({names[i], i < ids.size() ? ids[i] : L""});
}

void CExportSettingsDestination::GetInstitutions(std::vector<std::wstring>& names,
                                                 std::vector<std::wstring>& ids) const {
    names.clear();
    ids.clear();
    for (const Institution& each : institutions) {
        names.push_back(each.name);
        ids.push_back(each.glcID);
    }
}

void CExportSettingsDestination::SetCourses(const std::vector<std::wstring>& names, const std::vector<int64_t>& ids) {
    // The course list belongs to the current account key and is created if absent, so changing
    // server details before this call changes which list is replaced.
    std::vector<Course>& list = courses[GetAccountKey()];
    list.clear();
    for (size_t i = 0; i < names.size(); ++i) list.push_back({names[i], i < ids.size() ? ids[i] : 0});
}

void CExportSettingsDestination::GetCourses(std::vector<std::wstring>& names, std::vector<int64_t>& ids) const {
    names.clear();
    ids.clear();
    auto found = courses.find(GetAccountKey());
    // With no list for the current account both outputs stay empty.
    if (found == courses.end()) return;
    for (const Course& each : found->second) {
        names.push_back(each.name);
        ids.push_back(each.lcID);
    }
}

void CExportSettingsDestination::ClearCourses() { courses.clear(); }

void CExportSettingsDestination::BytesToHex(const AliasHandle& bytes, std::wstring& hex) {
    std::string text;
    q_lib2::hex_encode(text, bytes.data(), static_cast<long>(bytes.size()), false);
    hex.assign(text.begin(), text.end());
}

void CExportSettingsDestination::HexToBytes(const std::wstring& hex, AliasHandle& bytes) {
    const std::string text = q_lib2::narrow(hex);
    // `size` goes in as the buffer's capacity (half the hex length). Whatever `hex_decode` leaves
    // in it, floored at 0, becomes the final length.
    bytes.assign(text.size() / 2, '\0');
    long size = static_cast<long>(bytes.size());
    q_lib2::hex_decode(bytes.data(), size, text);
    bytes.resize(static_cast<size_t>(std::max(0L, size)));
}

int CExportSettingsDestination::GetCachePreferenceName(const std::wstring& prefix, const std::wstring& kind,
                                                       std::wstring& name) {
    // For example, prefix "P" and kind "Courses" give "P_CacheCourses".
    name = prefix + L"_Cache" + kind;
    return 0;
}

int CExportSettingsDestination::WriteInstitutionCache(const std::wstring& prefix) {
    std::wstring name;
    GetCachePreferenceName(prefix, L"Institutions", name);
    return StoreCache(name, L"institutionCache", [this](xercesc::DOMElement* root) {
        for (const Institution& each : institutions) {
            xercesc::DOMElement* element = q_xml_doc::add_element(root, L"institution");
            // An institution whose element cannot be added is left out of the cache.
            if (element == nullptr) continue;
            q_xml_doc::add_element_with_text(element, L"name", each.name);
            q_xml_doc::add_element_with_text(element, L"glcID", each.glcID);
        }
    });
}

int CExportSettingsDestination::WriteCourseCache(const std::wstring& prefix) {
    std::wstring name;
    GetCachePreferenceName(prefix, L"Courses", name);
    return StoreCache(name, L"courseCache", [this](xercesc::DOMElement* root) {
        for (const auto& [key, list] : courses) {
            // A key element is written even for an empty list, so an account with no courses still
            // has an entry when read back.
            xercesc::DOMElement* element = q_xml_doc::add_element_with_text(root, L"key", key);
            for (const Course& each : list) {
                xercesc::DOMElement* course = q_xml_doc::add_element(element, L"course");
                q_xml_doc::add_element_with_text(course, L"name", each.name);
                q_xml_doc::add_element_with_text(course, L"lcID", Int64Text(each.lcID));
            }
        }
    });
}

int CExportSettingsDestination::ReadInstitutionCache(const std::wstring& prefix) {
    institutions.clear();
    std::wstring name;
    GetCachePreferenceName(prefix, L"Institutions", name);
    ReadCache(name, L"institutionCache", [this](xercesc::DOMElement* root) {
        // With no group name, every institution element at any depth becomes an entry.
        for (CacheEntry& entry : ReadCacheEntries(root, L"institution", L"glcID", L"", nullptr))
            institutions.push_back({std::move(entry.name), std::move(entry.id)});
    });
    return 0;
}

int CExportSettingsDestination::ReadCourseCache(const std::wstring& prefix) {
    ClearCourses();
    std::wstring name;
    GetCachePreferenceName(prefix, L"Courses", name);
    ReadCache(name, L"courseCache", [this](xercesc::DOMElement* root) {
        // Every key has its list, courses or none; the lists stay where they are in the map.
        std::unordered_map<xercesc::DOMElement*, std::vector<Course>*> lists;
        // Groups open before their entries, so each entry's group already has a list here. Two key
        // elements with the same text share one list.
        auto onKey = [&](xercesc::DOMElement* key) { lists[key] = &courses[q_xml_doc::get_text(key)]; };
        for (CacheEntry& entry : ReadCacheEntries(root, L"course", L"lcID", L"key", onKey))
            lists[entry.group]->push_back({std::move(entry.name), ReadInt64(entry.id)});
    });
    return 0;
}

// The choice indexes match the clamp ranges in `Validate`; for example, equation format 0 gives
// empty text and 4 gives "mathplayer".
std::wstring CExportSettingsDestination::GetEquationTargetValue(int choice) {
    return Choice(choice, {L"", L"nativemathml", L"images", L"webeq", L"mathplayer"});
}

std::wstring CExportSettingsDestination::GetVariablesValue(int choice) {
    return Choice(choice, {L"dynamic", L"valuelist", L"static", L"multistatic"});
}

std::wstring CExportSettingsDestination::GetExportUngradableValue(int choice) { return Choice(choice, {L"1", L"0"}); }

std::wstring CExportSettingsDestination::GetTitleModeValue(int choice) {
    return Choice(choice, {L"title_auto", L"description_and_firstline", L"description", L"firstline"});
}

std::wstring CExportSettingsDestination::GetTitleAtEndValue(int choice) { return Choice(choice, {L"1", L"0"}); }

std::wstring CExportSettingsDestination::GetTopicValue(int choice) {
    return Choice(choice, {L"chapter_title", L"chapter_property", L"field", L"text", L""});
}

int CExportSettingsDestination::GetConverterOptions(CParamList& options) const {
    options.SetValue("imgurl", options.GetValue("imgurl"));
    options.SetValue("imgtype", Choice(imageFormat, {L"auto", L"jpg", L"png"}));
    options.SetValue("equ_target", GetEquationTargetValue(equationFormat));
    options.SetValue("specialchar", Choice(specialCharacterFormat, {L"unicode", L"mathml", L"images"}));
    options.SetValue("tables", Choice(tableFormat, {L"html", L"images"}));
    options.SetValue("variables", GetVariablesValue(variableContent));
    options.SetValue("export_ungradable", GetExportUngradableValue(ungradableQuestions));
    options.SetValue("titlemode", GetTitleModeValue(questionTitles));
    options.SetValue("title_incl_chapter", Flag(titlesAddChapter));
    options.SetValue("title_incl_quesnum", Flag(titlesAddNumber));
    options.SetValue("title_incl_at_end", GetTitleAtEndValue(titlesWhere));
    options.SetValue("topic", GetTopicValue(questionCategory));
    options.SetValue("topic_chapter_property", categoryProperty);
    options.SetValue("topic_field", categoryFieldName);
    options.SetValue("topic_text", categoryCustomText);
    options.SetValue("storefields", Flag(feedbackFields));
    options.SetValue("storeformattedanswer", Flag(feedbackAnswers));
    options.SetValue("answer_key", Choice(answerKey, {L"none", L"append", L"separate"}));
    const int code = mOwner->format.GetCode();
    // Only format codes 10 and 23 set the image URL to `resourceURL`; other codes keep whatever
    // `imgurl` the options already held.
    if (code == 10 || code == 23) options.SetValue("imgurl", resourceURL);
    return 0;
}
