/*
 * Implements the message composer: recipients and body in a full-window form, a process-wide weak
 * slot for the composer on screen, and one device-log line when it first appears. Send, Cancel and
 * fail all call finish(), which acts only once, logs the outcome and passes it to the delegate, or
 * without one dismisses the composer itself.
 */
#include "platform/services/message_compose_view_controller.h"

#include "platform/services/device_effects.h"
#include "platform/services/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"

namespace services {

namespace {

std::weak_ptr<MessageComposeViewController>& visibleComposerSlot() {
  static std::weak_ptr<MessageComposeViewController> composer;
  return composer;
}

std::string joinedRecipients(const std::vector<std::string>& recipients) {
  std::string out;
  // Commas with no spaces, e.g. {"555","666"} gives "555,666".
  for (const auto& r : recipients) out += (out.empty() ? "" : ",") + r;
  return out;
}

}  // namespace

bool MessageComposeViewController::canSendText() {
  // Negative defers to the device, where a pad cannot send texts; zero means no and any positive
  // value yes.
  int setting = serviceSettings()->canSendText;
  if (setting >= 0) return setting != 0;
  return !ui::isPad();
}

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::visibleComposer() {
  return visibleComposerSlot().lock();
}

MessageComposeViewController::MessageComposeViewController() = default;
MessageComposeViewController::~MessageComposeViewController() = default;

std::string MessageComposeViewController::body() const {
  // Once the view is loaded the text view holds the body, so the user's edits are read back.
  return bodyView_ ? bodyView_->text() : body_;
}

void MessageComposeViewController::setBody(std::string body) {
  body_ = std::move(body);
  if (bodyView_) bodyView_->setText(body_);
}

void MessageComposeViewController::viewDidLoad() {
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  double width = root->bounds().size.width;
  // Shown over the whole window: keep the bar clear of the status bar.
  const double top = ui::Application::sharedApplication()->statusBarFrame().size.height;
  // The button targets capture this weak pointer, so a press after the composer is released does
  // nothing.
  std::weak_ptr<MessageComposeViewController> weak =
      std::static_pointer_cast<MessageComposeViewController>(sharedController());

  auto title = std::make_shared<ui::Label>();
  title->setFrame(ui::Rect(80, top + 8, width - 160, 28));
  title->setTextAlignment(ui::TextAlignment::Center);
  title->setText("New Message");
  root->addSubview(title);

  auto cancel = ui::Button::withType(ui::ButtonType::RoundedRect);
  cancel->setTitle("Cancel");
  cancel->setFrame(ui::Rect(8, top + 6, 64, 32));
  cancel->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->cancel();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(cancel);

  auto send = ui::Button::withType(ui::ButtonType::RoundedRect);
  send->setTitle("Send");
  send->setFrame(ui::Rect(width - 72, top + 6, 64, 32));
  send->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->send();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(send);

  auto to = std::make_shared<ui::Label>();
  to->setFrame(ui::Rect(8, top + 44, width - 16, 24));
  // The label is filled once, from the recipients held when the view loads.
  to->setText("To: " + joinedRecipients(recipients_));
  root->addSubview(to);

  bodyView_ = std::make_shared<ui::TextView>(ui::Rect(8, top + 72, width - 16, 120));
  bodyView_->setText(body_);
  root->addSubview(bodyView_);
}

void MessageComposeViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // Published on every appearance, but the "composed" line is logged only on the first, guarded by
  // logged_.
  visibleComposerSlot() = std::static_pointer_cast<MessageComposeViewController>(sharedController());
  if (logged_) return;
  logged_ = true;
  logEffect(kLogMessage, "composed to=" + joinedRecipients(recipients_) + " body=" + body());
}

void MessageComposeViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  // Clears the slot only if it still names this composer, so a newer one stays published.
  if (visibleComposerSlot().lock().get() == this) visibleComposerSlot().reset();
}

void MessageComposeViewController::send() { finish(MessageComposeResult::Sent); }
void MessageComposeViewController::cancel() { finish(MessageComposeResult::Cancelled); }
void MessageComposeViewController::fail() { finish(MessageComposeResult::Failed); }

void MessageComposeViewController::finish(MessageComposeResult result) {
  // Answers after the first are ignored, so a second tap of Send neither logs nor notifies again.
  if (finished_) return;
  finished_ = true;
  const char* word = result == MessageComposeResult::Sent        ? "sent"
                     : result == MessageComposeResult::Cancelled ? "cancelled"
                                                                 : "failed";
  std::string line = word;
  // Only a sent message repeats recipients and body, e.g. "sent to=555 body=hi"; the other results
  // log the bare word.
  if (result == MessageComposeResult::Sent)
    line += " to=" + joinedRecipients(recipients_) + " body=" + body();
  logEffect(kLogMessage, line);
  // Holds a strong reference so the composer survives the delegate call or dismissal.
  auto keep = sharedController();
  // With a live delegate, the composer leaves dismissal to it.
  if (auto delegate = delegate_.lock()) {
    delegate->messageComposeViewControllerDidFinish(*this, result);
    return;
  }
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

}  // namespace services
