/*
 * Builds and runs a card-shaped editor that posts text, at most one image and one link to
 * Friendnet through the SDK's session and request classes. The setters fill text_, images_ and
 * urls_ before the view loads. loadView builds the views, viewDidLoad picks out the attachment
 * views and fills them, and updateFramesForOrientation places everything each time the sheet
 * appears or rotates. The appear and disappear hooks move a dimming gradient between the
 * presenting view and the sheet. send logs in or posts, and posted either offers a retry or slides
 * the card away.
 */
#include "shell/social/friendnet_compose_view_controller.h"

#include <cmath>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/window.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"

namespace {

// The sheet's own texts: the bundle's default table in the device's
// language; a key without an entry shows as it is.
std::string sheetText(const char* key) {
  return base::Bundle::mainBundle()->localizedStringForKey(key);
}

// Loads a named image at the main screen's scale. The layout treats a null result as a missing
// button image and falls back to a button height of 30.
std::shared_ptr<gfx::Image> composeImage(const std::string& name) {
  return gfx::Image::named(name, ui::Screen::mainScreen().scale());
}

// Added to a button's measured title width, so a button with an empty title ends up exactly this
// wide.
constexpr double kButtonPadding = 14;

}  // namespace

std::shared_ptr<FriendnetComposeViewController> FriendnetComposeViewController::init() {
  // Asks for the sheet without a URL scheme suffix.
  return initForceUseCustomController(false);
}

std::shared_ptr<FriendnetComposeViewController>
FriendnetComposeViewController::initForceUseCustomController(bool force) {
  return initForceUseCustomController(force, std::nullopt);
}

std::shared_ptr<FriendnetComposeViewController>
FriendnetComposeViewController::initForceUseCustomController(
    bool force, std::optional<std::string> urlSchemeSuffix) {
  // The device offers no sheet of its own for Friendnet, so this sheet
  // serves every system version.
  (void)force;
  auto sheet = std::make_shared<FriendnetComposeViewController>();
  // Kept for the session that send creates when the user still has to log in.
  sheet->urlSchemeSuffix_ = std::move(urlSchemeSuffix);
  return sheet;
}

FriendnetComposeViewController::FriendnetComposeViewController() {
  friendnetComposeViewControllerInit();
}

// Leaves the sheet with no attachments.
void FriendnetComposeViewController::friendnetComposeViewControllerInit() {
  images_.clear();
  urls_.clear();
}

// Refused once the view is loaded. Before that, the text is kept in text_, which viewDidLoad
// copies into the text view.
bool FriendnetComposeViewController::setInitialText(const std::string& text) {
  if (isPresented()) return false;
  text_ = text;
  if (textView_) textView_->setText(text);
  return true;
}

// Keeps at most one image: the list is emptied first, so a new image replaces the old one.
bool FriendnetComposeViewController::addImage(std::shared_ptr<gfx::Image> image) {
  images_.clear();
  if (!image || isPresented()) return false;
  images_.push_back(std::move(image));
  return true;
}

bool FriendnetComposeViewController::addImageWithURL(const std::string& url) {
  (void)url;
  return false;
}

bool FriendnetComposeViewController::removeAllImages() {
  if (isPresented()) return false;
  images_.clear();
  return true;
}

// Keeps at most one link, the newest. The list is emptied first, and an empty string is refused.
bool FriendnetComposeViewController::addURL(const std::string& url) {
  urls_.clear();
  if (url.empty()) return false;
  urls_.push_back(url);
  return true;
}

// The sheet counts as presented from the moment its view is loaded, so the setters above stop
// working from loadView on, not only while the sheet is on screen.
bool FriendnetComposeViewController::isPresented() const { return isViewLoaded(); }

int FriendnetComposeViewController::attachmentsCount() const {
  // Images plus links. This is at most 2, since addImage and addURL each keep one; the layout only
  // asks whether it is at least 1.
  return static_cast<int>(images_.size() + urls_.size());
}

ui::ViewControllerPtr FriendnetComposeViewController::parentController() const {
  return presentingViewController();
}

// --- View ---

