#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

// Colours of the results lists.
namespace kvtresults {
ui::Color shadeColor();           // black, 0.6
ui::Color pointsShadeColor();     // white, 0.2
ui::Color highlightColor();       // 47/200/215, 0.6
ui::Color headlineHighlightColor();  // 47/200/215, opaque
ui::Color separatorColor();       // 68/70/68
// "<code>_32.png" on a screen of scale 2, else "<code>_16.png".
std::string flagImageName(const std::string& countryCode);
// The singular text for 1, else the plural format with the points.
std::string pointsText(int points);
}  // namespace kvtresults

// A row of the scoreboard (rank, flag, country, points) or, without the
// rank, of a country's detail list. Main thread.
class KVTFinalResultCell : public ui::TableViewCell {
 public:
  // Numbered layout.
  KVTFinalResultCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
  // Detail layout: no rank.
  static std::shared_ptr<KVTFinalResultCell> initWithNoNumberAndStyle(
      ui::TableViewCellStyle style, const std::string& reuseIdentifier);

  const std::shared_ptr<ui::View>& backgroundViewBlack() const { return backgroundViewBlack_; }
  const std::shared_ptr<ui::View>& backgroundViewPoints() const { return backgroundViewPoints_; }
  const std::shared_ptr<ui::View>& separatorTop() const { return separatorTop_; }
  // Null in the detail layout.
  const std::shared_ptr<ui::Label>& number() const { return number_; }
  // Sets the rank, shrunk (to half its size at most) until it fits its
  // narrow slot. The size is chosen here, as the row is filled, rather
  // than measured again in every frame that draws it.
  void setNumberText(const std::string& text);
  // Chooses the rank sizes of rows 1 to `rows` and readies their digits as
  // filling those rows would, so a scoreboard built later finds them.
  static void fitNumbersAhead(int rows);
  // The rank as the scoreboard's row `row` shows it ("07", "12").
  static std::string rankText(int row);
  const std::shared_ptr<ui::ImageView>& flagImageView() const { return flagImageView_; }
  const std::shared_ptr<ui::Label>& country() const { return country_; }
  const std::shared_ptr<ui::Label>& points() const { return points_; }
  bool allowHighlight() const { return allowHighlight_; }
  void setAllowHighlight(bool a) { allowHighlight_ = a; }

  void setFlagImageForCountryCode(const std::string& countryCode);
  // Moves the numbered layout right by `padding`.
  void adjustLeftPadding(double padding);
  void setHighlighted(bool highlighted, bool animated = false) override;

 private:
  struct NoNumber {};
  KVTFinalResultCell(NoNumber, ui::TableViewCellStyle style, const std::string& reuseIdentifier);
  void build(bool numbered);

  std::shared_ptr<ui::View> backgroundViewBlack_;
  std::shared_ptr<ui::View> backgroundViewPoints_;
  std::shared_ptr<ui::View> separatorTop_;
  std::shared_ptr<ui::Label> number_;
  ui::Font numberFont_ = ui::Font::systemFont(16);
  std::shared_ptr<ui::ImageView> flagImageView_;
  std::shared_ptr<ui::Label> country_;
  std::shared_ptr<ui::Label> points_;
  bool allowHighlight_ = false;
};
