#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace gfx {
class Image;
}
namespace ui {
class ViewController;
}
namespace services {
class ComposeViewController;
}
class FNSession;

// Outcomes of the native share sheet.
enum class FNNativeDialogResult : std::int32_t { Succeeded = 0, Cancelled = 1, Error = 2 };
using FNShareDialogHandler =
    std::function<void(FNNativeDialogResult result, const base::Error* error)>;

// The reason key (after the SDK prefix) and the reasons of code 7 errors.
inline constexpr const char* kFNNativeDialogReasonKeySuffix = ":NativeDialogReasonKey";
inline constexpr const char* kFNNativeDialogNotSupportedSuffix = ":NativeDialogNotSupported";
inline constexpr const char* kFNNativeDialogInvalidForSession = "NativeDialogInvalidForSession";
inline constexpr const char* kFNNativeDialogCantBeDisplayed = "NativeDialogCantBeDisplayed";

// The platform's own Friendnet share sheet, with initial text, images and
// links. Refuses (NO, after telling the handler) when the device offers no
// such sheet, or when the session to use is open and was not logged in
// through the device's account. Main thread.
class FNNativeDialogs {
 public:
  static bool presentShareDialogModallyFrom(
      const std::shared_ptr<ui::ViewController>& viewController,
      const std::optional<std::string>& initialText, std::shared_ptr<const gfx::Image> image,
      const std::optional<std::string>& url, FNShareDialogHandler handler);
  static bool presentShareDialogModallyFrom(
      const std::shared_ptr<ui::ViewController>& viewController,
      const std::optional<std::string>& initialText,
      const std::vector<std::shared_ptr<const gfx::Image>>& images,
      const std::vector<std::string>& urls, FNShareDialogHandler handler);
  static bool presentShareDialogModallyFrom(
      const std::shared_ptr<ui::ViewController>& viewController, std::shared_ptr<FNSession> session,
      const std::optional<std::string>& initialText,
      const std::vector<std::shared_ptr<const gfx::Image>>& images,
      const std::vector<std::string>& urls, FNShareDialogHandler handler);
  // Whether a sheet could be made now; no handler is called.
  static bool canPresentShareDialogWithSession(std::shared_ptr<FNSession> session);
  // The sheet, or null after telling the handler why.
  static std::shared_ptr<services::ComposeViewController> composeViewControllerWithSession(
      std::shared_ptr<FNSession> session, const FNShareDialogHandler& handler);
  static base::Error createError(const std::string& reason, const FNSession* session);
};
