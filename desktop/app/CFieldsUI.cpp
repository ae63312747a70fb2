/*
 * Keeps a document window's user-field columns and filter popups in step with the value map.
 * `SynchronizeUserFields` first fills the map from the files' field indexes. `CFieldsUIView` then
 * lays out one list column per map name after the fixed columns, numbering their properties from
 * `kFirstUserFieldColumn` in map order, and answers the columns menu by the same order.
 * `CFieldsUIFilter` adds and removes a popup per chosen field and reports the chosen values. Both
 * classes hold only a pointer to the map, set by the caller, and treat a null map as having no
 * fields.
 */
#include "desktop/app/CFieldsUI.h"

#include <QFontMetrics>
#include <QWidget>
#include <QMenu>
#include <algorithm>

#include "common/core/q_filenames.h"
#include "common/model/qf6_FieldIndex.h"
#include "common/model/qf6_File.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/items/CQuorvelDBItem.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"

// Compares character by character after `UnicodeToLower`, so "Topic" and "topic" are one key in
// `UserFieldMap`, and a prefix sorts first ("Top" before "topic").
bool UserFieldNameLess::operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return UnicodeToLower(x) < UnicodeToLower(y);
    });
}

namespace {

// The file's own spelling of a field name (its indexes are named exactly); the name itself
// when the file has no such field.
std::wstring SpellingIn(const q6::qf6_File& file, const std::wstring& name) {
    // Returns the first name that matches without regard to case. A file holding both "Topic" and
    // "TOPIC" answers with whichever `GetFieldNames` lists first.
    std::vector<std::wstring> names;
    file.GetFieldNames(names);
    for (const std::wstring& own : names)
        if (SameTextIgnoringCase(own, name)) return own;
    return name;
}

}  // namespace

// The first file receives every merged index, so an empty list or a null first file leaves the map
// untouched. Null files later in the list are skipped. Map keys that no file names any more are
// never removed here.
void SynchronizeUserFields(UserFieldMap& map, const std::vector<q6::qf6_File*>& files) {
    if (files.empty() || files.front() == nullptr) return;
    std::vector<std::wstring> names;
    for (q6::qf6_File* file : files) {
        if (file == nullptr) continue;
        std::vector<std::wstring> fileNames;
        file->GetFieldNames(fileNames);
        for (const std::wstring& name : fileNames) {
            if (name.empty()) continue;
            // Keeps the first spelling met, scanning the files in order. "Topic" in file 1 and
            // "TOPIC" in file 2 give the single name "Topic".
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::wstring& known) { return SameTextIgnoringCase(known, name); }))
                names.push_back(name);
        }
    }
    q6::qf6_File* first = files.front();
    for (const std::wstring& name : names) {
        // Merging can mark the first file modified; the flag is put back below only when it was
        // clear before, so synchronizing alone never makes the document look changed.
        bool wasModified = first->modified;
        q6::qf6_FieldIndex& target = first->GetFieldIndex(name);
        // An entry-order index is merged with its kind set to text, and the entry-order kind is
        // restored once every other file has merged into it.
        bool entryOrder = target.valueKind == q6::qf6_FieldIndex::kEntryOrder;
        if (entryOrder) target.SetValueKind(q6::qf6_FieldIndex::kText);
        for (size_t i = 1; i < files.size(); ++i)
            if (files[i] != nullptr) files[i]->GetFieldIndex(SpellingIn(*files[i], name)).MergeInto(target);
        if (entryOrder) target.SetValueKind(q6::qf6_FieldIndex::kEntryOrder);
        if (!wasModified) first->modified = false;
        // The map receives the first file's values after all merges, so they hold the union across
        // files.
        std::vector<std::wstring> values;
        target.GetValues(values);
        // An entry of the same name in other letters keeps its own spelling.
        auto it = map.find(name);
        if (it == map.end())
            map.emplace(name, std::move(values));
        else
            it->second = std::move(values);
    }
}

// --- Columns

CFieldsUIView::CFieldsUIView(CQuorvelWindow* window, CQuorvelDBTable* list)
    : mWindow(window), mList(list), mFixedCount(window->GetWindowKind() == CQuorvelWindow::kExamWindow ? 4 : 3) {}

