#pragma once

#include <memory>
#include <string>

#include "platform/gfx/image.h"

// A bundle image at the main screen's scale, decoded once and kept: the
// timeline's cells ask for the same few images at every row. Main thread.
std::shared_ptr<gfx::Image> KVTTimelineImageNamed(const std::string& name);
