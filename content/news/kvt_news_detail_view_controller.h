#pragma once

#include <memory>
#include <string>

#include "content/model/kvt_timeline_entities.h"
#include "content/sharing/kvt_content_sharing.h"
#include "content/widgets/kvt_detail_share_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/web_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/screens/screen_protocols.h"

// The bundle's page template filled with a news body: the body goes in as
// the format's one argument, cleaned first (KVTSanitizedNewsBody), so a feed
// item can only bring an article's markup.
std::string KVTNewsCompleteHTMLContent(const KVTNews& news);
// The base address of relative links and images of a body: the feed's.
std::string KVTHeartbeatBaseURL();

// What the phone screen and the tablet view share: the body rendered
// off-screen and measured, then title, detail image and body stacked in a
// scroll view. A tapped link opens in the browser.
class KVTNewsDetailLayout : public ui::WebViewDelegate {
 public:
  virtual ~KVTNewsDetailLayout() = default;
  const std::shared_ptr<KVTNews>& news() const { return news_; }
  const std::shared_ptr<ui::WebView>& body() const { return body_; }
  double bodyHeight() const { return bodyHeight_; }
  double height() const { return height_; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ui::View>& titleBlock() const { return titleBlock_; }
  const std::shared_ptr<ui::View>& bodyBlock() const { return bodyBlock_; }
  bool isRendered() const { return rendered_; }

  bool shouldStartLoadWithRequest(ui::WebView& view, const net::URLRequest& request,
                                  ui::WebViewNavigationType type) override;
  void webViewDidFinishLoad(ui::WebView& view) override;
  void didFailLoadWithError(ui::WebView& view, const base::Error& error) override;

 protected:
  void startRendering(const std::shared_ptr<ui::View>& host,
                      const std::shared_ptr<ui::WebViewDelegate>& self);
  void doLoadRestOfView();
  virtual std::shared_ptr<ui::View> hostView() = 0;
  virtual bool tablet() const = 0;
  virtual void didBuild() {}

  std::shared_ptr<KVTNews> news_;
  std::shared_ptr<ui::WebView> body_;
  double bodyHeight_ = 0;
  double height_ = 0;
  bool rendered_ = false;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::View> titleBlock_, bodyBlock_;

 private:
  void setupTitleView();
  void setupImageView();
  void setupBodyView();
};

// The news screen of the phone, pushed by the timeline.
class KVTNewsDetailViewController : public KVTBaseContentViewController,
                                    public KVTNewsDetailLayout,
                                    public KVTShareResultsDelegate,
                                    public KVTPushNotificationEnabledViewController {
 public:
  static std::shared_ptr<KVTNewsDetailViewController> initWithNews(std::shared_ptr<KVTNews> news);
  const std::shared_ptr<KVTDetailShareView>& shareView() const { return shareView_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool isKindOfClass(std::string_view name) const override;

  void doShareOnTwitter();
  void doShareOnFriendnet();
  void shareSucceeded(KVTShareTarget target) override;
  void shareFailed(KVTShareTarget target, const std::string& message) override;
  void failedPostingNoAccount() override;
  void displayNotification(const std::string& text) override;

 protected:
  std::shared_ptr<ui::View> hostView() override { return view(); }
  bool tablet() const override { return false; }

 private:
  void share(KVTShareTarget target);

  std::shared_ptr<KVTContentSharing> sharing_;
  std::shared_ptr<KVTDetailShareView> shareView_;
};

// The news beside the tablet timeline: a plain view, whose container (the
// tablet timeline screen) presents the share sheets and hears the results:
// the view's own sharing services report to the container, so its banners
// and its Twitter settings answer a share from the article.
class KVTNewsDetailViewiPad : public ui::View, public KVTNewsDetailLayout {
 public:
  static std::shared_ptr<KVTNewsDetailViewiPad> initWithFrame(
      const ui::Rect& frame, std::shared_ptr<KVTNews> news,
      std::weak_ptr<ui::ViewController> container);
  explicit KVTNewsDetailViewiPad(const ui::Rect& frame) : ui::View(frame) {}
  std::shared_ptr<ui::ViewController> container() const { return container_.lock(); }
  const std::shared_ptr<KVTDetailShareView>& shareView() const { return shareView_; }

  void doShareOnTwitter();
  void doShareOnFriendnet();

 protected:
  std::shared_ptr<ui::View> hostView() override { return shared(); }
  bool tablet() const override { return true; }
  void didBuild() override;

 private:
  void share(KVTShareTarget target);

  std::weak_ptr<ui::ViewController> container_;
  std::shared_ptr<KVTContentSharing> sharing_;
  std::shared_ptr<KVTDetailShareView> shareView_;
};
