#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/file_manager.h"
#include "platform/store/persistent_store.h"

// Store placement and the default store. Any thread (paths are computed).

std::shared_ptr<store::PersistentStore> ST_defaultPersistentStore();
void ST_setDefaultPersistentStore(std::shared_ptr<store::PersistentStore> store);
// The sandbox folder of that kind; empty for an unknown kind.
std::string ST_directory(base::SearchPathDirectory directory);
std::string ST_applicationDocumentsDirectory();
// Application Support with the bundle name as a further component.
std::string ST_applicationStorageDirectory();
// "file://" URL: Documents if the file is there, else the storage directory.
std::string ST_urlForStoreName(const std::string& storeFileName);
// The platform has no ubiquity containers: always none.
std::optional<std::string> ST_cloudURLForUbiqutiousContainer(const std::string& containerID);
std::string ST_defaultLocalStoreUrl();
