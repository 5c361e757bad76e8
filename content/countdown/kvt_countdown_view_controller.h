#pragma once

#include <memory>
#include <optional>
#include <string>

#include "content/widgets/date_countdown_flip_view.h"
#include "platform/base/date.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/screens/screen_protocols.h"

// The centre screen before the shows: flip countdowns to the two
// semi-finals and the final, and a tile that plays the teaser film. Once
// the configuration says the event has begun, it hands the centre over to
// the live show screen (opened by class name, so the live show stays a
// module of its own). The page is rebuilt at every appearance; the
// countdowns it drops are stopped.
class KVTCountdownViewController : public KVTBaseContentViewController,
                                   public KVTConfigPushEnabledViewController {
 public:
  // The screen the countdown gives way to.
  static constexpr const char* kLiveShowClass = "KVTLiveShowViewController";

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::View>& sem1() const { return sem1_; }
  const std::shared_ptr<ui::View>& sem2() const { return sem2_; }
  const std::shared_ptr<ui::View>& finalView() const { return final_; }
  const std::shared_ptr<ui::View>& titleView() const { return titleView_; }
  const std::shared_ptr<ui::ImageView>& player() const { return player_; }
  const std::shared_ptr<ui::ImageView>& playImageView() const { return playImageView_; }
  const std::shared_ptr<ui::Button>& signUpButton() const { return signUpButton_; }
  // The flip view of a block (its subview after the title).
  static std::shared_ptr<DateCountdownFlipView> flipViewOf(const std::shared_ptr<ui::View>& block);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void adjustWhenMenuOpens(bool opens) override;
  void reloadContent() override;
  bool isKindOfClass(std::string_view name) const override;

  virtual void setupView();
  std::shared_ptr<ui::View> createCountdownView(const ui::Rect& frame,
                                                std::optional<base::Date> targetDate,
                                                const std::string& title);
  std::shared_ptr<ui::View> setupTitleView();
  void startMovie();
  void doRegister();

 private:
  void discardPage();

  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::View> sem1_, sem2_, final_, titleView_;
  std::shared_ptr<ui::ImageView> player_, playImageView_;
  std::shared_ptr<ui::Button> signUpButton_;
};

// The same page laid out for the tablet.
class KVTCountdownViewControlleriPad : public KVTCountdownViewController {
 public:
  void setupView() override;
  bool isKindOfClass(std::string_view name) const override;
};
