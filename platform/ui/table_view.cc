/*
 * A table view built on a scroll view, together with its cells and a controller that serves as
 * both data source and delegate. rebuild() asks the data source and delegate for counts and
 * heights and turns them into Section records of row tops. layoutCells() then returns rows that
 * left the visible area to a reuse pool, asks the data source for cells of rows that came into
 * view, and places header and footer views. drawRect paints separators and the rounded faces of
 * grouped sections. Batched inserts and deletes check the data source's new counts against the
 * changes declared and throw on a mismatch before reloading. Cells lay out their image, labels and
 * accessory by style, and highlighting swaps in a selected background.
 */
#include "platform/ui/table_view.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/base/error.h"
#include "platform/gfx/context.h"
#include "platform/ui/device.h"

namespace ui {

namespace {

// Grouped sections stand this far in from the sides: wider on the tablet.
double groupInset(double tableWidth) { return tableWidth >= 600 ? 45 : 10; }
// Corner radius of a grouped section's rounded face.
constexpr double kGroupRadius = 10;
// Side of the square drawn accessory. The detail disclosure button uses 29 instead.
constexpr double kAccessoryWidth = 20;
const Color kGroupedBackground = Color::rgba(0.84, 0.86, 0.90);

// The phone's grouped background: fine light stripes down a blue-grey.
Color pinstripes() {
  // Built once, on the first call, and then shared: a 7 x 1 bitmap at scale 2 whose last two
  // columns are a lighter grey, used as a tiled pattern colour.
  static Color pattern = [] {
    auto ctx = gfx::Context::createBitmap({7, 1}, 2);
    ctx->setFillColor(Color::hex(0xc5ccd4));
    ctx->fillRect(Rect(0, 0, 7, 1));
    ctx->setFillColor(Color::hex(0xcbd2d8));
    ctx->fillRect(Rect(5, 0, 2, 1));
    return Color::patternImage(ctx->makeImage());
  }();
  return pattern;
}
const Color kSelectedBlue = Color::rgba(0.02, 0.44, 0.87);

// Throws to the caller of endUpdates or of the layout that asked for a cell, so a count mismatch
// or a missing cell stops the operation.
[[noreturn]] void inconsistent(const std::string& reason) {
  throw base::Exception("NSInternalInconsistencyException", reason);
}

}  // namespace

// --- Cell ---

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  // The content view fills the cell's default 320 x 44 bounds and resizes with the cell.
  // layoutSubviews narrows it to leave room for the accessory.
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  addSubview(contentView_);
  imageView_ = std::make_shared<ImageView>();
  contentView_->addSubview(imageView_);
  textLabel_ = std::make_shared<Label>();
  // Title font size by style: 20 for Default, 18 for Subtitle, 17 for Value1 and Value2.
  textLabel_->setFont(Font::boldSystemFont(style == TableViewCellStyle::Default    ? 20
                                           : style == TableViewCellStyle::Subtitle ? 18
                                                                                   : 17));
  textLabel_->setHighlightedTextColor(Color::whiteColor());
  contentView_->addSubview(textLabel_);
  // Default cells have no detail label, and layoutSubviews uses detailTextLabel_ only in the other
  // styles.
  if (style != TableViewCellStyle::Default) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 14 : 17));
    detailTextLabel_->setTextColor(
        style == TableViewCellStyle::Value1 ? Color::rgba(0.22, 0.33, 0.53) : Color::grayColor());
    detailTextLabel_->setHighlightedTextColor(Color::whiteColor());
    if (style == TableViewCellStyle::Value1)
      detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
  }
  // The fallback selected background, created once and inserted only while the cell shows
  // highlighting.
  defaultSelectedBackground_ = std::make_shared<View>(bounds());
  defaultSelectedBackground_->setBackgroundColor(kSelectedBlue);
}

