/*
 * Builders for the look that the settings screens share. Each call returns a new view, table or
 * cell with the backdrop, clear table, separator, selection colours and switch tint already set,
 * plus two helpers that change one frame field.
 */
#include "shell/settings/settings_style.h"

#include "platform/ui/device.h"
#include "shell/kit/fonts.h"
#include "shell/localization/string_localization.h"

namespace settings_style {

double frameHeight() { return ui::Screen::mainScreen().applicationFrame().size.height; }
// The application frame's height less 44 points: a 460-point frame gives 416.
double contentHeight() { return frameHeight() - 44; }

std::shared_ptr<ui::View> shadowView(const ui::Rect& frame) {
  auto view = std::make_shared<ui::View>(frame);
  view->setBackgroundColor(ui::Color::white(0, 0.6));
  return view;
}

std::shared_ptr<ui::TableView> table(const ui::Rect& frame) {
  auto table = std::make_shared<ui::TableView>(frame);
  table->setBackgroundColor(ui::Color::clearColor());
  table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // Scrolling starts off; screens turn it on themselves when there is more to show, as the Twitter
  // settings do once accounts exist.
  table->setScrollEnabled(false);
  return table;
}

std::shared_ptr<ui::View> separator(double y) {
  auto line = std::make_shared<ui::View>(ui::Rect(0, y, 320, 1));
  line->setBackgroundColor(ui::Color::rgba(68 / 255.0, 70 / 255.0, 68 / 255.0));
  // The line is fully opaque, so nothing is blended through it.
  line->setOpaque(true);
  return line;
}

ui::TableViewCellPtr cell(const std::string& identifier, ui::TableViewCellSelectionStyle selection) {
  auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
  auto background = std::make_shared<ui::View>();
  background->setBackgroundColor(ui::Color::clearColor());
  cell->setBackgroundView(background);
  // The selection style comes from the caller; the light selected background is set regardless.
  cell->setSelectionStyle(selection);
  auto selected = std::make_shared<ui::View>();
  selected->setBackgroundColor(ui::Color::white(1, 0.2));
  cell->setSelectedBackgroundView(selected);
  return cell;
}

ui::Color switchTint() { return ui::Color::rgba(35 / 255.0, 187 / 255.0, 205 / 255.0); }

void setWidth(ui::View& view, double width) {
  // The frame is a value, so it is copied, changed in one field and written back.
  ui::Rect frame = view.frame();
  frame.size.width = width;
  view.setFrame(frame);
}

void setX(ui::View& view, double x) {
  ui::Rect frame = view.frame();
  frame.origin.x = x;
  view.setFrame(frame);
}

}  // namespace settings_style
