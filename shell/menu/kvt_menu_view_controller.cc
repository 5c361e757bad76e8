/*
 * Builds the side menu's view in viewDidLoad: a black view with a background picture, and a
 * grouped table that starts fully off screen to the left and uses this controller as data source
 * and delegate. Entries are rebuilt from the service on each viewWillAppear and reloadContent.
 * Cells are reused under one identifier: their icon, label and separator subviews are built once
 * with tags and refilled from menuEntries_ by tag. A selected row's class name is turned into a
 * screen through the class registry, wrapped, styled and put in the side panel's centre.
 */
#include "shell/menu/kvt_menu_view_controller.h"

#include <cmath>

#include "platform/base/text.h"
#include "platform/gfx/image.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "shell/kit/fonts.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/sidepanel/side_panel_controller.h"

namespace {

// Also the hidden offset: at x -252 the whole table lies left of the view.
constexpr double kTableWidth = 252;
// Width of the separators and the basis of the label width: 232 - 42 gives 190.
constexpr double kCellWidth = 232;
constexpr const char* kCellIdentifier = "MenuCell";
constexpr const char* kSeparatorImage = "menu_table_separator.png";

std::shared_ptr<gfx::Image> menuImage(const std::string& name) {
  return gfx::Image::named(name, ui::Screen::mainScreen().scale());
}

// Rounds a rect outward to whole points. For example, {40, 10.5, 190, 26} gives y 10 and height
// ceil(36.5) - 10 = 27.
ui::Rect integral(const ui::Rect& r) {
  const double x = std::floor(r.origin.x);
  const double y = std::floor(r.origin.y);
  return {x, y, std::ceil(r.origin.x + r.size.width) - x,
          std::ceil(r.origin.y + r.size.height) - y};
}

std::shared_ptr<ui::ImageView> menuSeparator(double y) {
  auto line = std::make_shared<ui::ImageView>(ui::Rect(0, y, kCellWidth, 1));
  line->setImage(menuImage(kSeparatorImage));
  return line;
}

}  // namespace

KVTMenuViewController::KVTMenuViewController() = default;

// Uses the application frame rather than this view's bounds, so the value does not depend on
// layout having run.
double KVTMenuViewController::calculatedHeight() const {
  return ui::Screen::mainScreen().applicationFrame().size.height;
}

void KVTMenuViewController::loadView() { setView(std::make_shared<ui::View>()); }

void KVTMenuViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // The service is created here, and viewWillAppear uses it without a check, so viewDidLoad must
  // run first. reloadContent creates it itself if it is missing.
  menuService_ = std::make_shared<KVTMenuService>();
  view()->setBackgroundColor(ui::Color::blackColor());
  auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 320, calculatedHeight() - 44));
  background->setImage(menuImage("img_bg.png"));
  view()->addSubview(background);

  tableView_ = std::make_shared<ui::TableView>(
      ui::Rect(-kTableWidth, 0, kTableWidth, calculatedHeight()), ui::TableViewStyle::Grouped);
  tableView_->setBackgroundView(std::make_shared<ui::View>());
  tableView_->setBackgroundColor(ui::Color::white(0, 0.6));
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // The table gets this controller as its data source and delegate through the controller's own
  // shared pointer, cast to each role.
  auto self = std::dynamic_pointer_cast<KVTMenuViewController>(sharedController());
  tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  // The comparison is numeric, so "10.0" sorts after "6.0". Systems before 6.0 get a 60-point
  // bottom inset, and later ones get 40.
  const bool beforeSix = base::compare(ui::Device::currentDevice().systemVersion(), "6.0",
                                       base::kNumericSearch) == base::Ordering::Ascending;
  tableView_->setContentInset({0, 0, beforeSix ? 60.0 : 40.0, 0});
  view()->addSubview(tableView_);
}

void KVTMenuViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  auto container = sidePanelController(*this);
  // While the container shows its centre panel, the table slides out quickly; otherwise it slides
  // in. The entries are then rebuilt before the table asks for rows.
  hideTable(container && container->state() == kSidePanelCenterVisible, false);
  menuEntries_ = menuService_->loadMenuItems();
}

void KVTMenuViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  tableView_->flashScrollIndicators();
}

void KVTMenuViewController::reloadContent() {
  if (!menuService_) menuService_ = std::make_shared<KVTMenuService>();
  menuEntries_ = menuService_->loadMenuItems();
  if (tableView_) tableView_->reloadData();
}

