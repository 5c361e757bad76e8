#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/responder.h"

namespace ui {

// Makes objects of a class by its name, as screens are chosen from
// configuration. Classes register a factory under their name (call the
// registration from code that runs, e.g. the application's start-up: a
// registration alone in a static library may be left out by the linker).
// Any thread.
class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Responder>()>;

  // Registers (or replaces) the factory for a name. Empty names are refused.
  static bool registerClass(const std::string& name, Factory factory);
  template <typename T>
  static bool registerClass(const std::string& name) {
    return registerClass(name,
                         [] { return std::static_pointer_cast<Responder>(std::make_shared<T>()); });
  }
  static bool isRegistered(const std::string& name);
  // A new object of the named class; null for a name no class bears.
  static std::shared_ptr<Responder> make(const std::string& name);
  // The same, when it is a T; null otherwise.
  template <typename T>
  static std::shared_ptr<T> makeAs(const std::string& name) {
    return std::dynamic_pointer_cast<T>(make(name));
  }
  static std::vector<std::string> names();
  static void unregisterClass(const std::string& name);
};

// Registers T under a name when constructed (for a static object in a file
// that is linked in for other reasons).
template <typename T>
struct ClassRegistration {
  explicit ClassRegistration(const std::string& name) { ClassRegistry::registerClass<T>(name); }
};

}  // namespace ui
