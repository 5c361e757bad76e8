#pragma once

#include <memory>
#include <string>

#include "platform/ui/scroll_view.h"
#include "platform/ui/web_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// The bundle's page about the contest in the chosen language: measured
// off screen by a web view, then placed at its full height on a dark
// panel in a scroll view. Tapped links open outside the application.
// Each placing replaces the last. Main thread.
class KVTAboutViewController : public KVTBaseContentViewController, public ui::WebViewDelegate {
 public:
  const std::shared_ptr<ui::WebView>& body() const { return body_; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
  double bodyHeight() const { return bodyHeight_; }

  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void adjustWhenMenuOpens(bool opens) override;
  std::string localizedFilePath() const;
  virtual void createWebView(const ui::Rect& frame);
  virtual void doLoadRestOfView();

  void webViewDidFinishLoad(ui::WebView& view) override;
  bool shouldStartLoadWithRequest(ui::WebView& view, const net::URLRequest& request,
                                  ui::WebViewNavigationType type) override;

 protected:
  std::shared_ptr<ui::WebView> body_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::View> backgroundView_;
  double bodyHeight_ = 0;
};