// The accessory changes both the content width, through layout, and what drawRect paints.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
  accessoryType_ = t;
  setNeedsLayout();
  setNeedsDisplay();
}
void TableViewCell::setAccessoryView(ViewPtr v) {
  // The old view leaves the cell first. Passing null just removes it.
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
  setNeedsDisplay();  // a view in place of the drawn accessory
}
void TableViewCell::setBackgroundView(ViewPtr v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  // Index 0 keeps the background beneath the content view and any selected background.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}
void TableViewCell::setSelectedBackgroundView(ViewPtr v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  // Reapplies the current selection, so a new selected background shows at once if the cell is
  // selected. The old one has already been removed.
  setSelected(selected_);
}

void TableViewCell::setSelected(bool selected, bool animated) {
  (void)animated;
  // Selection drives highlighting directly, so a selected cell always shows as highlighted.
  selected_ = selected;
  setHighlighted(selected);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  (void)animated;
  // Redraws only on a real change, because the drawn accessory's colour depends on this flag.
  if (highlighted_ != highlighted) setNeedsDisplay();  // the accessory's colour
  highlighted_ = highlighted;
  bool show = highlighted && selectionStyle_ != TableViewCellSelectionStyle::None;
  // A custom selected background wins over the default one. The default's colour is refreshed on
  // every call, grey for the Gray style and blue otherwise, so a change of selection style takes
  // effect on the next highlight.
  ViewPtr bg = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelectedBackground_;
  if (bg == defaultSelectedBackground_)
    bg->setBackgroundColor(selectionStyle_ == TableViewCellSelectionStyle::Gray ? Color::grayColor()
                                                                                : kSelectedBlue);
  // The background goes just above the cell's background view (index 1) or at the bottom (index
  // 0), always below the content view.
  if (show && bg->superview() != this) {
    insertSubview(bg, backgroundView_ ? 1 : 0);
  } else if (!show && bg->superview() == this) {
    bg->removeFromSuperview();
  }
  // With selection style None the labels and image keep their normal colours even while the cell
  // is selected.
  textLabel_->setHighlighted(show);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(show);
  imageView_->setHighlighted(show);
  setNeedsLayout();
}

// Cells taken from the pool always come back unselected.
void TableViewCell::prepareForReuse() { setSelected(false); }

// A custom accessory view reports its own frame. Otherwise there is a square 10 points from the
// right edge, centred vertically. Example: in 320 x 44 a disclosure indicator is at (290, 12, 20,
// 20), and a detail button is at (281, 7, 29, 29).
Rect TableViewCell::accessoryFrame() const {
  Rect b = bounds();
  if (accessoryView_) return accessoryView_->frame();
  if (accessoryType_ == TableViewCellAccessoryType::None) return Rect();
  double w =
      accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton ? 29 : kAccessoryWidth;
  return Rect(b.size.width - w - 10, std::floor((b.size.height - w) / 2), w, w);
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  defaultSelectedBackground_->setFrame(b);
  Rect acc = accessoryFrame();
  // A custom accessory keeps its size but is moved to 10 points from the right edge and centred
  // vertically.
  if (accessoryView_) {
    Size s = accessoryView_->frame().size;
    acc = Rect(b.size.width - s.width - 10, std::floor((b.size.height - s.height) / 2), s.width,
               s.height);
    accessoryView_->setFrame(acc);
  }
  // The content stops 5 points short of the accessory, for example at 285 for an accessory at x
  // 290. With no accessory it spans the whole cell.
  double contentWidth = acc.isEmpty() ? b.size.width : acc.minX() - 5;
  contentView_->setFrame(Rect(0, 0, std::max(0.0, contentWidth), b.size.height));
  Rect c = contentView_->bounds();
  double x = 10;
  // The image sits at the content's left edge with the text 10 points after it. Without an image
  // the text starts at x 10.
  if (auto img = imageView_->image()) {
    Size s = img->size();
    imageView_->setFrame(Rect(0, std::floor((c.size.height - s.height) / 2), s.width, s.height));
    x = s.width + 10;
  } else {
    imageView_->setFrame(Rect());
  }
  // The text width leaves a 10-point right margin and never goes below zero.
  double w = std::max(0.0, c.size.width - x - 10);
  switch (style_) {
    case TableViewCellStyle::Default:
      textLabel_->setFrame(Rect(x, 0, w, c.size.height));
      break;
    case TableViewCellStyle::Subtitle: {
      // Title and subtitle are stacked one line height each, and the pair is centred vertically in
      // the content.
      double h1 = textLabel_->font().lineHeight(), h2 = detailTextLabel_->font().lineHeight();
      double y = std::floor((c.size.height - h1 - h2) / 2);
      textLabel_->setFrame(Rect(x, y, w, h1));
      detailTextLabel_->setFrame(Rect(x, y + h1, w, h2));
      break;
    }
    case TableViewCellStyle::Value1: {
      // The detail is sized to fit but never wider than the text area, and it is pinned to the
      // right. The title takes what is left, minus a 5-point gap.
      Size d = detailTextLabel_->sizeThatFits(Size{w, c.size.height});
      d.width = std::min(d.width, w);
      detailTextLabel_->setFrame(Rect(x + w - d.width, 0, d.width, c.size.height));
      textLabel_->setFrame(Rect(x, 0, std::max(0.0, w - d.width - 5), c.size.height));
      break;
    }
    case TableViewCellStyle::Value2: {
      // The title column takes 28% of the width, right-aligned, and the detail follows after a
      // 6-point gap. Example: w 280 gives a 78-point title and a 196-point detail starting 84
      // points after x.
      double left = std::floor(w * 0.28);
      textLabel_->setFrame(Rect(x, 0, left, c.size.height));
      textLabel_->setTextAlignment(TextAlignment::Right);
      detailTextLabel_->setFrame(Rect(x + left + 6, 0, std::max(0.0, w - left - 6), c.size.height));
      break;
    }
  }
}

// Only a drawn accessory needs drawRect, which has the same early exit.
bool TableViewCell::hasContentToDraw() const {
  return !accessoryView_ && accessoryType_ != TableViewCellAccessoryType::None;
}

void TableViewCell::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  if (accessoryView_ || accessoryType_ == TableViewCellAccessoryType::None) return;
  Rect a = accessoryFrame();
  // White while highlighted and mid grey otherwise. An unhighlighted checkmark uses its own
  // blue-grey instead.
  Color c = highlighted_ ? Color::whiteColor() : Color::white(0.5);
  switch (accessoryType_) {
    case TableViewCellAccessoryType::DisclosureIndicator:
    case TableViewCellAccessoryType::Checkmark: {
      ctx.setStrokeColor(accessoryType_ == TableViewCellAccessoryType::Checkmark && !highlighted_
                             ? Color::rgba(0.2, 0.3, 0.5)
                             : c);
      ctx.setLineWidth(3);
      ctx.beginPath();
      if (accessoryType_ == TableViewCellAccessoryType::Checkmark) {
        // The checkmark runs from the left middle down to just left of the bottom centre, then up
        // to near the top right.
        ctx.moveTo(Point{a.minX() + 3, a.midY()});
        ctx.lineTo(Point{a.midX() - 1, a.maxY() - 4});
        ctx.lineTo(Point{a.maxX() - 2, a.minY() + 3});
      } else {
        // The chevron points right: 6 points wide and 12 tall around the accessory's centre.
        ctx.moveTo(Point{a.midX() - 3, a.midY() - 6});
        ctx.lineTo(Point{a.midX() + 3, a.midY()});
        ctx.lineTo(Point{a.midX() - 3, a.midY() + 6});
      }
      ctx.strokePath();
      break;
    }
    case TableViewCellAccessoryType::DetailDisclosureButton:
      // The detail disclosure button is a filled circle that fills the accessory frame.
      ctx.setFillColor(Color::rgba(0.15, 0.45, 0.9));
      ctx.fillEllipse(a);
      break;
    default:
      break;
  }
}