void FriendnetComposeViewController::loadView() {
  // The hierarchy the sheet's layout places.
  auto root = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  // Starts invisible. viewDidAppear shows it, and a rotation shows or hides it.
  backgroundImageView_ = std::make_shared<ui::ImageView>(root->bounds());
  backgroundImageView_->setAlpha(0);
  root->addSubview(backgroundImageView_);

  // These frames fit a portrait phone card. updateFramesForOrientation resets the card, bar,
  // title, buttons, line, container, text view and thumbnails before the sheet appears.
  cardView_ = std::make_shared<FriendnetSheetCardView>(ui::Rect(5, 25, 310, 189));
  root->addSubview(cardView_);
  navImageHolder_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 310, 44));
  navImageHolder_->setBackgroundColor(ui::Color::rgba(59 / 255.0, 89 / 255.0, 152 / 255.0));
  // navImage_ only observes the bar; navImageHolder_ keeps it alive until viewDidUnload drops it.
  navImage_ = navImageHolder_;
  cardView_->addSubview(navImageHolder_);
  titleLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 9, 310, 24));
  titleLabel_->setText("Friendnet");
  titleLabel_->setTextAlignment(ui::TextAlignment::Center);
  titleLabel_->setTextColor(ui::Color::whiteColor());
  titleLabel_->setBackgroundColor(ui::Color::clearColor());
  cardView_->addSubview(titleLabel_);

  // The buttons' handlers hold only a weak pointer, so the views that own them don't keep the
  // sheet alive; a tap after the sheet is gone does nothing.
  std::weak_ptr<FriendnetComposeViewController> weak =
      std::static_pointer_cast<FriendnetComposeViewController>(sharedController());
  auto makeButton = [&](auto action) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    // Both buttons start at the same spot. The title setters in viewDidLoad size them, and the
    // layout moves them to the card's two ends.
    button->setFrame({0, 7, 60, 30});
    button->setTitleColor(ui::Color::whiteColor());
    button->titleLabel()->setFont(ui::Font::boldSystemFont(12));
    button->addTarget(
        button.get(),
        [weak, action](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) action(*self);
        },
        ui::kControlEventTouchUpInside);
    cardView_->addSubview(button);
    return button;
  };
  cancelButton_ = makeButton([](FriendnetComposeViewController& s) { s.cancel(); });
  sendButton_ = makeButton([](FriendnetComposeViewController& s) { s.send(); });

  cardHeaderLineView_ = std::make_shared<ui::View>(ui::Rect(0, 41, 310, 1));
  cardHeaderLineView_->setBackgroundColor(ui::Color::white(0.6));
  cardView_->addSubview(cardHeaderLineView_);
  textViewContainer_ = std::make_shared<ui::View>(ui::Rect(0, 41, 310, 118));
  textViewContainer_->setClipsToBounds(true);
  cardView_->addSubview(textViewContainer_);
  // Inset 6 points into a clipping container; the layout keeps that 6-point top offset.
  textView_ = std::make_shared<FriendnetTextView>(ui::Rect(0, 6, 310, 112));
  textView_->setFont(ui::Font::systemFont(17));
  textView_->setTextColor(ui::Color::blackColor());
  textViewContainer_->addSubview(textView_);
  characterCountLabel_ = std::make_shared<ui::Label>(ui::Rect(250, 160, 50, 20));
  characterCountLabel_->setBackgroundColor(ui::Color::clearColor());
  cardView_->addSubview(characterCountLabel_);

  // Three frame-and-image pairs, added last and in this order, which is what viewDidLoad's index
  // walk depends on.
  for (int i = 0; i < 3; ++i) {
    auto frameView = std::make_shared<ui::ImageView>(composeImage("FriendnetAttachmentFrame"));
    frameView->setFrame({0, 0, 72, 72});
    auto imageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 64, 64));
    imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    cardView_->addSubview(frameView);
    cardView_->addSubview(imageView);
  }
  // Added to the root, not the card, so it can stick out past the card's right edge. The layout
  // places it from the card's frame.
  paperClipView_ = std::make_shared<ui::ImageView>(composeImage("FriendnetPaperClip"));
  paperClipView_->setFrame({0, 0, 32, 70});
  root->addSubview(paperClipView_);
  setView(root);
}

void FriendnetComposeViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // The titles are set here, once the buttons exist, so that autoSizeButton can measure them.
  setCancelButtonTitle(sheetText("Cancel"));
  setSendButtonTitle(sheetText("Post"));
  view()->setBackgroundColor(ui::Color::clearColor());
  textViewContainer_->setBackgroundColor(ui::Color::clearColor());
  textView_->setBackgroundColor(ui::Color::clearColor());
  // Remembers which controller's view the gradient will dim in viewWillAppear.
  if (device_isIOS5()) {
    fromViewController_ = presentingViewController();
    textView_->setKeyboardType(ui::KeyboardType::Twitter);
  } else {
    fromViewController_ = parentController();
  }
  attachmentFrameViews_.clear();
  attachmentImageViews_.clear();
  // The card holds, after its background, title bar, title, buttons, line,
  // container and count label, the frame and image of each attachment.
  const auto& subs = cardView_->subviews();
  // Takes the last six subviews two at a time: with n subviews, i runs n-6, n-4, n-2, each a frame
  // followed by its image. Adding a card subview after the pairs in loadView would shift every
  // pick.
  for (size_t i = subs.size() - 6; i < subs.size(); i += 2) {
    attachmentFrameViews_.push_back(std::static_pointer_cast<ui::ImageView>(subs[i]));
    attachmentImageViews_.push_back(std::static_pointer_cast<ui::ImageView>(subs[i + 1]));
  }
  // The angles are in radians. Entry 0 is never read, so the front pair stays upright and the
  // second and third pairs tilt further each.
  const double angles[] = {0, -0.10471976, -0.20943952};
  for (int i = 1; i < 3; ++i) {
    attachmentFrameViews_[i]->setTransform(ui::AffineTransform::makeRotation(angles[i]));
    attachmentImageViews_[i]->setTransform(ui::AffineTransform::makeRotation(angles[i]));
  }
  for (const auto& imageView : attachmentImageViews_) {
    imageView->layer()->setCornerRadius(3);
    imageView->setClipsToBounds(true);
  }
  // Restores the text saved by setInitialText or by viewDidUnload.
  textView_->setText(text_);
  textView_->becomeFirstResponder();
  // Fills the thumbnails now; their positions come later from updateFramesForOrientation.
  updateAttachments();
  if (auto nav = navImage_.lock()) nav->setNeedsDisplay();
}

void FriendnetComposeViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Without a presenting controller or a key window there is no gradient, and the later hooks skip
  // it.
  auto from = fromViewController_.lock();
  auto* key = ui::Application::sharedApplication()->keyWindow();
  if (from && key) {
    // Sized to the key window and given the presenting view's transform so it covers that view in
    // any rotation, then faded in over 0.3 seconds.
    gradientView_ = std::make_shared<FriendnetGradientView>(key->bounds());
    gradientView_->setAutoresizesSubviews(false);
    gradientView_->setTransform(from->view()->transform());
    gradientView_->setAlpha(0);
    gradientView_->setCenter(key->center());
    from->view()->addSubview(gradientView_);
    auto gradient = gradientView_;
    ui::View::animate(0.3, [gradient] { gradient->setAlpha(1); });
  }
  auto app = ui::Application::sharedApplication();
  // Saved here and put back in viewWillDisappear.
  previousStatusBarStyle_ = app->statusBarStyle();
  app->setStatusBarStyle(ui::StatusBarStyle::BlackOpaque, true);
  // Layout runs on every appearance, which also refreshes the send button's login title.
  updateFramesForOrientation(interfaceOrientation());
}

void FriendnetComposeViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  backgroundImageView_->setAlpha(1);
  if (gradientView_) {
    gradientView_->removeFromSuperview();
    // Moves the gradient from the presenting view into the sheet, just above the background, so it
    // stays under the card.
    view()->insertSubviewAbove(gradientView_, backgroundImageView_.get());
    // It was sized to the presenting screen; here it covers the whole sheet.
    gradientView_->setFrame(view()->bounds());
  }
  if (auto nav = navImage_.lock()) {
    // Only the title bar's top corners are rounded, like the card's.
    auto mask = ui::ShapeLayer::make();
    mask->setFrame(nav->bounds());
    mask->setPath(gfx::Path::roundedRect(nav->bounds(),
                                         gfx::kRectCornerTopLeft | gfx::kRectCornerTopRight,
                                         {13, 13}));
    mask->setFillColor(ui::Color::whiteColor());
    mask->setBackgroundColor(ui::Color::clearColor());
    nav->layer()->setMask(mask);
    nav->setNeedsDisplay();
  }
}

void FriendnetComposeViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  // Looks for the same view the gradient dimmed in viewWillAppear, so the gradient can fade out
  // there while the sheet leaves.
  auto from = device_isIOS5() ? fromViewController_.lock() : parentController();
  if (gradientView_ && from) {
    gradientView_->removeFromSuperview();
    from->view()->addSubview(gradientView_);
  }
  if (backgroundImageView_) backgroundImageView_->removeFromSuperview();
  if (auto gradient = gradientView_) {
    // Removed from its superview only after the 0.3-second fade ends.
    ui::View::animate(
        0.3, [gradient] { gradient->setAlpha(0); },
        [gradient](bool) { gradient->removeFromSuperview(); });
  }
  ui::Application::sharedApplication()->setStatusBarStyle(previousStatusBarStyle_, true);
}

void FriendnetComposeViewController::viewDidUnload() {
  // Keeps the typed text before the views go, so viewDidLoad can put it back after a reload and
  // message can still read it meanwhile.
  if (textView_) text_ = textView_->text();
  cardView_.reset();
  titleLabel_.reset();
  cancelButton_.reset();
  sendButton_.reset();
  cardHeaderLineView_.reset();
  textView_.reset();
  textViewContainer_.reset();
  paperClipView_.reset();
  attachmentFrameViews_.clear();
  attachmentImageViews_.clear();
  characterCountLabel_.reset();
  gradientView_.reset();
  navImageHolder_.reset();
  navImage_.reset();
}

// --- Layout ---

