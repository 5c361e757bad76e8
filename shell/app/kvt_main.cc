#include "shell/app/kvt_main.h"

#include "platform/ui/application_main.h"
#include "platform/ui/class_registry.h"
#include "shell/app/kvt_app_delegate.h"

void KVTRegisterShellClasses() {
  ui::ClassRegistry::registerClass<KVTAppDelegate>(kKVTAppDelegateClass);
}

int KVTMain(int argc, char** argv) {
  KVTRegisterShellClasses();
  return ui::applicationMain(argc, argv, "", kKVTAppDelegateClass);
}
