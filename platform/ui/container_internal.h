#pragma once

// Shared by the container controllers; not part of their interface.

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace ui::detail {

// A view that hands its layout to its owner.
class HostView : public View {
 public:
  explicit HostView(const Rect& frame) : View(frame) {}
  std::function<void()> onLayout;
  void layoutSubviews() override {
    if (onLayout) onLayout();
  }
};

inline bool contains(const std::vector<ViewControllerPtr>& v, const ViewControllerPtr& c) {
  return std::find(v.begin(), v.end(), c) != v.end();
}

}  // namespace ui::detail
