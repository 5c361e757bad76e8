/*
 * Maps class names to factories in one process-wide table guarded by a mutex. Every operation
 * takes the lock.
 */
#include "platform/ui/class_registry.h"

#include <map>
#include <mutex>

namespace ui {

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, ClassRegistry::Factory> factories;
};
Registry& registry() {
  // Allocated once and never destroyed, so calls made during static destruction still find the
  // table.
  static auto* r = new Registry();
  return *r;
}
}  // namespace

bool ClassRegistry::registerClass(const std::string& name, Factory factory) {
  // Null factories are refused like empty names.
  if (name.empty() || !factory) return false;
  std::lock_guard lock(registry().mutex);
  registry().factories[name] = std::move(factory);
  return true;
}

bool ClassRegistry::isRegistered(const std::string& name) {
  std::lock_guard lock(registry().mutex);
  return registry().factories.count(name) > 0;
}

std::shared_ptr<Responder> ClassRegistry::make(const std::string& name) {
  Factory f;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().factories.find(name);
    if (it == registry().factories.end()) return nullptr;
    // The factory is copied and then called after the lock is released. A factory may therefore
    // use the registry itself without deadlocking on the non-recursive mutex.
    f = it->second;
  }
  return f();
}

std::vector<std::string> ClassRegistry::names() {
  std::lock_guard lock(registry().mutex);
  std::vector<std::string> out;
  // The names come out sorted, because they are std::map keys.
  for (const auto& [name, f] : registry().factories) out.push_back(name);
  return out;
}

void ClassRegistry::unregisterClass(const std::string& name) {
  std::lock_guard lock(registry().mutex);
  registry().factories.erase(name);
}

}  // namespace ui
