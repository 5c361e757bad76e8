/*
 * Adds the application's own resets to a Sandbox as steps. Each step pairs a setup that runs now
 * with an undo that runs when the sandbox goes, and the undos run in reverse order of adding.
 */
#include "tests/kit/app/app_sandbox.h"

#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/services/accounts.h"
#include "platform/services/settings.h"
#include "platform/ui/navigation_bar.h"
#include "shell/model/kvt_model.h"

namespace kit {

void useAppStore(Sandbox& sandbox) {
  // Cleaning up before initializing drops any stack a previous test left, so the in-memory store
  // starts fresh over the model set next.
  StoreStack::cleanUp();
  StoreStack::initialize();
  ST_setDefaultManagedObjectModel(KVTManagedObjectModel());
  StoreStack::setupCoreDataStackWithInMemoryStore();
  // The in-memory store is taken down exactly like one the code under test sets up, so it reuses
  // that step.
  closeAppStore(sandbox);
}

void closeAppStore(Sandbox& sandbox) {
  sandbox.step({}, [] {
    // Queued work runs first so nothing pending touches the store as it goes; the second run
    // drains whatever the cleanup queued.
    rl::RunLoop::main().runUntilIdle();
    StoreStack::cleanUp();
    StoreStack::initialize();
    rl::RunLoop::main().runUntilIdle();
  });
}

void resetOverlay(Sandbox& sandbox) {
  sandbox.step([] { ProgressOverlay::resetSharedView(); },
               [] {
                 ProgressOverlay::resetSharedView();
                 rl::RunLoop::main().runUntilIdle();
               });
}

void resetServices(Sandbox& sandbox) {
  auto reset = [] {
    services::setServiceSettings({});
    sec::setDefaultKeychain(sec::Keychain::inMemory());
    services::AccountStore::resetAccessGrants();
    // Appearance is reset only before the test; the undo leaves it as the test left it.
    ui::NavigationBar::appearance() = {};
  };
  sandbox.step(reset, [] {
    services::AccountStore::resetAccessGrants();
    sec::setDefaultKeychain(nullptr);
    services::setServiceSettings({});
  });
}

}  // namespace kit
