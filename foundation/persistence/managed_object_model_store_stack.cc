/*
 * Supplies store object models from the main bundle: a default model built lazily and kept in the
 * shared persistence state, and models loaded from single model files. Every load failure is
 * passed to StoreStack::handleErrors and yields a null model.
 */
#include "foundation/persistence/managed_object_model_store_stack.h"

#include "foundation/persistence/persistence_state.h"
#include "platform/base/bundle.h"

using persistence_internal::state;
using ModelPtr = std::shared_ptr<store::ManagedObjectModel>;

ModelPtr ST_defaultManagedObjectModel() {
  auto& s = state();
  // The model is built only while unset and auto-creation is on. A failed merge stores null again,
  // so the next call retries and reports again.
  if (!s.defaultModel && StoreStack::shouldAutoCreateManagedObjectModel())
    s.defaultModel = ST_mergedObjectModelFromMainBundle();
  return s.defaultModel;
}

void ST_setDefaultManagedObjectModel(ModelPtr model) { state().defaultModel = std::move(model); }

ModelPtr ST_mergedObjectModelFromMainBundle() {
  base::Error error;
  auto model = store::ManagedObjectModel::mergedModelFromBundle(
      base::Bundle::mainBundle()->bundlePath(), &error);
  if (!model) StoreStack::handleErrors(error);
  return model;
}

ModelPtr ST_newModelNamed(const std::string& modelFileName, const std::string& bundleName) {
  // The name is split at the last dot. "Store.momd" gives name "Store" and extension "momd", and
  // "a.b.c" gives "a.b" and "c". A name without a dot keeps an empty extension.
  auto dot = modelFileName.rfind('.');
  std::string name = dot == std::string::npos ? modelFileName : modelFileName.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : modelFileName.substr(dot + 1);
  std::string path = base::Bundle::mainBundle()->pathForResource(name, ext, bundleName);
  // A resource that is not found yields null without any report; only a failed load reaches
  // handleErrors.
  if (path.empty()) return nullptr;
  base::Error error;
  auto model = store::ManagedObjectModel::fromFile(path, &error);
  if (!model) StoreStack::handleErrors(error);
  return model;
}

ModelPtr ST_newManagedObjectModelNamed(const std::string& modelFileName) {
  return ST_newModelNamed(modelFileName, "");
}

// This forwards unchanged, so nothing is cached here and each call loads again through
// ST_newModelNamed with an empty bundle name.
ModelPtr ST_managedObjectModelNamed(const std::string& modelFileName) {
  return ST_newManagedObjectModelNamed(modelFileName);
}
