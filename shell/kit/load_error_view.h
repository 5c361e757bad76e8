#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace screen_kit {

// Where the load-error view's parts go and what its button does.
struct LoadErrorLayout {
  // The width the parts centre in.
  double width = 0;
  // The message's top; the picture stands above it, the button below.
  double middle = 0;
  // The picture's left edge; centred in `width` when unset.
  std::optional<double> pictureX;
  std::string message;
  // What the retry button does; `target` names the action's owner for the
  // control's bookkeeping.
  std::function<void()> retry;
  const void* target = nullptr;
};

// The parts of a load error: a picture, the message and a retry button.
struct LoadErrorParts {
  std::shared_ptr<ui::ImageView> picture;
  std::shared_ptr<ui::Label> message;
  std::shared_ptr<ui::Button> retry;
};

// Builds the parts of `layout`. Main thread.
LoadErrorParts makeLoadErrorParts(const LoadErrorLayout& layout);

// The parts in a clear view of `frame` tagged `tag`: picture, button, message.
// Main thread.
std::shared_ptr<ui::View> makeLoadErrorView(const ui::Rect& frame, int tag,
                                            const LoadErrorLayout& layout);

}  // namespace screen_kit
