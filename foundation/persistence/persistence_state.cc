/*
 * Holds the process-wide stack state, plus a lock-guarded list of observer registrations. Each
 * registration is keyed by observer, observed object and notification name, and keeps the token
 * needed to unregister it. The removal functions pull matching entries out while holding the lock,
 * then pass each token to store::removeContextObserver once the lock is released.
 */
#include "foundation/persistence/persistence_state.h"

#include <algorithm>

namespace persistence_internal {

namespace {
struct Observation {
  const void* observer;
  const void* what;
  std::string name;
  store::ObserverToken token;
};
std::mutex gObservationLock;
std::vector<Observation>& observations() {
  static auto* list = new std::vector<Observation>();  // contexts may outlive main
  return *list;
}
}  // namespace

StackState& state() {
  static StackState* s = new StackState();  // never destroyed: queues may outlive main
  return *s;
}

void addObservation(const void* observer, const void* what, const std::string& name,
                    store::ObserverToken token) {
  std::lock_guard<std::mutex> lock(gObservationLock);
  observations().push_back({observer, what, name, token});
}

void removeObservation(const void* observer, const void* what, const std::string& name) {
  std::vector<store::ObserverToken> tokens;
  {
    std::lock_guard<std::mutex> lock(gObservationLock);
    auto& list = observations();
    // stable_partition keeps non-matching registrations at the front in their original order and
    // moves every match to the tail, whose tokens are copied before the tail is erased.
    auto it = std::stable_partition(list.begin(), list.end(), [&](const Observation& o) {
      return !(o.observer == observer && o.what == what && o.name == name);
    });
    for (auto i = it; i != list.end(); ++i) tokens.push_back(i->token);
    list.erase(it, list.end());
  }
  // Unregistering runs after the guard's scope ends, so gObservationLock is not held while the
  // store removes the observers.
  for (auto t : tokens) store::removeContextObserver(t);
}

void removeAllObservations(const void* observer) {
  std::vector<store::ObserverToken> tokens;
  {
    std::lock_guard<std::mutex> lock(gObservationLock);
    auto& list = observations();
    auto it = std::stable_partition(list.begin(), list.end(),
                                    [&](const Observation& o) { return o.observer != observer; });
    for (auto i = it; i != list.end(); ++i) tokens.push_back(i->token);
    list.erase(it, list.end());
  }
  for (auto t : tokens) store::removeContextObserver(t);
  // Also drops anything the observer registered directly with the default notification center,
  // which this list does not track.
  base::NotificationCenter::defaultCenter()->removeObserver(observer);
}

}  // namespace persistence_internal
