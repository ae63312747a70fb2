/*
 * Tests how item and chapter rows answer a data browser's questions through their owner window,
 * using a fake owner whose cell texts spell out the row and the column asked for. `Ask` turns each
 * `GetSetData` call into one string: the status, plus the text or boolean it read. Item rows must
 * read their cells and refuse every edit. Chapter rows follow the read-only state of the bank or
 * the chapter's file, and a rename's status comes from the window. The last test builds a list
 * from layout text and checks double-click messages, drag data, row ownership and the
 * chapter-selection message.
 */
#include "desktop/items/CQuorvelDBItem.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/items/CItemRowList.h"
#include "desktop/items/CItemRowOwner.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/controls/LDataBrowser.h"
#include "platform/gui/controls/LDataBrowserImp.h"

namespace {

// A window as the rows see it: cell texts name the row and the column.
class FakeWindow : public CItemRowOwner {
public:
    // For row 3 and `kNumberColumn` the tests expect "3:Nb": the row number, a colon, then the
    // property's highest and lowest bytes as characters, so each answer shows which row and column
    // were asked for.
    std::wstring GetColumnText(SInt32 row, DataBrowserPropertyID property) override {
        return std::to_wstring(row) + L":" + std::wstring(1, wchar_t(property >> 24)) +
               std::wstring(1, wchar_t(property & 0xFF));
    }
    IconRef GetChapterIcon(SInt32, DataBrowserPropertyID) override { return MakeOSType("lock"); }
    Boolean IsBankReadOnly() override { return bankReadOnly; }
    // Only chapter 1 sits in a read-only file, which is what makes that chapter alone not
    // editable.
    Boolean IsFileReadOnly(SInt32 chapter) override { return chapter == 1; }
    OSStatus RenameChapter(SInt32 row, const std::wstring& name) override {
        renamed[row] = name;
        // An empty name gives -48 instead of `noErr`, so the rename test can see the window's
        // status come back as the answer.
        return name.empty() ? -48 : noErr;
    }
    SInt32 GetUserFieldCount() override { return userFields; }
    q6::qf6_File* GetItemFile() override { return nullptr; }
    Boolean MakeChapterDragData(SInt32, std::string& out) override {
        out = "chapter";
        return true;
    }
    Boolean MakeItemDragData(std::string& out) override {
        out = "items";
        // Counts the calls, so the drag test can check that the selection's data is made once for
        // several rows.
        ++itemDragData;
        return true;
    }

