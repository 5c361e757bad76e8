#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/locale.h"
#include "platform/ui/table_view.h"
#include "sdk/friendnet/graph_object.h"

class FNGraphObjectTableCell;
class FNGraphObjectTableDataSource;
class FNURLConnection;

using FNGraphObjectPtr = std::shared_ptr<FNGraphObject>;

// Supplies what a picker row shows and which objects are listed. The title
// is required. The suffix, subtitle and picture operations are asked only
// while the data source's matching flag is on. Main thread.
class FNGraphObjectViewControllerDelegate {
 public:
  virtual ~FNGraphObjectViewControllerDelegate() = default;
  virtual std::optional<std::string> graphObjectTableDataSourceTitleOfItem(
      FNGraphObjectTableDataSource& dataSource, const FNGraphObjectPtr& item) = 0;
  virtual std::optional<std::string> graphObjectTableDataSourceTitleSuffixOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr&) {
    return std::nullopt;
  }
  virtual std::optional<std::string> graphObjectTableDataSourceSubtitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr&) {
    return std::nullopt;
  }
  virtual std::optional<std::string> graphObjectTableDataSourcePictureUrlOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr&) {
    return std::nullopt;
  }
  // Objects answered false are left out; the default keeps them all.
  virtual bool graphObjectTableDataSourceFilterIncludesItem(FNGraphObjectTableDataSource&,
                                                            const FNGraphObjectPtr&) {
    return true;
  }
  // The last word on a filled cell; the default does nothing.
  virtual void graphObjectTableDataSourceCustomizeTableCell(FNGraphObjectTableDataSource&,
                                                            FNGraphObjectTableCell&) {}
};

// Tells whether an object is selected (its row carries a checkmark).
class FNGraphObjectSelectionQueryDelegate {
 public:
  virtual ~FNGraphObjectSelectionQueryDelegate() = default;
  virtual bool graphObjectTableDataSourceSelectionIncludesItem(FNGraphObjectTableDataSource&,
                                                               const FNGraphObjectPtr& item) = 0;
};

// Asked for more data when the loading row is shown.
class FNGraphObjectDataSourceDataNeededDelegate {
 public:
  virtual ~FNGraphObjectDataSourceDataNeededDelegate() = default;
  virtual void graphObjectTableDataSourceNeedsData(FNGraphObjectTableDataSource& dataSource,
                                                   ui::IndexPath triggeredByIndexPath) = 0;
};

// Orders objects inside a section by one field, compared as localised
// case-insensitive text.
struct FNSortDescriptor {
  std::string key;
  bool ascending = true;
};

