#pragma once

#include <memory>
#include <string>

#include "platform/gfx/image.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

// The look the settings screens share: the dark backdrop, the clear
// table, the white labels and the grey separator lines. Main thread.
namespace settings_style {

// Height of the main screen's application frame less the navigation bar.
double contentHeight();
// The application frame's height.
double frameHeight();

// A black view at alpha 0.6.
std::shared_ptr<ui::View> shadowView(const ui::Rect& frame);
// A clear table without separators, not scrolling.
std::shared_ptr<ui::TableView> table(const ui::Rect& frame);
// A separator line 1 point high.
std::shared_ptr<ui::View> separator(double y);
// A fresh cell with the shared look: clear background, blue selection
// and a light selected background.
ui::TableViewCellPtr cell(const std::string& identifier,
                          ui::TableViewCellSelectionStyle selection =
                              ui::TableViewCellSelectionStyle::Blue);
// The switch's on colour.
ui::Color switchTint();
// Keeps origin and height, takes the width.
void setWidth(ui::View& view, double width);
void setX(ui::View& view, double x);

}  // namespace settings_style
