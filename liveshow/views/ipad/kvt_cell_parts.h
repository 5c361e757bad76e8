#pragma once

#include <vector>

#include "platform/ui/table_view.h"

// The views a list added to a row's content view, in the order added: the
// cell's own image view and text labels left out.
inline std::vector<ui::ViewPtr> KVTAddedCellParts(const ui::TableViewCell& cell) {
  std::vector<ui::ViewPtr> out;
  for (const ui::ViewPtr& v : cell.contentView()->subviews())
    if (v != cell.imageView() && v != cell.textLabel() && v != cell.detailTextLabel())
      out.push_back(v);
  return out;
}
