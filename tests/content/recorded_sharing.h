#pragma once

#include <memory>
#include <vector>

#include "content/sharing/kvt_content_sharing.h"

namespace contenttest {

// What a screen asked its sharing object to do.
struct RecordedShare {
  KVTShareTarget target;
  store::ManagedObjectPtr item;     // the news, gallery, video or photo
  store::ManagedObjectPtr gallery;  // the photo's gallery; null for a plain share
  std::shared_ptr<ui::ViewController> presenter;
};

// Sharing that records the screens' shares instead of reaching the services;
// with `reportDone` each share reports success at once.
class RecordingSharing : public KVTContentSharing {
 public:
  RecordingSharing(std::weak_ptr<KVTShareResultsDelegate> delegate,
                   std::vector<RecordedShare>* shares, bool reportDone)
      : delegate_(std::move(delegate)), shares_(shares), reportDone_(reportDone) {}

  void share(KVTShareTarget target, const store::ManagedObjectPtr& item,
             const std::shared_ptr<ui::ViewController>& presenter) override {
    record({target, item, nullptr, presenter});
  }
  void sharePhoto(KVTShareTarget target, const store::ManagedObjectPtr& photo,
                  const store::ManagedObjectPtr& gallery,
                  const std::shared_ptr<ui::ViewController>& presenter) override {
    record({target, photo, gallery, presenter});
  }
  void retweet(const store::ManagedObjectPtr&) override {}

 private:
  void record(RecordedShare share) {
    shares_->push_back(share);
    if (auto d = delegate_.lock(); d && reportDone_) d->shareSucceeded(share.target);
  }
  std::weak_ptr<KVTShareResultsDelegate> delegate_;
  std::vector<RecordedShare>* shares_;
  bool reportDone_;
};

// Screens made from now on share through a RecordingSharing into `shares`.
inline void recordSharing(std::vector<RecordedShare>* shares, bool reportDone = false) {
  KVTSetContentSharingFactory([shares, reportDone](std::weak_ptr<KVTShareResultsDelegate> d) {
    return std::make_shared<RecordingSharing>(std::move(d), shares, reportDone);
  });
}

}  // namespace contenttest
