#pragma once

#include <memory>
#include <string>

#include "platform/store/model.h"

// The default object model and model files of the main bundle. Main thread.

// Made on first read, when absent and the switch allows, from the main bundle.
std::shared_ptr<store::ManagedObjectModel> ST_defaultManagedObjectModel();
void ST_setDefaultManagedObjectModel(std::shared_ptr<store::ManagedObjectModel> model);
std::shared_ptr<store::ManagedObjectModel> ST_mergedObjectModelFromMainBundle();
// "name.ext" inside the named folder of the main bundle; null when missing.
std::shared_ptr<store::ManagedObjectModel> ST_newModelNamed(const std::string& modelFileName,
                                                            const std::string& bundleName);
std::shared_ptr<store::ManagedObjectModel> ST_newManagedObjectModelNamed(
    const std::string& modelFileName);
std::shared_ptr<store::ManagedObjectModel> ST_managedObjectModelNamed(
    const std::string& modelFileName);
