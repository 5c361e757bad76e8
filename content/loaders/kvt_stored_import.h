#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/managed_object.h"

// Reads the entries of a reply as keys of the entity's lookup attribute.
class KVTEntryKeys {
 public:
  explicit KVTEntryKeys(const std::string& entityClass);
  // The entry's lookup value as a key; empty when it has none (absent, null
  // or empty text), when it is no dictionary, or when the entity has no
  // lookup attribute. Numbers and texts give different keys, as the store
  // compares them.
  std::string keyOf(const base::Value& entry) const;
  // False, with a warning naming the entry's place in its reply, for a
  // dictionary entry without a lookup value: it would land on whichever
  // stored object has none. True for every other entry.
  bool keep(const base::Value& entry, std::size_t index) const;

 private:
  std::string entityClass_;
  const store::AttributeDescription* lookup_ = nullptr;
};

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

// What a reply with entries that lack their key or repeat one does.
enum class KVTBadEntries {
  // Refused whole: its entries only make sense together.
  kRefuseReply,
  // The entries without a key are left out (logged); repeated keys land on
  // one object, the later entry updating it.
  kSkipUnkeyed,
};

// Replaces every stored object of an entity with the objects imported from
// `elements`, all or nothing: the truncation and the imports run in a child
// of the default context, and reach the default context only when every
// element was imported, so a reply that fails part-way leaves the stored
// list as it was; so does a reply with a KVTEntryKeyProblem under
// kRefuseReply. Answers the new objects in reply order (each once), as the
// default context holds them, or nothing on failure. The save up to the
// store is queued; `saved` (optional) runs on the main queue after it, told
// whether it succeeded. Main thread.
std::optional<std::vector<store::ManagedObjectPtr>> KVTReplaceStoredObjects(
    const std::string& entityClass, const base::Array& elements, const std::string& workingName,
    std::function<void(bool saved)> saved = {},
    KVTBadEntries badEntries = KVTBadEntries::kRefuseReply);
