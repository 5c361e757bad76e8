#include "foundation/persistence/persistent_store_store_stack.h"

#include "foundation/persistence/persistence_state.h"
#include "platform/base/bundle.h"

namespace {

std::string join(const std::string& dir, const std::string& name) {
  // Adds a separator only when one is needed: "/a" and "/a/" joined with "x" both give "/a/x", and
  // an empty folder gives the bare name.
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string bundleName() {
  const base::Value& name = base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleName");
  // A missing or non-string CFBundleName gives an empty name, and the storage directory is then
  // Application Support itself.
  return name.isString() ? name.string() : std::string();
}

}  // namespace

std::shared_ptr<store::PersistentStore> ST_defaultPersistentStore() {
  return persistence_internal::state().defaultStore;
}

void ST_setDefaultPersistentStore(std::shared_ptr<store::PersistentStore> store) {
  persistence_internal::state().defaultStore = std::move(store);
}

std::string ST_directory(base::SearchPathDirectory directory) {
  return base::Sandbox::pathForDirectory(directory);
}

std::string ST_applicationDocumentsDirectory() {
  return ST_directory(base::SearchPathDirectory::Documents);
}

std::string ST_applicationStorageDirectory() {
  std::string support = ST_directory(base::SearchPathDirectory::ApplicationSupport);
  std::string name = bundleName();
  return name.empty() ? support : join(support, name);
}

std::string ST_urlForStoreName(const std::string& storeFileName) {
  for (const std::string& dir :
       {ST_applicationDocumentsDirectory(), ST_applicationStorageDirectory()}) {
    std::string path = join(dir, storeFileName);
    if (base::FileManager::fileExistsAtPath(path)) return "file://" + path;
  }
  return "file://" + join(ST_applicationStorageDirectory(), storeFileName);
}

std::optional<std::string> ST_cloudURLForUbiqutiousContainer(const std::string&) {
  return std::nullopt;
}

std::string ST_defaultLocalStoreUrl() { return ST_urlForStoreName("CoreDataStore.sqlite"); }
