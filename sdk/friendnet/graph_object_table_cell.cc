/*
 * Table cell with a picture on the left, a title, an optional suffix label right after the title,
 * and a subtitle underneath. The setters record separately whether each text was given, so an
 * unset text reads back as nullopt rather than the label's empty string. Each setter only marks
 * the cell for layout. layoutSubviews refreshes the fonts and places every view from the constants
 * below.
 */
#include "sdk/friendnet/graph_object_table_cell.h"

#include "platform/gfx/string_drawing.h"

namespace {

// Geometry in points. The picture is a 40-point square inset 1 point. With a subtitle, the title
// spans y 3–23 and the subtitle 23–38. Without one, the title sits lower, at y 11–31.
constexpr double kPictureEdge = 1;
constexpr double kPictureSize = 40;
constexpr double kPictureMargin = 4;
constexpr double kTitleTopWithSubtitle = 3;
constexpr double kTitleTopNoSubtitle = 11;
constexpr double kTitleHeight = 20;
constexpr double kSubtitleTop = 23;
constexpr double kSubtitleHeight = 15;

}  // namespace

FNGraphObjectTableCell::FNGraphObjectTableCell(ui::TableViewCellStyle style,
                                               std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  pictureView_ = std::make_shared<ui::ImageView>(ui::Rect());
  pictureView_->setClipsToBounds(true);
  pictureView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  contentView()->addSubview(pictureView_);
  // Some cell styles have no detail label, so every use of it is checked for null.
  if (auto detail = detailTextLabel()) {
    detail->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    detail->setTextColor(ui::Color::rgba(0.4, 0.6, 0.8, 1.0));
    detail->setFont(ui::Font::systemFont(12));
  }
  textLabel()->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
  textLabel()->setFont(ui::Font::systemFont(16));
  contentView()->setClipsToBounds(true);
}

std::optional<std::string> FNGraphObjectTableCell::title() const {
  // The flag keeps an unset title distinct from an empty one, because the label always holds a
  // string.
  if (!hasTitle_) return std::nullopt;
  return textLabel()->text();
}

void FNGraphObjectTableCell::setTitle(std::optional<std::string> title) {
  hasTitle_ = title.has_value();
  textLabel()->setText(title.value_or(""));
  setNeedsLayout();
}

std::optional<std::string> FNGraphObjectTableCell::titleSuffix() const {
  if (!hasSuffix_ || !titleSuffixLabel_) return std::nullopt;
  return titleSuffixLabel_->text();
}

void FNGraphObjectTableCell::setTitleSuffix(std::optional<std::string> suffix) {
  // The suffix label is made lazily, only when a suffix is first given. Clearing a suffix before
  // that only requests layout.
  if (suffix && !titleSuffixLabel_) {
    titleSuffixLabel_ = std::make_shared<ui::Label>();
    titleSuffixLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    contentView()->addSubview(titleSuffixLabel_);
  }
  if (titleSuffixLabel_) {
    hasSuffix_ = suffix.has_value();
    titleSuffixLabel_->setText(suffix.value_or(""));
  }
  setNeedsLayout();
}

std::optional<std::string> FNGraphObjectTableCell::subtitle() const {
  if (!hasSubtitle_ || !detailTextLabel()) return std::nullopt;
  return detailTextLabel()->text();
}

void FNGraphObjectTableCell::setSubtitle(std::optional<std::string> subtitle) {
  hasSubtitle_ = subtitle.has_value();
  if (detailTextLabel()) detailTextLabel()->setText(subtitle.value_or(""));
  setNeedsLayout();
}

std::shared_ptr<const ui::Image> FNGraphObjectTableCell::picture() const {
  return pictureView_->image();
}

void FNGraphObjectTableCell::setPicture(std::shared_ptr<const ui::Image> picture) {
  pictureView_->setImage(std::move(picture));
  setNeedsLayout();
}

void FNGraphObjectTableCell::startAnimatingActivityIndicator() {
  if (!activityIndicator_) {
    activityIndicator_ =
        std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setAutoresizingMask(
        ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    // This is added to the cell rather than its content view and centred in the whole cell's
    // bounds. It is created once and reused.
    addSubview(activityIndicator_);
  }
  const ui::Rect b = bounds();
  activityIndicator_->setCenter(
      ui::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  activityIndicator_->startAnimating();
}

void FNGraphObjectTableCell::stopAnimatingActivityIndicator() {
  if (activityIndicator_) activityIndicator_->stopAnimating();
}

void FNGraphObjectTableCell::updateFonts() {
  // Runs on every layout, so changes to the bold flags take effect at the next layout.
  textLabel()->setFont(boldTitle_ ? ui::Font::boldSystemFont(16) : ui::Font::systemFont(16));
  if (titleSuffixLabel_) {
    titleSuffixLabel_->setFont(boldTitleSuffix_ ? ui::Font::boldSystemFont(16)
                                                : ui::Font::systemFont(16));
  }
}

void FNGraphObjectTableCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  updateFonts();
  const double width = contentView()->bounds().size.width;
  const bool hasPicture = picture() != nullptr;
  pictureView_->setFrame(
      ui::Rect(kPictureEdge, kPictureEdge, kPictureSize, hasPicture ? kPictureSize : 0));
  const double left =
      hasPicture ? kPictureEdge * 2 + kPictureSize + kPictureMargin : kPictureMargin;
  const double textWidth = width - (left + kPictureMargin);
  const bool hasSubtitle = subtitle().has_value();
  const bool hasSuffix = titleSuffix().has_value();
  if (auto detail = detailTextLabel()) {
    detail->setFrame(ui::Rect(left, kSubtitleTop, textWidth, kSubtitleHeight));
    detail->setHidden(!hasSubtitle);
  }
  const double top = hasSubtitle ? kTitleTopWithSubtitle : kTitleTopNoSubtitle;
  if (hasSuffix) {
    const ui::Font& font = textLabel()->font();
    // The title label is sized to its text plus one space. The suffix then starts just after it.
    // Example: a title 80 points wide plus a 4-point space puts the suffix at x = 130, with a
    // width of 270 − 84 = 186.
    const double titleWidth =
        gfx::sizeWithFont(textLabel()->text(), font).width + gfx::sizeWithFont(" ", font).width;
    textLabel()->setFrame(ui::Rect(left, top, titleWidth, kTitleHeight));
    titleSuffixLabel_->setFrame(
        ui::Rect(left + titleWidth, top, textWidth - titleWidth, kTitleHeight));
  } else {
    textLabel()->setFrame(ui::Rect(left, top, textWidth, kTitleHeight));
  }
  pictureView_->setHidden(!hasPicture);
  if (titleSuffixLabel_) titleSuffixLabel_->setHidden(!hasSuffix);
}
