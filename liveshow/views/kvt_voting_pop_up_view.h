#pragma once

#include <memory>
#include <string>

#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/views/kvt_live_show_target.h"
#include "platform/ui/view.h"

// The pop-up over the live show screen that casts a vote by text message or
// call. Tells the target how it closed through afterVote. Main thread.
class KVTVotingPopUpView : public ui::View {
 public:
  static std::shared_ptr<KVTVotingPopUpView> initWithFrame(
      const ui::Rect& frame, const std::string& ddi, std::shared_ptr<KVTVotingConfiguration> config,
      std::weak_ptr<KVTLiveShowTarget> target);

  const std::string& ddi() const { return ddi_; }
  const std::shared_ptr<KVTVotingConfiguration>& config() const { return config_; }

 protected:
  explicit KVTVotingPopUpView(const ui::Rect& frame) : ui::View(frame) {}

 private:
  std::string ddi_;
  std::shared_ptr<KVTVotingConfiguration> config_;
  std::weak_ptr<KVTLiveShowTarget> target_;
};
