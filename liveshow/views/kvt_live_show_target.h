#pragma once

#include <memory>

#include <string>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

class KVTIconButton;

// What the live show's page views ask of the screen that places them. The
// live show screen implements it; views hold it weakly unless stated.
// Main thread.
class KVTLiveShowTarget {
 public:
  virtual ~KVTLiveShowTarget() = default;
  // The viewer scrolled a page: stop moving to the newest page by itself.
  virtual void disableAutoScroll() = 0;
  // Reload the results (the pull on a results list).
  virtual void doLoadResults() = 0;
  // A vote button was tapped; its tag is the song's voting code as a number.
  virtual void vote(KVTIconButton& sender) = 0;
  // Where detail screens are pushed; null when the screen has none.
  virtual std::shared_ptr<ui::NavigationController> targetNavigationController() = 0;
  // The vote pop-up closed; `voted` when the vote went out. `ddi` is the
  // song's voting code as shown ("07").
  virtual void afterVote(bool voted, const std::string& ddi) {
    (void)voted;
    (void)ddi;
  }
  // The controller that presents the message composer; null: none.
  virtual std::shared_ptr<ui::ViewController> targetViewController() { return nullptr; }
};