    Boolean bankReadOnly = false;
    SInt32 userFields = 2;
    int itemDragData = 0;
    std::map<SInt32, std::wstring> renamed;
};

// The answer of a row to one property, as "status" or "status text".
std::string Ask(LDataBrowserItem& row, DataBrowserPropertyID property, Boolean set = false, const char* text = "") {
    // On a read the data keeps its default kind, and the row sets the kind it answers with; on a
    // write it carries the text to store.
    DataBrowserItemData data;
    if (set) {
        data.kind = DataBrowserItemData::kText;
        data.text = text;
    }
    OSStatus status = row.GetSetData(property, &data, set);
    std::string answer = std::to_string(status);
    // Only a successful read adds text or a boolean, so every write and every refusal answers with
    // its bare status.
    if (status == noErr && !set && data.kind == DataBrowserItemData::kText) answer += " " + data.text.toStdString();
    if (status == noErr && !set && data.kind == DataBrowserItemData::kBoolean) answer += data.boolean ? " true" : " false";
    return answer;
}

TEST(QuorvelRows, ItemRowsAnswerTheirCellsAndRefuseEveryEdit) {
    FakeWindow window;
    CQuorvelItem row(&window, CQuorvelItem::kQuestion, 4, 7);
    // Cell texts are fetched for this row index, so the answers below all begin with "3:".
    row.SetRowIndex(3);
    struct Case {
        DataBrowserPropertyID property;
        Boolean set;
        const char* answer;
    } cases[] = {
        {kNumberColumn, false, "0 3:Nb"},
        {kDescriptionColumn, false, "0 3:Dc"},
        {kFormatColumn, false, "0 3:Fm"},
        {kOriginColumn, false, "0 3:Og"},
        {kFirstUserFieldColumn + 1, false, "0 3:G1"},
        {kFirstUserFieldColumn + 2, false, "-4979"},  // two user fields only
        {kFirstUserFieldColumn - 1, false, "-4979"},
        {MakeOSType("Zzzz"), false, "-4979"},
        {kDataBrowserItemIsActiveProperty, false, "0 true"},
        {kDataBrowserItemIsEditableProperty, false, "0 false"},
        {kDataBrowserItemIsContainerProperty, false, "0 false"},
        {kNumberColumn, true, "-4979"},
        {kDataBrowserItemIsActiveProperty, true, "-4979"},
    };
    // A failing case prints its property in hex, which names the column that answered wrong.
    for (const Case& c : cases) EXPECT_EQ(Ask(row, c.property, c.set), c.answer) << std::hex << c.property;
    EXPECT_EQ(row.GetUserFieldText(0), L"3:G0");  // fetched with the field asked for

    // Fewer fields than the row holds: what lies beyond is never read.
    window.userFields = 1;
    // The row has already read field 1, yet once the window reports a single field that column is
    // refused.
    EXPECT_EQ(Ask(row, kFirstUserFieldColumn + 1), "-4979");
    // A new place fetches every text again.
    row.SetRowIndex(5);
    // Moving the row to index 5 makes both a user field and a fixed column answer with the new row
    // number.
    EXPECT_EQ(Ask(row, kFirstUserFieldColumn), "0 5:G0");
    EXPECT_EQ(Ask(row, kDescriptionColumn), "0 5:Dc");
}

TEST(QuorvelRows, RowsBuiltWithoutAWindowHaveEmptyCells) {
    CItemRowList rows;
    // With no owner, the fixed columns read as empty text with `noErr`, user fields are refused,
    // and a chapter refuses a rename.
    rows.Append(new CQuorvelItem(nullptr, CQuorvelItem::kQuestion, 1, 1));
    rows.GetItem(0)->SetRowIndex(0);
    for (DataBrowserPropertyID property : {kNumberColumn, kDescriptionColumn, kFormatColumn, kOriginColumn})
        EXPECT_EQ(Ask(*rows.GetItem(0), property), "0 ");
    EXPECT_EQ(Ask(*rows.GetItem(0), kFirstUserFieldColumn), "-4979");
    CQuorvelChapter chapter(nullptr);
    chapter.SetRowIndex(0);
    EXPECT_EQ(Ask(chapter, kChapterColumn), "0 ");
    EXPECT_EQ(Ask(chapter, kChapterColumn, true, "New"), "-4979");
}

TEST(QuorvelRows, AChapterOfAReadOnlyBankOrFileIsNotEditable) {
    FakeWindow window;
    CChapterRowList chapters;
    for (SInt32 i = 0; i < 3; ++i) chapters.Append(new CQuorvelChapter(&window));
    for (SInt32 i = 0; i < 3; ++i) chapters.GetAt(i)->SetRowIndex(i);
    EXPECT_EQ(Ask(*chapters.GetChapter(0), kDataBrowserItemIsEditableProperty), "0 true");
    // Chapter 1 is not editable only because `FakeWindow::IsFileReadOnly` reports its file as
    // read-only; the bank is still writable.
    EXPECT_EQ(Ask(*chapters.GetChapter(1), kDataBrowserItemIsEditableProperty), "0 false");  // its file
    EXPECT_EQ(Ask(*chapters.GetChapter(2), kChapterColumn), "0 2:Cp");
    EXPECT_EQ(chapters.GetChapter(2)->GetIcon(), MakeOSType("lock"));
    window.bankReadOnly = true;
    // The row index is set again after the bank turns read-only, before the row is asked.
    chapters.GetAt(0)->SetRowIndex(0);
    EXPECT_EQ(Ask(*chapters.GetChapter(0), kDataBrowserItemIsEditableProperty), "0 false");

    // Renaming in place hands the name to the window, whose status is the answer.
    EXPECT_EQ(Ask(*chapters.GetChapter(2), kChapterColumn, true, "Kapitel"), "0");
    EXPECT_EQ(window.renamed[2], L"Kapitel");
    // The empty name still reaches the window (`renamed` is written first), and its -48 becomes
    // the answer.
    EXPECT_EQ(Ask(*chapters.GetChapter(2), kChapterColumn, true, ""), "-48");
    chapters.DeleteAt(1);
    EXPECT_EQ(chapters.GetCount(), 2);
}

// A list that keeps the drag state, as the document lists do.
class DragList : public LDataBrowser, public CRowDragState {
public:
    // Mixing in `CRowDragState` gives the list the `mDragStartedHere` and `mDragDataPending` flags
    // that the drag checks read.
    explicit DragList(LStream* stream) : LDataBrowser(stream) {}
};

class Listener : public LListener {
public:
    void ListenToMessage(MessageT message, void* ioParam) override {
        // Drops every message below 15000 except the chapter selection, so framework traffic does
        // not clutter `heard`.
        if (message < 15000 && message != msg_ChapterSelection) return;
        // A null parameter is recorded as -1; otherwise the `SInt32` it points to is recorded.
        heard.push_back({message, ioParam == nullptr ? -1 : *static_cast<SInt32*>(ioParam)});
    }
    std::vector<std::pair<MessageT, SInt32>> heard;
};

TEST(QuorvelRows, RowsTellTheirWindowThroughTheList) {
    RegisterFrameworkClasses();
    RegisterDataBrowserClasses();
    // Registering `DragList` under "tdbr" lets the layout text below build the list pane as that
    // class.
    URegistrar::RegisterClass_<DragList>(MakeOSType("tdbr"));
    const char* layout = R"(<layout id="9200"><pane class="wind" id="9200" frame="0 0 300 200">
        <text>Rows</text><bool>false</bool>
        <pane class="tdbr" id="5" frame="0 0 300 200"><code>idbr</code><int>0</int><code>lstv</code><int>0</int>
          <int>0</int><int>1</int><int>0</int><int>0</int><int>18</int><int>1</int><int>0</int><int>9200</int><int>3</int>
        </pane></pane></layout>)";
    // The window pane owns the list pane, which is found by its id 5.
    std::unique_ptr<LPane> window(UReanimator::ReadLayoutText(layout, 9200, nullptr));
    auto* list = FindPaneByID_<DragList>(static_cast<LView*>(window.get()), 5);
    Listener listener;
    list->AddListener(&listener);
    FakeWindow owner;

