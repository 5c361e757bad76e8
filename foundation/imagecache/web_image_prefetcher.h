#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/imagecache/web_image_manager.h"

// Warms the image cache for a list of URLs, a few downloads at a time,
// through a manager of its own. Main thread.
class WebImagePrefetcher : public std::enable_shared_from_this<WebImagePrefetcher> {
 public:
  static std::shared_ptr<WebImagePrefetcher> sharedImagePrefetcher();
  static void resetSharedImagePrefetcher();
  // Options WebImageLowPriority, three downloads at a time.
  static std::shared_ptr<WebImagePrefetcher> create();

  // Cancels any prefetch, then starts this one.
  void prefetchURLs(std::vector<std::string> urls);
  void startPrefetchingAtIndex(std::size_t index);
  void reportStatus();
  void cancelPrefetching();

  const std::shared_ptr<WebImageManager>& manager() const { return manager_; }
  std::int32_t options() const { return options_; }
  void setOptions(std::int32_t options) { options_ = options; }
  unsigned maxConcurrentDownloads() const;
  void setMaxConcurrentDownloads(unsigned count);
  const std::vector<std::string>& prefetchURLs() const { return prefetchURLs_; }
  std::uint32_t requestedCount() const { return requestedCount_; }
  std::uint32_t skippedCount() const { return skippedCount_; }
  std::uint32_t finishedCount() const { return finishedCount_; }

 private:
  WebImagePrefetcher() = default;

  std::shared_ptr<WebImageManager> manager_;
  std::int32_t options_ = WebImageLowPriority;
  std::vector<std::string> prefetchURLs_;
  std::uint32_t requestedCount_ = 0;
  std::uint32_t skippedCount_ = 0;
  std::uint32_t finishedCount_ = 0;
  double startedTime_ = 0;
  // Bumped by every new list, so loads of a cancelled list are not counted.
  std::uint64_t generation_ = 0;
};
