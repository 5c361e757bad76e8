/*
 * Builds the timeline module: its entities join the store model, and registration installs the
 * entity classes first, then the timeline screens.
 */
#include "content/kvt_timeline_module.h"

#include "content/model/kvt_timeline_entities.h"
#include "content/timeline/kvt_timeline_view_controller.h"

KVTModule KVTTimelineModule() {
  KVTModule module;
  module.addEntities = [](store::ManagedObjectModel& model) { KVTAddTimelineEntities(model); };
  module.registerClasses = [] {
    KVTRegisterTimelineEntityClasses();
    KVTRegisterTimelineScreens();
  };
  return module;
}
