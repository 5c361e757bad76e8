#pragma once

#include <functional>
#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/view.h"

// The black strip with a Twitter button on its left half and a Friendnet
// button on its right half. It knows nothing of what is shared: its maker
// gives it the two actions (which must not own the maker, who owns the bar
// through its view). Main thread.
class KVTDetailShareView : public ui::View {
 public:
  using Action = std::function<void()>;
  static std::shared_ptr<KVTDetailShareView> create(const ui::Rect& frame, const void* target,
                                                    Action twitter, Action friendnet);
  // The bar of a screen that shares with doShareOnTwitter and
  // doShareOnFriendnet, holding the screen weakly.
  template <class Sharer>
  static std::shared_ptr<KVTDetailShareView> createFor(const ui::Rect& frame,
                                                       const std::shared_ptr<Sharer>& sharer) {
    std::weak_ptr<Sharer> weak = sharer;
    return create(
        frame, sharer.get(),
        [weak] {
          if (auto s = weak.lock()) s->doShareOnTwitter();
        },
        [weak] {
          if (auto s = weak.lock()) s->doShareOnFriendnet();
        });
  }
  explicit KVTDetailShareView(const ui::Rect& frame) : ui::View(frame) {}

  const std::shared_ptr<ui::Button>& twitterButton() const { return twitter_; }
  const std::shared_ptr<ui::Button>& friendnetButton() const { return friendnet_; }

 private:
  std::shared_ptr<ui::Button> twitter_, friendnet_;
};
