/*
 * Builds the store model from the configuration entity plus any registered modules. Modules are
 * appended through KVTAddModule to one process-wide list. Class registration and entity creation
 * both walk that list in registration order, so a module must be added before
 * KVTManagedObjectModel runs in order to take part.
 */
#include "shell/model/kvt_model.h"

#include <cstdio>
#include <vector>

#include "platform/base/error.h"
#include "platform/store/managed_object.h"
#include "shell/model/kvt_config.h"
#include "shell/model/kvt_modules.h"

namespace {

std::vector<KVTModule>& modules() {
  // Allocated once and never freed, so the list stays usable during static destruction.
  static auto* list = new std::vector<KVTModule>;
  return *list;
}

}  // namespace

void KVTAddModule(KVTModule module) { modules().push_back(std::move(module)); }

void KVTRegisterModuleClasses() {
  for (const auto& m : modules()) {
    // A module without a hook is skipped for that step.
    if (m.registerClasses) m.registerClasses();
  }
}

void KVTAddModuleEntities(store::ManagedObjectModel& model) {
  for (const auto& m : modules()) {
    if (m.addEntities) m.addEntities(model);
  }
}

void KVTRegisterModelClasses() {
  store::registerManagedObjectClass<KVTConfig>(KVTConfig::kEntityName);
  KVTRegisterModuleClasses();
}

std::shared_ptr<store::ManagedObjectModel> KVTManagedObjectModel() {
  // Classes are registered before the entities are added, and again on every call.
  KVTRegisterModelClasses();
  auto model = std::make_shared<store::ManagedObjectModel>();
  KVTConfig::addEntity(*model);
  KVTAddModuleEntities(*model);
  base::Error error;
  if (!model->finish(&error)) {
    // A model that cannot finish is a programming error in the entities above.
    std::fprintf(stderr, "KVTManagedObjectModel: %s\n", error.localizedDescription().c_str());
    // A failed model is reported on stderr, and the caller gets null.
    return nullptr;
  }
  return model;
}
