#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view.h"

// The views of the Friendnet compose sheet: the rounded card, the ruled
// text view with its optional "From:" row, the ruled lines and the dark
// backdrop. Main thread.

// The rounded card with its shadow and patterned background.
class FriendnetSheetCardView : public ui::View {
 public:
  FriendnetSheetCardView();
  explicit FriendnetSheetCardView(const ui::Rect& frame);
  const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<ui::View> v) { backgroundView_ = std::move(v); }
  // The background follows the card's bounds.
  void layoutSubviews() override;

 private:
  void tweetSheetCardViewInit();
  std::shared_ptr<ui::View> backgroundView_;
};

// Horizontal lines, one every `rowHeight`, behind the text.
class RuledView : public ui::View {
 public:
  RuledView();
  explicit RuledView(const ui::Rect& frame);
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w; }
  const ui::Color& lineColor() const { return lineColor_; }
  void setLineColor(const ui::Color& c) { lineColor_ = c; }
  void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;

 private:
  void tweetRuledViewInit();
  double rowHeight_ = 0;
  double lineWidth_ = 0;
  ui::Color lineColor_ = ui::Color::clearColor();
};

class FriendnetTextView;

// What the text view tells its owner about the account row.
class FriendnetTextViewDelegate : public ui::TextViewDelegate {
 public:
  virtual void tweetTextViewAccountButtonWasTouched(FriendnetTextView& view) { (void)view; }
};

// The post's text on ruled lines, with a "From:" account row above it
// when an account name is set.
class FriendnetTextView : public ui::TextView {
 public:
  FriendnetTextView();
  explicit FriendnetTextView(const ui::Rect& frame);

  const std::string& accountName() const { return accountName_; }
  void setAccountName(const std::string& name);
  const std::shared_ptr<RuledView>& ruledView() const { return ruledView_; }
  const std::shared_ptr<ui::Button>& fromButton() const { return fromButton_; }
  const std::shared_ptr<ui::Button>& accountButton() const { return accountButton_; }
  const std::shared_ptr<ui::ImageView>& accountLine() const { return accountLine_; }
  ui::Rect fromButtonFrame() const;
  ui::Rect ruledViewFrame() const;

  void setFont(const ui::Font& font);
  void setContentSize(ui::Size size);
  void layoutSubviews() override;
  void updateAccountsView();
  void accountButtonTouched();

 private:
  void textViewInit();
  void layoutRows();
  std::string accountName_;
  std::shared_ptr<RuledView> ruledView_;
  std::shared_ptr<ui::Button> fromButton_;
  std::shared_ptr<ui::Button> accountButton_;
  std::shared_ptr<ui::ImageView> accountLine_;
};

// The dark radial backdrop behind the sheet.
class FriendnetGradientView : public ui::View {
 public:
  FriendnetGradientView();
  explicit FriendnetGradientView(const ui::Rect& frame);
  ui::Size centerOffset() const { return centerOffset_; }
  void setCenterOffset(ui::Size offset);
  // The centre the gradient is drawn around.
  ui::Point gradientCenter() const;
  void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;

 private:
  void tweetGradientViewInit();
  ui::Size centerOffset_{};
};

// Platform tests the sheet asks.
bool device_isIOS5();
bool device_isPhone();
bool device_isPad();
bool device_isRetinaDisplay();
inline bool application_isIOS5() { return device_isIOS5(); }
