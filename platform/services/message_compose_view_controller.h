#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

namespace services {

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewController;

// Told when the user leaves the composer; it dismisses the composer.
class MessageComposeViewControllerDelegate {
 public:
  virtual ~MessageComposeViewControllerDelegate() = default;
  virtual void messageComposeViewControllerDidFinish(MessageComposeViewController& controller,
                                                     MessageComposeResult result) = 0;
};

// The system's text-message composer with prepared recipients and body.
// The device sends nothing: it writes "message composed ..." to the device
// log when the composer appears and the result when the user answers.
// Main thread.
class MessageComposeViewController : public ui::ViewController {
 public:
  // Whether the device sends text messages (the settings, else the phone
  // does and the tablet does not).
  static bool canSendText();
  // The composer on screen, if any (the device's user answers it).
  static std::shared_ptr<MessageComposeViewController> visibleComposer();

  MessageComposeViewController();
  ~MessageComposeViewController() override;

  const std::vector<std::string>& recipients() const { return recipients_; }
  void setRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
  // The body as the composer holds it (what the user edited, once shown).
  std::string body() const;
  void setBody(std::string body);
  void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const {
    return delegate_.lock();
  }

  // The user's answers.
  void send();
  void cancel();
  // Sending failed (no network on the device's side).
  void fail();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  void finish(MessageComposeResult result);

  std::vector<std::string> recipients_;
  std::string body_;
  std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
  bool logged_ = false;
  bool finished_ = false;
  std::shared_ptr<ui::TextView> bodyView_;
};

}  // namespace services