// True only for an exact TableViewCell, never for a subclass, which may draw its own content.
bool TableViewCell::drawsStraightSafely() const { return typeid(*this) == typeid(TableViewCell); }

// --- Table ---

void TableView::Section::place(double y) {
  // Computes the section's top, its total height and each row's top from the stored heights.
  // Example: top 100, header 22, rows of 44 and 44 give row tops of 122 and 166 and a total of 110
  // plus the footer.
  top = y;
  total = headerHeight + footerHeight;
  for (double r : rowHeights) total += r;
  rowTops.resize(rowHeights.size());
  double row = top + headerHeight;
  for (size_t r = 0; r < rowHeights.size(); ++r) {
    rowTops[r] = row;
    row += rowHeights[r];
  }
}

// Default section header and footer heights are 22 in the plain style and 10 in the grouped style.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == TableViewStyle::Plain ? 22 : 10),
      footerHeight_(style == TableViewStyle::Plain ? 22 : 10) {
  setAlwaysBounceVertical(true);
  setContentMode(ContentMode::Redraw);
  // Plain tables are white. Grouped tables get a flat blue-grey on the tablet and pinstripes on
  // the phone.
  setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor()
                     : isPad()                      ? kGroupedBackground
                                                    : pinstripes());
  if (style == TableViewStyle::Grouped) separatorColor_ = Color::white(0.67);
}

// A new data source only marks the table unloaded. The next layoutSubviews performs the full
// reload.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
  dataSource_ = std::move(d);
  loaded_ = false;
  setNeedsLayout();
}
void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d) {
  tableDelegate_ = d;
  // The same object is also the scroll view's delegate. If it has already expired, the scroll
  // delegate is set empty.
  setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
  loaded_ = false;
  setNeedsLayout();
}

// Geometry setters rebuild at once only after the first load. Before that, the first layout uses
// the new value.
void TableView::setRowHeight(double h) {
  rowHeight_ = h;
  if (loaded_) reloadData();
}
void TableView::setSectionHeaderHeight(double h) {
  headerHeight_ = h;
  if (loaded_) reloadData();
}
void TableView::setSectionFooterHeight(double h) {
  footerHeight_ = h;
  if (loaded_) reloadData();
}
void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
  separatorStyle_ = s;
  if (loaded_) reloadData();
}
// The colour is used only by drawRect, so a redraw is enough.
void TableView::setSeparatorColor(Color c) {
  separatorColor_ = c;
  setNeedsDisplay();
}
void TableView::setBackgroundView(ViewPtr v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  // Index 0 keeps the background view behind every cell.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}
void TableView::setTableHeaderView(ViewPtr v) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(v);
  // The header view keeps its own height, and rebuild gives it the table's width and places it at
  // the top.
  if (tableHeaderView_) addSubview(tableHeaderView_);
  if (loaded_) reloadData();
}
void TableView::setTableFooterView(ViewPtr v) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(v);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) reloadData();
}

// Cells with an empty identifier are never handed out. The most recently recycled cell is returned
// first and is unselected by prepareForReuse.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (identifier.empty() || it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

