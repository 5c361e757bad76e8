#include "liveshow/kvt_live_show_module.h"

#include "liveshow/model/kvt_live_show_entities.h"

KVTModule KVTLiveShowModule() {
  KVTModule module;
  module.addEntities = [](store::ManagedObjectModel& model) { KVTAddLiveShowEntities(model); };
  module.registerClasses = [] { KVTRegisterLiveShowEntityClasses(); };
  return module;
}
