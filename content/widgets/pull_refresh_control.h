#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/attributed_string.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

// The stretching drop a pull draws: a main circle and a trailing one joined
// by curves, with the control's icon in the main circle. Main thread.
class PullGumView : public ui::View {
 public:
  PullGumView();
  static constexpr double kMaxDistance = 65;

  double distance() const { return distance_; }
  // Redraws whenever it changes.
  void setDistance(double distance);
  double mainRadius() const { return mainRadius_; }
  double subRadius() const { return subRadius_; }
  bool shrinking() const { return shrinking_; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  std::optional<ui::Color> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<ui::Color> color);

  // Snaps the drop back one point every 2 ms until it vanishes.
  void shrink();
  // Clamps the distance and works out the radii (done at each redraw).
  void updateRadii();
  void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;

 private:
  double distance_ = 0;
  double mainRadius_ = 16;
  double subRadius_ = 16;
  bool shrinking_ = false;
  std::shared_ptr<ui::ImageView> imageView_;
  std::optional<ui::Color> tintColor_;
};

// Pull-to-refresh for a table: placed at the top of a scroll view, it
// follows the view's content offset (the owner forwards every offset change
// through scrollViewDidScroll), fires the value-changed event when a pull
// held by the finger passes 115 points, shows a spinner while its owner
// reloads and keeps the top inset 50 points wider until endRefreshing.
// Main thread.
class PullRefreshControl : public ui::Control {
 public:
  static constexpr double kHeight = 50;
  static constexpr double kThreshold = -115;

  PullRefreshControl();

  void beginRefreshing();
  void endRefreshing();
  bool isRefreshing() const { return refreshing_; }
  bool refreshed() const { return refreshed_; }
  bool didOffset() const { return didOffset_; }
  std::optional<ui::Color> tintColor() const { return tintColor_; }
  // Recolours the drop and the spinner.
  void setTintColor(std::optional<ui::Color> color);
  // Kept for the platform control's interface; not shown.
  const std::optional<gfx::AttributedString>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(std::optional<gfx::AttributedString> title) {
    attributedTitle_ = std::move(title);
  }

  // Kept for the platform control's interface; nothing sets it.
  std::shared_ptr<ui::TableView> superTableView() const { return superTableView_.lock(); }

  // The scroll view it sits in moved (its content offset changed).
  void scrollViewDidScroll(ui::ScrollView& scrollView);

  const std::shared_ptr<PullGumView>& gumView() const { return gumView_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& indicatorView() const {
    return indicatorView_;
  }

  void didMoveToSuperview() override;
  void layoutSubviews() override;

 private:
  ui::ScrollView* scrollView() const;
  void updateIndicator();
  void setInsetOpen(bool open);

  std::shared_ptr<PullGumView> gumView_;
  std::shared_ptr<ui::ActivityIndicatorView> indicatorView_;
  bool refreshing_ = false;
  bool refreshed_ = false;
  bool didOffset_ = false;
  std::optional<ui::Color> tintColor_;
  std::optional<gfx::AttributedString> attributedTitle_;
  std::weak_ptr<ui::TableView> superTableView_;
  // The scroll view whose top inset was widened: the 50 points go back to
  // it even when the control has left it by the time the refresh ends.
  std::weak_ptr<ui::ScrollView> widened_;
};
