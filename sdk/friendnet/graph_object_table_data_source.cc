/*
 * Builds table sections from a flat, paged list of graph objects and serves them to a table view.
 * Pages arrive through appendGraphObjects into data_. update then filters them through the
 * controller delegate, groups them by an index key taken from groupByField_ (its upper-cased first
 * character, or a collation section title), sorts each group by sortDescriptors_, and stores the
 * result in indexKeys_ and indexMap_, which every later row lookup and table callback reads. While
 * more objects are expected and a data-needed delegate exists, the last section gets an extra
 * loading row whose display asks for the next page. Picture downloads stay in
 * pendingURLConnections_ until they end and write into the row's cell on arrival.
 */
#include "sdk/friendnet/graph_object_table_data_source.h"

#include <algorithm>

#include "platform/base/text.h"
#include "sdk/friendnet/graph_object_table_cell.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/url_connection.h"
#include "sdk/friendnet/utility.h"

namespace {

// The field's value as text, or nullopt when the object lacks it.
std::optional<std::string> fieldText(const FNGraphObjectPtr& item, const std::string& field) {
  // Strings pass through and numbers become their text form, so numeric values can still be
  // grouped and sorted; any other kind counts as missing.
  base::Value v = item->objectForKey(field).toValue();
  if (v.isString()) return v.string();
  if (v.isNumber()) return v.stringValue();
  return std::nullopt;
}

// The first character (a whole code point, never half of one).
std::string firstCharacter(const std::string& text) {
  if (text.empty()) return text;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The UTF-8 lead byte gives the sequence length: below 0x80 one byte, 0xC0 to 0xDF two, 0xE0 to
  // 0xEF three, 0xF0 and up four; a stray continuation byte (0x80 to 0xBF) is taken alone. For
  // example "é" starts with 0xC3, so two bytes are kept.
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // The min keeps a sequence cut short at the end of the text from reading past it.
  return text.substr(0, std::min(n, text.size()));
}

// Strict weak ordering for stable_sort: descriptors are tried in order and the first one that
// tells the objects apart decides; if all tie, false keeps their existing order.
bool sortedBefore(const FNGraphObjectPtr& a, const FNGraphObjectPtr& b,
                  const std::vector<FNSortDescriptor>& descriptors) {
  for (const auto& d : descriptors) {
    auto va = fieldText(a, d.key);
    auto vb = fieldText(b, d.key);
    int order = 0;
    if (!va && !vb) {
      order = 0;
    } else if (!va) {
      order = -1;  // a missing value sorts first
    } else if (!vb) {
      order = 1;
    } else {
      order = static_cast<int>(base::localizedCaseInsensitiveCompare(*va, *vb));
    }
    // A negative order means a comes first in ascending terms; a descending descriptor flips the
    // test, so a missing value then sorts last.
    if (order != 0) return d.ascending ? order < 0 : order > 0;
  }
  return false;
}

}  // namespace

FNGraphObjectTableDataSource::FNGraphObjectTableDataSource() = default;

FNGraphObjectTableDataSource::~FNGraphObjectTableDataSource() {
  // Downloads hold the data source until they end; one left here means
  // that promise was broken.
  if (!pendingURLConnections_.empty()) {
    FNLogger::consoleLog(
        "FNConditionalLog: FNGraphObjectTableDataSource pending connection did not retain self");
  }
}

void FNGraphObjectTableDataSource::setUseCollation(bool use) {
  // Setting the same value again keeps the current collation object.
  if (use == useCollation_) return;
  useCollation_ = use;
  // The collation exists exactly while useCollation_ is true; readers check both and fall back to
  // first letters when either is off.
  collation_ = use ? std::make_shared<base::IndexedCollation>() : nullptr;
}