void FriendnetComposeViewController::updateFramesForOrientation(
    ui::InterfaceOrientation orientation) {
  // Does nothing before loadView or after viewDidUnload.
  if (!cardView_) return;
  const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                        orientation == ui::InterfaceOrientation::PortraitUpsideDown;
  const bool phone = device_isPhone();
  const double viewWidth = view()->bounds().size.width;
  // Worked example for a portrait phone on a 320-wide view: W = 310, Y = 25, height 189, card x =
  // trunc((320 - 310) / 2) = 5. A tablet card is 543 wide, so on a 768-wide view x = trunc(225 /
  // 2) = 112.
  const double W = phone ? viewWidth - 10 : 543;
  const double Y = phone ? (portrait ? 25 : -1) : (portrait ? 280 : 110);
  const double cardHeight = phone && !portrait ? 150 : 189;
  // Only a landscape phone uses the shorter card, with a smaller title, higher buttons and the
  // header line at 32 instead of 41.
  const bool compact = phone && !portrait;
  const double titleY = compact ? 5 : 9;
  const double titleFont = compact ? 17 : 20;
  const double buttonY = compact ? 6 : 7;
  const double headerY = compact ? 32 : 41;
  auto buttonImage =
      composeImage(compact ? "FriendnetSendButtonLandscape" : "FriendnetSendButtonPortrait");
  // A missing button image keeps the buttons 30 tall with their old background.
  const double buttonHeight = buttonImage ? buttonImage->size().height : 30;

  cardView_->setFrame({std::trunc((viewWidth - W) / 2), Y, W, cardHeight});
  const ui::Rect card = cardView_->frame();
  const ui::Rect cardBounds = cardView_->bounds();
  if (auto nav = navImage_.lock()) nav->setFrame({0, 0, W, 44});
  titleLabel_->setFont(ui::Font::boldSystemFont(titleFont));
  titleLabel_->setFrame({0, titleY, W, titleLabel_->frame().size.height});
  if (buttonImage) cancelButton_->setBackgroundImage(buttonImage->stretchableImage(4, 0));
  cancelButton_->setFrame({8, buttonY, cancelButton_->frame().size.width, buttonHeight});
  if (buttonImage) sendButton_->setBackgroundImage(buttonImage->stretchableImage(4, 0));
  const double sendWidth = sendButton_->frame().size.width;
  // Keeps the send button 8 points in from the card's right edge whatever its width.
  sendButton_->setFrame({cardBounds.size.width - 8 - sendWidth, buttonY, sendWidth, buttonHeight});
  cardHeaderLineView_->setFrame(
      {0, headerY, cardBounds.size.width, cardHeaderLineView_->frame().size.height});
  // T is the text width. With any attachment it leaves room for one thumbnail frame plus 10, e.g.
  // 310 - (72 + 10) = 228.
  double T = cardBounds.size.width;
  if (attachmentsCount() >= 1) T -= attachmentFrameViews_[0]->frame().size.width + 10;
  // C sits on the header line: a line at 41 that is 1 tall gives C = 41. The container is then 189
  // - 41 - 30 = 118 tall, leaving 30 below it for the count label.
  const double C = cardHeaderLineView_->frame().maxY() - 1;
  textViewContainer_->setFrame({0, C, cardBounds.size.width, cardBounds.size.height - C - 30});
  textView_->setFrame({0, 6, T, textViewContainer_->frame().size.height - 6});
  // A negative right inset moves the scroll indicator out to the card's edge, e.g. -(310 - 228 -
  // 1) = -81.
  textView_->setScrollIndicatorInsets({0, 0, 0, -(cardBounds.size.width - T - 1)});
  const ui::Size clip = paperClipView_->frame().size;
  // Sticks 6 points past the card's right edge, with its top on the header line, in root
  // coordinates.
  paperClipView_->setFrame({card.maxX() - clip.width + 6,
                            card.minY() + cardHeaderLineView_->frame().maxY() - 1, clip.width,
                            clip.height});
  auto& frames = attachmentFrameViews_;
  auto& imageViews = attachmentImageViews_;
  // The thumbnails sit beside the text, inside the card. Their place in the
  // card is the phone's on every device: the tablet's card stands lower on
  // the screen, and its own offset would lift them off the card.
  const double thumbnailY = phone ? Y : 25;
  // The text view's frame is in container coordinates. With maxY = 6 + 112 = 118 and the phone's Y
  // of 25, the front frame's center lands at 118 - 25 + 18 = 111 in card coordinates, 45 in from
  // the right edge.
  frames[0]->setCenter({cardBounds.size.width - 45, textView_->frame().maxY() - thumbnailY + 18});
  imageViews[0]->setCenter({cardBounds.size.width - 45.5, frames[0]->center().y - 2});
  for (int i = 1; i < 3; ++i) {
    // Each further pair steps 4 points left and 5 down, so the stack fans out down and to the
    // left.
    frames[i]->setCenter({frames[i - 1]->center().x - 4, frames[i - 1]->center().y + 5});
    imageViews[i]->setCenter({imageViews[i - 1]->center().x - 4, imageViews[i - 1]->center().y + 5});
  }
  // The gradient fills whichever view holds it at the moment: the presenting view or the sheet.
  if (gradientView_ && gradientView_->superview()) {
    gradientView_->setFrame(gradientView_->superview()->bounds());
  }
  // Tries to reopen a stored session without showing login. If none opens, the send button offers
  // to log in instead of posting.
  FNSession::openActiveSessionWithAllowLoginUI(false);
  if (!FNSession::activeSession()->isOpen()) setSendButtonTitle(sheetText("Log in"));
  if (auto nav = navImage_.lock()) nav->setNeedsDisplay();
}

void FriendnetComposeViewController::updateAttachments() {
  // Needs the views, so it does nothing before loadView or after viewDidUnload.
  if (!textView_) return;
  ui::Rect textFrame = textView_->frame();
  textFrame.size.width = cardView_->frame().size.width;
  // Narrows the text by one thumbnail frame when there is an attachment;
  // updateFramesForOrientation sets its own width on its next pass.
  if (attachmentsCount() >= 1) textFrame.size.width -= attachmentFrameViews_[0]->frame().size.width;
  textView_->setFrame(textFrame);
  // Images come first, then one shared link picture per URL, so with one image and one link the
  // front slot shows the image.
  std::vector<std::shared_ptr<const gfx::Image>> thumbnails(images_.begin(), images_.end());
  auto linkImage = composeImage("FriendnetURLAttachment");
  for (size_t i = 0; i < urls_.size(); ++i) thumbnails.push_back(linkImage);
  paperClipView_->setHidden(true);
  for (const auto& f : attachmentFrameViews_) f->setHidden(true);
  // At most three slots are filled, and the paper clip shows only when at least one is.
  for (size_t i = 0; i < thumbnails.size() && i < 3; ++i) {
    if (i == 0) paperClipView_->setHidden(false);
    attachmentFrameViews_[i]->setHidden(false);
    attachmentImageViews_[i]->setImage(thumbnails[i]);
  }
}

