// The control under a list: a Qt item model whose internal pointers are the row objects, shown
// in a tree view (containers are tree parents). It builds its columns from a column resource,
// asks the rows for their cells through the list, sorts through the list's comparator and turns
// the view's clicks, edits, selection changes and drags into the list's notifications.
//
// Layout fields (after the list's <code>idbr</code>), in this order:
//   <int> reserved, <code> view style ('lstv'), <int> scroll-bar flags (bit 31 horizontal,
//   bit 30 vertical), <int> selection flags, <int> initial sort order (1 increasing,
//   2 decreasing), <int> sort column and <int> disclosure column (1-based), <int> row height,
//   <int> header flag (0 hides the header), <int> title list id (indexed strings), <int> column
//   resource id (0: no columns), <int> key filter id.
//
// Column resources (":/quorvel/columns/<id>.xml"): <columns id="..."> holds one <column> per
// column, each with these fields in order: <code> property id, <code> property type, <int> title
// index in the title list (0: no title), <int> property flags (bit 0 editable), <int> minimum
// width, <int> maximum width, <int> initial width (0: the default), <int> header content type
// (132: a folder icon), <int> reserved, <int> header content value, <int> title justification,
// <int> reserved, <int> title font, <int> title style, <int> title size, <int> title offset.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "platform/gui/FrameworkTypes.h"
#include "platform/gui/controls/DataBrowserTypes.h"

class LDataBrowser;
class LDataBrowserItem;
class LStream;
class QTreeView;
class UDataBrowserView;

// One column as the column resource describes it.
struct SDataBrowserColumn {
    DataBrowserPropertyID property = 0;
    DataBrowserPropertyType type = kDataBrowserTextType;
    DataBrowserPropertyFlags flags = 0;
    SInt16 minWidth = 0;
    SInt16 maxWidth = 0;
    SInt16 initialWidth = 0;
    SInt16 headerContentType = 0;
    SInt16 headerContentValue = 0;
    SInt16 justification = 0;
    SInt16 titleFont = 0;
    SInt16 titleStyle = 0;
    SInt16 titleSize = 0;
    SInt16 titleOffset = 0;
    UInt16 initialOrder = 1;
    QString title;
};

// The key filters a layout may name by id (held for the list's subclasses, not applied here).
enum class EKeyFilter { kInteger = 1, kAlphaNumeric, kPrintingChar, kNegativeInteger, kPrintingCharAndCR };

class LDataBrowserImp : public QAbstractItemModel {
public:
    static constexpr ClassIDT class_ID = MakeOSType("idbr");
    static constexpr SInt16 kIconRefContent = 132;

    explicit LDataBrowserImp(LStream* stream);
    // Disables the callbacks first, then drops the columns.
    ~LDataBrowserImp() override;

    // Makes the tree view for the list (the list's widget; the list deletes it).
    QTreeView* MakeControl(LDataBrowser* browser);
    // Loads the columns (list view only) and sets the view up from the stream's fields.
    void FinishCreate();

    LDataBrowser* GetBrowser() const { return mBrowser; }
    QTreeView* GetView() const;
    // Lets the view handle the key it is dispatching to the list; true when it took it.
    Boolean OfferKey();

    // The stream's fields.
    DataBrowserViewStyle GetViewStyle() const { return mViewStyle; }
    UInt32 GetScrollBarFlags() const { return mScrollBarFlags; }
    DataBrowserSelectionFlags GetSelectionFlags() const { return mSelectionFlags; }
    UInt16 GetInitialSortOrder() const { return mInitialSortOrder; }
    // The sort and disclosure columns: the property id of the column at the layout's position,
    // or the layout's number itself when no column stands there.
    DataBrowserPropertyID GetSortProperty() const { return mSortProperty; }
    DataBrowserPropertyID GetDisclosureProperty() const { return mDisclosureProperty; }
    UInt16 GetRowHeight() const { return mRowHeight; }
    ResIDT GetTitleListID() const { return mTitleListID; }
    ResIDT GetColumnResourceID() const { return mColumnResID; }
    EKeyFilter GetKeyFilter() const { return mKeyFilter; }

    Boolean GetCallbacksEnabled() const { return mCallbacksEnabled; }
    void SetCallbacksEnabled(Boolean enabled) { mCallbacksEnabled = enabled; }

    // Columns: the descriptions of the resource, and those shown, in order.
    const std::vector<SDataBrowserColumn>& GetColumnDescriptions() const { return mColumns; }
    UInt32 CountShownColumns() const { return UInt32(mShown.size()); }
    DataBrowserPropertyID GetShownColumn(UInt32 index) const { return mShown.at(index); }
    int ShownColumnOf(DataBrowserPropertyID property) const;  // -1 when not shown
    OSStatus AddColumn(DataBrowserPropertyID property, UInt32 position);
    // Makes a column known beside the resource's (kept when one of that property is known).
    void DescribeColumn(const SDataBrowserColumn& column);
    OSStatus RemoveColumn(DataBrowserPropertyID property);
    OSStatus SetColumnFlags(DataBrowserPropertyID property, DataBrowserPropertyFlags flags);
    OSStatus SetColumnType(DataBrowserPropertyID property, DataBrowserPropertyType type);
    SDataBrowserColumn* FindDescription(DataBrowserPropertyID property);