// Only computes the frame, with the shown position at x 30; nothing is animated here.
ui::Rect KVTMenuViewController::tableViewFrameForAnimation(bool hidden) {
  return {hidden ? -kTableWidth : 30.0, 0, kTableWidth, calculatedHeight()};
}

void KVTMenuViewController::hideTable(bool hide, bool fast) {
  if (!tableView_) return;
  // Held weakly so that a pending animation does not keep the controller alive. If the controller
  // or its table is gone when the block runs, nothing moves.
  std::weak_ptr<ui::ViewController> weak = sharedController();
  const ui::Rect frame{hide ? -kTableWidth : 0.0, 0, kTableWidth, calculatedHeight()};
  ui::View::animate(fast ? 0.1 : 0.2, 0, ui::kAnimationOptionCurveLinear, [weak, frame] {
    auto self = std::dynamic_pointer_cast<KVTMenuViewController>(weak.lock());
    if (self && self->tableView_) self->tableView_->setFrame(frame);
  });
}

// The section index is ignored: every asked section gets one row per entry.
int KVTMenuViewController::numberOfRows(ui::TableView&, int) {
  return static_cast<int>(menuEntries_.size());
}

ui::TableViewCellPtr KVTMenuViewController::cellForRow(ui::TableView& table,
                                                       ui::IndexPath indexPath) {
  return configuredCell(table, indexPath);
}

ui::TableViewCellPtr KVTMenuViewController::configuredCell(ui::TableView& table,
                                                           ui::IndexPath indexPath) {
  // A new cell is built, and its subviews added, only when none can be reused, so reused cells
  // never get duplicate icons or labels.
  auto cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    auto background = std::make_shared<ui::View>();
    background->setBackgroundColor(ui::Color::clearColor());
    cell->setBackgroundView(background);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    auto icon = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 42, 46));
    icon->setTag(kMenuCellIconTag);
    cell->contentView()->addSubview(icon);
    auto label = std::make_shared<ui::Label>(integral({40, 10.5, kCellWidth - 42, 26}));
    label->setTag(kMenuCellLabelTag);
    label->setFont(screen_kit::font(screen_kit::kFontLight, 24));
    label->setAdjustsFontSizeToFitWidth(false);
    label->setTextColor(ui::Color::whiteColor());
    label->setText("");
    label->setBackgroundColor(ui::Color::clearColor());
    cell->contentView()->addSubview(label);
    // The bottom line sits at y 47, just below the 46-point icon, inside the 49-point row.
    cell->contentView()->addSubview(menuSeparator(46 + 1));
    auto selected = std::make_shared<ui::View>();
    selected->setBackgroundColor(ui::Color::white(1, 0.2));
    cell->setSelectedBackgroundView(selected);
  }
  // One top line is enough: the table may configure a row's cell again.
  if (indexPath.row == 0 && !cell->contentView()->viewWithTag(kMenuCellTopSeparatorTag)) {
    auto top = menuSeparator(0);
    top->setTag(kMenuCellTopSeparatorTag);
    cell->contentView()->addSubview(top);
  }
  // A row outside the entries gets the cell back with whatever it showed before, instead of
  // indexing past the vector.
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(menuEntries_.size())) return cell;
  const KVTMenuItem& entry = menuEntries_[indexPath.row];
  // Subviews are found by tag; if a tag is missing or has another view type, that part is simply
  // left unchanged.
  if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(
          cell->contentView()->viewWithTag(kMenuCellIconTag))) {
    icon->setImage(menuImage(entry.iconName));
  }
  if (auto label = std::dynamic_pointer_cast<ui::Label>(
          cell->contentView()->viewWithTag(kMenuCellLabelTag))) {
    label->setText(entry.name);
  }
  return cell;
}

ui::ViewControllerPtr KVTMenuViewController::makeScreen(ui::IndexPath indexPath) const {
  // A row outside the entries yields null, just as a class name the registry does not know does.
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(menuEntries_.size())) return nullptr;
  return ui::ClassRegistry::makeAs<ui::ViewController>(menuEntries_[indexPath.row].target);
}

void KVTMenuViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
  table.deselectRow(indexPath, true);
  auto screen = makeScreen(indexPath);
  // An unknown class name ends the tap after the deselection, with no screen shown.
  if (!screen) return;
  auto nav = KVTNavigationController::initWithRootViewController(screen);
  KVTStyleNavigationBar(*nav->navigationBar());
  auto container = sidePanelController(*this);
  // Without a side panel container, the new screen is dropped.
  if (!container) return;
  container->setCenterPanel(nav);
  container->showCenterPanel(true);
}
