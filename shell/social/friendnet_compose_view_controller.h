/*
 * Declares the sheet class defined in friendnet_compose_view_controller.cc, with a public face in
 * three groups: setters and actions for the caller, hooks the view system calls, and accessors to
 * the views it builds. The view fields are filled only between loadView and viewDidUnload, while
 * text_, images_, urls_, the handler and the custom parameters outlive a reload. The send-failure
 * alert tag is declared after the class.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/gfx/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "shell/social/friendnet_sheet_views.h"

// The application's own card-style editor for a Friendnet post with at
// most one image and one link. Post logs in first when no session is
// open, then posts to "me/photos" (with an image) or "me/feed"; the
// completion handler hears 0 (cancelled) or 1 (done) and, when set, must
// dismiss the sheet. The texts on the sheet come from the bundle's default
// table in the device's language. Main thread.
class FriendnetComposeViewController : public ui::ViewController,
                                       public ui::AlertViewDelegate,
                                       public FriendnetTextViewDelegate {
 public:
  using CompletionHandler = std::function<void(int result)>;

  // The three factories return the same kind of sheet, and force is ignored.
  static std::shared_ptr<FriendnetComposeViewController> init();
  static std::shared_ptr<FriendnetComposeViewController> initForceUseCustomController(bool force);
  // urlSchemeSuffix is passed to the session that send opens for login.
  static std::shared_ptr<FriendnetComposeViewController> initForceUseCustomController(
      bool force, std::optional<std::string> urlSchemeSuffix);
  FriendnetComposeViewController();

  // These return false when refused; for all of them except addURL, that includes any call once
  // the view is loaded.
  bool setInitialText(const std::string& text);
  // Replaces any earlier image; null is refused.
  bool addImage(std::shared_ptr<gfx::Image> image);
  bool addImageWithURL(const std::string& url);
  bool removeAllImages();
  bool addURL(const std::string& url);
  bool isPresented() const;
  // Counts images and links, at most one of each.
  int attachmentsCount() const;
  void send();
  void cancel();
  void setSendButtonTitle(const std::string& title);
  void setCancelButtonTitle(const std::string& title);
  // Resizes the button to fit its title; when right is true, the button keeps its right edge in
  // place.
  void autoSizeButton(ui::Button& button, bool right);
  // Needs the views and does nothing without them.
  void updateFramesForOrientation(ui::InterfaceOrientation orientation);
  void updateAttachments();
  ui::ViewControllerPtr parentController() const;

  // Gets 0 on cancel and 1 after a post, and must then dismiss the sheet; when empty, the sheet
  // dismisses itself.
  const CompletionHandler& completionHandler() const { return completionHandler_; }
  void setCompletionHandler(CompletionHandler h) { completionHandler_ = std::move(h); }
  // Extra request parameters sent with every post.
  const base::Dictionary& customParameters() const { return customParameters_; }
  void setCustomParameters(base::Dictionary d) { customParameters_ = std::move(d); }
  // The saved text, not the live text view: it changes only through setInitialText and
  // viewDidUnload.
  const std::string& text() const { return text_; }
  const std::vector<std::shared_ptr<gfx::Image>>& images() const { return images_; }
  const std::vector<std::string>& urls() const { return urls_; }
  const std::optional<std::string>& urlSchemeSuffix() const { return urlSchemeSuffix_; }

  const std::shared_ptr<FriendnetSheetCardView>& cardView() const { return cardView_; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<ui::Button>& sendButton() const { return sendButton_; }
  const std::shared_ptr<ui::View>& cardHeaderLineView() const { return cardHeaderLineView_; }
  const std::shared_ptr<FriendnetTextView>& textView() const { return textView_; }
  const std::shared_ptr<ui::View>& textViewContainer() const { return textViewContainer_; }
  const std::shared_ptr<ui::ImageView>& paperClipView() const { return paperClipView_; }
  const std::vector<std::shared_ptr<ui::ImageView>>& attachmentFrameViews() const {
    return attachmentFrameViews_;
  }
  const std::vector<std::shared_ptr<ui::ImageView>>& attachmentImageViews() const {
    return attachmentImageViews_;
  }
  const std::shared_ptr<ui::Label>& characterCountLabel() const { return characterCountLabel_; }
  const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  const std::shared_ptr<FriendnetGradientView>& gradientView() const { return gradientView_; }
  // The card's title bar image.
  std::shared_ptr<ui::ImageView> navImage() const { return navImage_.lock(); }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
  void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                 double duration) override;
  void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

 private:
  void friendnetComposeViewControllerInit();
  // The post's text, plus the link on a new line when an image goes with it.
  std::string message() const;
  // Handles the request's result; a null error means the post went through.
  void posted(const base::Error* error);

  std::shared_ptr<FriendnetSheetCardView> cardView_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Button> cancelButton_;
  std::shared_ptr<ui::Button> sendButton_;
  std::shared_ptr<ui::View> cardHeaderLineView_;
  std::shared_ptr<FriendnetTextView> textView_;
  std::shared_ptr<ui::View> textViewContainer_;
  std::shared_ptr<ui::ImageView> paperClipView_;
  // Three entries each, filled by viewDidLoad; index 0 is the upright pair in front of the fan.
  std::vector<std::shared_ptr<ui::ImageView>> attachmentFrameViews_;
  std::vector<std::shared_ptr<ui::ImageView>> attachmentImageViews_;
  std::shared_ptr<ui::Label> characterCountLabel_;
  CompletionHandler completionHandler_;
  base::Dictionary customParameters_;
  // Text kept while no text view exists.
  std::string text_;
  std::vector<std::shared_ptr<gfx::Image>> images_;
  std::vector<std::string> urls_;
  // Status bar style to restore when the sheet leaves.
  ui::StatusBarStyle previousStatusBarStyle_ = ui::StatusBarStyle::Default;
  // The controller whose view the gradient dims.
  std::weak_ptr<ui::ViewController> fromViewController_;
  std::shared_ptr<ui::ImageView> backgroundImageView_;
  std::shared_ptr<FriendnetGradientView> gradientView_;
  // A weak view of the title bar; navImageHolder_ owns it.
  std::weak_ptr<ui::ImageView> navImage_;
  std::shared_ptr<ui::ImageView> navImageHolder_;
  // Passed to the login session in send.
  std::optional<std::string> urlSchemeSuffix_;
};

// Alert tags of the sheet.
inline constexpr int kFriendnetComposeSendFailedAlertTag = 2;
