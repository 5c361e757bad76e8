#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"

namespace ui {

// What a controller shows on a navigation bar while it is on top. Main thread.
class NavigationItem {
 public:
  explicit NavigationItem(std::string title = {}) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string t) {
    title_ = std::move(t);
    changed();
  }
  const ViewPtr& titleView() const { return titleView_; }
  void setTitleView(ViewPtr v) {
    titleView_ = std::move(v);
    changed();
  }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string p) {
    prompt_ = std::move(p);
    changed();
  }
  const BarButtonItemPtr& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false);
  const BarButtonItemPtr& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false);
  // The item the next screen's back button shows for this one.
  const BarButtonItemPtr& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(BarButtonItemPtr item) {
    back_ = std::move(item);
    changed();
  }
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h, bool animated = false);

  // The bar that shows it re-lays itself out on changes.
  void setChangeHandler(std::function<void()> h) { onChange_ = std::move(h); }

 private:
  void changed() {
    if (onChange_) onChange_();
  }
  std::string title_;
  ViewPtr titleView_;
  std::string prompt_;
  BarButtonItemPtr left_;
  BarButtonItemPtr right_;
  BarButtonItemPtr back_;
  bool hidesBack_ = false;
  std::function<void()> onChange_;
};

// How a bar draws its title.
struct TitleTextAttributes {
  std::optional<Font> font;
  std::optional<Color> textColor;
  std::optional<Color> shadowColor;
  std::optional<Size> shadowOffset;
};

// Defaults every navigation bar starts from (set before bars are made).
struct NavigationBarAppearance {
  std::optional<Color> tintColor;
  std::shared_ptr<const Image> backgroundImage;
  TitleTextAttributes titleTextAttributes;
};

// The bar at the top of a navigation screen: a stack of items whose top
// shows its title (or title view) and buttons, with a back button for the
// item below. Main thread.
class NavigationBar : public View {
 public:
  NavigationBar();
  explicit NavigationBar(const Rect& frame);

  // The defaults for all bars made afterwards.
  static NavigationBarAppearance& appearance();

  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
  void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
  std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
  std::shared_ptr<NavigationItem> topItem() const;
  std::shared_ptr<NavigationItem> backItem() const;

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t);
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c);
  std::shared_ptr<const Image> backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<const Image> image);
  const TitleTextAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(TitleTextAttributes a);

  // Called when the back button is tapped (the navigation controller pops).
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
  // The views shown now (for checks and taps).
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<Button>& backButton() const { return backButton_; }
  ViewPtr leftView() const { return leftView_; }
  ViewPtr rightView() const { return rightView_; }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;

 private:
  void refresh();
  void watch(const std::shared_ptr<NavigationItem>& item);

  std::vector<std::shared_ptr<NavigationItem>> items_;
  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = false;
  std::optional<Color> tint_;
  std::shared_ptr<const Image> backgroundImage_;
  TitleTextAttributes titleAttributes_;
  std::function<void()> backAction_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Button> backButton_;
  ViewPtr titleView_;
  ViewPtr leftView_;
  ViewPtr rightView_;
};

}  // namespace ui
