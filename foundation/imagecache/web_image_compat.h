#pragma once

#include <memory>
#include <string>

#include "platform/base/value.h"
#include "platform/gfx/image.h"

// The scale an image file gets from its key: 2 when "@2x." stands within
// the five characters that begin eight before the key's end (a "@2x" name
// with a 3- or 4-character extension), else 1.
double WebImageScaleForKey(const std::string& key);

// An image from downloaded bytes (null when they do not decode), with the
// key's scale. Any thread.
std::shared_ptr<gfx::Image> WebImageFromDataScaledForKey(const std::string& key,
                                                         const base::Data& data);
// The image again, over the same bitmap, with the key's scale.
std::shared_ptr<gfx::Image> WebImageFromDataScaledForKey(const std::string& key,
                                                         const std::shared_ptr<gfx::Image>& image);
