/*
 * Bundles the shop into one module: its callbacks add the song entities to the store's model and
 * register the song classes and both shop screens under their class names, so they can be made by
 * name.
 */
#include "content/shop/kvt_shop_module.h"

#include "content/shop/ipad/kvt_music_shop_view_controller_ipad.h"
#include "content/shop/kvt_music_shop_view_controller.h"
#include "content/shop/kvt_song.h"
#include "platform/ui/class_registry.h"

KVTModule KVTShopModule() {
  KVTModule module;
  module.addEntities = [](store::ManagedObjectModel& model) { KVTSong::addEntities(model); };
  module.registerClasses = [] {
    KVTSong::registerClasses();
    ui::ClassRegistry::registerClass<KVTMusicShopViewController>(
        KVTMusicShopViewController::kClassName);
    ui::ClassRegistry::registerClass<KVTMusicShopViewControlleriPad>(
        KVTMusicShopViewControlleriPad::kClassName);
  };
  return module;
}
