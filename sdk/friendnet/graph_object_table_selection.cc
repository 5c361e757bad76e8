/*
 * Tracks which graph objects a picker has selected and keeps the table's checkmarks in step. It
 * registers itself as the data source's selection delegate, so the data source's cellForRow can
 * mark rows, and reacts to the table's row events: a tap toggles an object, and in
 * single-selection mode a new choice first clears the others. Membership is tested with
 * graphObjectInArray, not pointer identity. Each change is announced to the delegate later, on the
 * main run loop, rather than at once.
 */
#include "sdk/friendnet/graph_object_table_selection.h"

#include <algorithm>
#include <cstdio>

#include "platform/runloop/run_loop.h"
#include "sdk/friendnet/utility.h"

std::shared_ptr<FNGraphObjectTableSelection> FNGraphObjectTableSelection::initWithDataSource(
    std::shared_ptr<FNGraphObjectTableDataSource> dataSource) {
  // Made as a shared_ptr here so that it can be handed to the data source as a weak reference.
  std::shared_ptr<FNGraphObjectTableSelection> self(new FNGraphObjectTableSelection());
  self->dataSource_ = std::move(dataSource);
  if (self->dataSource_) self->dataSource_->setSelectionDelegate(self);
  return self;
}

FNGraphObjectTableSelection::~FNGraphObjectTableSelection() {
  // Unregisters so the data source stops asking about selection.
  if (dataSource_) dataSource_->setSelectionDelegate({});
}

bool FNGraphObjectTableSelection::selectionIncludesItem(const FNGraphObjectPtr& item) const {
  return FNUtility::graphObjectInArray(selection_, item) != nullptr;
}

void FNGraphObjectTableSelection::selectItem(const FNGraphObjectPtr& item,
                                             ui::TableViewCell* cell) {
  // Selecting an already selected object leaves the list as is but still sets the checkmark and
  // raises a notice.
  if (!FNUtility::graphObjectInArray(selection_, item)) {
    auto next = selection_;
    next.push_back(item);
    selection_ = std::move(next);
  }
  if (cell) cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
  selectionChanged();
}

void FNGraphObjectTableSelection::deselectItem(const FNGraphObjectPtr& item,
                                               ui::TableViewCell* cell,
                                               bool raiseSelectionChanged) {
  if (auto same = FNUtility::graphObjectInArray(selection_, item)) {
    auto next = selection_;
    next.erase(std::find(next.begin(), next.end(), same));
    selection_ = std::move(next);
  }
  if (cell) cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
  if (raiseSelectionChanged) selectionChanged();
}

void FNGraphObjectTableSelection::deselectItems(const std::vector<FNGraphObjectPtr>& items,
                                                ui::TableView* tableView) {
  // Works on a copy because items may be selection_ itself, which deselectItem shrinks during the
  // loop.
  const auto copy = items;
  for (const auto& item : copy) {
    ui::TableViewCellPtr cell;
    if (dataSource_ && tableView) {
      // A cell is fetched only for objects the data source can still place; others lose their
      // selection without a checkmark change.
      if (auto path = dataSource_->indexPathForItem(item)) cell = tableView->cellForRow(*path);
    }
    // Notices are held back here; each caller raises one for the whole batch.
    deselectItem(item, cell.get(), false);
  }
}

void FNGraphObjectTableSelection::clearSelectionInTableView(ui::TableView* tableView) {
  // An empty selection raises no notice.
  if (selection_.empty()) return;
  deselectItems(selection_, tableView);
  selectionChanged();
}

void FNGraphObjectTableSelection::didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) {
  auto cell = tableView.cellForRow(indexPath);
  auto item = dataSource_ ? dataSource_->itemAtIndexPath(indexPath) : nullptr;
  if (!item) return;  // the loading row
  if (selectionIncludesItem(item)) {
    deselectItem(item, cell.get(), true);
    return;
  }
  // In single-selection mode the old choice is cleared first, and selectItem's one notice covers
  // the swap.
  if (!allowsMultipleSelection_) deselectItems(selection_, &tableView);
  selectItem(item, cell.get());
}

void FNGraphObjectTableSelection::didDeselectRow(ui::TableView& tableView,
                                                 ui::IndexPath indexPath) {
  // With multiple selection the table's deselect events are ignored; toggling happens in
  // didSelectRow alone.
  if (allowsMultipleSelection_) return;
  auto item = dataSource_ ? dataSource_->itemAtIndexPath(indexPath) : nullptr;
  if (!item) return;
  auto cell = tableView.cellForRow(indexPath);
  deselectItem(item, cell.get(), false);
}

void FNGraphObjectTableSelection::selectionChanged() {
  if (!delegate()) return;
  // Each change has its own notice, after the table finished its handling.
  auto self = shared_from_this();
  // The task holds a strong reference, so the selection lives until the notice runs; the delegate
  // is fetched again then, as it may be gone.
  rl::RunLoop::main().performAfter(kNoticeDelay, [self] {
    if (auto d = self->delegate()) d->graphObjectTableSelectionDidChange(*self);
  });
}

std::string FNGraphObjectTableSelection::description() const {
  char head[160];
  std::snprintf(head, sizeof head,
                "<FNGraphObjectTableSelection: %p, allowsMultipleSelection: %s, delegate: %p, "
                "selection: [",
                static_cast<const void*>(this), allowsMultipleSelection_ ? "YES" : "NO",
                static_cast<const void*>(delegate().get()));
  std::string text = head;
  bool first = true;
  for (const auto& item : selection_) {
    if (!first) text += ", ";
    first = false;
    base::Value id = item->objectForKey("id").toValue();
    // Each object is shown by its id field, or by a fixed placeholder when it has none.
    text += id.isNil() ? std::string("<FNGraphObject>") : id.description();
  }
  return text + "]>";
}