std::string FNGraphObjectTableDataSource::fieldsForRequestIncluding(
    const std::set<std::string>& fields, const std::vector<std::string>& more) const {
  // The set drops exact duplicates, so a group field already listed appears once; names differing
  // only in case stay separate.
  std::set<std::string> all = fields;
  all.insert(more.begin(), more.end());
  if (groupByField_) all.insert(*groupByField_);
  std::vector<std::string> sorted(all.begin(), all.end());
  // Case-insensitive order, with stable_sort keeping the set's case-sensitive order among equal
  // names: fields {"name","id","Picture"} with group field "name" give "id,name,Picture".
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return base::compare(a, b, base::kCaseInsensitiveSearch) == base::Ordering::Ascending;
  });
  std::string joined;
  for (const auto& f : sorted) {
    if (!joined.empty()) joined += ",";
    joined += f;
  }
  return joined;
}

void FNGraphObjectTableDataSource::prepareForNewRequest() {
  // Only the raw data is dropped; the sections from the last update stay until update runs again.
  data_.clear();
  expectingMoreGraphObjects_ = true;
}

void FNGraphObjectTableDataSource::clearGraphObjects() {
  indexKeys_.clear();
  indexMap_.clear();
  // Re-arms the loading row for the coming request.
  prepareForNewRequest();
}

void FNGraphObjectTableDataSource::appendGraphObjects(
    const std::optional<std::vector<FNGraphObjectPtr>>& objects) {
  // nullopt marks the end of the data: the loading row is gone from the next numberOfRows on, and
  // data_ is left as it is.
  if (!objects) {
    expectingMoreGraphObjects_ = false;
    return;
  }
  // Pages accumulate in arrival order; they reach the table only after update.
  data_.insert(data_.end(), objects->begin(), objects->end());
}

void FNGraphObjectTableDataSource::bindTableView(ui::TableView& tableView) {
  // The table holds the data source weakly, so it must be owned by a shared_ptr elsewhere for
  // weak_from_this to yield anything.
  tableView.setDataSource(weak_from_this());
  tableView.setRowHeight(FNGraphObjectTableCell::rowHeight());
}

void FNGraphObjectTableDataSource::cancelPendingRequests() {
  // Iterates over a copy so that erasures from pendingURLConnections_ during a cancel cannot
  // disturb the loop.
  auto pending = pendingURLConnections_;
  for (const auto& c : pending) c->cancel();
}

bool FNGraphObjectTableDataSource::filterIncludesItem(const FNGraphObjectPtr& item) {
  auto d = controllerDelegate();
  // Without a controller delegate every object is kept.
  return d ? d->graphObjectTableDataSourceFilterIncludesItem(*this, item) : true;
}

void FNGraphObjectTableDataSource::setSortingByFields(const std::vector<std::string>& fields,
                                                      bool ascending) {
  // Replaces earlier descriptors; every field gets the same direction, and earlier fields take
  // precedence in sortedBefore.
  sortDescriptors_.clear();
  for (const auto& f : fields) sortDescriptors_.push_back({f, ascending});
}

void FNGraphObjectTableDataSource::setSortingBySingleField(const std::string& field,
                                                           bool ascending) {
  setSortingByFields({field}, ascending);
}

