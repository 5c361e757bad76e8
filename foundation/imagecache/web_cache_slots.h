#pragma once

#include <memory>

#include "foundation/imagecache/web_image_operation.h"

namespace webcache_detail {

// The current load of a view, kept beside the view while it lives. Main thread.
std::shared_ptr<WebImageOperation> currentLoad(const std::shared_ptr<const void>& view);
void setCurrentLoad(const std::shared_ptr<const void>& view, std::shared_ptr<WebImageOperation> op);
// Cancels and forgets the view's current load.
void cancelCurrentLoad(const std::shared_ptr<const void>& view);

}  // namespace webcache_detail