void TableView::recycle(const TableViewCellPtr& cell) {
  cell->removeFromSuperview();
  // A cell without an identifier is only removed from the view, so it is dropped.
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// Out-of-range sections report zero rows.
int TableView::numberOfRows(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int>(sections_[static_cast<size_t>(section)].rowHeights.size());
}

bool TableView::valid(IndexPath ip) const {
  return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
         ip.row < numberOfRows(ip.section);
}

void TableView::rebuild() {
  loaded_ = true;
  sections_.clear();
  auto ds = dataSource();
  auto dg = tableDelegate();
  // A missing data source or a negative count gives no sections. Section tops start below the
  // table header view's height.
  int n = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
  const bool lines = separatorStyle_ != TableViewCellSeparatorStyle::None;
  (void)lines;
  double y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
  for (int s = 0; s < n; ++s) {
    Section sec;
    // Titles are only tested for presence here. Their text is read when layoutCells places the
    // labels.
    bool title = ds->titleForHeader(*this, s).has_value();
    bool footer = ds->titleForFooter(*this, s).has_value();
    ViewPtr hv = dg ? dg->viewForHeader(*this, s) : nullptr;
    ViewPtr fv = dg ? dg->viewForFooter(*this, s) : nullptr;
    // The delegate's heights win over the style's (set apart: GCC at -O1
    // takes an empty optional's value_or for a read of an unset value).
    if (style_ == TableViewStyle::Plain) {
      // Plain sections reserve header or footer space only when there is a title or a view.
      // Grouped sections always keep a gap, and a title without a view gets a 46-point header or a
      // 30-point footer.
      sec.headerHeight = title || hv ? headerHeight_ : 0;
      sec.footerHeight = footer || fv ? footerHeight_ : 0;
    } else {
      sec.headerHeight = hv ? headerHeight_ : title ? 46 : headerHeight_;
      sec.footerHeight = footer ? 30 : footerHeight_;
    }
    if (dg) {
      if (auto h = dg->heightForHeader(*this, s)) sec.headerHeight = *h;
      if (auto h = dg->heightForFooter(*this, s)) sec.footerHeight = *h;
    }
    int rows = std::max(0, ds->numberOfRows(*this, s));
    for (int r = 0; r < rows; ++r) {
      std::optional<double> h = dg ? dg->heightForRow(*this, IndexPath{s, r}) : std::nullopt;
      // Rows without a delegate height use rowHeight_, and negative heights become zero.
      sec.rowHeights.push_back(std::max(0.0, h.value_or(rowHeight_)));
    }
    sec.place(y);
    // Sections are laid end to end, each starting where the previous one ended.
    y += sec.height();
    sections_.push_back(std::move(sec));
  }
  // The footer view follows the last section at full width, and its height adds to the content
  // height.
  if (tableFooterView_) {
    Rect f = tableFooterView_->frame();
    tableFooterView_->setFrame(Rect(0, y, bounds().size.width, f.size.height));
    y += f.size.height;
  }
  if (tableHeaderView_) {
    Rect f = tableHeaderView_->frame();
    tableHeaderView_->setFrame(Rect(0, 0, bounds().size.width, f.size.height));
  }
  // Content height is the header view, every section and the footer view. Width follows the
  // bounds.
  setContentSize(Size{bounds().size.width, y});
  // Header and footer views are discarded so that layoutCells asks for them again with the new
  // geometry.
  for (auto& [s, v] : headerViews_) {
    if (v) v->removeFromSuperview();
  }
  for (auto& [s, v] : footerViews_) {
    if (v) v->removeFromSuperview();
  }
  headerViews_.clear();
  footerViews_.clear();
  setNeedsDisplay();
}

void TableView::reloadData() {
  // Every visible cell goes back to the pool and the selection is cleared before the rebuild and
  // placement.
  for (auto& [ip, cell] : visible_) recycle(cell);
  visible_.clear();
  selected_.reset();
  rebuild();
  layoutCells();
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  (void)animation;
  // Only listed rows that currently have a cell are recycled, so layoutCells asks for new cells
  // there. Other visible rows keep their cells, while the geometry of the whole table is rebuilt.
  for (const auto& ip : rows) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) continue;
    recycle(it->second);
    visible_.erase(it);
  }
  rebuild();
  layoutCells();
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
  (void)animation;
  // Like reloadRows, but drops every visible cell whose section is listed.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (std::find(sections.begin(), sections.end(), it->first.section) != sections.end()) {
      recycle(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  rebuild();
  layoutCells();
}

void TableView::beginUpdates() {
  // Calls nest. Only the outermost begin snapshots the row counts and clears the declared changes.
  if (updateDepth_++ > 0) return;
  countsBefore_.clear();
  for (int s = 0; s < numberOfSections(); ++s) countsBefore_.push_back(numberOfRows(s));
  rowDelta_.clear();
  insertedSections_.clear();
  deletedSections_.clear();
}

