#include "foundation/imagecache/web_cache_slots.h"

#include <iterator>
#include <map>

namespace webcache_detail {
namespace {

struct Slot {
  std::weak_ptr<const void> view;
  std::shared_ptr<WebImageOperation> op;
};

// By the view's identity; entries of views that are gone are dropped, so a
// new view at an old address never finds a stale load.
std::map<std::weak_ptr<const void>, Slot, std::owner_less<std::weak_ptr<const void>>>& slots() {
  static auto* table =
      new std::map<std::weak_ptr<const void>, Slot, std::owner_less<std::weak_ptr<const void>>>;
  return *table;
}

void prune() {
  auto& table = slots();
  for (auto it = table.begin(); it != table.end();)
    it = it->second.view.expired() ? table.erase(it) : std::next(it);
}

}  // namespace

std::shared_ptr<WebImageOperation> currentLoad(const std::shared_ptr<const void>& view) {
  auto it = slots().find(view);
  return it == slots().end() ? nullptr : it->second.op;
}

void setCurrentLoad(const std::shared_ptr<const void>& view,
                    std::shared_ptr<WebImageOperation> op) {
  prune();
  if (!op) {
    slots().erase(view);
    return;
  }
  slots()[view] = Slot{view, std::move(op)};
}

void cancelCurrentLoad(const std::shared_ptr<const void>& view) {
  auto it = slots().find(view);
  if (it == slots().end()) return;
  auto op = std::move(it->second.op);
  slots().erase(it);
  if (op) op->cancel();
}

}  // namespace webcache_detail