void FriendnetComposeViewController::setSendButtonTitle(const std::string& title) {
  if (!sendButton_) return;
  sendButton_->setTitle(title);
  autoSizeButton(*sendButton_, true);
}

void FriendnetComposeViewController::setCancelButtonTitle(const std::string& title) {
  if (!cancelButton_) return;
  cancelButton_->setTitle(title);
  autoSizeButton(*cancelButton_, false);
}

void FriendnetComposeViewController::autoSizeButton(ui::Button& button, bool right) {
  // A button without a normal title measures as empty and becomes kButtonPadding wide.
  const std::string title = button.titleForState(ui::kControlStateNormal).value_or("");
  const double width =
      (title.empty() ? 0 : gfx::sizeWithFont(title, button.titleLabel()->font()).width) +
      kButtonPadding;
  ui::Rect frame = button.frame();
  // A right-hand button keeps its right edge: x 242 and width 60 going to width 50 moves x to 252,
  // still ending at 302. A left-hand button keeps its x.
  if (right) frame.origin.x -= width - frame.size.width;
  frame.size.width = width;
  button.setFrame(frame);
}

// --- Posting ---

std::string FriendnetComposeViewController::message() const {
  // Reads the live text view when it exists, else the saved text_.
  const std::string body = textView_ ? textView_->text() : text_;
  // With a photo, the link also goes into the text on a second line. A plain feed post carries the
  // link only as the link parameter.
  if (!urls_.empty() && !images_.empty()) return base::format("%@\n%@", body, urls_.back());
  return body;
}

void FriendnetComposeViewController::send() {
  std::weak_ptr<FriendnetComposeViewController> weak =
      std::static_pointer_cast<FriendnetComposeViewController>(sharedController());
  // Without an open session, this tap only logs in, asking for publish permission; the user taps
  // again to post.
  if (!FNSession::activeSession()->isOpen()) {
    auto session = std::make_shared<FNSession>(
        std::nullopt, std::vector<std::string>{"publish_stream"}, FNSessionDefaultAudience::None,
        urlSchemeSuffix_, nullptr);
    FNSession::setActiveSession(session);
    session->openWithCompletionHandler([weak](const std::shared_ptr<FNSession>& s, FNSessionState,
                                              const base::Error* error) {
      auto self = weak.lock();
      // A failure, a closed session or a sheet that is gone leaves the button as it is.
      if (!self || error || !s || !s->isOpen()) return;
      FNSession::setActiveSession(s);
      self->setSendButtonTitle(sheetText("Post"));
    });
    return;
  }
  // Disables the button and the whole sheet, replacing the title with a spinner, until posted
  // runs.
  sendButton_->setEnabled(false);
  const ui::Rect before = sendButton_->frame();
  auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
  // Centered on the button's size from before the empty title shrinks it to kButtonPadding wide.
  spinner->setCenter({before.size.width / 2, before.size.height / 2});
  setSendButtonTitle("");
  sendButton_->addSubview(spinner);
  spinner->startAnimating();
  view()->setUserInteractionEnabled(false);

  FNRequestParameters parameters;
  parameters.set("message", message());
  // The newest link is sent as the link parameter whichever path is used.
  if (!urls_.empty()) parameters.set("link", urls_.back());
  std::string path = "me/feed";
  // An image switches the request to the photo path, and its PNG bytes go in as source when
  // encoding succeeds.
  if (!images_.empty()) {
    if (auto png = gfx::encodePNG(*images_.back())) {
      parameters.set("source", FNParameterValue(base::Value(*png)));
    }
    path = "me/photos";
  }
  // The caller's extra parameters are set after the sheet's own keys.
  for (const auto& [key, value] : customParameters_) parameters.set(key, FNParameterValue(value));
  auto connection = std::make_shared<FNRequestConnection>();
  connection->addRequest(
      std::make_shared<FNRequest>(FNSession::activeSession(), path, parameters,
                                  std::string("POST")),
      [weak](const std::shared_ptr<FNRequestConnection>&, const FNGraphValue&,
             const base::Error* error) {
        // The reply is dropped if the sheet is gone.
        if (auto self = weak.lock()) self->posted(error);
      });
  connection->start();
}

