#pragma once

#include "shell/screens/kvt_base_content_view_controller.h"

// A static page saying a feature is not available; the side menu opens it
// in place of the music shop or the voting sign-up when the configuration
// switches them off. Main thread.
class KVTLiveTimeDisabledViewController : public KVTBaseContentViewController {
 public:
  static constexpr const char* kClassName = "KVTLiveTimeDisabledViewController";

  void viewDidLoad() override;
  bool isKindOfClass(std::string_view name) const override {
    return name == kClassName || KVTBaseContentViewController::isKindOfClass(name);
  }
};
