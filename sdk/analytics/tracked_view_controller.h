#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/ui/view_controller.h"
#include "sdk/analytics/tracker.h"

// A screen that sends its screen view each time its view appears. Main thread.
class ANATrackedViewController : public ui::ViewController {
 public:
  // The tracker to use; none means the facade's default tracker. Not retained.
  std::shared_ptr<ANATracker> tracker() const { return tracker_.lock(); }
  void setTracker(const std::shared_ptr<ANATracker>& tracker) { tracker_ = tracker; }
  const std::optional<std::string>& trackedViewName() const { return trackedViewName_; }
  void setTrackedViewName(std::optional<std::string> name) { trackedViewName_ = std::move(name); }

  void viewDidAppear(bool animated) override;

 private:
  std::weak_ptr<ANATracker> tracker_;
  std::optional<std::string> trackedViewName_;
};

// The facade's current ad parameters, for an ad library.
class ANAAdNetInfo {
 public:
  ANAAdNetInfo() = delete;
  static std::optional<base::Dictionary> adNetInfo();
};