// Turns a flat list of graph objects into a table's sections and rows:
// filtered, grouped by a field (first letters or the locale's index
// collation), sorted, with a section index from six objects on, picture
// downloads on demand and a trailing loading row while more data is
// expected. Main thread.
class FNGraphObjectTableDataSource
    : public ui::TableViewDataSource,
      public std::enable_shared_from_this<FNGraphObjectTableDataSource> {
 public:
  static constexpr const char* kCellIdentifier = "fnTableCell";

  FNGraphObjectTableDataSource();
  ~FNGraphObjectTableDataSource() override;

  const std::vector<FNGraphObjectPtr>& data() const { return data_; }
  const std::shared_ptr<const ui::Image>& defaultPicture() const { return defaultPicture_; }
  void setDefaultPicture(std::shared_ptr<const ui::Image> p) { defaultPicture_ = std::move(p); }
  std::shared_ptr<FNGraphObjectViewControllerDelegate> controllerDelegate() const {
    return controllerDelegate_.lock();
  }
  void setControllerDelegate(std::weak_ptr<FNGraphObjectViewControllerDelegate> d) {
    controllerDelegate_ = std::move(d);
  }
  const std::optional<std::string>& groupByField() const { return groupByField_; }
  void setGroupByField(std::optional<std::string> f) { groupByField_ = std::move(f); }
  bool useCollation() const { return useCollation_; }
  void setUseCollation(bool use);
  const std::shared_ptr<base::IndexedCollation>& collation() const { return collation_; }
  bool showSections() const { return showSections_; }
  const std::vector<std::string>& indexKeys() const { return indexKeys_; }
  const std::map<std::string, std::vector<FNGraphObjectPtr>>& indexMap() const { return indexMap_; }
  bool itemTitleSuffixEnabled() const { return itemTitleSuffixEnabled_; }
  void setItemTitleSuffixEnabled(bool e) { itemTitleSuffixEnabled_ = e; }
  bool itemPicturesEnabled() const { return itemPicturesEnabled_; }
  void setItemPicturesEnabled(bool e) { itemPicturesEnabled_ = e; }
  bool itemSubtitleEnabled() const { return itemSubtitleEnabled_; }
  void setItemSubtitleEnabled(bool e) { itemSubtitleEnabled_ = e; }
  const std::set<std::shared_ptr<FNURLConnection>>& pendingURLConnections() const {
    return pendingURLConnections_;
  }
  std::shared_ptr<FNGraphObjectSelectionQueryDelegate> selectionDelegate() const {
    return selectionDelegate_.lock();
  }
  void setSelectionDelegate(std::weak_ptr<FNGraphObjectSelectionQueryDelegate> d) {
    selectionDelegate_ = std::move(d);
  }
  const std::vector<FNSortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
  void setSortDescriptors(std::vector<FNSortDescriptor> d) { sortDescriptors_ = std::move(d); }
  std::shared_ptr<FNGraphObjectDataSourceDataNeededDelegate> dataNeededDelegate() const {
    return dataNeededDelegate_.lock();
  }
  void setDataNeededDelegate(std::weak_ptr<FNGraphObjectDataSourceDataNeededDelegate> d) {
    dataNeededDelegate_ = std::move(d);
  }
  bool expectingMoreGraphObjects() const { return expectingMoreGraphObjects_; }

  // The fields, the further names and the group field, sorted without
  // regard to case and joined with ",".
  std::string fieldsForRequestIncluding(const std::set<std::string>& fields,
                                        const std::vector<std::string>& more) const;
  // Data dropped, more expected; clearGraphObjects also drops the sections.
  void prepareForNewRequest();
  void clearGraphObjects();
  // Appends a page; nullopt marks the end of the data (an empty page does not).
  void appendGraphObjects(const std::optional<std::vector<FNGraphObjectPtr>>& objects);
  bool hasGraphObjects() const { return !data_.empty(); }
  void bindTableView(ui::TableView& tableView);
  void cancelPendingRequests();
  // Rebuilds the sections from the data.
  void update();
  bool filterIncludesItem(const FNGraphObjectPtr& item);
  void setSortingByFields(const std::vector<std::string>& fields, bool ascending);
  void setSortingBySingleField(const std::string& field, bool ascending);
  std::shared_ptr<FNGraphObjectTableCell> cellWithTableView(ui::TableView& tableView);

  std::string indexKeyOfItem(const FNGraphObjectPtr& item) const;
  FNGraphObjectPtr itemAtIndexPath(ui::IndexPath indexPath) const;
  std::optional<ui::IndexPath> indexPathForItem(const FNGraphObjectPtr& item) const;
  bool isLastSection(int section) const;
  bool isActivityIndicatorIndexPath(ui::IndexPath indexPath) const;
  std::string titleForSection(int section) const;
  const std::vector<FNGraphObjectPtr>* sectionItemsForSection(int section) const;
  std::shared_ptr<const ui::Image> tableViewImageForItem(ui::TableView& tableView,
                                                         const FNGraphObjectPtr& item);
  void addOrRemovePendingConnection(const std::shared_ptr<FNURLConnection>& connection);

  // Table view data source.
  int numberOfSections(ui::TableView&) override;
  int numberOfRows(ui::TableView&, int section) override;
  std::optional<std::string> titleForHeader(ui::TableView&, int section) override;
  std::vector<std::string> sectionIndexTitles(ui::TableView&) override;
  int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
  ui::TableViewCellPtr cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
  bool canEditRow(ui::TableView&, ui::IndexPath) override { return false; }

 private:
  std::vector<std::string> sectionList() const;
  std::size_t itemCountForSection(int section) const;
  void clearCell(FNGraphObjectTableCell& cell);

  std::vector<FNGraphObjectPtr> data_;
  std::shared_ptr<const ui::Image> defaultPicture_;
  std::weak_ptr<FNGraphObjectViewControllerDelegate> controllerDelegate_;
  std::optional<std::string> groupByField_;
  bool useCollation_ = false;
  std::shared_ptr<base::IndexedCollation> collation_;
  bool showSections_ = false;
  std::vector<std::string> indexKeys_;
  std::map<std::string, std::vector<FNGraphObjectPtr>> indexMap_;
  bool itemTitleSuffixEnabled_ = false;
  bool itemPicturesEnabled_ = false;
  bool itemSubtitleEnabled_ = false;
  std::set<std::shared_ptr<FNURLConnection>> pendingURLConnections_;
  std::weak_ptr<FNGraphObjectSelectionQueryDelegate> selectionDelegate_;
  std::vector<FNSortDescriptor> sortDescriptors_;
  std::weak_ptr<FNGraphObjectDataSourceDataNeededDelegate> dataNeededDelegate_;
  bool expectingMoreGraphObjects_ = true;
};
