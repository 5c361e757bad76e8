/*
 * Reads the first configuration row from the default context, and asks the reachability service
 * whether the internet can be reached.
 */
#include "shell/kit/stored.h"

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/reachability/reachability.h"

namespace screen_kit {

std::shared_ptr<KVTConfig> storedConfig() {
  auto context = ST_defaultContext();
  if (!context) return nullptr;
  return std::dynamic_pointer_cast<KVTConfig>(
      ST_findFirstInContext(KVTConfig::kEntityName, context));
}

bool internetReachable() {
  auto reachability = Reachability::reachabilityForInternetConnection();
  // A null reachability object counts as unreachable.
  return reachability && reachability->isReachable();
}

}  // namespace screen_kit
