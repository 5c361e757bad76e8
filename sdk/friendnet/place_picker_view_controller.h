/*
 * Declares the place picker screen and its optional delegate. The picker's search parameters are
 * plain fields that the setters store unchecked, and the next loadData uses them. The static
 * builders are shared with FNPlacePickerCacheDescriptor, so a prefetch and the picker send the
 * same request under kCacheIdentity. The search timer and the changed flag together carry the
 * throttling state between loadData and the timer ticks.
 */
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/base/error.h"
#include "platform/runloop/timer.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/table_view.h"
#include "sdk/friendnet/graph_object_paging_loader.h"
#include "sdk/friendnet/graph_object_picker_view_controller.h"
#include "sdk/friendnet/graph_object_table_data_source.h"
#include "sdk/friendnet/graph_object_table_selection.h"
#include "sdk/friendnet/request.h"

// Only referenced through pointers here.
class FNCacheDescriptor;
class FNPlacePickerCacheDescriptor;
class FNPlacePickerViewController;
class FNSession;

// The place picker's own delegate operations, beside the base screen's.
// Every operation is optional.
class FNPlacePickerDelegate : public FNViewControllerDelegate {
 public:
  // Called after each page and after loading finishes.
  virtual void placePickerViewControllerDataDidChange(FNPlacePickerViewController&) {}
  // Called when the user picks or unpicks a place.
  virtual void placePickerViewControllerSelectionDidChange(FNPlacePickerViewController&) {}
  // Called for each item as the data source filters; returning false hides the place.
  virtual bool placePickerViewControllerShouldIncludePlace(FNPlacePickerViewController&,
                                                           const FNGraphObjectPtr& place) {
    (void)place;
    // By default every place is kept, the same as having no delegate at all.
    return true;
  }
  // The default ignores the error; the picker does nothing else with it.
  virtual void placePickerViewControllerHandleError(FNPlacePickerViewController&,
                                                    const base::Error& error) {
    (void)error;
  }
};

// A screen that searches places around a coordinate, optionally by text,
// lists them with picture, name, category and visit count, and lets the
// user pick one. Repeated loads (typing) are throttled to one query every
// 2 seconds, and the last change is always queried. Main thread.
class FNPlacePickerViewController : public FNGraphObjectPickerViewController {
 public:
  // The cache key shared by the picker's queries and the place cache descriptor's prefetch.
  static constexpr const char* kCacheIdentity = "FNPlacePicker";
  // The interval in seconds between timer ticks, which is the shortest gap between two throttled
  // queries.
  static constexpr double kSearchThrottle = 2.0;
  // Also the fallback the cache descriptor uses for a radius of 0 or less.
  static constexpr int kDefaultRadius = 1000;
  // Also the fallback the cache descriptor uses for a limit of 0 or less.
  static constexpr int kDefaultResultsLimit = 100;

  FNPlacePickerViewController();
  ~FNPlacePickerViewController() override;

  FNRequest::Coordinate locationCoordinate() const { return locationCoordinate_; }
  void setLocationCoordinate(FNRequest::Coordinate c) { locationCoordinate_ = c; }
  int radiusInMeters() const { return radiusInMeters_; }
  // Stored as given; unlike the cache descriptor, values of 0 or less are not replaced.
  void setRadiusInMeters(int r) { radiusInMeters_ = r; }
  int resultsLimit() const { return resultsLimit_; }
  // Stored as given, without a fallback.
  void setResultsLimit(int l) { resultsLimit_ = l; }
  const std::optional<std::string>& searchText() const { return searchText_; }
  // Takes effect at the next loadData; setting it does not query.
  void setSearchText(std::optional<std::string> t) { searchText_ = std::move(t); }
  // The chosen place, or null.
  FNGraphObjectPtr selection() const;
  // Non-null only while a throttle window is open.
  const std::shared_ptr<rl::Timer>& searchTextChangedTimer() const {
    return searchTextChangedTimer_;
  }

  // Throttled: the first call queries at once, later ones at the next tick.
  void loadData();
  // When skip is true, a cached response may be used without a round trip.
  void loadDataPostThrottleSkippingRoundTripIfCached(bool skip);
  // Queries again if the flag is set, and otherwise stops and clears the timer.
  void searchTextChangedTimerFired();
  // Copies a place descriptor's search parameters into the picker.
  void configureUsingCachedDescriptor(const std::shared_ptr<FNCacheDescriptor>& descriptor);

  // Builds a place descriptor with these parameters, which replaces a radius or limit of 0 or
  // less.
  static std::shared_ptr<FNPlacePickerCacheDescriptor> cacheDescriptorWithLocationCoordinate(
      FNRequest::Coordinate coordinate, int radiusInMeters, std::optional<std::string> searchText,
      int resultsLimit, std::set<std::string> fieldsForRequest);
  // "search" for places with the picker's "fields".
  static std::shared_ptr<FNRequest> requestForPlacesSearchAtCoordinate(
      FNRequest::Coordinate coordinate, int radiusInMeters, int resultsLimit,
      const std::optional<std::string>& searchText, const std::set<std::string>& fields,
      FNGraphObjectTableDataSource& dataSource, std::shared_ptr<FNSession> session);
  // "Coffee Shop • 1,234 were here"
  static std::string subtitleOfPlace(const FNGraphObjectPtr& place);

  void graphObjectTableSelectionDidChange(FNGraphObjectTableSelection&) override;
  // The place's "name" when it is a string, and otherwise no title.
  std::optional<std::string> graphObjectTableDataSourceTitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  std::optional<std::string> graphObjectTableDataSourceSubtitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  bool graphObjectTableDataSourceFilterIncludesItem(FNGraphObjectTableDataSource&,
                                                    const FNGraphObjectPtr& item) override;
  void pagingLoaderWillLoadURL(FNGraphObjectPagingLoader&, const std::string& url) override;
  // Stops the spinner and tells the delegate the data changed.
  void pagingLoaderDidLoadData(FNGraphObjectPagingLoader&,
                               const std::shared_ptr<FNGraphObject>& results) override;
  // Also triggers the network query after a cached result.
  void pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader&) override;
  void pagingLoaderHandleError(FNGraphObjectPagingLoader&, const base::Error& error) override;

 protected:
  void logInsights(bool cancelled) override;

 private:
  std::shared_ptr<FNPlacePickerDelegate> pickerDelegate() const;

  FNRequest::Coordinate locationCoordinate_;
  // Used unless changed by a setter or a cache descriptor.
  int radiusInMeters_ = kDefaultRadius;
  int resultsLimit_ = kDefaultResultsLimit;
  std::optional<std::string> searchText_;
  // Holds the repeating timer; it is reset when a tick finds no pending change.
  std::shared_ptr<rl::Timer> searchTextChangedTimer_;
  // Set by loads made during the throttle window and cleared whenever a query starts.
  bool hasSearchTextChangedSinceLastQuery_ = false;
};
