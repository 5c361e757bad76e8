#include "content/kvt_media_module.h"

#include "content/countdown/kvt_countdown_view_controller.h"
#include "content/gallery/kvt_timeline_gallery_view_controller.h"
#include "content/video/kvt_video_view_controllers.h"
#include "platform/ui/class_registry.h"

KVTModule KVTMediaModule() {
  KVTModule module;
  module.addEntities = [](store::ManagedObjectModel&) {};
  module.registerClasses = [] {
    ui::ClassRegistry::registerClass<KVTCountdownViewController>("KVTCountdownViewController");
    ui::ClassRegistry::registerClass<KVTCountdownViewControlleriPad>(
        "KVTCountdownViewControlleriPad");
    ui::ClassRegistry::registerClass<KVTYoutTubeViewController>("KVTYoutTubeViewController");
    ui::ClassRegistry::registerClass<KVTTeaserVideoViewController>("KVTTeaserVideoViewController");
    ui::ClassRegistry::registerClass<KVTTimelineGalleryViewController>(
        "KVTTimelineGalleryViewController");
    ui::ClassRegistry::registerClass<KVTTimelineGalleryViewControlleriPad>(
        "KVTTimelineGalleryViewControlleriPad");
  };
  return module;
}
