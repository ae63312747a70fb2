/*
 * Exercises LDataBrowser and its LDataBrowserImp model through TestRow rows. These rows record
 * every notification, deletion, edit and drag question in a shared Journal, so each test can check
 * what the list asked and told them. DataBrowserTest builds a window from layout text holding the
 * list as pane 5 and listens to the list's broadcasts. It deletes the window afterwards, which
 * removes and deletes any rows still listed. Tests add rows with Add, read the shown order from
 * the model with Names, and drive the list both through its own calls and through the tree view as
 * a user would.
 */
#include "platform/gui/controls/LDataBrowser.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QTreeView>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MacMemory.h"
#include "platform/base/work_ratio_test_util.h"
#include "platform/gui/LComparator.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LStream.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/LDataBrowserImp.h"
#include "platform/gui/controls/LDataBrowserItem.h"

namespace {

// These properties match the columns the layout's column resource defines; kName is the first
// column.
constexpr DataBrowserPropertyID kName = MakeOSType("Name");
constexpr DataBrowserPropertyID kKind = MakeOSType("Kind");
constexpr DataBrowserPropertyID kSize = MakeOSType("Size");

// What the rows heard, by row name.
struct Journal {
    // Keyed by the row's name at the moment it heard, so a renamed row's later messages go under
    // its new name.
    std::map<std::string, std::vector<DataBrowserItemNotification>> heard;
    std::vector<std::string> deleted;
    std::vector<std::string> edits;
    std::vector<std::string> asked;  // drag questions

    int Count(const std::string& row, DataBrowserItemNotification message) const {
        auto it = heard.find(row);
        if (it == heard.end()) return 0;
        return int(std::count(it->second.begin(), it->second.end(), message));
    }
};

// A row with a name; a container row adds its children when it is opened.
class TestRow : public LDataBrowserItem {
public:
    TestRow(Journal& journal, std::string name, bool container = false, std::vector<std::string> children = {})
        : mJournal(journal), mName(std::move(name)), mContainer(container), mChildren(std::move(children)) {}
    // Deletion is journaled so tests can see which rows the list freed, and in what order.
    ~TestRow() override { mJournal.deleted.push_back(mName); }

    OSStatus GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef data, Boolean setValue) override {
        // Only the name may be set. The string the getter returns is released here, so it is the
        // caller's to free.
        if (setValue) {
            if (property != kName) return errDataBrowserPropertyNotSupported;
            CFStringRef text = nullptr;
            OSStatus status = GetDataBrowserItemDataText(data, &text);
            if (status != noErr) return status;
            mName = UTextConvert::FromCFString(text).toStdString();
            CFRelease(text);
            mJournal.edits.push_back(mName);
            return noErr;
        }
        switch (property) {
            case kName:
                // The icon is set before the text, and only the text setter marks the cell's kind,
                // so a name cell carries both; a plain file gets icon 0.
                SetDataBrowserItemDataIcon(data, mContainer ? MakeOSType("fldr") : 0);
                return SetText(data, mName);
            case kKind: return SetText(data, mContainer ? "folder" : "file");
            // Every row claims to be editable, so whether a cell can be edited is decided by its
            // column's editable flag.
            case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(data, mContainer);
            case kDataBrowserItemIsEditableProperty: return SetDataBrowserItemDataBooleanValue(data, true);
            default: return errDataBrowserPropertyNotSupported;
        }
    }
    void Notify(DataBrowserItemNotification message) override {
        mJournal.heard[mName].push_back(message);
        // Each opening adds fresh TestRows under this row, so a reopened container is refilled.
        // The base call comes last because it deletes the row on kDataBrowserItemRemoved.
        if (message == kDataBrowserContainerOpened)
            for (const std::string& child : mChildren) GetOwner()->AddItem(new TestRow(mJournal, child), GetItemID());
        LDataBrowserItem::Notify(message);  // deletes the row when it is removed
    }
    Boolean AcceptDragItem(DragRef, DragItemRef ref) override { return Asked("accept", ref); }
    Boolean ReceiveDragItem(DragRef, DragItemRef ref) override { return Asked("receive", ref); }
    Boolean AddDragItem(DragRef drag, DragItemRef* outRef) override {
        *outRef = DragItemRef(mName.size());
        drag->AddFlavor(*outRef, MakeOSType("TEXT"), mName.data(), Size(mName.size()));
        return true;
    }