std::shared_ptr<FNGraphObjectTableCell> FNGraphObjectTableDataSource::cellWithTableView(
    ui::TableView& tableView) {
  // A queued cell is reused only when it is of this cell type; otherwise a new Subtitle-style cell
  // is made.
  auto cell = std::dynamic_pointer_cast<FNGraphObjectTableCell>(
      tableView.dequeueReusableCell(kCellIdentifier));
  if (!cell) {
    cell =
        std::make_shared<FNGraphObjectTableCell>(ui::TableViewCellStyle::Subtitle, kCellIdentifier);
    // Rows get no selection highlight; the checkmark accessory shows selection instead.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  }
  return cell;
}

std::string FNGraphObjectTableDataSource::indexKeyOfItem(const FNGraphObjectPtr& item) const {
  std::string text;
  // With no group field set, or an object lacking it, the text is empty.
  if (groupByField_) text = fieldText(item, *groupByField_).value_or("");
  if (useCollation_ && collation_) {
    const auto& titles = collation_->sectionTitles();
    std::size_t section = collation_->sectionForString(text);
    return section < titles.size() ? titles[section] : std::string();
  }
  // Without collation the key is the upper-cased first character, e.g. "anna" gives "A"; empty
  // text gives the empty key, which forms its own section.
  return base::uppercase(firstCharacter(text));
}

void FNGraphObjectTableDataSource::update() {
  std::vector<std::string> keys;
  std::map<std::string, std::vector<FNGraphObjectPtr>> map;
  // Counts only objects that pass the filter; it decides below whether headers and the index
  // appear.
  std::size_t kept = 0;
  for (const auto& item : data_) {
    if (!filterIncludesItem(item)) continue;
    std::string key = indexKeyOfItem(item);
    auto it = map.find(key);
    if (it == map.end()) {
      map.emplace(key, std::vector<FNGraphObjectPtr>{item});
      // Each key is recorded once, in order of first appearance; the order matters only without
      // collation, since collation sections follow the collation's titles.
      keys.push_back(key);
    } else {
      it->second.push_back(item);
    }
    ++kept;
  }
  // With no descriptors each group keeps the order of data_.
  if (!sortDescriptors_.empty()) {
    for (auto& [key, items] : map) {
      std::stable_sort(items.begin(), items.end(),
                       [this](const FNGraphObjectPtr& a, const FNGraphObjectPtr& b) {
                         return sortedBefore(a, b, sortDescriptors_);
                       });
    }
  }
  if (!useCollation_) {
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
      return base::localizedCaseInsensitiveCompare(a, b) == base::Ordering::Ascending;
    });
  }
  // Headers and the section index appear only from six shown objects on; five or fewer give a
  // plain list.
  showSections_ = kept > 5;
  indexKeys_ = std::move(keys);
  indexMap_ = std::move(map);
}

std::vector<std::string> FNGraphObjectTableDataSource::sectionList() const {
  // With collation every collation title is a section, even one without objects; such a section
  // counts zero rows because indexMap_ has no entry for it.
  if (useCollation_ && collation_) return collation_->sectionTitles();
  return indexKeys_;
}

const std::vector<FNGraphObjectPtr>* FNGraphObjectTableDataSource::sectionItemsForSection(
    int section) const {
  auto list = sectionList();
  // Out-of-range sections, negative ones included, give nullptr.
  if (section < 0 || static_cast<std::size_t>(section) >= list.size()) return nullptr;
  auto it = indexMap_.find(list[static_cast<std::size_t>(section)]);
  return it == indexMap_.end() ? nullptr : &it->second;
}

std::size_t FNGraphObjectTableDataSource::itemCountForSection(int section) const {
  const auto* items = sectionItemsForSection(section);
  return items ? items->size() : 0;
}

std::string FNGraphObjectTableDataSource::titleForSection(int section) const {
  auto list = sectionList();
  if (section < 0 || static_cast<std::size_t>(section) >= list.size()) return {};
  return list[static_cast<std::size_t>(section)];
}

bool FNGraphObjectTableDataSource::isLastSection(int section) const {
  // With 3 sections only section 2 is last; with no sections none is, so no loading row can
  // appear.
  return sectionList().size() == static_cast<std::size_t>(section) + 1;
}

bool FNGraphObjectTableDataSource::isActivityIndicatorIndexPath(ui::IndexPath indexPath) const {
  // The loading row sits one past the last section's items: with 4 items, row 4.
  return isLastSection(indexPath.section) &&
         static_cast<std::size_t>(indexPath.row) == itemCountForSection(indexPath.section);
}