// Linear search over the entries. `outIndex` is written only on a match, so callers must not read
// it after a null result.
CFieldsUIView::Entry* CFieldsUIView::FindEntryByProperty(DataBrowserPropertyID property, SInt32* outIndex) {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].property == property) {
            if (outIndex != nullptr) *outIndex = SInt32(i);
            return &mEntries[i];
        }
    }
    return nullptr;
}

// Reuses the non-const search, which only reads the entries.
const CFieldsUIView::Entry* CFieldsUIView::FindEntryByProperty(DataBrowserPropertyID property, SInt32* outIndex) const {
    return const_cast<CFieldsUIView*>(this)->FindEntryByProperty(property, outIndex);
}

// Title match ignores case, and the first matching entry wins; fixed columns can match too.
CFieldsUIView::Entry* CFieldsUIView::FindEntryByTitle(const std::wstring& title, SInt32* outIndex) {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (SameTextIgnoringCase(mEntries[i].title, title)) {
            if (outIndex != nullptr) *outIndex = SInt32(i);
            return &mEntries[i];
        }
    }
    return nullptr;
}

// A column counts as shown exactly when the list reports a width above zero for it.
Boolean CFieldsUIView::IsColumnShown(DataBrowserPropertyID property) const { return mList->GetColumnWidth(property) > 0; }

// Counts the shown entries before the one with this property. With A shown, B hidden and then C,
// C's position is 1. A property with no entry gets the count of all shown columns, which is the
// end.
SInt32 CFieldsUIView::GetColumnPosition(DataBrowserPropertyID property) const {
    SInt32 position = 0;
    for (const Entry& entry : mEntries) {
        if (entry.property == property) break;
        if (IsColumnShown(entry.property)) ++position;
    }
    return position;
}

void CFieldsUIView::InsertColumn(DataBrowserPropertyID property, const std::wstring& title, SInt32 entryPosition) {
    // A position out of range is pulled in: -1 inserts at the front, and a position past the end
    // appends.
    entryPosition = std::clamp<SInt32>(entryPosition, 0, SInt32(mEntries.size()));
    mEntries.insert(mEntries.begin() + entryPosition, Entry{title, property, 0});
    mList->AddTextColumn(property, kDataBrowserTextType, false, QString::fromStdWString(title),
                         UInt32(GetColumnPosition(property)));
    // The width is measured only after the entry exists, because `GetDefaultColumnWidth` answers 0
    // for a property without an entry.
    SInt32 width = GetDefaultColumnWidth(property);
    FindEntryByProperty(property)->width = width;
    mList->SetColumnWidth(property, width);
}

// Does nothing for a property without an entry.
void CFieldsUIView::RemoveColumnEntry(DataBrowserPropertyID property) {
    SInt32 index = 0;
    if (FindEntryByProperty(property, &index) == nullptr) return;
    mList->RemoveColumn(property);
    mEntries.erase(mEntries.begin() + index);
}

SInt32 CFieldsUIView::GetFieldCount() const { return mMap != nullptr ? SInt32(mMap->size()) : 0; }

// The n-th name in map order, which is case-insensitive order. An out-of-range n or a null map
// leaves `outName` empty.
void CFieldsUIView::GetFieldName(SInt32 n, std::wstring& outName) const {
    outName.clear();
    if (mMap == nullptr || n < 0 || n >= SInt32(mMap->size())) return;
    outName = std::next(mMap->begin(), n)->first;
}

// Unlike the map's own lookups, this compares names exactly, so "topic" is not found when the key
// is "Topic". Answers -1 when there is no map or no match.
SInt32 CFieldsUIView::GetFieldPosition(const std::wstring& name) const {
    if (mMap == nullptr) return -1;
    SInt32 n = 0;
    for (const auto& [known, values] : *mMap) {
        if (known == name) return n;
        ++n;
    }
    return -1;
}