    const std::string& Name() const { return mName; }

private:
    static OSStatus SetText(DataBrowserItemDataRef data, const std::string& text) {
        CFStringRef string = UTextConvert::ToCFString(QString::fromStdString(text));
        OSStatus status = SetDataBrowserItemDataText(data, string);
        CFRelease(string);
        return status;
    }
    Boolean Asked(const char* what, DragItemRef ref) {
        mJournal.asked.push_back(std::string(what) + " " + mName + " " + std::to_string(ref));
        // Reference 99 is the one the tests use to make a row refuse.
        return ref != 99;
    }

    Journal& mJournal;
    std::string mName;
    bool mContainer;
    std::vector<std::string> mChildren;
};

// Orders rows by name, and notes the sort property it was given.
class NameComparator : public LComparator {
public:
    // Called with the sort property as key; it only notes that property, so tests can see which
    // one the list sorts by.
    SInt32 CompareToKey(const void*, UInt32, const void* key) override {
        mProperty = *static_cast<const DataBrowserPropertyID*>(key);
        return 0;
    }
    // Both arguments point at item ids, which are the rows' addresses, so each one maps straight
    // back to its TestRow.
    SInt32 Compare(const void* one, const void* two, UInt32, UInt32) override {
        const std::string& a = Row(one)->Name();
        const std::string& b = Row(two)->Name();
        return a < b ? -1 : (a == b ? 0 : 1);
    }
    DataBrowserPropertyID mProperty = 0;

private:
    static const TestRow* Row(const void* id) {
        return static_cast<const TestRow*>(LDataBrowserItem::FromItemID(*static_cast<const DataBrowserItemID*>(id)));
    }
};

class Listener : public LListener {
public:
    void ListenToMessage(MessageT message, void*) override {
        // msg_BroadcasterDied is dropped so the counts reflect only the list's item and selection
        // messages.
        if (message != msg_BroadcasterDied) messages.push_back(message);
    }
    int Count(MessageT message) const { return int(std::count(messages.begin(), messages.end(), message)); }
    std::vector<MessageT> messages;
};

class DataBrowserTest : public ::testing::Test {
protected:
    DataBrowserTest() {
        RegisterFrameworkClasses();
        RegisterDataBrowserClasses();
    }
    // Deleting the window takes the list with it, and the list removes every row still listed.
    // Tests that build several lists delete and null mWindow themselves.
    ~DataBrowserTest() override { delete mWindow; }

    // A window with the list (pane 5) of the test columns.
    LDataBrowser* MakeList(SInt32 sortColumn = 1, UInt32 selectionFlags = 0) {
        // %1 receives the selection flags and %2 the sort column; the rest of the layout is fixed.
        QString layout = QString(R"(<layout id="9100"><pane class="wind" id="9100" frame="0 0 400 300">
            <text>Lists</text><bool>false</bool>
            <pane class="dbrw" id="5" frame="10 10 380 280"><code>idbr</code>
              <int>0</int><code>lstv</code><int>-1073741824</int><int>%1</int><int>1</int><int>%2</int><int>1</int>
              <int>18</int><int>1</int><int>9100</int><int>9100</int><int>3</int></pane></pane></layout>)")
                             .arg(selectionFlags)
                             .arg(sortColumn);
        mWindow = dynamic_cast<LWindow*>(UReanimator::ReadLayoutText(layout.toUtf8(), 9100, nullptr));
        mList = FindPaneByID_<LDataBrowser>(mWindow, 5);
        mList->AddListener(&mListener);
        return mList;
    }
    LDataBrowserImp* Imp() const { return mList->GetBrowserControl(); }

    // The names of the top-level rows, or of the rows below a container, in shown order.
    std::vector<std::string> Names(const QModelIndex& parent = QModelIndex()) const {
        std::vector<std::string> names;
        // Counts only the parent's direct children and reads column 0's display text.
        for (int r = 0; r < Imp()->rowCount(parent); ++r)
            names.push_back(Imp()->index(r, 0, parent).data().toString().toStdString());
        return names;
    }

