#pragma once

#include <memory>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

// The small dark banner that slides down from its superview's top edge,
// shows a picture or an emoji icon with a title and a text line, and slides
// back up after a while. It has two places that mirror each other across
// the top edge: each show or hide step moves its centre from (x, y) to
// (x, -y), so a new banner starts hidden and steps come in pairs. Main thread.
class KVTNotificationView : public ui::View {
 public:
  // Lays out the subviews and moves the banner to its hidden place.
  static std::shared_ptr<KVTNotificationView> initWithFrame(const ui::Rect& frame);

  const std::shared_ptr<ui::Label>& title() const { return title_; }
  const std::shared_ptr<ui::Label>& text() const { return text_; }
  const std::shared_ptr<ui::Label>& icon() const { return icon_; }
  const std::shared_ptr<ui::ImageView>& image() const { return image_; }

  // Shows the picture named `imageName` (the icon hidden), then the texts.
  void showAndHideAfter(double seconds, bool animated, const std::string& imageName,
                        const std::string& title, const std::string& text);
  // Shows the emoji `iconText` (the picture hidden), then the texts.
  void showAndHideAfterWithIcon(double seconds, bool animated, const std::string& iconText,
                                const std::string& title, const std::string& text);
  void doShowAndHideAfter(double seconds, bool animated, const std::string& title,
                          const std::string& text);
  // The show step, and the hide step `seconds` later on the main queue.
  void showAndHideAfter(double seconds, bool animated);
  // The hide step.
  void hide(bool animated);

  explicit KVTNotificationView(const ui::Rect& frame);

 private:
  void setup();

  std::shared_ptr<ui::Label> title_;
  std::shared_ptr<ui::Label> text_;
  std::shared_ptr<ui::Label> icon_;
  std::shared_ptr<ui::ImageView> image_;
};
