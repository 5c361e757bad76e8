/*
 * Warms the picker response caches by running each picker's own request ahead of time. A
 * descriptor's prefetchAndCacheForSession builds a data source and request through the matching
 * picker's static request builder, then startPrefetch hands both to a fresh paging loader under
 * the picker's cache identity, with the descriptor as the loader's delegate. The loader's finish,
 * error or cancel callback (or, for places, the first page) ends the prefetch through endPrefetch,
 * which drops the loader and the descriptor's hold on itself.
 */
#include "sdk/friendnet/picker_cache_descriptor.h"

#include "platform/base/error.h"
#include "sdk/friendnet/friend_picker_view_controller.h"
#include "sdk/friendnet/place_picker_view_controller.h"
#include "sdk/friendnet/session.h"

void FNCacheDescriptor::prefetchAndCacheForSession(const std::shared_ptr<FNSession>&) {
  // Only the subclasses know which request to run, so the base version throws.
  throw base::Exception("NSInvalidArgumentException",
                        "-[FNCacheDescriptor prefetchAndCacheForSession:]: unrecognized selector");
}

void FNPickerCacheDescriptorBase::startPrefetch(
    const std::shared_ptr<FNRequest>& request,
    std::shared_ptr<FNGraphObjectTableDataSource> dataSource, int pagingMode,
    const std::shared_ptr<FNSession>& session, const char* cacheIdentity) {
  // Detaches the delegate from a loader still running from an earlier call, so that loader's later
  // callbacks do not reach this descriptor.
  if (loader_) loader_->setDelegate({});
  loader_ = FNGraphObjectPagingLoader::initWithDataSource(std::move(dataSource), pagingMode);
  loader_->setSession(session);
  // Aliasing constructor: the pointer targets the delegate base but shares ownership with the
  // descriptor's own control block, so shared_from_this must already work, meaning the descriptor
  // is owned by a shared_ptr.
  loader_->setDelegate(std::shared_ptr<FNGraphObjectPagingLoaderDelegate>(
      shared_from_this(), static_cast<FNGraphObjectPagingLoaderDelegate*>(this)));
  // Alive until the loader ends, whoever else lets go.
  selfHold_ = shared_from_this();
  // False is passed for the flag the picker calls skip, so the prefetch does not skip the round
  // trip.
  loader_->startLoadingWithRequest(request, std::string(cacheIdentity), false);
}

void FNPickerCacheDescriptorBase::endPrefetch(FNGraphObjectPagingLoader& loader, bool completed) {
  // Callbacks from a loader that a later startPrefetch replaced are ignored and do not end the
  // current prefetch.
  if (loader_.get() != &loader) return;  // a replaced prefetch
  loader_->setDelegate({});
  loader_ = nullptr;
  if (completed) hasCompletedFetch_ = true;
  // Clearing the member through a local lets the descriptor be destroyed when the local goes out
  // of scope, so nothing after this line touches members.
  auto hold = std::move(selfHold_);  // may be the last reference: released on return
}

void FNPickerCacheDescriptorBase::pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader& loader) {
  endPrefetch(loader, true);
}

void FNPickerCacheDescriptorBase::pagingLoaderHandleError(FNGraphObjectPagingLoader& loader,
                                                          const base::Error&) {
  endPrefetch(loader, false);
}

void FNPickerCacheDescriptorBase::pagingLoaderWasCancelled(FNGraphObjectPagingLoader& loader) {
  endPrefetch(loader, false);
}

FNFriendPickerCacheDescriptor::FNFriendPickerCacheDescriptor(std::optional<std::string> userID,
                                                             std::set<std::string> fields)
    : userID_(std::move(userID)), fieldsForRequest_(std::move(fields)) {}

void FNFriendPickerCacheDescriptor::prefetchAndCacheForSession(
    const std::shared_ptr<FNSession>& session) {
  if (!session) return;
  auto dataSource = std::make_shared<FNGraphObjectTableDataSource>();
  // Grouping by name is set before the request is built, since the request builder is given the
  // data source.
  dataSource->setGroupByField("name");
  // A missing user id queries "me"; the user id and fields come from the descriptor unchanged.
  auto request = FNFriendPickerViewController::requestWithUserID(
      userID_.value_or("me"), fieldsForRequest_, *dataSource, session);
  // Overrides whatever page size the friend picker's request would use, so each page holds one
  // friend.
  if (usePageLimitOfOne_) request->parameters().set("limit", "1");
  // ImmediateNoView pages through without a table, and the delegate callbacks end the prefetch
  // when the loader finishes.
  startPrefetch(request, dataSource, FNPagingModeImmediateNoView, session,
                FNFriendPickerViewController::kCacheIdentity);
}

FNPlacePickerCacheDescriptor::FNPlacePickerCacheDescriptor(FNRequest::Coordinate coordinate,
                                                           int radiusInMeters,
                                                           std::optional<std::string> searchText,
                                                           int resultsLimit,
                                                           std::set<std::string> fields)
    : locationCoordinate_(coordinate),
      radiusInMeters_(radiusInMeters <= 0 ? 1000 : radiusInMeters),
      resultsLimit_(resultsLimit <= 0 ? 100 : resultsLimit),
      searchText_(std::move(searchText)),
      fieldsForRequest_(std::move(fields)) {}

void FNPlacePickerCacheDescriptor::prefetchAndCacheForSession(
    const std::shared_ptr<FNSession>& session) {
  if (!session) return;
  auto dataSource = std::make_shared<FNGraphObjectTableDataSource>();
  auto request = FNPlacePickerViewController::requestForPlacesSearchAtCoordinate(
      locationCoordinate_, radiusInMeters_, resultsLimit_, searchText_, fieldsForRequest_,
      *dataSource, session);
  // With OnDemand paging, the header's pagingLoaderDidLoadData override ends the prefetch after
  // the first page.
  startPrefetch(request, dataSource, FNPagingModeOnDemand, session,
                FNPlacePickerViewController::kCacheIdentity);
}
