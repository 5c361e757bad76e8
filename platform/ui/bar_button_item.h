#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"

namespace ui {

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem {
  None = -1,
  Done = 0,
  Cancel = 1,
  Edit = 2,
  Save = 3,
  Add = 4,
  FlexibleSpace = 5,
  FixedSpace = 6,
  Compose = 7,
  Reply = 8,
  Action = 9,
  Refresh = 16,
  Stop = 14,
  Trash = 17
};
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class BarButtonItem;
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

// A button on a navigation bar or toolbar: a title, an image, a system
// item or a custom view, with a style and a target-action. The bar makes
// the view that shows it. Main thread.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  using Action = std::function<void(BarButtonItem& sender)>;

  BarButtonItem() = default;
  static BarButtonItemPtr withTitle(std::string title, BarButtonItemStyle style,
                                    Action action = nullptr, const void* target = nullptr);
  static BarButtonItemPtr withImage(std::shared_ptr<const Image> image, BarButtonItemStyle style,
                                    Action action = nullptr, const void* target = nullptr);
  static BarButtonItemPtr withSystemItem(BarButtonSystemItem item, Action action = nullptr,
                                         const void* target = nullptr);
  static BarButtonItemPtr withCustomView(ViewPtr view);

  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  const std::shared_ptr<const Image>& image() const { return image_; }
  void setImage(std::shared_ptr<const Image> i);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s);
  BarButtonSystemItem systemItem() const { return systemItem_; }
  const ViewPtr& customView() const { return customView_; }
  void setCustomView(ViewPtr v);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  double width() const { return width_; }
  void setWidth(double w) { width_ = w; }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c) { tint_ = c; }
  const void* target() const { return target_; }
  void setTarget(const void* target) { target_ = target; }
  void setAction(Action action) { action_ = std::move(action); }
  bool hasAction() const { return action_ != nullptr; }
  // Runs the action as a tap does (nothing when disabled).
  void sendAction();

  bool isSpace() const {
    return systemItem_ == BarButtonSystemItem::FlexibleSpace ||
           systemItem_ == BarButtonSystemItem::FixedSpace;
  }
  // The view a bar shows for the item: the custom view, or a button made
  // once and refreshed; null for spaces.
  ViewPtr barView();

 private:
  void refresh();

  std::string title_;
  std::shared_ptr<const Image> image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  BarButtonSystemItem systemItem_ = BarButtonSystemItem::None;
  ViewPtr customView_;
  std::shared_ptr<Button> button_;
  bool enabled_ = true;
  double width_ = 0;
  int tag_ = 0;
  std::optional<Color> tint_;
  const void* target_ = nullptr;
  Action action_;
};

// The title the platform shows for a system item ("Done", "Cancel"...);
// empty for spaces and picture items.
std::string systemItemTitle(BarButtonSystemItem item);

// A bar of items laid out left to right; flexible spaces share what is
// left. Main thread.
class Toolbar : public View {
 public:
  Toolbar();
  explicit Toolbar(const Rect& frame);
  const std::vector<BarButtonItemPtr>& items() const { return items_; }
  void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c);
  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;

 private:
  std::vector<BarButtonItemPtr> items_;
  std::vector<ViewPtr> shown_;
  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = false;
  std::optional<Color> tint_;
};

}  // namespace ui
