#include "shell/model/kvt_model.h"

#include <cstdio>

#include "platform/base/error.h"
#include "platform/store/managed_object.h"
#include "shell/model/kvt_config.h"

void KVTRegisterModelClasses() {
  store::registerManagedObjectClass<KVTConfig>(KVTConfig::kEntityName);
}

std::shared_ptr<store::ManagedObjectModel> KVTManagedObjectModel() {
  KVTRegisterModelClasses();
  auto model = std::make_shared<store::ManagedObjectModel>();
  KVTConfig::addEntity(*model);
  base::Error error;
  if (!model->finish(&error)) {
    // A model that cannot finish is a programming error in the entities above.
    std::fprintf(stderr, "KVTManagedObjectModel: %s\n", error.localizedDescription().c_str());
    return nullptr;
  }
  return model;
}
