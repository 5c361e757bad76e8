#pragma once

#include <memory>
#include <optional>
#include <string>

#include "liveshow/model/kvt_live_show_entities.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

// An artist's cell of the running-order strip: splitter, song code, flag
// and country name, built left to right at the cell's natural width. Every
// building step takes the x where its part begins and returns the x where
// the next one begins. Main thread.
class KVTHorizontalTimelineCell : public ui::View {
 public:
  // The cell at its natural width; the frame's origin and height stay.
  static std::shared_ptr<KVTHorizontalTimelineCell> initWithFrame(
      const ui::Rect& frame, const std::shared_ptr<KVTArtist>& artist);

  const std::shared_ptr<ui::ImageView>& left() const { return left_; }
  const std::shared_ptr<ui::Label>& countryNameLabel() const { return countryNameLabel_; }
  const std::shared_ptr<KVTArtist>& artist() const { return artist_; }
  // Null in a label cell.
  const std::shared_ptr<ui::Label>& numberLabel() const { return numberLabel_; }
  const std::shared_ptr<ui::ImageView>& flag() const { return flag_; }

  double setupLeftSplitter();
  double setupNumber(const std::string& text, double x);
  double setupFlag(const std::string& countryCode, double x);
  double setupCountry(const std::string& text, double x);

  // Centres the contents in the cell's current width.
  virtual void adjustWidthFromOriginal(double naturalWidth);
  // Full strength under the strip's window, faded elsewhere.
  virtual void adjustFont();

 protected:
  explicit KVTHorizontalTimelineCell(const ui::Rect& frame) : ui::View(frame) {}
  static void shift(ui::View* view, double d);

  std::shared_ptr<ui::ImageView> left_;
  std::shared_ptr<ui::Label> countryNameLabel_;
  std::shared_ptr<KVTArtist> artist_;
  std::shared_ptr<ui::Label> numberLabel_;
  std::shared_ptr<ui::ImageView> flag_;
};

// The page kinds of a label cell.
enum KVTTimelineLabelIdent {
  kTimelineIdentOpeningAct = 0,
  kTimelineIdentVote = 1,
  kTimelineIdentInterval1 = 2,
  kTimelineIdentInterval2 = 3,
  kTimelineIdentResults = 4,
};

// A text cell of the strip (acts, the vote page, the results page) with an
// optional icon; the opening act, always first, has no splitter.
class KVTHorizontalLabelTimelineCell : public KVTHorizontalTimelineCell {
 public:
  static std::shared_ptr<KVTHorizontalLabelTimelineCell> initWithFrame(
      const ui::Rect& frame, const std::string& label, int ident,
      const std::optional<std::string>& image);

  const std::shared_ptr<ui::ImageView>& image() const { return image_; }
  int ident() const { return ident_; }

  double setupImage(const std::string& imageName, double x);
  void adjustWidthFromOriginal(double naturalWidth) override;
  void adjustFont() override;

 protected:
  explicit KVTHorizontalLabelTimelineCell(const ui::Rect& frame)
      : KVTHorizontalTimelineCell(frame) {}

 private:
  std::shared_ptr<ui::ImageView> image_;
  int ident_ = 0;
};

// A touch catcher over the whole band that hands every touch inside it to
// the strip, so that a drag beside the one-cell-wide strip still moves it.
class KVTCustomScrollerHitView : public ui::View {
 public:
  KVTCustomScrollerHitView(const ui::Rect& frame, std::shared_ptr<ui::ScrollView> scrollView)
      : ui::View(frame), scrollView_(std::move(scrollView)) {}

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  ui::ViewPtr hitTest(ui::Point p, const ui::Event* event) override;

 private:
  std::shared_ptr<ui::ScrollView> scrollView_;
};
