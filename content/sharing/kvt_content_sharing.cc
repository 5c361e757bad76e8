#include "content/sharing/kvt_content_sharing.h"

namespace {

KVTContentShareHandler& handler() {
  static KVTContentShareHandler h;
  return h;
}

}  // namespace

void KVTSetContentShareHandler(KVTContentShareHandler h) { handler() = std::move(h); }

void KVTShareContent(KVTShareTarget target, const KVTShareRequest& request) {
  if (auto& h = handler()) h(target, request);
}