// Fixed columns have set widths, and the origin column is measured from its rows. A user column at
// property `kFirstUserFieldColumn` + 2 is measured from the values of the third map name, starting
// from `kMinColumnWidth`.
SInt32 CFieldsUIView::GetDefaultColumnWidth(DataBrowserPropertyID property) const {
    if (FindEntryByProperty(property) == nullptr) return 0;
    SInt32 width = CQuorvelDBTable::kMinColumnWidth;
    switch (property) {
        case kNumberColumn: return 60;
        case kFormatColumn: return 123;
        case kDescriptionColumn: return mWindow->GetWindowKind() == CQuorvelWindow::kExamWindow ? 350 : 300;
        case kOriginColumn: mList->MeasureColumnRows(property, width); return width;
        default: break;
    }
    std::wstring name;
    GetFieldName(SInt32(property - kFirstUserFieldColumn), name);
    std::vector<std::wstring> values;
    if (mMap != nullptr) {
        auto it = mMap->find(name);
        if (it == mMap->end())
            (*mMap)[name];  // a name without values gets an empty list
        else
            values = it->second;
    }
    mList->MeasureColumnValues(property, values, width);
    return width;
}

// Only widens. A shown column first takes its on-screen width, so a column the user dragged wider
// keeps it: on-screen 150 with a default of 120 stays 150, while 80 grows to 120. The description
// column is never auto-sized.
void CFieldsUIView::AutoSizeColumns() {
    for (Entry& entry : mEntries) {
        if (IsColumnShown(entry.property)) entry.width = mList->GetColumnWidth(entry.property);
        if (entry.property == kDescriptionColumn) continue;
        SInt32 width = GetDefaultColumnWidth(entry.property);
        if (width > entry.width) {
            entry.width = width;
            mList->SetColumnWidth(entry.property, width);
        }
    }
}

// Drops any width the user chose for the measured default; a property without an entry is ignored.
void CFieldsUIView::ResetColumnWidth(DataBrowserPropertyID property) {
    Entry* entry = FindEntryByProperty(property);
    if (entry == nullptr) return;
    entry->width = GetDefaultColumnWidth(property);
    mList->SetColumnWidth(property, entry->width);
}

// Assumes the user columns are the entries after the first `mFixedCount`, with properties
// `kFirstUserFieldColumn` + 0, 1, … in map order. When they already match the map's names in that
// order, ignoring case, nothing changes.
void CFieldsUIView::SyncColumns() {
    if (mMap == nullptr) return;
    const SInt32 userColumns = SInt32(mEntries.size()) - mFixedCount;
    bool same = SInt32(mMap->size()) == userColumns;
    SInt32 i = 0;
    for (auto it = mMap->begin(); same && it != mMap->end(); ++it, ++i) {
        const Entry* entry = FindEntryByProperty(kFirstUserFieldColumn + DataBrowserPropertyID(i));
        same = entry != nullptr && SameTextIgnoringCase(entry->title, it->first);
    }
    if (same) return;

    struct Remembered {
        SInt32 width;
        bool shown;
    };
    // One record per map name, in map order, so `remembered[n]` lines up with `names[n]` below.
    // Only user columns are matched, so a field titled like a fixed column does not take its
    // width. A new name gets width 0 and counts as shown.
    std::vector<Remembered> remembered;
    for (const auto& [name, values] : *mMap) {
        Entry* entry = FindEntryByTitle(name);
        if (entry != nullptr && entry->property >= kFirstUserFieldColumn)
            remembered.push_back({entry->width, bool(IsColumnShown(entry->property))});
        else
            remembered.push_back({0, true});
    }
    // Removes every old user column before rebuilding them, so properties never collide with
    // renumbered ones.
    for (SInt32 k = 0; k < userColumns; ++k) RemoveColumnEntry(kFirstUserFieldColumn + DataBrowserPropertyID(k));
    std::vector<std::wstring> names;
    for (const auto& [name, values] : *mMap) names.push_back(name);
    for (size_t n = 0; n < names.size(); ++n) {
        DataBrowserPropertyID property = kFirstUserFieldColumn + DataBrowserPropertyID(n);
        InsertColumn(property, names[n], mFixedCount + SInt32(n));
        // A new field keeps its measured width and stays shown. A remembered hidden field is
        // inserted and then taken off the list, keeping its entry and width so that toggling it
        // back restores the old width.
        if (remembered[n].width == 0) continue;
        Entry* entry = FindEntryByProperty(property);
        entry->width = remembered[n].width;
        if (remembered[n].shown)
            mList->SetColumnWidth(property, entry->width);
        else
            mList->RemoveColumn(property);
    }
}

