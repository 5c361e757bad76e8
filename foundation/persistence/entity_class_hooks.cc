/*
 * Keeps one process-wide registry, keyed by class name, of each class's hooks: operations found by
 * selector, an entity lookup and an insert function. Every registration, removal and read takes
 * the same mutex, so start-up registration and later look-ups may run on different threads.
 * Readers get the stored function back by value, so it stays callable after the lock is released
 * or the entry is replaced or erased.
 */
#include "foundation/persistence/entity_class_hooks.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// The transparent comparator std::less<> lets the instance map be searched with a string_view
// selector without building a std::string.
struct ClassHooks {
  std::map<std::string, EntityInstanceHook, std::less<>> instance;
  EntityLookupHook lookup;
  EntityInsertHook insert;
};

std::mutex gLock;
std::unordered_map<std::string, ClassHooks>& registry() {
  // Allocated once and never freed, so the map is not destroyed during static destruction.
  static auto* r = new std::unordered_map<std::string, ClassHooks>();
  return *r;
}

}  // namespace

void ST_registerInstanceHook(const std::string& className, const std::string& selector,
                             EntityInstanceHook hook) {
  std::lock_guard<std::mutex> lock(gLock);
  // operator[] creates the class's entry on first use; registering a second hook under the same
  // selector replaces the first.
  registry()[className].instance[selector] = std::move(hook);
}

void ST_registerEntityLookupHook(const std::string& className, EntityLookupHook hook) {
  std::lock_guard<std::mutex> lock(gLock);
  registry()[className].lookup = std::move(hook);
}

void ST_registerInsertHook(const std::string& className, EntityInsertHook hook) {
  std::lock_guard<std::mutex> lock(gLock);
  registry()[className].insert = std::move(hook);
}

void ST_unregisterEntityClassHooks(const std::string& className) {
  std::lock_guard<std::mutex> lock(gLock);
  registry().erase(className);
}

EntityInstanceHook ST_instanceHook(const store::ManagedObject& object, std::string_view selector) {
  return ST_instanceHookForClass(object.entity().managedObjectClassName(), selector);
}

EntityInstanceHook ST_instanceHookForClass(const std::string& className,
                                           std::string_view selector) {
  std::lock_guard<std::mutex> lock(gLock);
  auto it = registry().find(className);
  if (it == registry().end()) return nullptr;
  // This find takes the string_view directly, which works only because of the transparent
  // comparator.
  auto hook = it->second.instance.find(selector);
  return hook == it->second.instance.end() ? nullptr : hook->second;
}

bool ST_respondsToSelector(const store::ManagedObject& object, std::string_view selector) {
  // True only when a non-empty hook is registered under that selector for the object's class.
  return static_cast<bool>(ST_instanceHook(object, selector));
}

EntityLookupHook ST_entityLookupHook(const std::string& className) {
  std::lock_guard<std::mutex> lock(gLock);
  auto it = registry().find(className);
  // A class that has an entry but no lookup registered yields an empty function, the same as an
  // unknown class.
  return it == registry().end() ? nullptr : it->second.lookup;
}

EntityInsertHook ST_insertHook(const std::string& className) {
  std::lock_guard<std::mutex> lock(gLock);
  auto it = registry().find(className);
  return it == registry().end() ? nullptr : it->second.insert;
}
