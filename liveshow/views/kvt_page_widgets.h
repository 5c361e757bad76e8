#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/label.h"

// A button with a background colour per control state (0 normal,
// 1 highlighted, 4 selected) that fades between them as it is touched and
// selected. Main thread.
class KVTColorStateButton : public ui::Button {
 public:
  using ui::Button::Button;

  void setBackgroundColorForState(const ui::Color& color, unsigned state);
  // The selected state, then the colour of state 4 or 0.
  void setSelected(bool selected, bool animated);
  using ui::Button::setSelected;
  // Fades to the colour stored for `state` over 0.2 s; nothing without one.
  void animateBackgroundToColor(unsigned state);
  const std::map<unsigned, ui::Color>& backgrounds() const { return backgrounds_; }
  void setBackgrounds(std::map<unsigned, ui::Color> b) { backgrounds_ = std::move(b); }

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

 private:
  std::map<unsigned, ui::Color> backgrounds_;
};

// A label whose text sits inside insets of its frame, on the label's own
// background. Main thread.
class KVTContentInsetLabel : public ui::View {
 public:
  explicit KVTContentInsetLabel(const ui::Rect& frame);

  double topInset = 0, leftInset = 0, bottomInset = 0, rightInset = 0;

  const std::shared_ptr<ui::Label>& textLabel() const { return label_; }
  std::string text() const { return label_->text(); }
  void setText(const std::string& text) { label_->setText(text); }
  // Where the text is drawn: the bounds less the insets.
  ui::Rect textRect() const;
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::Label> label_;
};

// Dots for the pages of a photo scroller; a tap moves one page towards the
// tapped side and sends value-changed and touch-up-inside. Main thread.
class KVTPageControl : public ui::Control {
 public:
  explicit KVTPageControl(const ui::Rect& frame) : ui::Control(frame) {}

  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  void setCurrentPage(int page);

  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;

 private:
  int pages_ = 0;
  int current_ = 0;
};
