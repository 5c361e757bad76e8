#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/ui/button.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

namespace services {

inline constexpr const char* kServiceTypeTwitter = "ServiceTypeTwitter";
inline constexpr const char* kServiceTypeFriendnet = "ServiceTypeFriendnet";

enum class ComposeResult { Cancelled = 0, Done = 1 };

// The system's sheet for a post to a social service: initial text, images
// and links, then Send or Cancel. The device writes the post to the device
// log instead of sending it. With a completion handler the presenter
// dismisses the sheet; without one it dismisses itself. Main thread.
class ComposeViewController : public ui::ViewController {
 public:
  using CompletionHandler = std::function<void(ComposeResult)>;

  // Twitter: when the device has a Twitter account. The other social
  // network: only when the settings offer its sheet (not by default).
  static bool isAvailableForServiceType(const std::string& serviceType);
  // Null when the service is not available.
  static std::shared_ptr<ComposeViewController> composeViewControllerForServiceType(
      const std::string& serviceType);
  // The sheet on screen, if any (the device's user answers it).
  static std::shared_ptr<ComposeViewController> visibleSheet();

  explicit ComposeViewController(std::string serviceType);
  ~ComposeViewController() override;

  const std::string& serviceType() const { return serviceType_; }

  // Each returns false, changing nothing, once the sheet has been shown.
  bool setInitialText(std::string text);
  bool addImage(std::shared_ptr<const gfx::Image> image);
  bool removeAllImages();
  bool addURL(std::string url);
  bool removeAllURLs();
  void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

  // The text as the sheet holds it (what the user typed, once shown).
  std::string text() const;
  const std::vector<std::shared_ptr<const gfx::Image>>& images() const { return images_; }
  const std::vector<std::string>& urls() const { return urls_; }

  // The user's answers: Send (logs the post) and Cancel.
  void send();
  void cancel();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  void finish(ComposeResult result);

  std::string serviceType_;
  std::string text_;
  std::vector<std::shared_ptr<const gfx::Image>> images_;
  std::vector<std::string> urls_;
  CompletionHandler completion_;
  bool shown_ = false;
  bool finished_ = false;
  std::shared_ptr<ui::TextView> textView_;
  std::shared_ptr<ui::Button> cancelButton_;
  std::shared_ptr<ui::Button> sendButton_;
};

// The tweet sheet of the older Twitter interface: the same sheet for the
// Twitter service.
class TweetComposeViewController : public ComposeViewController {
 public:
  TweetComposeViewController() : ComposeViewController(kServiceTypeTwitter) {}
  // Whether a tweet can be sent: a Twitter account is on the device.
  static bool canSendTweet() { return isAvailableForServiceType(kServiceTypeTwitter); }
};

}  // namespace services
