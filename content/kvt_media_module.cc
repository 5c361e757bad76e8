/*
 * Builds the media module. It adds no entities of its own, and its registration step does the
 * work: it installs the gallery container rotation, registers each media screen under a class
 * name, and fills the timeline's item destinations with factories. The destinations stay unset
 * until registerClasses has run. Each factory makes a fresh screen on every call.
 */
#include "content/kvt_media_module.h"

#include "content/countdown/kvt_countdown_view_controller.h"
#include "content/gallery/kvt_timeline_gallery_view_controller.h"
#include "content/news/kvt_news_detail_view_controller.h"
#include "content/timeline/kvt_timeline_destinations.h"
#include "content/video/kvt_video_view_controllers.h"
#include "content/widgets/navigation_controller_photo_gallery.h"
#include "platform/ui/class_registry.h"

KVTModule KVTMediaModule() {
  KVTModule module;
  // Left empty because these screens read entities that the timeline module adds.
  module.addEntities = [](store::ManagedObjectModel&) {};
  module.registerClasses = [] {
    // Runs first, before any gallery screen class is registered.
    PhotoGalleryInstallContainerRotation();
    ui::ClassRegistry::registerClass<KVTCountdownViewController>("KVTCountdownViewController");
    ui::ClassRegistry::registerClass<KVTCountdownViewControlleriPad>(
        "KVTCountdownViewControlleriPad");
    ui::ClassRegistry::registerClass<KVTYoutTubeViewController>("KVTYoutTubeViewController");
    ui::ClassRegistry::registerClass<KVTTeaserVideoViewController>("KVTTeaserVideoViewController");
    ui::ClassRegistry::registerClass<KVTTimelineGalleryViewController>(
        "KVTTimelineGalleryViewController");
    ui::ClassRegistry::registerClass<KVTTimelineGalleryViewControlleriPad>(
        "KVTTimelineGalleryViewControlleriPad");
    // What a timeline item opens.
    auto& open = KVTTimelineItemDestinations();
    // A news item opens the detail controller made from that news object.
    open.newsScreen = [](const std::shared_ptr<KVTNews>& news) -> std::shared_ptr<ui::ViewController> {
      return KVTNewsDetailViewController::initWithNews(news);
    };
    open.galleryScreen = [](const std::shared_ptr<KVTGallery>& gallery,
                            bool tablet) -> std::shared_ptr<ui::ViewController> {
      // The static type is the phone class, and tablet picks the iPad subclass, so the caller gets
      // one pointer type either way.
      std::shared_ptr<KVTTimelineGalleryViewController> screen =
          tablet ? std::make_shared<KVTTimelineGalleryViewControlleriPad>()
                 : std::make_shared<KVTTimelineGalleryViewController>();
      // The screen serves as its own grid source, in line with its PhotoBrowserDataSource base,
      // and this is set before the gallery.
      screen->setDataSource(screen);
      screen->setGallery(gallery);
      return screen;
    };
    // A video item is opened by id alone on a new player screen.
    open.videoScreen = [](const std::string& id) -> std::shared_ptr<ui::ViewController> {
      auto screen = std::make_shared<KVTYoutTubeViewController>();
      screen->setYoutubeID(id);
      return screen;
    };
    // On the tablet, news detail is a view rather than a controller. It is sized to the given
    // frame and told its container controller.
    open.newsDetailViewiPad = [](const ui::Rect& frame, const std::shared_ptr<KVTNews>& news,
                                 const std::shared_ptr<ui::ViewController>& container)
        -> std::shared_ptr<ui::View> {
      return KVTNewsDetailViewiPad::initWithFrame(frame, news, container);
    };
  };
  return module;
}
