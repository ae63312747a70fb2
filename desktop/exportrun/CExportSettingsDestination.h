// Where an export goes (a course server or a file), the server account, the institution and
// course lists last fetched from the server, and the content choices that become converter
// options. The account password lives in the secret store, never in the settings document;
// the two lists are kept as cache documents beside it, one pair per target.
#pragma once

#include <xercesc/dom/DOMElement.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Aliases.h"

class CExportSettings;
class CParamList;

// The password as held in memory: every character complemented. This keeps it out of plain
// sight in a memory dump and nothing more; it is no protection.
void MaskPassword(std::wstring& out, const std::wstring& plain);
// Ends at the first NUL of the complemented text.
void UnmaskPassword(std::wstring& out, const std::wstring& masked);

class CExportSettingsDestination {
public:
    enum { kUpload = 0, kFile = 1 };

    struct Institution {
        std::wstring name;
        std::wstring glcID;
    };
    struct Course {
        std::wstring name;
        int64_t lcID = 0;
    };
    // Account keys match without regard to case (Unicode rules).
    struct KeyLess {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };

    explicit CExportSettingsDestination(CExportSettings& owner);
    virtual ~CExportSettingsDestination();
    CExportSettingsDestination(const CExportSettingsDestination&) = delete;
    CExportSettingsDestination& operator=(const CExportSettingsDestination&) = delete;

    // The section of the settings document, the password in the secret store and the caches
    // stored under names made from the target's key. Always 0.
    int Write(xercesc::DOMElement* section, const std::wstring& key);
    // Reads what Write stored (missing elements leave their members), then Validate.
    int Read(xercesc::DOMElement* section, const std::wstring& key);
    int Prepare() { return 0; }
    // Clamps every numbered choice into its range and finds the category field in the user
    // fields. Always 0.
    int Validate();

    // Institution name, "_", user name; the user name alone without an institution.
    std::wstring GetAccountKey() const;

    void SetInstitutions(const std::vector<std::wstring>& names, const std::vector<std::wstring>& ids);
    void GetInstitutions(std::vector<std::wstring>& names, std::vector<std::wstring>& ids) const;
    // The course list of the current account key.
    void SetCourses(const std::vector<std::wstring>& names, const std::vector<int64_t>& ids);
    void GetCourses(std::vector<std::wstring>& names, std::vector<int64_t>& ids) const;
    void ClearCourses();

    // The alias record as two upper-case hex digits a byte, and back.
    static void BytesToHex(const AliasHandle& bytes, std::wstring& hex);
    static void HexToBytes(const std::wstring& hex, AliasHandle& bytes);

    // prefix + "_Cache" + kind ("Institutions", "Courses"). Always 0.
    static int GetCachePreferenceName(const std::wstring& prefix, const std::wstring& kind, std::wstring& name);
    // 0; -1 or -2 when the document could not be made or written (nothing stored then).
    int WriteInstitutionCache(const std::wstring& prefix);
    int WriteCourseCache(const std::wstring& prefix);
    // Empty the list first; a missing or damaged value leaves it empty.
    int ReadInstitutionCache(const std::wstring& prefix);
    int ReadCourseCache(const std::wstring& prefix);

    // The choices as the converters' named options, set (replaced in place) in the list.
    int GetConverterOptions(CParamList& options) const;
    // Option texts of one choice; empty for a number not known.
    static std::wstring GetEquationTargetValue(int choice);
    static std::wstring GetVariablesValue(int choice);
    static std::wstring GetExportUngradableValue(int choice);
    static std::wstring GetTitleModeValue(int choice);
    static std::wstring GetTitleAtEndValue(int choice);
    static std::wstring GetTopicValue(int choice);

    std::vector<Institution> institutions;
    std::map<std::wstring, std::vector<Course>, KeyLess> courses;
    uint32_t chapterPropertyMenuIndex = 0;
    uint32_t categoryFieldIndex = 0;

    int destination = kUpload;
    std::wstring server;
    std::wstring institutionName;
    std::wstring institutionGlcID;  // not stored
    std::wstring userName;
    std::wstring password;  // always masked
    bool rememberPassword = false;
    std::wstring courseName;
    int64_t courseLcID = 0;  // not stored
    std::optional<AliasHandle> fileAlias;

    int htmlStyle = 0;
    std::wstring resourceURL;
    int imageFormat = 0;
    int equationFormat = 0;
    int specialCharacterFormat = 0;
    int tableFormat = 0;
    int ungradableQuestions = 0;
    int variableContent = 0;
    bool feedbackFields = false;
    bool feedbackAnswers = false;
    int answerKey = 0;
    int questionTitles = 0;
    bool titlesAddChapter = false;
    bool titlesAddNumber = false;
    int titlesWhere = 0;
    int questionCategory = 0;
    std::wstring categoryProperty;
    std::wstring categoryFieldName;
    std::wstring categoryCustomText;

private:
    // The account's secret-store names; false when there is no account to store.
    bool SecretNames(std::string& service, std::string& account) const;
    void StorePassword() const;
    void FetchPassword();

    CExportSettings* mOwner;
};
