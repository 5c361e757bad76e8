/*
 * Runs the place picker: a throttled place search around a coordinate whose results fill a
 * single-selection table with titles, subtitles and pictures. loadData starts a timer and queries
 * at once, and while that timer runs, further loads only set a flag that the next tick turns into
 * one more query. The query is built by the same static builder the cache descriptor uses, under
 * the same cache identity, so a prefetch made by a descriptor can serve the first load. A result
 * served from the cache triggers a second query that does not skip the network. The table data
 * source and paging loader call back into this class for titles, subtitles, filtering and load
 * progress, and those events are passed on to the optional FNPlacePickerDelegate.
 */
#include "sdk/friendnet/place_picker_view_controller.h"

#include "platform/base/format.h"
#include "platform/base/number_formatter.h"
#include "platform/base/text.h"
#include "platform/ui/device.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/picker_cache_descriptor.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

FNPlacePickerViewController::FNPlacePickerViewController()
    : FNGraphObjectPickerViewController(
          "FriendnetSDKResources.bundle/FNPlacePickerView/images/fn_generic_place.png",
          FNPagingModeOnDemand) {
  dataSource_->setItemSubtitleEnabled(true);
  // Only one place can be picked, so selection() returns the first selected item and logInsights
  // counts at most one.
  selectionManager_->setAllowsMultipleSelection(false);
}

FNPlacePickerViewController::~FNPlacePickerViewController() {
  // Stops the search timer so it cannot fire again.
  if (searchTextChangedTimer_) searchTextChangedTimer_->invalidate();
}

std::shared_ptr<FNPlacePickerDelegate> FNPlacePickerViewController::pickerDelegate() const {
  // The delegate is held as the base screen's delegate type; a delegate that is not an
  // FNPlacePickerDelegate yields null, and every caller then uses the default behaviour.
  return std::dynamic_pointer_cast<FNPlacePickerDelegate>(delegate());
}

FNGraphObjectPtr FNPlacePickerViewController::selection() const {
  const auto& selected = selectionManager_->selection();
  return selected.empty() ? nullptr : selected.front();
}

void FNPlacePickerViewController::loadData() {
  prepareToLoad();
  // A load during the throttle window does not query; it sets the flag that the next timer tick
  // acts on.
  if (searchTextChangedTimer_) {
    hasSearchTextChangedSinceLastQuery_ = true;
    return;
  }
  // The timer holds the picker until it stops.
  auto self = std::static_pointer_cast<FNPlacePickerViewController>(sharedController());
  searchTextChangedTimer_ = rl::Timer::scheduled(
      kSearchThrottle, true, [self](rl::Timer&) { self->searchTextChangedTimerFired(); });
  // Queries at once, allowing a cached result to be used without a round trip.
  loadDataPostThrottleSkippingRoundTripIfCached(true);
}

void FNPlacePickerViewController::searchTextChangedTimerFired() {
  // The timer is left running, so changes that keep arriving are queried once per tick.
  if (hasSearchTextChangedSinceLastQuery_) {
    loadDataPostThrottleSkippingRoundTripIfCached(true);
    return;
  }
  // Clears the member so the next loadData starts a fresh timer. The local keeps the timer object
  // alive while invalidate runs from within its own callback.
  auto timer = std::move(searchTextChangedTimer_);
  if (timer) timer->invalidate();
}

void FNPlacePickerViewController::loadDataPostThrottleSkippingRoundTripIfCached(bool skip) {
  // Without a session nothing is queried, but the flag stays set, so the next tick tries again.
  if (!session_) return;
  auto request =
      requestForPlacesSearchAtCoordinate(locationCoordinate_, radiusInMeters_, resultsLimit_,
                                         searchText_, fieldsForRequest_, *dataSource_, session_);
  // Cleared before the load starts, so a change made during this query is queried on the next
  // tick.
  hasSearchTextChangedSinceLastQuery_ = false;
  loader_->startLoadingWithRequest(request, std::string(kCacheIdentity), skip);
}

std::shared_ptr<FNRequest> FNPlacePickerViewController::requestForPlacesSearchAtCoordinate(
    FNRequest::Coordinate coordinate, int radiusInMeters, int resultsLimit,
    const std::optional<std::string>& searchText, const std::set<std::string>& fields,
    FNGraphObjectTableDataSource& dataSource, std::shared_ptr<FNSession> session) {
  // A missing search text is passed on as an empty string.
  auto request = FNRequest::requestForPlacesSearchAtCoordinate(
      coordinate, radiusInMeters, resultsLimit, searchText.value_or(""));
  request->setSession(std::move(session));
  // Merges the caller's fields with the ones that titles, subtitles and pictures read.
  request->parameters().set(
      "fields", dataSource.fieldsForRequestIncluding(fields, {"id", "name", "location", "category",
                                                              pictureField(), "were_here_count"}));
  return request;
}

