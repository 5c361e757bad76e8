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
#include "sdk/friendnet/graph_object_table_data_source.h"
#include "sdk/friendnet/graph_object_table_selection.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/view_controller.h"

class FNCacheDescriptor;
class FNPlacePickerCacheDescriptor;
class FNPlacePickerViewController;
class FNSession;

// The place picker's own delegate operations, beside the base screen's.
// Every operation is optional.
class FNPlacePickerDelegate : public FNViewControllerDelegate {
 public:
  virtual void placePickerViewControllerDataDidChange(FNPlacePickerViewController&) {}
  virtual void placePickerViewControllerSelectionDidChange(FNPlacePickerViewController&) {}
  virtual bool placePickerViewControllerShouldIncludePlace(FNPlacePickerViewController&,
                                                           const FNGraphObjectPtr& place) {
    (void)place;
    return true;
  }
  virtual void placePickerViewControllerHandleError(FNPlacePickerViewController&,
                                                    const base::Error& error) {
    (void)error;
  }
};

// A screen that searches places around a coordinate, optionally by text,
// lists them with picture, name, category and visit count, and lets the
// user pick one. Repeated loads (typing) are throttled to one query every
// 2 seconds, and the last change is always queried. Main thread.
class FNPlacePickerViewController : public FNViewController,
                                    public FNGraphObjectSelectionChangedDelegate,
                                    public FNGraphObjectViewControllerDelegate,
                                    public FNGraphObjectPagingLoaderDelegate {
 public:
  static constexpr const char* kCacheIdentity = "FNPlacePicker";
  static constexpr double kSearchThrottle = 2.0;
  static constexpr int kDefaultRadius = 1000;
  static constexpr int kDefaultResultsLimit = 100;

  FNPlacePickerViewController();
  ~FNPlacePickerViewController() override;

  const std::shared_ptr<FNSession>& session() const { return session_; }
  void setSession(std::shared_ptr<FNSession> session);
  bool trackActiveSession() const { return trackActiveSession_; }
  void setTrackActiveSession(bool t) { trackActiveSession_ = t; }
  FNRequest::Coordinate locationCoordinate() const { return locationCoordinate_; }
  void setLocationCoordinate(FNRequest::Coordinate c) { locationCoordinate_ = c; }
  int radiusInMeters() const { return radiusInMeters_; }
  void setRadiusInMeters(int r) { radiusInMeters_ = r; }
  int resultsLimit() const { return resultsLimit_; }
  void setResultsLimit(int l) { resultsLimit_ = l; }
  const std::optional<std::string>& searchText() const { return searchText_; }
  void setSearchText(std::optional<std::string> t) { searchText_ = std::move(t); }
  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
  void setFieldsForRequest(std::set<std::string> f) { fieldsForRequest_ = std::move(f); }
  bool itemPicturesEnabled() const { return dataSource_->itemPicturesEnabled(); }
  void setItemPicturesEnabled(bool e) { dataSource_->setItemPicturesEnabled(e); }
  // The chosen place, or null.
  FNGraphObjectPtr selection() const;
  const std::shared_ptr<rl::Timer>& searchTextChangedTimer() const {
    return searchTextChangedTimer_;
  }
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  void setTableView(std::shared_ptr<ui::TableView> t) { tableView_ = std::move(t); }
  const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
  void setSpinner(std::shared_ptr<ui::ActivityIndicatorView> s) { spinner_ = std::move(s); }
  const std::shared_ptr<FNGraphObjectTableDataSource>& dataSource() const { return dataSource_; }
  const std::shared_ptr<FNGraphObjectTableSelection>& selectionManager() const {
    return selectionManager_;
  }
  const std::shared_ptr<FNGraphObjectPagingLoader>& loader() const { return loader_; }

  // Throttled: the first call queries at once, later ones at the next tick.
  void loadData();
  void loadDataPostThrottleSkippingRoundTripIfCached(bool skip);
  void searchTextChangedTimerFired();
  void updateView();
  void clearSelection();
  void configureUsingCachedDescriptor(const std::shared_ptr<FNCacheDescriptor>& descriptor);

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

  void viewDidLoad() override;
  void viewDidUnload() override;

  void graphObjectTableSelectionDidChange(FNGraphObjectTableSelection&) override;
  std::optional<std::string> graphObjectTableDataSourceTitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  std::optional<std::string> graphObjectTableDataSourceSubtitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  std::optional<std::string> graphObjectTableDataSourcePictureUrlOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  bool graphObjectTableDataSourceFilterIncludesItem(FNGraphObjectTableDataSource&,
                                                    const FNGraphObjectPtr& item) override;
  void pagingLoaderWillLoadURL(FNGraphObjectPagingLoader&, const std::string& url) override;
  void pagingLoaderDidLoadData(FNGraphObjectPagingLoader&,
                               const std::shared_ptr<FNGraphObject>& results) override;
  void pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader&) override;
  void pagingLoaderHandleError(FNGraphObjectPagingLoader&, const base::Error& error) override;
  void pagingLoaderWasCancelled(FNGraphObjectPagingLoader&) override;

 protected:
  void logInsights(bool cancelled) override;

 private:
  std::shared_ptr<FNPlacePickerDelegate> pickerDelegate() const;
  void wireCompanions();
  void sessionStateChanged();

  std::shared_ptr<FNSession> session_;
  bool trackActiveSession_ = true;
  FNRequest::Coordinate locationCoordinate_;
  int radiusInMeters_ = kDefaultRadius;
  int resultsLimit_ = kDefaultResultsLimit;
  std::optional<std::string> searchText_;
  std::set<std::string> fieldsForRequest_;
  std::shared_ptr<rl::Timer> searchTextChangedTimer_;
  bool hasSearchTextChangedSinceLastQuery_ = false;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::ActivityIndicatorView> spinner_;
  std::shared_ptr<FNGraphObjectTableDataSource> dataSource_;
  std::shared_ptr<FNGraphObjectTableSelection> selectionManager_;
  std::shared_ptr<FNGraphObjectPagingLoader> loader_;
  bool wired_ = false;
};
