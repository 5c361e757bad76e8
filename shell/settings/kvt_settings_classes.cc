/*
 * Registers each phone and tablet settings screen class with the class registry under a name
 * string, so the screen can be created from that name.
 */
#include "shell/settings/kvt_settings_classes.h"

#include "platform/ui/class_registry.h"
#include "shell/settings/ipad/kvt_legal_ipad.h"
#include "shell/settings/ipad/kvt_settings_ipad.h"

void KVTRegisterSettingsClasses() {
  using ui::ClassRegistry;
  // For the phone screens whose isKindOfClass appears in this document, the registered name is the
  // same string that isKindOfClass accepts.
  ClassRegistry::registerClass<KVTSettingsViewController>("KVTSettingsViewController");
  ClassRegistry::registerClass<KVTSettingsViewControlleriPad>("KVTSettingsViewControlleriPad");
  ClassRegistry::registerClass<KVTLanguageSettingsViewController>(
      "KVTLanguageSettingsViewController");
  ClassRegistry::registerClass<KVTLanguageSettingsViewControlleriPad>(
      "KVTLanguageSettingsViewControlleriPad");
  ClassRegistry::registerClass<KVTTwitterSettingsViewController>(
      "KVTTwitterSettingsViewController");
  ClassRegistry::registerClass<KVTTwitterSettingsViewControlleriPad>(
      "KVTTwitterSettingsViewControlleriPad");
  ClassRegistry::registerClass<KVTFriendnetSettingsViewController>(
      "KVTFriendnetSettingsViewController");
  ClassRegistry::registerClass<KVTFriendnetSettingsViewControlleriPad>(
      "KVTFriendnetSettingsViewControlleriPad");
  ClassRegistry::registerClass<KVTTermsViewController>("KVTTermsViewController");
  ClassRegistry::registerClass<KVTTermsViewControlleriPad>("KVTTermsViewControlleriPad");
  ClassRegistry::registerClass<KVTPrivacyViewController>("KVTPrivacyViewController");
  ClassRegistry::registerClass<KVTPrivacyViewControlleriPad>("KVTPrivacyViewControlleriPad");
  ClassRegistry::registerClass<KVTAboutViewController>("KVTAboutViewController");
  ClassRegistry::registerClass<KVTAboutViewControlleriPad>("KVTAboutViewControlleriPad");
}