void FNPlacePickerViewController::configureUsingCachedDescriptor(
    const std::shared_ptr<FNCacheDescriptor>& descriptor) {
  auto places = std::dynamic_pointer_cast<FNPlacePickerCacheDescriptor>(descriptor);
  // Only a place descriptor carries the search parameters; any other descriptor type, or null,
  // goes to FNRaiseInvalidOperation.
  if (!places) {
    FNRaiseInvalidOperation(
        "FNPlacePickerViewController: An attempt was made to configure an instance with a "
        "cache descriptor object that was not created by the FNPlacePickerViewController class");
  }
  locationCoordinate_ = places->locationCoordinate();
  radiusInMeters_ = places->radiusInMeters();
  resultsLimit_ = places->resultsLimit();
  searchText_ = places->searchText();
  // Copies the descriptor's values, so the picker's next query matches what the descriptor
  // prefetched under kCacheIdentity.
  fieldsForRequest_ = places->fieldsForRequest();
}

std::shared_ptr<FNPlacePickerCacheDescriptor>
FNPlacePickerViewController::cacheDescriptorWithLocationCoordinate(
    FNRequest::Coordinate coordinate, int radiusInMeters, std::optional<std::string> searchText,
    int resultsLimit, std::set<std::string> fieldsForRequest) {
  return std::make_shared<FNPlacePickerCacheDescriptor>(
      coordinate, radiusInMeters, std::move(searchText), resultsLimit, std::move(fieldsForRequest));
}

void FNPlacePickerViewController::logInsights(bool cancelled) {
  base::Dictionary parameters{
      {"fn_dialog_outcome", cancelled ? "Cancelled" : "Completed"},
      {"num_places_picked", static_cast<std::int64_t>(selection() ? 1 : 0)}};
  FNInsights::logImplicitEvent("fn_place_picker_usage", 1.0, parameters, session_);
}

std::string FNPlacePickerViewController::subtitleOfPlace(const FNGraphObjectPtr& place) {
  // With a category "coffee shop" and a count of 1234, the result is the capitalised category, a
  // bullet, and the formatted number followed by "were here". With only a count, there is no
  // bullet. With neither, the result is an empty string rather than no subtitle.
  std::string subtitle;
  base::Value category = place->objectForKey("category").toValue();
  // An empty or non-string category is left out.
  if (category.isString() && !category.string().empty()) {
    subtitle = base::capitalized(category.string());
  }
  base::Value count = place->objectForKey("were_here_count").toValue();
  if (count.isNumber()) {
    base::NumberFormatter formatter;
    formatter.setNumberStyle(base::NumberFormatter::Style::Decimal);
    // The decimal style formats the integer value with grouping separators.
    std::string number = formatter.stringFromNumber(count.integerValue());
    // The localised text for "FNPPVC:NumWereHere" falls back to "%@ were here", with the number
    // put in place of %@.
    std::string wereHere = base::format(
        FNUtility::localizedStringForKey("FNPPVC:NumWereHere", "%@ were here"), number);
    if (!subtitle.empty()) subtitle += " \u2022 ";
    subtitle += wereHere;
  }
  return subtitle;
}

void FNPlacePickerViewController::graphObjectTableSelectionDidChange(FNGraphObjectTableSelection&) {
  if (auto d = pickerDelegate()) d->placePickerViewControllerSelectionDidChange(*this);
}

std::optional<std::string> FNPlacePickerViewController::graphObjectTableDataSourceTitleOfItem(
    FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) {
  base::Value name = item->objectForKey("name").toValue();
  if (name.isString()) return name.string();
  return std::nullopt;
}

std::optional<std::string> FNPlacePickerViewController::graphObjectTableDataSourceSubtitleOfItem(
    FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) {
  return subtitleOfPlace(item);
}

bool FNPlacePickerViewController::graphObjectTableDataSourceFilterIncludesItem(
    FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) {
  auto d = pickerDelegate();
  // With no place delegate, every place is shown.
  return d ? d->placePickerViewControllerShouldIncludePlace(*this, item) : true;
}

void FNPlacePickerViewController::pagingLoaderWillLoadURL(FNGraphObjectPagingLoader& loader,
                                                          const std::string& url) {
  // A new search while results show runs without the spinner.
  if (spinner_ && tableView_ && dataSource_->numberOfSections(*tableView_) != 0) return;
  FNGraphObjectPickerViewController::pagingLoaderWillLoadURL(loader, url);
}

void FNPlacePickerViewController::pagingLoaderDidLoadData(FNGraphObjectPagingLoader&,
                                                          const std::shared_ptr<FNGraphObject>&) {
  if (spinner_) spinner_->stopAnimating();
  // The log entry is single-shot: only the first load is timed.
  FNLogger::singleShotLogEntryTimestamp(kFNLoggingBehaviorPerformanceCharacteristics, this,
                                        "Places Picker: first render ");
  if (auto d = pickerDelegate()) d->placePickerViewControllerDataDidChange(*this);
}

void FNPlacePickerViewController::pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader& loader) {
  if (spinner_) spinner_->stopAnimating();
  if (auto d = pickerDelegate()) d->placePickerViewControllerDataDidChange(*this);
  // A cached result is followed by a query that goes to the network, which refreshes the list.
  // That query's own finish is not from the cache, so this does not repeat.
  if (loader.isResultFromCache()) loadDataPostThrottleSkippingRoundTripIfCached(false);
}

void FNPlacePickerViewController::pagingLoaderHandleError(FNGraphObjectPagingLoader&,
                                                          const base::Error& error) {
  // Errors reach only the place delegate; no retry is made here.
  if (auto d = pickerDelegate()) d->placePickerViewControllerHandleError(*this, error);
}
