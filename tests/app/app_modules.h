#pragma once

#include <memory>
#include <string>

#include "content/shop/kvt_shop_module.h"
#include "platform/ui/class_registry.h"
#include "shell/model/kvt_modules.h"
#include "shell/screens/kvt_base_content_view_controller.h"

namespace apptest {

// An empty content screen under the timeline's names; a module that brings
// the real timeline registers over it at launch.
class TimelineStandIn : public KVTBaseContentViewController {};

// What the device program adds before launch (app/kvt_main.cc), once per
// process, and the stand-in, so the centre carries the menu button.
inline void addApplicationModules() {
  static const bool added = [] {
    KVTAddModule(KVTShopModule());
    return true;
  }();
  (void)added;
  for (const char* name : {"KVTTimelineViewController", "KVTTimelineViewControlleriPad"})
    ui::ClassRegistry::registerClass<TimelineStandIn>(name);
}

}  // namespace apptest