void TableView::endUpdates() {
  // An unmatched endUpdates is ignored, and inner ends only count down. Validation runs once, at
  // the outermost end.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  auto ds = dataSource();
  int sections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
  // Expected section count: the sections before, plus the inserted, minus the deleted.
  int expected = static_cast<int>(countsBefore_.size()) +
                 static_cast<int>(insertedSections_.size()) -
                 static_cast<int>(deletedSections_.size());
  if (sections != expected)
    inconsistent("Invalid update: invalid number of sections (" + std::to_string(sections) +
                 " after, " + std::to_string(expected) + " expected)");
  // Old section index for each new one, to check row counts.
  std::vector<int> oldIndex;
  // Maps each new section to its old index, or -1 when it is new. Example: 3 old sections,
  // deleting 1 and inserting 0 keeps [0, 2], then makes it [-1, 0, 2].
  for (int s = 0; s < static_cast<int>(countsBefore_.size()); ++s)
    if (std::find(deletedSections_.begin(), deletedSections_.end(), s) == deletedSections_.end())
      oldIndex.push_back(s);
  std::vector<int> inserted = insertedSections_;
  std::sort(inserted.begin(), inserted.end());
  // Sorted insert positions land in final order. Positions past the end append and negative ones
  // go first.
  for (int s : inserted)
    oldIndex.insert(
        oldIndex.begin() + std::min<size_t>(static_cast<size_t>(std::max(0, s)), oldIndex.size()),
        -1);
  for (int s = 0; s < sections && s < static_cast<int>(oldIndex.size()); ++s) {
    if (oldIndex[static_cast<size_t>(s)] < 0) continue;
    int before = countsBefore_[static_cast<size_t>(oldIndex[static_cast<size_t>(s)])];
    int after = ds->numberOfRows(*this, s);
    // The expected rows are the old section's count plus the delta recorded under the new section
    // index. New sections are not checked.
    int want = before + (rowDelta_.count(s) ? rowDelta_[s] : 0);
    if (after != want)
      inconsistent("Invalid update: invalid number of rows in section " + std::to_string(s) + " (" +
                   std::to_string(after) + " after, " + std::to_string(want) + " expected)");
  }
  // The selection survives the reload only if its path still exists afterwards.
  auto sel = selected_;
  for (auto& [ip, cell] : visible_) recycle(cell);
  visible_.clear();
  rebuild();
  selected_ = sel && valid(*sel) ? sel : std::nullopt;
  // Pulls the offset back when the content got shorter, so the view never rests past the end.
  setContentOffset(Point{contentOffset().x, std::min(contentOffset().y, maxOffset().y)});
  layoutCells();
}

void TableView::insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  (void)animation;
  beginUpdates();
  // Each row counts +1 for its section. Inside an outer beginUpdates these deltas accumulate until
  // the outer endUpdates checks them.
  for (const auto& ip : rows) rowDelta_[ip.section] += 1;
  endUpdates();
}
void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  (void)animation;
  beginUpdates();
  for (const auto& ip : rows) rowDelta_[ip.section] -= 1;
  // Deleting the selected row clears the selection.
  if (selected_ && std::find(rows.begin(), rows.end(), *selected_) != rows.end()) selected_.reset();
  endUpdates();
}
void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
  (void)animation;
  beginUpdates();
  insertedSections_.insert(insertedSections_.end(), sections.begin(), sections.end());
  endUpdates();
}
void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
  (void)animation;
  beginUpdates();
  deletedSections_.insert(deletedSections_.end(), sections.begin(), sections.end());
  endUpdates();
}

double TableView::rowTop(IndexPath ip) const {
  // No bounds check here. Every caller checks the path with valid first.
  return sections_[static_cast<size_t>(ip.section)].rowTops[static_cast<size_t>(ip.row)];
}

Rect TableView::rectForRow(IndexPath ip) const {
  if (!valid(ip)) return Rect();
  // Grouped rows stand in from both sides, while sections, headers and footers span the full
  // width.
  double inset = style_ == TableViewStyle::Grouped ? groupInset(bounds().size.width) : 0;
  return Rect(inset, rowTop(ip), bounds().size.width - 2 * inset,
              sections_[static_cast<size_t>(ip.section)].rowHeights[static_cast<size_t>(ip.row)]);
}

Rect TableView::rectForSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect();
  const auto& sec = sections_[static_cast<size_t>(section)];
  return Rect(0, sec.top, bounds().size.width, sec.height());
}

Rect TableView::rectForHeader(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect();
  const auto& sec = sections_[static_cast<size_t>(section)];
  return Rect(0, sec.top, bounds().size.width, sec.headerHeight);
}