FNGraphObjectPtr FNGraphObjectTableDataSource::itemAtIndexPath(ui::IndexPath indexPath) const {
  const auto* items = sectionItemsForSection(indexPath.section);
  // Out-of-range rows, such as the loading row, give nullptr.
  if (!items || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= items->size()) {
    return nullptr;
  }
  return (*items)[static_cast<std::size_t>(indexPath.row)];
}

std::optional<ui::IndexPath> FNGraphObjectTableDataSource::indexPathForItem(
    const FNGraphObjectPtr& item) const {
  if (!item) return std::nullopt;
  // The key is computed from the item's current fields, so an object whose group field changed
  // since update is not found.
  std::string key = indexKeyOfItem(item);
  auto it = indexMap_.find(key);
  if (it == indexMap_.end()) return std::nullopt;
  auto list = sectionList();
  auto pos = std::find(list.begin(), list.end(), key);
  if (pos == list.end()) return std::nullopt;
  // The match goes through graphObjectInArray rather than pointer identity; the row is the
  // position of the matched element.
  auto same = FNUtility::graphObjectInArray(it->second, item);
  if (!same) return std::nullopt;
  auto row = std::find(it->second.begin(), it->second.end(), same);
  return ui::IndexPath{static_cast<int>(pos - list.begin()),
                       static_cast<int>(row - it->second.begin())};
}

int FNGraphObjectTableDataSource::numberOfSections(ui::TableView&) {
  return static_cast<int>(sectionList().size());
}

int FNGraphObjectTableDataSource::numberOfRows(ui::TableView&, int section) {
  int rows = static_cast<int>(itemCountForSection(section));
  // The loading row is added only while more objects are expected and a data-needed delegate is
  // there to fetch them.
  if (expectingMoreGraphObjects_ && dataNeededDelegate() && isLastSection(section)) ++rows;
  return rows;
}

std::optional<std::string> FNGraphObjectTableDataSource::titleForHeader(ui::TableView&,
                                                                        int section) {
  // Empty sections, such as collation titles with no objects, get no header.
  if (!showSections_ || itemCountForSection(section) == 0) return std::nullopt;
  return titleForSection(section);
}

std::vector<std::string> FNGraphObjectTableDataSource::sectionIndexTitles(ui::TableView&) {
  if (!showSections_) return {};
  if (useCollation_ && collation_) return collation_->sectionIndexTitles();
  // A single first-letter section gets no index.
  return indexKeys_.size() > 1 ? indexKeys_ : std::vector<std::string>{};
}

int FNGraphObjectTableDataSource::sectionForSectionIndexTitle(ui::TableView&, const std::string&,
                                                              int index) {
  if (useCollation_ && collation_) {
    return static_cast<int>(
        collation_->sectionForSectionIndexTitleAtIndex(static_cast<std::size_t>(index)));
  }
  // Without collation the index titles are indexKeys_ themselves, so the index position is the
  // section number.
  return index;
}

// Resets what a reused cell may carry over from an earlier row.
void FNGraphObjectTableDataSource::clearCell(FNGraphObjectTableCell& cell) {
  cell.setPicture(nullptr);
  cell.setSubtitle(std::nullopt);
  cell.setTitleSuffix(std::nullopt);
  cell.setTitle(std::nullopt);
  cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
  cell.setSelected(false);
}

