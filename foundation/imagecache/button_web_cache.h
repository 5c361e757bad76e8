/*
 * Declares the URL-loading entry points for buttons: one full form each for the image and the
 * background image, taking a placeholder, options and a completion. Inline overloads fill in
 * whatever is omitted with null or 0 and forward to the full form.
 */
#pragma once

#include <memory>
#include <string>

#include "foundation/imagecache/image_view_web_cache.h"
#include "platform/ui/button.h"

// Loading a button's image, or its background image, for a control state
// from a URL through the shared image manager. Image and background loads
// of one button share one current load: a new one of either kind cancels
// the previous one. The button is held weakly. Main thread.

void setImageWithURL(const std::shared_ptr<ui::Button>& button, const std::string& url,
                     unsigned state, std::shared_ptr<gfx::Image> placeholder, std::int32_t options,
                     WebImageCompletedBlock completed);
// Without a completion: the placeholder defaults to null and options to 0.
inline void setImageWithURL(const std::shared_ptr<ui::Button>& button, const std::string& url,
                            unsigned state, std::shared_ptr<gfx::Image> placeholder = nullptr,
                            std::int32_t options = 0) {
  setImageWithURL(button, url, state, std::move(placeholder), options, nullptr);
}
// Completion only: with no placeholder, the state's image is set to null until the download
// reports one.
inline void setImageWithURL(const std::shared_ptr<ui::Button>& button, const std::string& url,
                            unsigned state, WebImageCompletedBlock completed) {
  setImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}
// Placeholder and completion, with options 0.
inline void setImageWithURL(const std::shared_ptr<ui::Button>& button, const std::string& url,
                            unsigned state, std::shared_ptr<gfx::Image> placeholder,
                            WebImageCompletedBlock completed) {
  setImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

void setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const std::string& url,
                               unsigned state, std::shared_ptr<gfx::Image> placeholder,
                               std::int32_t options, WebImageCompletedBlock completed);
// Background counterparts of the image overloads, with the same defaults.
inline void setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button,
                                      const std::string& url, unsigned state,
                                      std::shared_ptr<gfx::Image> placeholder = nullptr,
                                      std::int32_t options = 0) {
  setBackgroundImageWithURL(button, url, state, std::move(placeholder), options, nullptr);
}
inline void setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button,
                                      const std::string& url, unsigned state,
                                      WebImageCompletedBlock completed) {
  setBackgroundImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}
inline void setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button,
                                      const std::string& url, unsigned state,
                                      std::shared_ptr<gfx::Image> placeholder,
                                      WebImageCompletedBlock completed) {
  setBackgroundImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

// A null button is ignored; otherwise the load last recorded for it, image or background, is
// cancelled.
void cancelCurrentImageLoad(const std::shared_ptr<ui::Button>& button);
