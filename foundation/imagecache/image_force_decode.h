#pragma once

#include <memory>

#include "platform/gfx/image.h"

// Decodes the image once into a fresh bitmap so drawing it later costs
// nothing; the source itself when that cannot be done. Any thread (meant
// for background queues).
std::shared_ptr<gfx::Image> decodedImageWithImage(const std::shared_ptr<gfx::Image>& image);
