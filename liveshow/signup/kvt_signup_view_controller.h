#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "liveshow/signup/kvt_signup_service.h"
#include "platform/ui/web_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// The sign-up-to-vote screen: the voting platform's pages in a web view,
// driven by the sign-up service; a failure hides the page behind an error
// overlay with a retry button. Every appearance loads the page afresh.
// Main thread.
class KVTSignupViewController : public KVTBaseContentViewController,
                                public KVTSignupServiceDelegate {
 public:
  static constexpr int kErrorOverlayTag = 654;

  const std::shared_ptr<KVTSignupService>& registrationService() const {
    return registrationService_;
  }
  const std::shared_ptr<ui::WebView>& registrationWebView() const { return registrationWebView_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void adjustWhenMenuOpens(bool opens) override;
  bool isKindOfClass(std::string_view name) const override;

  // Starts or restarts the sign-up run.
  void doRegister();
  void failedToSignupOrLogIn(const std::string& message) override;

 private:
  std::shared_ptr<KVTSignupService> registrationService_;
  std::shared_ptr<ui::WebView> registrationWebView_;
};