Rect TableView::rectForFooter(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect();
  const auto& sec = sections_[static_cast<size_t>(section)];
  // The footer occupies the bottom of the section's span.
  return Rect(0, sec.top + sec.height() - sec.footerHeight, bounds().size.width, sec.footerHeight);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (int s = 0; s < numberOfSections(); ++s) {
    const auto& sec = sections_[static_cast<size_t>(s)];
    // Points in a section's header or footer match no row and give nullopt.
    if (p.y < sec.top || p.y >= sec.top + sec.height()) continue;
    double y = sec.top + sec.headerHeight;
    for (size_t r = 0; r < sec.rowHeights.size(); ++r) {
      if (p.y >= y && p.y < y + sec.rowHeights[r]) return IndexPath{s, static_cast<int>(r)};
      y += sec.rowHeights[r];
    }
  }
  return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  // Only rows that currently have a cell can be found.
  for (const auto& [ip, c] : visible_)
    if (c.get() == &cell) return ip;
  return std::nullopt;
}

TableViewCellPtr TableView::cellForRow(IndexPath ip) {
  // Runs pending layout first, so the cell for a row that just scrolled in is found. Rows off
  // screen give null.
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<TableViewCellPtr> TableView::visibleCells() {
  layoutIfNeeded();
  std::vector<TableViewCellPtr> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

void TableView::layoutSubviews() {
  // The first layout performs the full reload. Later ones keep the content width equal to the
  // bounds width and place the cells.
  if (!loaded_) {
    reloadData();
    return;
  }
  if (contentSize().width != bounds().size.width)
    setContentSize(Size{bounds().size.width, contentSize().height});
  layoutCells();
}

void TableView::didChangeOffset() {
  // Scrolling places cells for the new offset and redraws the separators before the base class is
  // told.
  layoutCells();
  setNeedsDisplay();
  ScrollView::didChangeOffset();
}

void TableView::layoutCells() {
  if (!loaded_) return;
  // Keeps the table alive while the data source and delegate run.
  auto keep = shared();
  // The bounds are the visible part of the content, in the same coordinates as rectForRow.
  Rect visibleRect = bounds();
  if (backgroundView_) backgroundView_->setFrame(visibleRect);
  const bool lines = separatorStyle_ != TableViewCellSeparatorStyle::None;
  // Cells that left the visible area go back to the pool first, so the data
  // source can reuse them for the rows coming in.
  for (auto it = visible_.begin(); it != visible_.end();) {
    // Paths that no longer exist after a rebuild are recycled too.
    if (!valid(it->first) || !rectForRow(it->first).intersects(visibleRect)) {
      recycle(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  auto ds = dataSource();
  auto dg = tableDelegate();
  for (int s = 0; s < numberOfSections() && ds; ++s) {
    if (!rectForSection(s).intersects(visibleRect)) continue;
    // The rows above the visible area are skipped at once: the last row
    // starting at or above its top is the first that can show.
    const auto& tops = sections_[static_cast<size_t>(s)].rowTops;
    const auto above = std::upper_bound(tops.begin(), tops.end(), visibleRect.minY());
    // Example: with row tops 0, 44 and 88 and a visible top of 50, upper_bound finds 88, so row 1
    // is first. A visible top above every row starts at row 0.
    const int first = above == tops.begin() ? 0 : static_cast<int>(above - tops.begin()) - 1;
    for (int r = first; r < numberOfRows(s); ++r) {
      IndexPath ip{s, r};
      Rect rect = rectForRow(ip);
      // Rows that end at or above the visible top are skipped, and the loop stops at the first row
      // that starts at or below the bottom.
      if (rect.maxY() <= visibleRect.minY()) continue;
      if (rect.minY() >= visibleRect.maxY()) break;
      // The map creates an empty entry, which the data source's cell fills below.
      auto& cell = visible_[ip];
      if (!cell) {
        cell = ds->cellForRow(*this, ip);
        if (!cell) inconsistent("the data source returned no cell");
        // Grouped cells show the section's rounded face the table draws.
        if (style_ == TableViewStyle::Grouped && !cell->backgroundView() &&
            !cell->backgroundColor())
          cell->setBackgroundColor(Color::clearColor());
        // New cells pick up the current selection, and their frame is set before willDisplayCell
        // so the delegate sees the final geometry. One point is left below each cell for the
        // separator.
        cell->setSelected(selected_ == ip);
        cell->setFrame(
            Rect(rect.origin, Size{rect.size.width, rect.size.height - (lines ? 1 : 0)}));
        if (dg) dg->willDisplayCell(*this, *cell, ip);
      }
      // Set again on every pass, so existing cells follow width and height changes.
      cell->setFrame(Rect(rect.origin, Size{rect.size.width, rect.size.height - (lines ? 1 : 0)}));
      // Cells go just above the background view, below header and footer views, which are
      // appended.
      if (cell->superview() != this) insertSubview(cell, backgroundView_ ? 1 : 0);
    }
    // Section header and footer: the delegate's views, or labels for titles.
    auto place = [&](std::map<int, ViewPtr>& views, Rect r, bool header) {
      // Zero-height headers and footers never ask for a view.
      if (r.size.height <= 0) return;
      ViewPtr& v = views[s];
      if (!v) {
        // Each view is cached per section until rebuild clears the maps.
        v = dg ? (header ? dg->viewForHeader(*this, s) : dg->viewForFooter(*this, s)) : nullptr;
        std::optional<std::string> title =
            header ? ds->titleForHeader(*this, s) : ds->titleForFooter(*this, s);
        if (!v && title) {
          auto l = std::make_shared<Label>();
          l->setText(*title);
          if (style_ == TableViewStyle::Plain) {
            l->setFont(Font::boldSystemFont(18));
            l->setTextColor(Color::whiteColor());
            l->setBackgroundColor(Color::rgba(0.56, 0.61, 0.67, 0.9));
          } else {
            l->setFont(header ? Font::boldSystemFont(17) : Font::systemFont(15));
            l->setTextColor(Color::rgba(0.3, 0.34, 0.42));
            l->setShadowColor(Color::whiteColor());
            l->setShadowOffset(Size{0, 1});
            l->setTextAlignment(header ? TextAlignment::Left : TextAlignment::Center);
          }
          v = l;
        }
      }
      if (!v) return;
      // Views stand in 10 points, or the group inset plus 10 when grouped. Plain title labels span
      // the full width.
      double inset = style_ == TableViewStyle::Grouped ? groupInset(bounds().size.width) + 10 : 10;
      if (dynamic_cast<Label*>(v.get()) && style_ == TableViewStyle::Plain) inset = 0;
      v->setFrame(Rect(r.origin.x + inset, r.origin.y, r.size.width - 2 * inset, r.size.height));
      if (v->superview() != this) addSubview(v);
    };
    place(headerViews_, rectForHeader(s), true);
    place(footerViews_, rectForFooter(s), false);
  }
}

bool TableView::hasContentToDraw() const {
  // A plain table without lines draws nothing of its own; subclasses may.
  return style_ == TableViewStyle::Grouped ||
         separatorStyle_ != TableViewCellSeparatorStyle::None || typeid(*this) != typeid(TableView);
}

void TableView::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  Rect visibleRect = bounds();
  const bool lines = separatorStyle_ != TableViewCellSeparatorStyle::None;
  for (int s = 0; s < numberOfSections(); ++s) {
    int rows = numberOfRows(s);
    if (rows == 0) continue;
    if (style_ == TableViewStyle::Grouped) {
      // One white rounded face per section in a grey border, rows parted by
      // lines across its width.
      Rect group = rectForRow(IndexPath{s, 0}).unionWith(rectForRow(IndexPath{s, rows - 1}));
      if (!group.intersects(visibleRect)) continue;
      // The face is the cells' default background: cells that bring their
      // own background view show that instead.
      bool ownBackgrounds = false;
      // The face is skipped only when the section has visible cells and every one of them has its
      // own background view.
      for (const auto& [ip, cell] : visible_) {
        if (ip.section != s || !cell) continue;
        ownBackgrounds = cell->backgroundView() != nullptr;
        if (!ownBackgrounds) break;
      }
      if (ownBackgrounds) continue;
      // The face grows by half a point on each side and gives up the bottom point kept for the
      // last separator.
      Rect face = group.insetBy(-0.5, -0.5);
      face.size.height -= lines ? 1 : 0;
      ctx.setFillColor(Color::whiteColor());
      ctx.beginPath();
      ctx.addPath(gfx::Path::roundedRect(face, kGroupRadius));
      ctx.fillPath();
      if (lines) {
        ctx.setStrokeColor(separatorColor_);
        ctx.setLineWidth(1);
        ctx.beginPath();
        ctx.addPath(gfx::Path::roundedRect(face, kGroupRadius));
        ctx.strokePath();
        ctx.setFillColor(separatorColor_);
        // Lines go between rows only. The rounded outline closes the last row.
        for (int r = 0; r + 1 < rows; ++r) {
          Rect row = rectForRow(IndexPath{s, r});
          ctx.fillRect(Rect(row.minX(), row.maxY() - 1, row.size.width, 1));
        }
      }
      continue;
    }
    if (!lines) continue;
    ctx.setFillColor(separatorColor_);
    // Plain tables draw a line under every visible row, the last included.
    for (int r = 0; r < rows; ++r) {
      Rect row = rectForRow(IndexPath{s, r});
      if (!row.intersects(visibleRect)) continue;
      ctx.fillRect(Rect(row.minX(), row.maxY() - 1, row.size.width, 1));
    }
  }
}

bool TableView::drawsStraightSafely() const {
  // A plain table only fills its separators, each on pixels of its own
  // while rows are taller than a separator and its blended edges.
  if (style_ != TableViewStyle::Plain || typeid(*this) != typeid(TableView)) return false;
  // Any row shorter than 2 points gives false.
  for (const Section& s : sections_)
    for (double h : s.rowHeights)
      if (h < 2) return false;
  return true;
}

void TableView::scrollToRow(IndexPath ip, TableViewScrollPosition position, bool animated) {
  layoutIfNeeded();
  if (!valid(ip)) return;
  // Example for Middle: a row centred at 500 in a 400-point-high table gives an offset of 300,
  // then clamped. None leaves the choice to scrollRectToVisible.
  Rect r = rectForRow(ip);
  double h = bounds().size.height;
  Point o = contentOffset();
  switch (position) {
    case TableViewScrollPosition::Top:
      o.y = r.minY();
      break;
    case TableViewScrollPosition::Middle:
      o.y = r.midY() - h / 2;
      break;
    case TableViewScrollPosition::Bottom:
      o.y = r.maxY() - h;
      break;
    case TableViewScrollPosition::None:
      scrollRectToVisible(r, animated);
      return;
  }
  o.y = std::clamp(o.y, minOffset().y, maxOffset().y);
  setContentOffset(o, animated);
}

void TableView::selectRow(std::optional<IndexPath> ip, bool animated,
                          TableViewScrollPosition position) {
  layoutIfNeeded();
  // The old cell is deselected only when a different path is asked for.
  if (selected_ && selected_ != ip) {
    if (auto c = cellForRow(*selected_)) c->setSelected(false, animated);
  }
  // Null or invalid paths clear the selection without scrolling.
  selected_ = ip && valid(*ip) ? ip : std::nullopt;
  if (!selected_) return;
  if (auto c = cellForRow(*selected_)) c->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRow(*selected_, position, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
  // Does nothing unless ip is the selected row.
  if (selected_ != ip) return;
  selected_.reset();
  if (auto c = cellForRow(ip)) c->setSelected(false, animated);
}

std::vector<std::string> TableView::sectionIndexTitles() {
  auto ds = dataSource();
  return ds ? ds->sectionIndexTitles(*this) : std::vector<std::string>{};
}

bool TableView::tapSectionIndex(int index) {
  auto titles = sectionIndexTitles();
  if (index < 0 || index >= static_cast<int>(titles.size())) return false;
  // The data source maps the title to a section. The table then jumps, without animation, to that
  // section's top, clamped to the scroll range.
  int section =
      dataSource()->sectionForSectionIndexTitle(*this, titles[static_cast<size_t>(index)], index);
  if (section < 0 || section >= numberOfSections()) return false;
  Point o{contentOffset().x,
          std::clamp(rectForSection(section).minY(), minOffset().y, maxOffset().y)};
  setContentOffset(o);
  return true;
}

void TableView::contentTapped(Point contentPoint, const Touch& touch) {
  (void)touch;
  auto ip = indexPathForRowAtPoint(contentPoint);
  if (ip) tapRow(*ip, contentPoint);
}

void TableView::tapRow(IndexPath ip, Point contentPoint) {
  // Order: a detail button hit (within 8 points of the accessory) goes to the delegate and stops;
  // then allowsSelection; then the delegate may redirect or veto the row; the old row goes through
  // willDeselect; finally the row is selected and didSelect is sent.
  auto keep = shared();
  auto dg = tableDelegate();
  auto cell = cellForRow(ip);
  if (cell && cell->accessoryType() == TableViewCellAccessoryType::DetailDisclosureButton &&
      !cell->accessoryView()) {
    // Converts the content point into the cell's coordinates to test the accessory frame.
    Point local = cell->convertPointFrom(contentPoint, this);
    if (cell->accessoryFrame().insetBy(-8, -8).contains(local)) {
      if (dg) dg->accessoryButtonTapped(*this, ip);
      return;
    }
  }
  if (!allowsSelection_) return;
  std::optional<IndexPath> target = ip;
  if (dg) target = dg->willSelectRow(*this, ip);
  if (!target || !valid(*target)) return;
  if (selected_ && *selected_ != *target) {
    IndexPath old = *selected_;
    std::optional<IndexPath> de =
        dg ? dg->willDeselectRow(*this, old) : std::optional<IndexPath>(old);
    if (de) {
      deselectRow(*de, false);
      if (dg) dg->didDeselectRow(*this, *de);
    }
  }
  selectRow(*target, false, TableViewScrollPosition::None);
  if (dg) dg->didSelectRow(*this, *target);
}

// --- Controller ---

std::shared_ptr<TableView> TableViewController::tableView() {
  // Null if the view is not a TableView.
  return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::loadView() {
  auto table = std::make_shared<TableView>(Screen::mainScreen().applicationFrame(), style_);
  table->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // The controller must be owned by a shared_ptr for this cast to work. It becomes both the data
  // source and the delegate, which the table holds weakly.
  auto self = std::dynamic_pointer_cast<TableViewController>(shared_from_this());
  table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  table->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  setView(table);
}

void TableViewController::viewWillAppear(bool animated) {
  auto table = tableView();
  // Only the first appearance forces a reload. Later ones rely on the table's own state.
  if (!reloaded_) {
    reloaded_ = true;
    table->reloadData();
  }
  // When clearsSelection_ is set, every appearance clears the selected row.
  if (clearsSelection_) {
    if (auto sel = table->indexPathForSelectedRow()) table->deselectRow(*sel, animated);
  }
}

}  // namespace ui