    CItemRowList items;
    for (SInt32 i = 0; i < 3; ++i) items.Append(new CQuorvelItem(&owner, CQuorvelItem::kQuestion, i + 1, i + 1));
    for (SInt32 i = 0; i < 3; ++i) {
        items.GetAt(i)->SetRowIndex(i);
        list->AddItem(items.GetAt(i));
    }
    list->SelectItem(items.GetAt(0));
    list->SelectItem(items.GetAt(2));
    // One double-click while rows 0 and 2 are selected yields one message per selected row, each
    // carrying that row's index.
    list->GetBrowserControl()->ItemNotificationCallback(items.GetAt(2)->GetItemID(), kDataBrowserItemDoubleClicked);
    EXPECT_EQ(listener.heard, (std::vector<std::pair<MessageT, SInt32>>{{msg_ItemDoubleClicked, 0},
                                                                       {msg_ItemDoubleClicked, 2}}));

    // Only the first row asked adds the selection's data to a drag.
    UDragData drag;
    DragItemRef reference = 0;
    EXPECT_TRUE(list->AddDragItem(&drag, items.GetAt(0), &reference));
    // Both calls succeed, but only the first asks the owner for data: `itemDragData` stays 1 and
    // the drag holds a single item.
    EXPECT_TRUE(list->AddDragItem(&drag, items.GetAt(2), &reference));
    EXPECT_EQ(owner.itemDragData, 1);
    EXPECT_EQ(drag.CountItems(), 1u);
    std::string data;
    EXPECT_TRUE(drag.GetFlavorData(1000, MakeOSType("FItm"), data));
    EXPECT_EQ(data, "items");
    EXPECT_TRUE(list->mDragStartedHere);
    EXPECT_FALSE(list->mDragDataPending);
    // The rows stay the row list's when the list lets them go.
    list->RemoveAllItems();
    EXPECT_EQ(items.GetCount(), 3);

    // The last chapter removed says that no chapter is selected.
    CChapterRowList chapters;
    chapters.Append(new CQuorvelChapter(&owner));
    chapters.Append(new CQuorvelChapter(&owner));
    for (SInt32 i = 0; i < 2; ++i) list->AddItem(chapters.GetAt(i));
    listener.heard.clear();
    // Removing the first of two chapters sends nothing; removing the last sends the chapter
    // selection with a null parameter, recorded as -1.
    list->RemoveItem(chapters.GetAt(0));
    EXPECT_TRUE(listener.heard.empty());
    list->RemoveItem(chapters.GetAt(1));
    EXPECT_EQ(listener.heard, (std::vector<std::pair<MessageT, SInt32>>{{msg_ChapterSelection, -1}}));
}

}  // namespace