// Hiding stores the current on-screen width first, so showing again re-adds the column at its
// place among the shown ones with that width.
void CFieldsUIView::ToggleColumn(DataBrowserPropertyID property) {
    Entry* entry = FindEntryByProperty(property);
    if (entry == nullptr) return;
    if (!IsColumnShown(property)) {
        mList->AddTextColumn(property, kDataBrowserTextType, false, QString::fromStdWString(entry->title),
                             UInt32(GetColumnPosition(property)));
        mList->SetColumnWidth(property, entry->width);
    } else {
        entry->width = mList->GetColumnWidth(property);
        mList->RemoveColumn(property);
    }
}

// Clears the items of earlier builds by command range. Command `cmd_FirstFieldColumn` + i names
// the i-th map name. At most 30000 items fit the range 20000…49999.
void CFieldsUIView::BuildColumnsMenu(QMenu* menu) {
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
        CommandT command = LMenuBar::CommandOf(action);
        if (command >= cmd_FirstFieldColumn && command <= cmd_LastFieldColumn) {
            menu->removeAction(action);
            delete action;
        }
    }
    SInt32 count = std::min<SInt32>(GetFieldCount(), cmd_LastFieldColumn - cmd_FirstFieldColumn + 1);
    for (SInt32 i = 0; i < count; ++i) {
        std::wstring name;
        GetFieldName(i, name);
        LMenuBar::AppendCommandItem(menu, cmd_FirstFieldColumn + i, QString::fromStdWString(name));
    }
}

// Maps the command onto the entry after the fixed ones. In an exam window (4 fixed), command 20001
// is entry index 5. A command out of range, or one past the entries, leaves the outputs untouched.
void CFieldsUIView::FindColumnCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark,
                                            UInt16& outMark) const {
    if (command < cmd_FirstFieldColumn || command > cmd_LastFieldColumn) return;
    size_t index = size_t(mFixedCount) + size_t(command - cmd_FirstFieldColumn);
    if (index >= mEntries.size()) return;
    outEnabled = true;
    outUsesMark = true;
    outMark = IsColumnShown(mEntries[index].property) ? LBevelButton::kCheckMark : 0;
}

Boolean CFieldsUIView::ObeyColumnCommand(CommandT command) {
    // Computed before the range test, but used only once that test has passed. Every command
    // counts as handled, including those out of range.
    size_t index = size_t(mFixedCount) + size_t(command - cmd_FirstFieldColumn);
    if (command >= cmd_FirstFieldColumn && command <= cmd_LastFieldColumn && index < mEntries.size())
        ToggleColumn(mEntries[index].property);
    return true;
}

// --- Filter bar

const std::wstring CFieldsUIFilter::kQuestionFormat = L"Question Format";

namespace {

// Popups are 22 pixels high and centred vertically in the bar's frame; the top is never above 0.
constexpr SInt32 kPopupHeight = 22;

// The format popup's items 3 to 9, by their question-type codes.
constexpr UInt16 kFormatCodes[] = {1, 7, 2, 6, 3, 4, 5};
// Item 1 is "Any", item 2 a separator, and items 3 to 9 the formats, read through `kFormatCodes`
// by item minus 3. Item 5, "True/False", gives `kFormatCodes[2]`, which is 2.
const QStringList& FormatMenu() {
    static const QStringList items = {"Any Question Format", "-", "Multiple Choice", "Multiple Selection",
                                      "True/False", "Matching", "Fill In The Blank", "Short Answer", "Essay"};
    return items;
}

}  // namespace

CFieldsUIFilter::CFieldsUIFilter(LStream* stream) : LView(stream) {}

CFieldsUIFilter::~CFieldsUIFilter() = default;

