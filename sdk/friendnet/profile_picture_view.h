#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

class FNURLConnection;

// How a profile picture is cut: square, or in its own proportions.
enum class FNProfilePictureCropping { Square = 0, Original = 1 };

// Shows the profile picture of an object of the social network by its id,
// asking the Graph API for the size the view needs on this screen; a blank
// placeholder without an id. Main thread.
class FNProfilePictureView : public ui::View {
 public:
  FNProfilePictureView();
  explicit FNProfilePictureView(const ui::Rect& frame);
  static std::shared_ptr<FNProfilePictureView> initWithProfileID(
      std::optional<std::string> profileID, FNProfilePictureCropping cropping);
  ~FNProfilePictureView() override;

  const std::optional<std::string>& profileID() const { return profileID_; }
  void setProfileID(std::optional<std::string> profileID);
  FNProfilePictureCropping pictureCropping() const { return pictureCropping_; }
  void setPictureCropping(FNProfilePictureCropping cropping);
  const std::shared_ptr<FNURLConnection>& connection() const { return connection_; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::optional<std::string>& previousImageQueryParamString() const {
    return previousImageQueryParamString_;
  }
  // The picture query for the view's current width.
  std::string imageQueryParamString() const;

  void refreshImage(bool forceRefresh);
  void ensureImageViewContentMode();
  void layoutSubviews() override;

 private:
  void initialize();

  std::optional<std::string> profileID_;
  FNProfilePictureCropping pictureCropping_ = FNProfilePictureCropping::Square;
  std::shared_ptr<FNURLConnection> connection_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::optional<std::string> previousImageQueryParamString_;
};
