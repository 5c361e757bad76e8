/*
 * Builds the live show's module. One closure adds its entities to the store's model, and the other
 * registers the entity classes and two view controllers in the class registry under their
 * kClassName names.
 */
#include "liveshow/kvt_live_show_module.h"

#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/screens/kvt_live_time_disabled_view_controller.h"
#include "platform/ui/class_registry.h"

KVTModule KVTLiveShowModule() {
  KVTModule module;
  module.addEntities = [](store::ManagedObjectModel& model) { KVTAddLiveShowEntities(model); };
  module.registerClasses = [] {
    KVTRegisterLiveShowEntityClasses();
    ui::ClassRegistry::registerClass<KVTLiveTimeDisabledViewController>(
        KVTLiveTimeDisabledViewController::kClassName);
    ui::ClassRegistry::registerClass<KVTLiveShowViewController>(
        KVTLiveShowViewController::kClassName);
  };
  return module;
}
