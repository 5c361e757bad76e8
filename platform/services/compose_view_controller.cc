/*
 * Implements the share sheet. While it is not yet shown, it collects text, images and links.
 * viewDidLoad builds the title, Cancel, Send and a text view. The appear callbacks lock the
 * content and publish the sheet through a process-wide weak slot. Send or Cancel writes one
 * device-log line and then calls finish, which passes the result to the completion handler or,
 * with none set, dismisses the sheet itself. finished_ makes the first answer the only one that
 * counts.
 */
#include "platform/services/compose_view_controller.h"

#include "platform/base/device_settings.h"
#include "platform/services/accounts.h"
#include "platform/services/device_effects.h"
#include "platform/services/settings.h"
#include "platform/ui/label.h"

namespace services {

namespace {

// Weak, so a sheet released after it disappears is not kept alive by this slot.
std::weak_ptr<ComposeViewController>& visible() {
  static std::weak_ptr<ComposeViewController> sheet;
  return sheet;
}

// An entry counts only when it has the requested type and a non-empty identifier; an empty account
// list gives false.
bool hasAccountOfType(const std::string& type) {
  for (const auto& entry : base::device()->accounts.array())
    if (entry["type"].string() == type && !entry["identifier"].string().empty()) return true;
  return false;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // Single spaces with no leading one, e.g. {"a","b"} gives "a b".
  for (const auto& s : items) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace

// Any service type other than the two known ones is unavailable.
bool ComposeViewController::isAvailableForServiceType(const std::string& serviceType) {
  if (serviceType == kServiceTypeTwitter) return hasAccountOfType(kAccountTypeIdentifierTwitter);
  if (serviceType == kServiceTypeFriendnet) return serviceSettings()->friendnetShareSheetAvailable;
  return false;
}

std::shared_ptr<ComposeViewController> ComposeViewController::composeViewControllerForServiceType(
    const std::string& serviceType) {
  if (!isAvailableForServiceType(serviceType)) return nullptr;
  return std::make_shared<ComposeViewController>(serviceType);
}

std::shared_ptr<ComposeViewController> ComposeViewController::visibleSheet() {
  return visible().lock();
}

ComposeViewController::ComposeViewController(std::string serviceType)
    : serviceType_(std::move(serviceType)) {
  setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
}

ComposeViewController::~ComposeViewController() = default;

bool ComposeViewController::setInitialText(std::string text) {
  if (shown_) return false;
  // Before the view loads only text_ changes; after loading the text view is updated too, because
  // text() then reads the view.
  text_ = std::move(text);
  if (textView_) textView_->setText(text_);
  return true;
}

bool ComposeViewController::addImage(std::shared_ptr<const gfx::Image> image) {
  if (shown_ || !image) return false;
  images_.push_back(std::move(image));
  return true;
}

bool ComposeViewController::removeAllImages() {
  if (shown_) return false;
  images_.clear();
  return true;
}

bool ComposeViewController::addURL(std::string url) {
  if (shown_ || url.empty()) return false;
  urls_.push_back(std::move(url));
  return true;
}

bool ComposeViewController::removeAllURLs() {
  if (shown_) return false;
  urls_.clear();
  return true;
}

std::string ComposeViewController::text() const { return textView_ ? textView_->text() : text_; }

void ComposeViewController::viewDidLoad() {
  auto root = view();
  root->setBackgroundColor(ui::Color::white(0.95));
  double width = root->bounds().size.width;

  auto title = std::make_shared<ui::Label>();
  title->setFrame(ui::Rect(60, 8, width - 120, 28));
  title->setTextAlignment(ui::TextAlignment::Center);
  title->setText(serviceType_ == kServiceTypeTwitter ? "Twitter" : "Friendnet");
  root->addSubview(title);

  cancelButton_ = ui::Button::withType(ui::ButtonType::RoundedRect);
  cancelButton_->setTitle("Cancel");
  cancelButton_->setFrame(ui::Rect(8, 6, 64, 32));
  // The button targets hold this weak pointer, so they never keep the controller alive, and a
  // press after it is released does nothing.
  std::weak_ptr<ComposeViewController> weak =
      std::static_pointer_cast<ComposeViewController>(sharedController());
  cancelButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->cancel();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(cancelButton_);

  sendButton_ = ui::Button::withType(ui::ButtonType::RoundedRect);
  sendButton_->setTitle(serviceType_ == kServiceTypeTwitter ? "Send" : "Post");
  sendButton_->setFrame(ui::Rect(width - 72, 6, 64, 32));
  sendButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->send();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(sendButton_);

  // Created after text_ may already be set, so initial text given earlier shows up; from here on
  // text() reads this view.
  textView_ = std::make_shared<ui::TextView>(ui::Rect(8, 44, width - 16, 140));
  textView_->setText(text_);
  textView_->setKeyboardType(ui::KeyboardType::Twitter);
  root->addSubview(textView_);
}

void ComposeViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // From this point every setter returns false and changes nothing.
  shown_ = true;
}

void ComposeViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // Published only once fully on screen, so visibleSheet() is null during the appearing
  // transition.
  visible() = std::static_pointer_cast<ComposeViewController>(sharedController());
}

void ComposeViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  // Clears the slot only if it still names this sheet, so an older sheet disappearing does not
  // erase a newer one.
  if (visible().lock().get() == this) visible().reset();
}

void ComposeViewController::send() {
  if (finished_) return;
  const char* category = serviceType_ == kServiceTypeTwitter ? kLogTweet : kLogPost;
  // For example, text "hi", links {"a","b"} and two images give the line "tweet sent text=hi
  // urls=a b images=2".
  logEffect(category, "sent text=" + text() + " urls=" + joined(urls_) +
                          " images=" + std::to_string(images_.size()));
  finish(ComposeResult::Done);
}

void ComposeViewController::cancel() {
  if (finished_) return;
  logEffect(serviceType_ == kServiceTypeTwitter ? kLogTweet : kLogPost, "cancelled");
  finish(ComposeResult::Cancelled);
}

void ComposeViewController::finish(ComposeResult result) {
  finished_ = true;
  // Holds a strong reference so the controller survives the handler or the dismissal even if they
  // drop the last outside reference.
  auto keep = sharedController();
  if (completion_) {
    // Calls a copy, so the handler may replace completion_ while running; with a handler the sheet
    // leaves dismissal to the presenter.
    auto handler = completion_;
    handler(result);
    return;
  }
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

}  // namespace services
