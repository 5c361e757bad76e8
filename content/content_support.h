#pragma once

#include "content/sharing/kvt_content_sharing.h"
#include "platform/gfx/color.h"
#include "shell/kit/share_banner.h"

// What several of the content screens' files need beyond the screens' kit.
namespace content_support {

// The contest's accent colour of titles and links.
inline const gfx::Color kTurquoise = gfx::Color::rgba(36 / 255.0, 242 / 255.0, 211 / 255.0, 1);

}  // namespace content_support

// The network of a share target, for the share-result banner.
inline screen_kit::ShareNetwork KVTShareNetwork(KVTShareTarget target) {
  return target == KVTShareTarget::Twitter ? screen_kit::ShareNetwork::twitter
                                           : screen_kit::ShareNetwork::friendnet;
}
