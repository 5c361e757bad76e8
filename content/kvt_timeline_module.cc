#include "content/kvt_timeline_module.h"

#include "content/model/kvt_timeline_entities.h"

KVTModule KVTTimelineModule() {
  KVTModule module;
  module.addEntities = [](store::ManagedObjectModel& model) { KVTAddTimelineEntities(model); };
  module.registerClasses = [] { KVTRegisterTimelineEntityClasses(); };
  return module;
}