ui::TableViewCellPtr FNGraphObjectTableDataSource::cellForRow(ui::TableView& tableView,
                                                              ui::IndexPath indexPath) {
  auto cell = cellWithTableView(tableView);
  if (isActivityIndicatorIndexPath(indexPath)) {
    clearCell(*cell);
    cell->startAnimatingActivityIndicator();
    // The request is made on every display of the loading row, including repeated scrolls to it.
    if (auto d = dataNeededDelegate()) d->graphObjectTableDataSourceNeedsData(*this, indexPath);
    return cell;
  }
  auto item = itemAtIndexPath(indexPath);
  // A reused cell may still be animating from a loading row.
  cell->stopAnimatingActivityIndicator();
  if (!item) {
    clearCell(*cell);
    return cell;
  }
  auto delegate = controllerDelegate();
  // With pictures disabled the cell shows none, not the default picture.
  std::shared_ptr<const ui::Image> picture =
      itemPicturesEnabled_ ? tableViewImageForItem(tableView, item) : nullptr;
  std::optional<std::string> suffix, subtitle, title;
  // Without a controller delegate the row has no title, suffix or subtitle.
  if (delegate) {
    if (itemTitleSuffixEnabled_)
      suffix = delegate->graphObjectTableDataSourceTitleSuffixOfItem(*this, item);
    if (itemSubtitleEnabled_)
      subtitle = delegate->graphObjectTableDataSourceSubtitleOfItem(*this, item);
    title = delegate->graphObjectTableDataSourceTitleOfItem(*this, item);
  }
  cell->setPicture(picture);
  cell->setTitleSuffix(suffix);
  cell->setSubtitle(subtitle);
  cell->setTitle(title);
  auto selection = selectionDelegate();
  // Without a selection delegate no row is selected.
  const bool selected =
      selection && selection->graphObjectTableDataSourceSelectionIncludesItem(*this, item);
  cell->setAccessoryType(selected ? ui::TableViewCellAccessoryType::Checkmark
                                  : ui::TableViewCellAccessoryType::None);
  cell->setSelected(selected);
  // Runs last, so the delegate sees and can override every value set above.
  if (delegate) delegate->graphObjectTableDataSourceCustomizeTableCell(*this, *cell);
  return cell;
}

std::shared_ptr<const ui::Image> FNGraphObjectTableDataSource::tableViewImageForItem(
    ui::TableView& tableView, const FNGraphObjectPtr& item) {
  auto delegate = controllerDelegate();
  auto url =
      delegate ? delegate->graphObjectTableDataSourcePictureUrlOfItem(*this, item) : std::nullopt;
  // No URL or an empty one gives the default picture and starts no download.
  if (!url || url->empty()) return defaultPicture_;
  auto self = shared_from_this();  // each download keeps the data source alive
  // The table is held weakly, so a download that ends after the table is gone only drops its
  // result.
  std::weak_ptr<ui::TableView> table = std::static_pointer_cast<ui::TableView>(tableView.shared());
  // Shared with the handler so this call can tell whether the handler already ran and what it
  // produced.
  auto image = std::make_shared<std::shared_ptr<const ui::Image>>();
  auto done = std::make_shared<bool>(false);
  auto connection = FNURLConnection::initWithURL(
      *url, [self, table, item, image, done](FNURLConnection& c, const base::Error* error,
                                             const net::URLResponse*, const base::Data* data) {
        *done = true;
        // The connection leaves the pending set on every outcome, failure included.
        self->pendingURLConnections_.erase(c.shared_from_this());
        if (error || !data) return;
        auto picture = ui::Image::withData(*data);
        if (!picture) return;
        *image = picture;
        // The row is looked up again at completion, since sections may have been rebuilt since the
        // request; the cell is updated only if the table returns one for that path.
        auto path = self->indexPathForItem(item);
        auto tv = table.lock();
        if (!path || !tv) return;
        if (auto cell = std::dynamic_pointer_cast<FNGraphObjectTableCell>(tv->cellForRow(*path))) {
          cell->setPicture(picture);
        }
      });
  // A cache hit has run the handler already.
  if (*done) return *image ? *image : defaultPicture_;
  // Only a download still running is kept pending; meanwhile the row shows the default picture.
  if (connection) pendingURLConnections_.insert(connection);
  return defaultPicture_;
}

void FNGraphObjectTableDataSource::addOrRemovePendingConnection(
    const std::shared_ptr<FNURLConnection>& connection) {
  if (!connection) return;
  // Toggles membership: a known connection is removed, an unknown one added.
  if (!pendingURLConnections_.erase(connection)) pendingURLConnections_.insert(connection);
}