    TestRow* Add(const std::string& name, bool container = false, std::vector<std::string> children = {}) {
        auto* row = new TestRow(mJournal, name, container, std::move(children));
        // Once added, the row belongs to the list and is deleted when removed.
        EXPECT_EQ(mList->AddItem(row), noErr);
        return row;
    }

    Journal mJournal;
    Listener mListener;
    LWindow* mWindow = nullptr;
    LDataBrowser* mList = nullptr;
};

TEST_F(DataBrowserTest, ColumnsComeFromTheColumnResourceAndTheSortColumnBecomesItsProperty) {
    struct Case {
        SInt32 sortColumn;
        DataBrowserPropertyID expected;
    } cases[] = {{0, 0}, {2, kKind}, {3, kSize}, {9, 9}};
    for (const Case& c : cases) {
        MakeList(c.sortColumn);
        EXPECT_EQ(Imp()->GetSortProperty(), c.expected) << c.sortColumn;
        // Each case needs its own window, so the previous one is freed before the next MakeList.
        delete mWindow;
        mWindow = nullptr;
    }
    MakeList();
    ASSERT_EQ(mList->CountColumns(), 3u);
    EXPECT_EQ(Imp()->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(Imp()->headerData(1, Qt::Horizontal).toString(), "");  // title index 0
    EXPECT_EQ(Imp()->headerData(2, Qt::Horizontal).toString(), "Size");
    EXPECT_FALSE(Imp()->headerData(2, Qt::Horizontal, Qt::DecorationRole).isNull());  // icon header
    EXPECT_EQ(mList->GetTreeView()->columnWidth(0), 150);
    EXPECT_EQ(Imp()->GetKeyFilter(), EKeyFilter::kPrintingChar);

    // Columns go and come back by property; the resource must define them.
    EXPECT_EQ(mList->RemoveColumn(kKind), noErr);
    // A removed column cannot be removed twice, and only properties the column resource defines
    // can be added back.
    EXPECT_EQ(mList->RemoveColumn(kKind), errDataBrowserPropertyNotFound);
    EXPECT_EQ(mList->AddColumn(MakeOSType("None"), 1), errDataBrowserPropertyNotFound);
    EXPECT_EQ(mList->AddColumn(kKind, 1), noErr);
    EXPECT_EQ(Imp()->GetShownColumn(0), kKind);
    EXPECT_EQ(mList->SetColumnPropertyType(kKind, kDataBrowserDateTimeType), noErr);
    EXPECT_EQ(Imp()->GetShownColumn(0), kKind);  // back at its place
    EXPECT_EQ(mList->RemoveAllColumns(), noErr);
    EXPECT_EQ(mList->CountColumns(), 0u);
    // After RemoveAllColumns no property is shown, so its type cannot be changed.
    EXPECT_EQ(mList->SetColumnPropertyType(kKind, kDataBrowserTextType), errDataBrowserPropertyNotFound);
}

TEST_F(DataBrowserTest, RowsSortThroughTheComparatorWhileTheModelStaysConsistent) {
    MakeList(1);
    // The tester aborts on any model inconsistency raised by the inserts, sorts and removals
    // below.
    QAbstractItemModelTester tester(Imp(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    NameComparator comparator;
    mList->SetComparator(&comparator, false);
    Add("pear");
    Add("apple");
    TestRow* box = Add("box", true, {"zeta", "alpha"});
    // Rows are sorted by name as they are inserted, whatever order they were added in, and the
    // comparator heard kName as key because column 1 is the sort column.
    EXPECT_EQ(Names(), (std::vector<std::string>{"apple", "box", "pear"}));
    EXPECT_EQ(comparator.mProperty, kName);

    // Opening a container lets its row fill it; the children sort too.
    mList->OpenContainer(box->GetItemID());
    QModelIndex boxIndex = Imp()->IndexOf(box->GetItemID());
    EXPECT_EQ(Names(boxIndex), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(mList->GetTreeView()->isExpanded(boxIndex));
    // GetItemRow and GetItemAtRow number shown rows from 1 and include open children: apple 1, box
    // 2, alpha 3. IsValidRow checks only against the three top-level rows.
    EXPECT_EQ(mList->GetItemRow(box), 2u);
    EXPECT_EQ(static_cast<TestRow*>(mList->GetItemAtRow(3))->Name(), "alpha");
    EXPECT_TRUE(mList->IsValidRow(3));
    EXPECT_FALSE(mList->IsValidRow(4));  // only top-level rows count
    // Counting recursively sees the three top-level rows and the two children.
    EXPECT_EQ(mList->CountItems(kDataBrowserItemAnyState, true), 5u);

    // The header sorts descending.
    mList->GetTreeView()->sortByColumn(0, Qt::DescendingOrder);
    // Descending order applies at every level, children included.
    EXPECT_EQ(Names(), (std::vector<std::string>{"pear", "box", "apple"}));
    EXPECT_EQ(Names(Imp()->IndexOf(box->GetItemID())), (std::vector<std::string>{"zeta", "alpha"}));

    // Closing removes the children: each hears that it is removed and goes.
    mList->CloseContainer(box->GetItemID());
    // The children are deleted in their shown order, which is descending at this point.
    EXPECT_EQ(mJournal.deleted, (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(mJournal.Count("box", kDataBrowserContainerClosing), 1);
    EXPECT_EQ(mJournal.Count("box", kDataBrowserContainerClosed), 1);
    EXPECT_EQ(Imp()->rowCount(Imp()->IndexOf(box->GetItemID())), 0);
    // A closed container takes no rows; the caller keeps them.
    TestRow loose(mJournal, "loose");
    // The add fails and the list does not take the row, so the stack row stays valid to its
    // scope's end.
    EXPECT_EQ(mList->AddItem(&loose, box->GetItemID()), errDataBrowserItemNotAdded);

    // The view opens it again as a user would.
    mList->GetTreeView()->expand(Imp()->IndexOf(box->GetItemID()));
    // Expanding reopens the container, so the row hears Opened a second time and adds fresh
    // children.
    EXPECT_EQ(mJournal.Count("box", kDataBrowserContainerOpened), 2);
    EXPECT_EQ(Names(Imp()->IndexOf(box->GetItemID())).size(), 2u);
    // Removing the container removes its children with it.
    EXPECT_EQ(mList->RemoveItem(box), noErr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"pear", "apple"}));
}

TEST_F(DataBrowserTest, WithoutASortColumnRowsKeepTheirOrder) {
    MakeList(0);
    Add("pear");
    Add("apple");
    EXPECT_EQ(Names(), (std::vector<std::string>{"pear", "apple"}));
}

TEST_F(DataBrowserTest, CellsFlagsAndInPlaceEditsGoThroughTheRow) {
    MakeList();
    TestRow* row = Add("old");
    QModelIndex name = Imp()->IndexOf(row->GetItemID(), 0);
    QModelIndex kind = Imp()->IndexOf(row->GetItemID(), 1);
    EXPECT_EQ(kind.data().toString(), "file");
    EXPECT_TRUE(Imp()->flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(Imp()->flags(kind) & Qt::ItemIsEditable);  // the column is not editable
    // setData hands the text to the row's GetSetData with setValue true, and the cell then reads
    // the new name.
    EXPECT_TRUE(Imp()->setData(name, "new"));
    EXPECT_EQ(mJournal.edits, (std::vector<std::string>{"new"}));
    EXPECT_EQ(name.data().toString(), "new");
    EXPECT_FALSE(Imp()->setData(kind, "x"));  // the row refuses
    EXPECT_EQ(mList->SetColumnEditable(false, kName), noErr);
    EXPECT_FALSE(Imp()->flags(name) & Qt::ItemIsEditable);
    EXPECT_EQ(mList->SetColumnEditable(true, MakeOSType("None")), errDataBrowserPropertyNotFound);
    // One add broadcasts kDataBrowserItemAdded once, and the row learns its owner.
    EXPECT_EQ(mListener.Count(kDataBrowserItemAdded), 1);
    EXPECT_EQ(row->GetOwner(), mList);
}

TEST_F(DataBrowserTest, ADoubleClickTellsEverySelectedRowOnce) {
    MakeList();
    TestRow* rows[] = {Add("a"), Add("b"), Add("c"), Add("d")};
    // Rows a to c are selected and d is left out.
    for (int i = 0; i < 3; ++i) mList->SelectItem(rows[i]);
    EXPECT_TRUE(mList->IsItemSelected(rows[1]));
    EXPECT_FALSE(mList->IsItemSelected(rows[3]));
    EXPECT_EQ(mList->CountItems(kDataBrowserItemIsSelected, false), 3u);
    Handle ids = NewHandle(0);
    EXPECT_EQ(mList->GetItems(kDataBrowserItemIsSelected, ids), noErr);
    // GetItems fills the handle with one item id per selected row.
    EXPECT_EQ(GetHandleSize(ids), Size(3 * sizeof(DataBrowserItemID)));
    DisposeHandle(ids);

    mListener.messages.clear();
    // The notification names only b, yet every selected row hears the double click while the
    // listener gets a single broadcast.
    Imp()->ItemNotificationCallback(rows[1]->GetItemID(), kDataBrowserItemDoubleClicked);
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(mJournal.Count(name, kDataBrowserItemDoubleClicked), 1) << name;
    EXPECT_EQ(mJournal.Count("d", kDataBrowserItemDoubleClicked), 0);
    EXPECT_EQ(mListener.Count(kDataBrowserItemDoubleClicked), 1);
    // Selection changes reach the rows too; a notification without a row is not broadcast.
    EXPECT_EQ(mJournal.Count("a", kDataBrowserItemSelected), 1);
    EXPECT_EQ(mListener.Count(kDataBrowserSelectionSetChanged), 0);
}

TEST_F(DataBrowserTest, WithCallbacksOffRowsAreNeitherAskedNorTold) {
    MakeList();
    TestRow* row = Add("a");
    mListener.messages.clear();
    // With callbacks off the list neither reads cells nor forwards notifications, and the model
    // shows no data.
    Imp()->SetCallbacksEnabled(false);
    DataBrowserItemData data;
    EXPECT_EQ(Imp()->ItemDataCallback(row->GetItemID(), kName, &data, false), errDataBrowserItemNotFound);
    EXPECT_FALSE(Imp()->index(0, 0).data().isValid());
    Imp()->ItemNotificationCallback(row->GetItemID(), kDataBrowserItemDoubleClicked);
    EXPECT_EQ(mJournal.Count("a", kDataBrowserItemDoubleClicked), 0);
    EXPECT_TRUE(mListener.messages.empty());
    Imp()->SetCallbacksEnabled(true);
    // kDataBrowserNoItem has no row to ask, even with callbacks back on.
    EXPECT_EQ(Imp()->ItemDataCallback(kDataBrowserNoItem, kName, &data, false), errDataBrowserItemNotFound);
    EXPECT_EQ(Imp()->ItemDataCallback(row->GetItemID(), kName, &data, false), noErr);
}

TEST_F(DataBrowserTest, DragsAskEveryItemInTurnAndAnEmptyDragIsAccepted) {
    MakeList();
    TestRow* row = Add("target");
    UDragData empty;
    // A drag with no items is accepted without asking the row.
    EXPECT_TRUE(mList->AcceptDrag(&empty, row));
    EXPECT_TRUE(mList->ReceiveDrag(&empty, nullptr));
    EXPECT_TRUE(mJournal.asked.empty());

    UDragData drag;
    // Item references 1, 99 and 3 each carry one byte of TEXT; TestRow refuses 99.
    for (DragItemRef ref : {1u, 99u, 3u}) drag.AddFlavor(ref, MakeOSType("TEXT"), "x", 1);
    EXPECT_FALSE(mList->AcceptDrag(&drag, row));  // the second item is refused: the third is not asked
    EXPECT_EQ(mJournal.asked, (std::vector<std::string>{"accept target 1", "accept target 99"}));
    EXPECT_FALSE(mList->ReceiveDrag(&drag, nullptr));  // the list itself takes nothing

    // The drag travels as MIME data and comes back whole; damaged data is refused.
    std::unique_ptr<QMimeData> mime(drag.ToMimeData());
    EXPECT_EQ(mime->text(), "x");
    UDragData back;
    ASSERT_TRUE(UDragData::FromMimeData(mime.get(), back));
    EXPECT_EQ(back.CountItems(), 3u);
    // Items are numbered from 1, so the second item keeps reference 99.
    EXPECT_EQ(back.GetItemReference(2), 99u);
    std::string bytes;
    EXPECT_TRUE(back.GetFlavorData(3, MakeOSType("TEXT"), bytes));
    EXPECT_EQ(bytes, "x");
    QByteArray whole = mime->data(UDragData::kDragMimeType);
    // Cutting the last byte makes the data unreadable, and the failed read also empties the
    // destination.
    mime->setData(UDragData::kDragMimeType, whole.left(whole.size() - 1));
    EXPECT_FALSE(UDragData::FromMimeData(mime.get(), back));
    EXPECT_EQ(back.CountItems(), 0u);
}

TEST(DragData, ADragOfManyItemsIsReadInLinearTimeAndCountedWhole) {
    // Items without flavors, 8 bytes each: 100,000 are 800 KB.
    QMimeData mime;
    UDragData read;
    auto setup = [&](int count) {
        // The bytes are a little-endian item count, then 8 bytes per item; the first 4 hold its
        // reference and the rest stay zero.
        QByteArray bytes(4 + 8 * count, '\0');
        auto put = [&](int at, UInt32 value) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
        };
        put(0, UInt32(count));
        for (int i = 0; i < count; ++i) put(4 + 8 * i, UInt32(i + 1000));
        mime.setData(UDragData::kDragMimeType, bytes);
    };
    auto run = [&](int) { ASSERT_TRUE(UDragData::FromMimeData(&mime, read)); };
    // WorkRatio compares the run at 25,000 and at 100,000 items; four times the items must cost
    // under eight times the work, which a quadratic read would exceed.
    double ratio = WorkRatio(25000, 100000, setup, run);
    EXPECT_LT(ratio, 8.0) << "four times the items";
    EXPECT_EQ(read.CountItems(), 100000u);
    // References start at 1000, so item 100,000 holds 100,999, and an index past the count reads
    // 0.
    EXPECT_EQ(read.GetItemReference(100000), 100999u);
    EXPECT_EQ(read.GetItemReference(100001), 0u);
}

TEST_F(DataBrowserTest, SelectAllIsDisabledInASingleSelectionList) {
    // The same list is built once with multiple selection and once with kDataBrowserSelectOnlyOne.
    for (UInt32 flags : {0u, kDataBrowserSelectOnlyOne}) {
        MakeList(1, flags);
        TestRow* box = Add("box", true, {"inside"});
        Add("file");
        mList->OpenContainer(box->GetItemID());
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name = {0};
        mList->FindCommandStatus(cmd_SelectAll, enabled, usesMark, mark, name);
        // Select All is enabled only when no selection flag restricts the list.
        EXPECT_EQ(enabled, flags == 0) << flags;
        if (flags == 0) {
            EXPECT_TRUE(mList->ObeyCommand(cmd_SelectAll, nullptr));
            EXPECT_EQ(mList->CountItems(kDataBrowserItemIsSelected, true), 3u);  // every level
        }
        delete mWindow;
        mWindow = nullptr;
    }
}

TEST_F(DataBrowserTest, AListThatGoesRemovesItsRowsAndBroadcastsEachRemoval) {
    MakeList();
    TestRow* box = Add("box", true, {"inside"});
    Add("file");
    mList->OpenContainer(box->GetItemID());
    mListener.messages.clear();
    // Destroying the list removes each remaining row, the open child included, broadcasting each
    // removal and letting each row delete itself.
    delete mWindow;
    mWindow = nullptr;
    EXPECT_EQ(mListener.Count(kDataBrowserItemRemoved), 3);
    // Sorted because the order in which the list frees its rows while it is being destroyed is not
    // checked.
    std::sort(mJournal.deleted.begin(), mJournal.deleted.end());
    EXPECT_EQ(mJournal.deleted, (std::vector<std::string>{"box", "file", "inside"}));
}

}  // namespace
