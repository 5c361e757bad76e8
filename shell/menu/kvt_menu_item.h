#pragma once

#include <cstdint>
#include <string>

#include "platform/base/format.h"

// One entry of the side menu: its icon, its title (already looked up in the
// chosen language), the class name of the screen it opens and its position
// number. Any thread.
struct KVTMenuItem {
  std::string iconName;
  std::string name;
  std::string target;
  std::int32_t order = 0;

  std::string description() const {
    return base::format("iconName: %@, name: %@, target: %@, order :%d", iconName, name, target,
                        order);
  }
};
