#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "sdk/friendnet/graph_object_paging_loader.h"
#include "sdk/friendnet/request.h"

class FNSession;

// Warms the response cache for a picker: runs the request the picker will
// send, under the picker's cache identity, so that the picker's first load
// is served from the cache. Main thread.
class FNCacheDescriptor {
 public:
  virtual ~FNCacheDescriptor() = default;
  // The base class has no request to run: it throws base::Exception
  // ("NSInvalidArgumentException", unrecognised selector).
  virtual void prefetchAndCacheForSession(const std::shared_ptr<FNSession>& session);
};

// Shared by both descriptors: the loader of the running prefetch and the
// hold that keeps a prefetching descriptor alive until its loader ends.
class FNPickerCacheDescriptorBase
    : public FNCacheDescriptor,
      public FNGraphObjectPagingLoaderDelegate,
      public std::enable_shared_from_this<FNPickerCacheDescriptorBase> {
 public:
  const std::shared_ptr<FNGraphObjectPagingLoader>& loader() const { return loader_; }
  bool hasCompletedFetch() const { return hasCompletedFetch_; }

  void pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader& loader) override;
  // A prefetch that fails or is cancelled lets go too (without completing).
  void pagingLoaderHandleError(FNGraphObjectPagingLoader& loader, const base::Error&) override;
  void pagingLoaderWasCancelled(FNGraphObjectPagingLoader& loader) override;

 protected:
  void startPrefetch(const std::shared_ptr<FNRequest>& request,
                     std::shared_ptr<FNGraphObjectTableDataSource> dataSource, int pagingMode,
                     const std::shared_ptr<FNSession>& session, const char* cacheIdentity);

  void endPrefetch(FNGraphObjectPagingLoader& loader, bool completed);

 private:
  std::shared_ptr<FNGraphObjectPagingLoader> loader_;
  bool hasCompletedFetch_ = false;
  std::shared_ptr<FNPickerCacheDescriptorBase> selfHold_;
};

// The friend picker's request: the user's friends with the picker's fields.
class FNFriendPickerCacheDescriptor : public FNPickerCacheDescriptorBase {
 public:
  // No user id means "me"; no fields an empty set.
  explicit FNFriendPickerCacheDescriptor(std::optional<std::string> userID = std::nullopt,
                                         std::set<std::string> fieldsForRequest = {});

  const std::optional<std::string>& userID() const { return userID_; }
  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
  bool usePageLimitOfOne() const { return usePageLimitOfOne_; }
  // Pages of one friend ("limit" "1").
  void setUsePageLimitOfOne() { usePageLimitOfOne_ = true; }

  // Nothing without a session.
  void prefetchAndCacheForSession(const std::shared_ptr<FNSession>& session) override;

 private:
  std::optional<std::string> userID_;
  std::set<std::string> fieldsForRequest_;
  bool usePageLimitOfOne_ = false;
};

// The place picker's search: a coordinate, a distance, a limit and a text.
class FNPlacePickerCacheDescriptor : public FNPickerCacheDescriptorBase {
 public:
  // A radius of 0 or less becomes 1000, a limit of 0 or less 100.
  FNPlacePickerCacheDescriptor(FNRequest::Coordinate locationCoordinate, int radiusInMeters,
                               std::optional<std::string> searchText, int resultsLimit,
                               std::set<std::string> fieldsForRequest);

  FNRequest::Coordinate locationCoordinate() const { return locationCoordinate_; }
  int radiusInMeters() const { return radiusInMeters_; }
  int resultsLimit() const { return resultsLimit_; }
  const std::optional<std::string>& searchText() const { return searchText_; }
  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }

  void prefetchAndCacheForSession(const std::shared_ptr<FNSession>& session) override;
  // On demand, with no table, the first page is all there is to fetch.
  void pagingLoaderDidLoadData(FNGraphObjectPagingLoader& loader,
                               const std::shared_ptr<FNGraphObject>&) override {
    endPrefetch(loader, true);
  }

 private:
  FNRequest::Coordinate locationCoordinate_;
  int radiusInMeters_;
  int resultsLimit_;
  std::optional<std::string> searchText_;
  std::set<std::string> fieldsForRequest_;
};
