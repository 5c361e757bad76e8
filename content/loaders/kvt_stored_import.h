#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/managed_object.h"

// Why a reply's entries cannot be imported as objects of the entity: an
// entry without a value for the entity's lookup attribute (absent, null or
// empty text), or two entries with the same value, would land on one stored
// object and lose the others. Nothing when every entry names an object of
// its own, or the entity has no lookup attribute. Entries that are no
// dictionaries are left to the caller.
std::optional<std::string> KVTEntryKeyProblem(const std::string& entityClass,
                                              const std::vector<const base::Value*>& entries);
std::optional<std::string> KVTEntryKeyProblem(const std::string& entityClass,
                                              const base::Array& entries);

// Replaces every stored object of an entity with the objects imported from
// `elements`, all or nothing: the truncation and the imports run in a child
// of the default context, and reach the default context only when every
// element was imported, so a reply that fails part-way leaves the stored
// list as it was; so does a reply with a KVTEntryKeyProblem. Answers the new objects in reply order, as the default
// context holds them, or nothing on failure. The save up to the store is
// queued; `saved` (optional) runs on the main queue after it, told whether
// it succeeded. Main thread.
std::optional<std::vector<store::ManagedObjectPtr>> KVTReplaceStoredObjects(
    const std::string& entityClass, const base::Array& elements, const std::string& workingName,
    std::function<void(bool saved)> saved = {});