// The first bevel button among the subpanes becomes the fields menu button, and popups begin 10
// pixels right of its right edge. Listeners hear the bar's own pane ID as the changed message.
void CFieldsUIFilter::FinishCreateSelf() {
    for (LPane* pane : GetSubPanes()) {
        if (auto* button = dynamic_cast<LBevelButton*>(pane)) {
            mFieldsButton = button;
            break;
        }
    }
    if (mFieldsButton != nullptr) {
        mFieldsMessage = mFieldsButton->GetValueMessage();
        mFieldsButton->AddListener(this);
        mFieldsButton->DeleteAllMenuItems();
        QRect frame = mFieldsButton->GetFrameRect();
        mFirstPosition = mNextPosition = frame.right() + 1 + 10;
    }
    mChangedMessage = MessageT(GetPaneID());
}

// Exact name match, unlike the field map's case-insensitive keys.
LPopupButton* CFieldsUIFilter::FindPopup(const std::wstring& name) const {
    for (const FilterEntry& entry : mEntries)
        if (entry.name == name) return entry.popup;
    return nullptr;
}

// A popup past item 1, the "Any" item, counts as a set filter.
Boolean CFieldsUIFilter::AnyFilterSet() const {
    return std::any_of(mEntries.begin(), mEntries.end(),
                       [](const FilterEntry& entry) { return entry.popup->GetValue() > 1; });
}

// Checks the items whose text names an existing popup; the others lose their mark.
void CFieldsUIFilter::RebuildFieldsMenu() {
    if (mFieldsButton == nullptr) return;
    mFieldsButton->DeleteAllMenuItems();
    mFieldsButton->AppendMenuItem(QString::fromStdWString(kQuestionFormat));
    if (mMap != nullptr)
        for (const auto& [name, values] : *mMap) mFieldsButton->AppendMenuItem(QString::fromStdWString(name));
    mFieldsButton->AppendMenuItem(QStringLiteral("-"));
    mFieldsButton->AppendMenuItem(QStringLiteral("Reset Filters"));
    for (SInt16 item = 1; item <= mFieldsButton->CountMenuItems(); ++item) {
        bool checked = FindPopup(mFieldsButton->GetMenuItemText(item).toStdWString()) != nullptr;
        mFieldsButton->SetMenuItemMark(item, checked ? LBevelButton::kCheckMark : 0);
    }
}

// The fields button hands the chosen item number as an SInt32 through `ioParam`. Any popup's
// `msg_Popup` is passed on as the bar's changed message.
void CFieldsUIFilter::ListenToMessage(MessageT message, void* ioParam) {
    if (mFieldsButton != nullptr && message == mFieldsMessage) {
        if (ioParam != nullptr) ChooseFieldsItem(SInt16(*static_cast<SInt32*>(ioParam)));
        return;
    }
    if (message == msg_Popup) BroadcastMessage(mChangedMessage, nullptr);
}

void CFieldsUIFilter::ChooseFieldsItem(SInt16 item) {
    if (mFieldsButton == nullptr || item < 1 || item > mFieldsButton->CountMenuItems()) return;
    QString text = mFieldsButton->GetMenuItemText(item);
    bool wasSet = AnyFilterSet();
    // The last menu item is "Reset Filters". Each popup is reset with broadcasting off, and one
    // changed message goes out only if some filter was set before.
    if (item == mFieldsButton->CountMenuItems()) {
        // Reset Filters: every popup back to its first item, one message at most.
        for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
            StBroadcastingOff quiet(it->popup);
            it->popup->SetValue(1);
        }
        mFieldsButton->SetMenuItemMark(item, 0);
        if (wasSet) BroadcastMessage(mChangedMessage, nullptr);
        return;
    }
    if (text == QLatin1String("-")) return;
    std::wstring name = text.toStdWString();
    // A field that already has a popup loses it. Listeners hear of this only when some filter was
    // set. A new popup starts at "Any", so adding one sends nothing.
    if (FindPopup(name) != nullptr) {
        RemovePopup(name);
        mFieldsButton->SetMenuItemMark(item, 0);
        if (wasSet) BroadcastMessage(mChangedMessage, nullptr);
    } else {
        AddPopup(name);
        mFieldsButton->SetMenuItemMark(item, LBevelButton::kCheckMark);
    }
}