    // Rows.
    OSStatus AddItems(const std::vector<LDataBrowserItem*>& items, DataBrowserItemID container);
    OSStatus RemoveItem(LDataBrowserItem* item);
    void RemoveAllItems();
    Boolean Contains(DataBrowserItemID item) const;
    // Every row below the container, at every level, in shown order.
    void CollectItems(DataBrowserItemID container, Boolean recurse, std::vector<LDataBrowserItem*>& out) const;
    QModelIndex IndexOf(DataBrowserItemID item, int column = 0) const;
    LDataBrowserItem* ItemOf(const QModelIndex& index) const;
    void OpenContainer(DataBrowserItemID container);
    void CloseContainer(DataBrowserItemID container);
    Boolean IsContainerOpen(DataBrowserItemID container) const;
    // Tells the view that the property (0: all) of the row changed.
    void ItemChanged(DataBrowserItemID item, DataBrowserPropertyID property);
    // Sorts the container's rows again, with their children (0: the whole list).
    void SortContainer(DataBrowserItemID container);

    // The callbacks: each checks that a list exists and that callbacks are enabled.
    OSStatus ItemDataCallback(DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                              Boolean setValue);
    Boolean ItemCompareCallback(DataBrowserItemID one, DataBrowserItemID two, DataBrowserPropertyID sortProperty);
    void ItemNotificationCallback(DataBrowserItemID item, DataBrowserItemNotification message);

    // The model.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The number of live implementations in the process.
    static int CountLiveImplementations();

private:
    struct Node {
        DataBrowserItemID parent = kDataBrowserNoItem;
        std::vector<DataBrowserItemID> children;
        Boolean open = false;
    };
    const Node* FindNode(DataBrowserItemID item) const;
    Node* FindNode(DataBrowserItemID item);
    int RowInParent(DataBrowserItemID item) const;
    Boolean IsContainer(DataBrowserItemID item) const;
    Boolean AskBoolean(DataBrowserItemID item, DataBrowserPropertyID property, Boolean fallback) const;
    Boolean Sorting() const;
    Boolean SortsBefore(DataBrowserItemID one, DataBrowserItemID two);
    // Takes the rows (with their children) out of the model; the ids come back children first.
    void DetachRows(DataBrowserItemID container, int first, int last, std::vector<DataBrowserItemID>& out);
    void LoadColumns();
    void ApplyColumnWidth(DataBrowserPropertyID property);
    void SyncView(DataBrowserItemID container, bool open);
    Boolean DropTarget(const QMimeData* data, int row, const QModelIndex& parent, bool receive) const;

    LDataBrowser* mBrowser = nullptr;
    UDataBrowserView* mView = nullptr;
    DataBrowserViewStyle mViewStyle = kDataBrowserListView;
    UInt32 mScrollBarFlags = 0;
    DataBrowserSelectionFlags mSelectionFlags = 0;
    UInt16 mInitialSortOrder = 1;
    UInt32 mSortColumn = 0;
    UInt32 mDisclosureColumn = 0;
    DataBrowserPropertyID mSortProperty = 0;
    DataBrowserPropertyID mDisclosureProperty = 0;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    UInt16 mRowHeight = 0;
    UInt16 mHeaderFlag = 1;
    ResIDT mTitleListID = 0;
    ResIDT mColumnResID = 0;
    EKeyFilter mKeyFilter = EKeyFilter::kPrintingChar;
    Boolean mCallbacksEnabled = true;
    Boolean mSyncingView = false;
    std::vector<SDataBrowserColumn> mColumns;
    std::vector<DataBrowserPropertyID> mShown;
    Node mRoot;
    std::map<DataBrowserItemID, Node> mNodes;
    // The style's icons, made once each: making one reads and decodes its image files, and a
    // list asks for them at every row it paints.
    QIcon IconFor(IconRef icon) const;
    mutable std::map<IconRef, QIcon> mIcons;
};

// Control implementations by class id, as the list's layout names them.
namespace UDataBrowserRegistry {
using ImpCreator = std::function<LDataBrowserImp*(LStream*)>;
void RegisterImp(ClassIDT id, ImpCreator creator);
// Throws err_UnknownClass for an id that is not registered.
LDataBrowserImp* CreateImp(ClassIDT id, LStream* stream);
}  // namespace UDataBrowserRegistry
