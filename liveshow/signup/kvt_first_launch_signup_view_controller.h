#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/widgets/attributed_label.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// User default: whether the first-launch sign-up screen is still to be
// shown; seeded false at launch and written only by this screen.
inline constexpr const char* kFirstLaunchScreenKey = "firstLaunchScreen";
// The marker links of its two texts.
inline constexpr const char* kFirstLaunchSkipURL = "http://skip";
inline constexpr const char* kFirstLaunchTermsURL = "http://myterms";

// A fuller sign-up screen for the first launch: the teaser tile, a headline
// whose skip link leads to the timeline, a description whose link opens the
// terms, and a sign-up button that opens the sign-up screen. The
// application never shows it. Main thread.
class KVTFirstLaunchSignupViewController : public KVTBaseContentViewController,
                                           public AttributedLabelDelegate {
 public:
  static constexpr const char* kClassName = "KVTFirstLaunchSignupViewController";

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::ImageView>& teaserImageView() const { return teaserImageView_; }
  const std::shared_ptr<ui::ImageView>& playImageView() const { return playImageView_; }
  const std::shared_ptr<AttributedLabel>& headlineLabel() const { return headlineLabel_; }
  const std::shared_ptr<AttributedLabel>& descriptionLabel() const { return descriptionLabel_; }
  const std::shared_ptr<ui::Button>& signUpButton() const { return signUpButton_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  bool isKindOfClass(std::string_view name) const override;

  // The tile: the teaser film, modally.
  void startMovie();
  // Leaves the first launch for the timeline.
  void skip();
  // Leaves the first launch for the sign-up screen.
  void doRegister();
  void attributedLabelDidSelectLinkWithURL(AttributedLabel& label, const std::string& url) override;

 private:
  std::shared_ptr<AttributedLabel> linkedLabel(const char* textKey, const char* fontName,
                                               double y, const char* linkTextKey,
                                               const char* url, double& textHeight);
  // Replaces the navigation stack with a screen made by class name.
  void replaceStackWith(const std::string& className);

  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::ImageView> teaserImageView_;
  std::shared_ptr<ui::ImageView> playImageView_;
  std::shared_ptr<AttributedLabel> headlineLabel_;
  std::shared_ptr<AttributedLabel> descriptionLabel_;
  std::shared_ptr<ui::Button> signUpButton_;
};