void CFieldsUIFilter::AddPopup(const std::wstring& name) {
    QStringList items;
    if (name == kQuestionFormat) {
        items = FormatMenu();
    } else {
        items << QStringLiteral("Any ") + QString::fromStdWString(name) << QStringLiteral("-");
        if (mMap != nullptr) {
            auto it = mMap->find(name);
            if (it != mMap->end())
                for (const std::wstring& value : it->second) items << QString::fromStdWString(value);
        }
    }
    QFontMetrics metrics(GetWidget()->font());
    SPaneInfo info;
    info.paneID = msg_Popup;
    // The width follows the name's text: a name 90 pixels wide gives a 200-pixel popup, and the
    // width never exceeds 600. The next popup goes 10 pixels further on.
    info.width = SInt16(std::min(metrics.horizontalAdvance(QString::fromStdWString(name)) + 110, 600));
    info.height = kPopupHeight;
    info.left = mNextPosition;
    info.top = std::max<SInt32>(0, (mFrameSize.height - kPopupHeight) / 2);
    info.bindings = {true, true, false, false};
    auto* popup = new LPopupButton(info, msg_Popup, items);
    popup->GetWidget()->setAccessibleName(QStringLiteral("Filter by ") + QString::fromStdWString(name));
    popup->PutInside(this);
    // The first value is set before this bar listens, so the popup's start never reaches
    // `ListenToMessage`.
    popup->SetValue(1);
    popup->AddListener(this);
    mNextPosition += info.width + 10;
    mEntries.push_back({popup, name});
}

// The bar owns and deletes the popup. The popups to its right shift left by its width plus the
// 10-pixel gap, and so does the next free position, keeping the row packed.
void CFieldsUIFilter::RemovePopup(const std::wstring& name) {
    auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const FilterEntry& e) { return e.name == name; });
    if (it == mEntries.end()) return;
    SInt32 width = it->popup->GetFrameRect().width() + 10;
    size_t index = size_t(it - mEntries.begin());
    delete it->popup;
    mEntries.erase(it);
    for (size_t i = index; i < mEntries.size(); ++i) mEntries[i].popup->MoveBy(-width, 0);
    mNextPosition -= width;
}

// Listeners need to hear only when the shown state changes which filters apply, that is, when some
// popup is set.
void CFieldsUIFilter::VisibilityChanged() {
    if (AnyFilterSet()) BroadcastMessage(mChangedMessage, nullptr);
}

// A hidden bar filters nothing, so it answers 0. The "Any" item and the separator also give 0.
UInt16 CFieldsUIFilter::GetQuestionFormatFilter() const {
    LPopupButton* popup = FindPopup(kQuestionFormat);
    if (!IsVisible() || popup == nullptr) return 0;
    SInt32 item = popup->GetValue();
    return item >= 3 && item <= 9 ? kFormatCodes[item - 3] : 0;
}

// Answers false when hidden, without a format popup, or with a popup still at "Any" or the
// separator; the name is the popup's item text.
Boolean CFieldsUIFilter::GetQuestionFormatName(QString& outName) const {
    LPopupButton* popup = FindPopup(kQuestionFormat);
    if (!IsVisible() || popup == nullptr || popup->GetValue() < 3) return false;
    outName = popup->GetMenuItemText(SInt16(popup->GetValue()));
    return true;
}

// Lists every field popup, even those at "Any", but not the format popup. The list is empty while
// the bar is hidden.
void CFieldsUIFilter::GetActiveFilterNames(std::vector<std::wstring>& outNames) const {
    outNames.clear();
    if (!IsVisible()) return;
    for (const FilterEntry& entry : mEntries)
        if (entry.name != kQuestionFormat) outNames.push_back(entry.name);
}

// Unlike the other getters, this ignores visibility. `outValue` is left as it was when there is no
// popup or the popup is at "Any".
void CFieldsUIFilter::GetFilterValue(const std::wstring& name, std::wstring& outValue) const {
    LPopupButton* popup = FindPopup(name);
    if (popup == nullptr || popup->GetValue() <= 1) return;
    outValue = popup->GetMenuItemText(SInt16(popup->GetValue())).toStdWString();
}