void FriendnetComposeViewController::posted(const base::Error* error) {
  // Ignored if the views were unloaded in the meantime.
  if (!isViewLoaded()) return;
  if (error) {
    // Takes off the button's last subview, where send put the spinner, then gives back the Post
    // title and input.
    if (!sendButton_->subviews().empty()) sendButton_->subviews().back()->removeFromSuperview();
    setSendButtonTitle(sheetText("Post"));
    view()->setUserInteractionEnabled(true);
    // The alert reports to this sheet. Try Again is button 1, and clickedButtonAtIndex sends again
    // on it.
    auto self = std::static_pointer_cast<FriendnetComposeViewController>(sharedController());
    auto alert = std::make_shared<ui::AlertView>(
        sheetText("Cannot Send Message"),
        base::format(sheetText("The message, \"%@\" cannot be sent because the connection to "
                               "Friendnet failed."),
                     textView_->text()),
        std::weak_ptr<ui::AlertViewDelegate>(self), sheetText("Cancel"),
        std::vector<std::string>{sheetText("Try Again")});
    alert->setTag(kFriendnetComposeSendFailedAlertTag);
    alert->show();
    sendButton_->setEnabled(true);
    return;
  }
  // Moves the card up by the view's height plus its own bottom edge plus 10, enough for its bottom
  // to pass the top of the view; e.g. 480 + 214 + 10 = 704 on a portrait phone.
  const double rise = view()->bounds().size.height + cardView_->frame().maxY() + 10;
  auto card = cardView_;
  auto clip = paperClipView_;
  ui::View::animate(0.35, [card, clip, rise] {
    ui::Rect c = card->frame();
    c.origin.y -= rise;
    card->setFrame(c);
    ui::Rect p = clip->frame();
    p.origin.y -= rise;
    clip->setFrame(p);
  });
  // A set handler gets 1 and must dismiss. Without one, the sheet dismisses itself at once while
  // the slide runs.
  if (completionHandler_) {
    completionHandler_(1);
  } else {
    dismissViewControllerAnimated(true);
  }
}

void FriendnetComposeViewController::cancel() {
  // Same rule as after a post, with result 0.
  if (completionHandler_) {
    completionHandler_(0);
  } else {
    dismissViewControllerAnimated(true);
  }
}

void FriendnetComposeViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
  // An alert tagged 1 closes the sheet whichever button was hit; the send-failure alert retries
  // only on its second button.
  if (alert.tag() == 1) {
    dismissViewControllerAnimated(true);
  } else if (alert.tag() == kFriendnetComposeSendFailedAlertTag && index == 1) {
    send();
  }
}

// --- Rotation ---

bool FriendnetComposeViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) {
  // A presenting controller decides. Without one, a phone refuses upside-down portrait and a
  // tablet allows every orientation.
  if (auto parent = parentController()) return parent->shouldAutorotateToInterfaceOrientation(o);
  if (device_isPhone()) return o != ui::InterfaceOrientation::PortraitUpsideDown;
  return true;
}

void FriendnetComposeViewController::willAnimateRotationToInterfaceOrientation(
    ui::InterfaceOrientation o, double duration) {
  (void)duration;
  // Lays out for the new orientation, then shows the background only when a controller presented
  // over the sheet is already in that orientation; with none presented, it is hidden.
  updateFramesForOrientation(o);
  auto presented = presentedViewController();
  const bool same = presented && presented->interfaceOrientation() == o;
  if (backgroundImageView_) backgroundImageView_->setAlpha(same ? 1 : 0);
}
