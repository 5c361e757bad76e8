#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/managed_object.h"

// Replaces every stored object of an entity with the objects imported from
// `elements`, all or nothing: the truncation and the imports run in a child
// of the default context, and reach the default context only when every
// element was imported, so a reply that fails part-way leaves the stored
// list as it was. Answers the new objects in reply order, as the default
// context holds them, or nothing on failure. The save up to the store is
// queued; `saved` (optional) runs on the main queue after it, told whether
// it succeeded. Main thread.
std::optional<std::vector<store::ManagedObjectPtr>> KVTReplaceStoredObjects(
    const std::string& entityClass, const base::Array& elements, const std::string& workingName,
    std::function<void(bool saved)> saved = {});
