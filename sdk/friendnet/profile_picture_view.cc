/*
 * Shows a profile picture: it fetches the Graph API picture whose size fits the view's pixel width
 * on the main screen, or shows a bundled blank picture when no id is set. Setting the id or
 * cropping forces a refresh, while layout refreshes only when the query for the new width differs
 * from the last one. One connection at a time is kept; a new fetch cancels the old one. The
 * callback holds the view weakly and clears the connection when it finishes.
 * ensureImageViewContentMode centres a picture smaller than the view and otherwise scales it to
 * fit.
 */
#include "sdk/friendnet/profile_picture_view.h"

#include <cmath>

#include "platform/base/format.h"
#include "platform/ui/device.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/url_connection.h"

FNProfilePictureView::FNProfilePictureView() { initialize(); }

FNProfilePictureView::FNProfilePictureView(const ui::Rect& frame) : ui::View(frame) {
  initialize();
}

std::shared_ptr<FNProfilePictureView> FNProfilePictureView::initWithProfileID(
    std::optional<std::string> profileID, FNProfilePictureCropping cropping) {
  // The view is owned by a shared_ptr before any refresh, which the weak callback capture needs.
  auto view = std::make_shared<FNProfilePictureView>();
  // Cropping is set before the id, so the query built by the id's forced refresh already uses the
  // requested shape.
  view->setPictureCropping(cropping);
  view->setProfileID(std::move(profileID));
  return view;
}

FNProfilePictureView::~FNProfilePictureView() {
  // Cancels a fetch still in flight when the view goes away.
  if (connection_) connection_->cancel();
}

void FNProfilePictureView::initialize() {
  // Makes a second call a no-op.
  if (imageView_) return;
  imageView_ = std::make_shared<ui::ImageView>(bounds());
  imageView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  setAutoresizesSubviews(true);
  setClipsToBounds(true);
  // Not yet owned by a shared_ptr: attach the subview directly once we are.
}

void FNProfilePictureView::setProfileID(std::optional<std::string> profileID) {
  // The early return needs a current id. Setting no id when none is set still forces a refresh and
  // redraws the placeholder.
  if (profileID_ && profileID == profileID_) return;
  profileID_ = std::move(profileID);
  refreshImage(true);
}

void FNProfilePictureView::setPictureCropping(FNProfilePictureCropping cropping) {
  if (cropping == pictureCropping_) return;
  pictureCropping_ = cropping;
  refreshImage(true);
}

void FNProfilePictureView::layoutSubviews() {
  // Not forced: a layout that leaves the query unchanged only adjusts the content mode.
  refreshImage(false);
  ui::View::layoutSubviews();
}

std::string FNProfilePictureView::imageQueryParamString() const {
  // Pixels are the floored width times the screen scale. For example, a width of 50 at scale 2
  // gives 100.
  const int pixels =
      static_cast<int>(std::floor(bounds().size.width * ui::Screen::mainScreen().scale()));
  if (pictureCropping_ == FNProfilePictureCropping::Square) {
    return base::format("width=%d&height=%d&migration_bundle=%@", pixels, pixels,
                        FNRequest::kMigrationBundleValue);
  }
  // For Original cropping, 100 pixels gives "type=normal", 50 gives "type=small", and 120 gives
  // "type=large". Square cropping instead asks for exactly that width and height.
  if (pixels < 51) return "type=small";
  if (pixels < 101) return "type=normal";
  return "type=large";
}

void FNProfilePictureView::refreshImage(bool forceRefresh) {
  // The image view is attached here because initialize runs before the view is owned by a
  // shared_ptr.
  if (imageView_->superview() != this) addSubview(imageView_);
  std::string query = imageQueryParamString();
  if (!forceRefresh && previousImageQueryParamString_ == query) {
    ensureImageViewContentMode();
    return;
  }
  if (profileID_) {
    // Cancelling the previous fetch keeps a slower, older response from replacing the newer
    // picture.
    if (connection_) connection_->cancel();
    std::string url =
        base::format("%@/%@/picture?%@", FNSettings::graphBaseURL(), *profileID_, query);
    std::weak_ptr<FNProfilePictureView> weak =
        std::static_pointer_cast<FNProfilePictureView>(shared());
    connection_ =
        FNURLConnection::initWithURL(url, [weak](FNURLConnection& c, const base::Error* error,
                                                 const net::URLResponse*, const base::Data* data) {
          auto self = weak.lock();
          if (!self) return;
          // A mismatch is only logged; the connection is still cleared.
          if (self->connection_.get() != &c) {
            FNLogger::consoleLog("FNConditionalLog: Inconsistent connection state");
          }
          self->connection_ = nullptr;
          // On an error, missing data or undecodable data, the previous picture stays in place.
          if (error || !data) return;
          if (auto image = ui::Image::withData(*data)) {
            self->imageView_->setImage(image);
            self->ensureImageViewContentMode();
          }
        });
  } else {
    const char* shape =
        pictureCropping_ == FNProfilePictureCropping::Square ? "square" : "portrait";
    imageView_->setImage(
        ui::Image::named(base::format("FriendnetSDKResources.bundle/FNProfilePictureView/images/"
                                      "fn_blank_profile_%@.png",
                                      shape),
                         ui::Screen::mainScreen().scale()));
    ensureImageViewContentMode();
  }
  // The query is recorded when the fetch starts, whatever its outcome, so a failed fetch is
  // retried only on a forced refresh or a size change.
  previousImageQueryParamString_ = query;
}

void FNProfilePictureView::ensureImageViewContentMode() {
  const auto& image = imageView_->image();
  const ui::Size size = image ? image->size() : ui::Size{};
  const ui::Rect b = bounds();
  // A 100x100 view with a 50x50 image centres it unscaled. A 200x50 image is scaled to fit. With
  // no image, the size is zero, so the content mode is Center.
  if (b.size.width > size.width && b.size.height > size.height) {
    imageView_->setContentMode(ui::ContentMode::Center);
  } else {
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  }
}
