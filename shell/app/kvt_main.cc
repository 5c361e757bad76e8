/*
 * Registers the shell's named classes and starts the platform main loop, which creates the
 * delegate from its registered name.
 */
#include "shell/app/kvt_main.h"

#include "platform/ui/application_main.h"
#include "platform/ui/class_registry.h"
#include "shell/app/kvt_app_delegate.h"
#include "shell/settings/kvt_settings_classes.h"

void KVTRegisterShellClasses() {
  // The delegate is made by name, so it must be registered before applicationMain runs.
  ui::ClassRegistry::registerClass<KVTAppDelegate>(kKVTAppDelegateClass);
  KVTRegisterSettingsClasses();
}

int KVTMain(int argc, char** argv) {
  KVTRegisterShellClasses();
  return ui::applicationMain(argc, argv, "", kKVTAppDelegateClass);
}
