#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/table_view.h"

// A row of the pickers' tables: a square picture at the left, a title with
// an optional suffix on the same line (each bold or not), an optional
// subtitle below, and an activity indicator for the row that loads more.
// Main thread.
class FNGraphObjectTableCell : public ui::TableViewCell {
 public:
  FNGraphObjectTableCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

  static double rowHeight() { return 43.0; }

  std::optional<std::string> title() const;
  void setTitle(std::optional<std::string> title);
  std::optional<std::string> titleSuffix() const;
  void setTitleSuffix(std::optional<std::string> suffix);
  std::optional<std::string> subtitle() const;
  void setSubtitle(std::optional<std::string> subtitle);
  std::shared_ptr<const ui::Image> picture() const;
  void setPicture(std::shared_ptr<const ui::Image> picture);
  bool boldTitle() const { return boldTitle_; }
  void setBoldTitle(bool b) { boldTitle_ = b; }
  bool boldTitleSuffix() const { return boldTitleSuffix_; }
  void setBoldTitleSuffix(bool b) { boldTitleSuffix_ = b; }

  const std::shared_ptr<ui::ImageView>& pictureView() const { return pictureView_; }
  const std::shared_ptr<ui::Label>& titleSuffixLabel() const { return titleSuffixLabel_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const {
    return activityIndicator_;
  }

  void startAnimatingActivityIndicator();
  void stopAnimatingActivityIndicator();
  void updateFonts();
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> pictureView_;
  std::shared_ptr<ui::Label> titleSuffixLabel_;
  std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
  // A nil text differs from an empty one; the labels only hold strings.
  bool hasTitle_ = false;
  bool hasSuffix_ = false;
  bool hasSubtitle_ = false;
  bool boldTitle_ = false;
  bool boldTitleSuffix_ = false;
};
