#pragma once

#include <memory>

#include "shell/screens/kvt_base_content_view_controller.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

// A static page saying a feature is not available; the side menu opens it
// in place of the music shop or the voting sign-up when the configuration
// switches them off. Main thread.
class KVTLiveTimeDisabledViewController : public KVTBaseContentViewController {
 public:
  static constexpr const char* kClassName = "KVTLiveTimeDisabledViewController";

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  bool isKindOfClass(std::string_view name) const override {
    return name == kClassName || KVTBaseContentViewController::isKindOfClass(name);
  }

 private:
  std::shared_ptr<ui::View> container_;
  std::shared_ptr<ui::ImageView> image_;
  std::shared_ptr<ui::Label> label_;
};
