#include "liveshow/views/kvt_voting_pop_up_view.h"

std::shared_ptr<KVTVotingPopUpView> KVTVotingPopUpView::initWithFrame(
    const ui::Rect& frame, const std::string& ddi, std::shared_ptr<KVTVotingConfiguration> config,
    std::weak_ptr<KVTLiveShowTarget> target) {
  std::shared_ptr<KVTVotingPopUpView> view(new KVTVotingPopUpView(frame));
  view->ddi_ = ddi;
  view->config_ = std::move(config);
  view->target_ = std::move(target);
  return view;
}
