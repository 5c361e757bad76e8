#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"
#include "sdk/friendnet/graph_object_table_data_source.h"

class FNGraphObjectTableSelection;

// Told, a moment after the table's own handling, that the selection changed.
class FNGraphObjectSelectionChangedDelegate {
 public:
  virtual ~FNGraphObjectSelectionChangedDelegate() = default;
  virtual void graphObjectTableSelectionDidChange(FNGraphObjectTableSelection& selection) = 0;
};

// The selection model of the pickers' tables: the table's delegate, the
// selected objects in the order chosen (compared by id), single or multiple
// selection, checkmarks on tapped rows, and a change notice 0.1 s later on
// the main loop. Main thread.
class FNGraphObjectTableSelection
    : public ui::TableViewDelegate,
      public FNGraphObjectSelectionQueryDelegate,
      public std::enable_shared_from_this<FNGraphObjectTableSelection> {
 public:
  static constexpr double kNoticeDelay = 0.1;

  // Becomes the data source's selection delegate.
  static std::shared_ptr<FNGraphObjectTableSelection> initWithDataSource(
      std::shared_ptr<FNGraphObjectTableDataSource> dataSource);
  ~FNGraphObjectTableSelection() override;

  const std::shared_ptr<FNGraphObjectTableDataSource>& dataSource() const { return dataSource_; }
  std::shared_ptr<FNGraphObjectSelectionChangedDelegate> delegate() const {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<FNGraphObjectSelectionChangedDelegate> d) {
    delegate_ = std::move(d);
  }
  const std::vector<FNGraphObjectPtr>& selection() const { return selection_; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }

  bool selectionIncludesItem(const FNGraphObjectPtr& item) const;
  bool graphObjectTableDataSourceSelectionIncludesItem(FNGraphObjectTableDataSource&,
                                                       const FNGraphObjectPtr& item) override {
    return selectionIncludesItem(item);
  }
  void selectItem(const FNGraphObjectPtr& item, ui::TableViewCell* cell);
  void deselectItem(const FNGraphObjectPtr& item, ui::TableViewCell* cell,
                    bool raiseSelectionChanged);
  void deselectItems(const std::vector<FNGraphObjectPtr>& items, ui::TableView* tableView);
  void clearSelectionInTableView(ui::TableView* tableView);

  void didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void didDeselectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;

  std::string description() const;

 private:
  FNGraphObjectTableSelection() = default;
  void selectionChanged();

  std::shared_ptr<FNGraphObjectTableDataSource> dataSource_;
  std::weak_ptr<FNGraphObjectSelectionChangedDelegate> delegate_;
  std::vector<FNGraphObjectPtr> selection_;
  bool allowsMultipleSelection_ = true;
};
