// User fields in a document window: the value map (field name to its known values, names
// without regard to case), `SynchronizeUserFields` that fills it from question files, the item
// list's column manager `CFieldsUIView` (the fixed columns and one column per user field) and
// the filter bar `CFieldsUIFilter` ('Exfg': a popup per chosen field, one for the question
// format). Names and values stay Unicode on their way to menus, columns and filters.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LPane.h"
#include "platform/gui/controls/DataBrowserTypes.h"

namespace q6 {
class qf6_File;
}

class CQuorvelDBTable;
class CQuorvelWindow;
class LBevelButton;
class LPopupButton;
class QMenu;

// Field names ordered by their Unicode lower case.
struct UserFieldNameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using UserFieldMap = std::map<std::wstring, std::vector<std::wstring>, UserFieldNameLess>;

// Collects the files' field names (first spelling wins), merges each field's values into the
// first file's index (which keeps its modified state) and stores them in the map.
void SynchronizeUserFields(UserFieldMap& map, const std::vector<q6::qf6_File*>& files);

constexpr CommandT cmd_FirstFieldColumn = 20000;
constexpr CommandT cmd_LastFieldColumn = 49999;

class CFieldsUIView {
public:
    struct Entry {
        std::wstring title;
        DataBrowserPropertyID property;
        SInt32 width;
    };

    CFieldsUIView(CQuorvelWindow* window, CQuorvelDBTable* list);
    virtual ~CFieldsUIView() = default;

    void SetValueMap(UserFieldMap* map) { mMap = map; }
    SInt32 GetFixedColumnCount() const { return mFixedCount; }

    void InsertColumn(DataBrowserPropertyID property, const std::wstring& title, SInt32 entryPosition);
    void RemoveColumnEntry(DataBrowserPropertyID property);
    void SyncColumns();
    void ToggleColumn(DataBrowserPropertyID property);
    Boolean IsColumnShown(DataBrowserPropertyID property) const;
    SInt32 GetDefaultColumnWidth(DataBrowserPropertyID property) const;
    void AutoSizeColumns();
    void ResetColumnWidth(DataBrowserPropertyID property);
    SInt32 GetColumnPosition(DataBrowserPropertyID property) const;
    Entry* FindEntryByProperty(DataBrowserPropertyID property, SInt32* outIndex = nullptr);
    const Entry* FindEntryByProperty(DataBrowserPropertyID property, SInt32* outIndex = nullptr) const;
    Entry* FindEntryByTitle(const std::wstring& title, SInt32* outIndex = nullptr);
    SInt32 GetFieldCount() const;
    void GetFieldName(SInt32 n, std::wstring& outName) const;
    SInt32 GetFieldPosition(const std::wstring& name) const;
    const std::vector<Entry>& GetEntries() const { return mEntries; }

    // The columns menu: one item per field after the menu's own items.
    void BuildColumnsMenu(QMenu* menu);
    void FindColumnCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark) const;
    Boolean ObeyColumnCommand(CommandT command);

private:
    CQuorvelWindow* mWindow;
    CQuorvelDBTable* mList;
    UserFieldMap* mMap = nullptr;
    SInt32 mFixedCount;
    std::vector<Entry> mEntries;
};

class CFieldsUIFilter : public LView, public LListener, public LBroadcaster {
public:
    static constexpr ClassIDT class_ID = MakeOSType("Exfg");
    static constexpr MessageT msg_Popup = 7001;
    static const std::wstring kQuestionFormat;

    explicit CFieldsUIFilter(LStream* stream);
    ~CFieldsUIFilter() override;

    void SetValueMap(UserFieldMap* map) { mMap = map; }
    void AddFilterListener(LListener* listener) { AddListener(listener); }
    // The Filters menu: "Question Format", the fields, a line, "Reset Filters"; fields with a
    // popup checked.
    void RebuildFieldsMenu();
    void ListenToMessage(MessageT message, void* ioParam) override;
    // The bar was shown or hidden (with its strip): filtering starts or stops.
    void VisibilityChanged();

    Boolean AnyFilterSet() const;
    // 0 unless the bar is shown and the format popup shows a format.
    UInt16 GetQuestionFormatFilter() const;
    Boolean GetQuestionFormatName(QString& outName) const;
    void GetActiveFilterNames(std::vector<std::wstring>& outNames) const;
    void GetFilterValue(const std::wstring& name, std::wstring& outValue) const;

    LBevelButton* GetFieldsButton() const { return mFieldsButton; }
    LPopupButton* FindPopup(const std::wstring& name) const;
    // What choosing the fields menu's item does.
    void ChooseFieldsItem(SInt16 item);

protected:
    void FinishCreateSelf() override;

private:
    struct FilterEntry {
        LPopupButton* popup;
        std::wstring name;
    };
    void AddPopup(const std::wstring& name);
    void RemovePopup(const std::wstring& name);

    LBevelButton* mFieldsButton = nullptr;
    MessageT mFieldsMessage = MessageT(-1);
    std::vector<FilterEntry> mEntries;
    SInt32 mFirstPosition = 0;
    SInt32 mNextPosition = 0;
    MessageT mChangedMessage = 0;
    UserFieldMap* mMap = nullptr;
};
