#pragma once

#include "content/kvt_media_module.h"
#include "content/kvt_timeline_module.h"
#include "content/shop/kvt_shop_module.h"
#include "liveshow/kvt_live_show_module.h"
#include "shell/model/kvt_modules.h"

namespace apptest {

// Adds the modules above the shell once per process, as kvt's main does.
inline void addApplicationModules() {
  static const bool added = [] {
    KVTAddModule(KVTTimelineModule());
    KVTAddModule(KVTMediaModule());
    KVTAddModule(KVTShopModule());
    KVTAddModule(KVTLiveShowModule());
    return true;
  }();
  (void)added;
}

}  // namespace apptest
