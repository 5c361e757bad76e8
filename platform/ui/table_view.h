#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

namespace ui {

// A row in a section.
struct IndexPath {
  int section = 0;
  int row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType {
  None = 0,
  DisclosureIndicator = 1,
  DetailDisclosureButton = 2,
  Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation {
  Fade = 0,
  Right = 1,
  Left = 2,
  Top = 3,
  Bottom = 4,
  None = 5,
  Middle = 6,
  Automatic = 100
};

// One row's view: a content view with a text label, a detail label (all
// styles but the default one), an image view, an accessory, and background
// views for normal and selected. Main thread.
class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                         std::string reuseIdentifier = {});

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  const ViewPtr& contentView() const { return contentView_; }
  const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
  // Null in the default style.
  const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType t);
  const ViewPtr& accessoryView() const { return accessoryView_; }
  void setAccessoryView(ViewPtr v);
  const ViewPtr& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewPtr v);
  const ViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(ViewPtr v);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);
  // Where an accessory sits (cell space); empty without one.
  Rect accessoryFrame() const;

  // Called before the table hands the cell out again.
  virtual void prepareForReuse();
  void layoutSubviews() override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;
  // Only a drawn accessory: a subclass that draws more says so.
  bool hasContentToDraw() const override;
  // The accessory is one fill or stroke; a subclass may draw more.
  bool drawsStraightSafely() const override;

 private:
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  ViewPtr contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  ViewPtr accessoryView_;
  ViewPtr backgroundView_;
  ViewPtr selectedBackgroundView_;
  ViewPtr defaultSelectedBackground_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  bool selected_ = false;
  bool highlighted_ = false;
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;
class TableView;

// Where the rows come from. Main thread.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView&) { return 1; }
  virtual int numberOfRows(TableView&, int section) = 0;
  virtual TableViewCellPtr cellForRow(TableView&, IndexPath indexPath) = 0;
  virtual std::optional<std::string> titleForHeader(TableView&, int section) {
    (void)section;
    return std::nullopt;
  }
  virtual std::optional<std::string> titleForFooter(TableView&, int section) {
    (void)section;
    return std::nullopt;
  }
  virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
  // The section an index title leads to; default: the same index.
  virtual int sectionForSectionIndexTitle(TableView&, const std::string& title, int index) {
    (void)title;
    return index;
  }
  virtual bool canEditRow(TableView&, IndexPath) { return false; }
};

// What the table tells and asks about rows. Heights answered with nothing
// use the table's defaults. Main thread.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
  virtual std::optional<double> heightForHeader(TableView&, int section) {
    (void)section;
    return std::nullopt;
  }
  virtual std::optional<double> heightForFooter(TableView&, int section) {
    (void)section;
    return std::nullopt;
  }
  virtual ViewPtr viewForHeader(TableView&, int section) {
    (void)section;
    return nullptr;
  }
  virtual ViewPtr viewForFooter(TableView&, int section) {
    (void)section;
    return nullptr;
  }
  virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
  // Return another row, or nothing to refuse the selection.
  virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath ip) { return ip; }
  virtual void didSelectRow(TableView&, IndexPath) {}
  virtual std::optional<IndexPath> willDeselectRow(TableView&, IndexPath ip) { return ip; }
  virtual void didDeselectRow(TableView&, IndexPath) {}
  virtual void accessoryButtonTapped(TableView&, IndexPath) {}
};

// A vertical list of sections of rows, plain or grouped. Only the visible
// rows have cells; cells that scroll away go to a reuse pool by
// identifier. Row updates inside begin/end must leave the data source's
// counts consistent, else a base::Exception
// ("NSInternalInconsistencyException") is thrown, as the platform does.
// Main thread.
class TableView : public ScrollView {
 public:
  explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);

  TableViewStyle style() const { return style_; }
  void setDataSource(std::weak_ptr<TableViewDataSource> d);
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setTableDelegate(std::weak_ptr<TableViewDelegate> d);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h);
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h);
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color c);
  const ViewPtr& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewPtr v);
  const ViewPtr& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(ViewPtr v);
  const ViewPtr& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(ViewPtr v);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }

  // A pooled cell with the identifier (prepared for reuse), or null.
  TableViewCellPtr dequeueReusableCell(const std::string& identifier);

  void reloadData();
  void reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
  void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
  void beginUpdates();
  void endUpdates();
  void insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
  void deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
  void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRows(int section) const;
  std::vector<TableViewCellPtr> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  // The visible cell of a row, or null.
  TableViewCellPtr cellForRow(IndexPath ip);
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  Rect rectForRow(IndexPath ip) const;
  Rect rectForSection(int section) const;
  Rect rectForHeader(int section) const;
  Rect rectForFooter(int section) const;
  void scrollToRow(IndexPath ip, TableViewScrollPosition position, bool animated);

  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRow(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position);
  void deselectRow(IndexPath ip, bool animated);

  // The section index the data source offers, and a tap on its entry:
  // scrolls to the section the data source names. False for a bad index.
  std::vector<std::string> sectionIndexTitles();
  bool tapSectionIndex(int index);

  void layoutSubviews() override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;
  bool hasContentToDraw() const override;
  bool drawsStraightSafely() const override;

 protected:
  void didChangeOffset() override;
  void contentTapped(Point contentPoint, const Touch& touch) override;

 private:
  struct Section {
    double headerHeight = 0;
    double footerHeight = 0;
    std::vector<double> rowHeights;
    double top = 0;  // y of the header
    // Each row's y and the section's height, summed once when it is built
    // (a frame looks them up for every visible row).
    std::vector<double> rowTops;
    double total = 0;
    double height() const { return total; }
    void place(double y);
  };
  void rebuild();
  void layoutCells();
  void recycle(const TableViewCellPtr& cell);
  double rowTop(IndexPath ip) const;
  bool valid(IndexPath ip) const;
  void tapRow(IndexPath ip, Point contentPoint);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = 44;
  double headerHeight_;
  double footerHeight_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::white(0.88);
  ViewPtr backgroundView_;
  ViewPtr tableHeaderView_;
  ViewPtr tableFooterView_;
  bool allowsSelection_ = true;
  bool loaded_ = false;

  std::vector<Section> sections_;
  std::map<IndexPath, TableViewCellPtr> visible_;
  std::map<int, ViewPtr> headerViews_;
  std::map<int, ViewPtr> footerViews_;
  std::map<std::string, std::vector<TableViewCellPtr>> pool_;
  std::optional<IndexPath> selected_;

  int updateDepth_ = 0;
  std::vector<int> countsBefore_;
  std::map<int, int> rowDelta_;  // per section (new numbering): inserted - deleted
  std::vector<int> insertedSections_;
  std::vector<int> deletedSections_;
};

// A controller whose view is a table, and which is its data source and
// delegate. Main thread.
class TableViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::Plain) : style_(style) {}
  std::shared_ptr<TableView> tableView();
  bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
  void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  int numberOfRows(TableView&, int) override { return 0; }
  TableViewCellPtr cellForRow(TableView&, IndexPath) override { return nullptr; }

 private:
  TableViewStyle style_;
  bool clearsSelection_ = true;
  bool reloaded_ = false;
};

}  // namespace ui
