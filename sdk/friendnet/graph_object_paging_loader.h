#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/ui/table_view.h"
#include "sdk/friendnet/graph_object_table_data_source.h"

class FNGraphObjectPagingLoader;
class FNRequest;
class FNRequestConnection;
class FNSession;

// How a paging loader fetches the pages after the first.
enum FNGraphObjectPagingMode : int {
  // As soon as a page arrived, but only while a table view is set.
  FNPagingModeImmediate = 0,
  // As soon as a page arrived, with or without a table view.
  FNPagingModeImmediateNoView = 1,
  // When the data source shows its loading row.
  FNPagingModeOnDemand = 2,
};

// Hears a paging loader's progress. Every operation is optional.
class FNGraphObjectPagingLoaderDelegate {
 public:
  virtual ~FNGraphObjectPagingLoaderDelegate() = default;
  virtual void pagingLoaderWillLoadURL(FNGraphObjectPagingLoader&, const std::string& url) {
    (void)url;
  }
  // The page's whole answer.
  virtual void pagingLoaderDidLoadData(FNGraphObjectPagingLoader&,
                                       const std::shared_ptr<FNGraphObject>& results) {
    (void)results;
  }
  virtual void pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader&) {}
  virtual void pagingLoaderHandleError(FNGraphObjectPagingLoader&, const base::Error& error) {
    (void)error;
  }
  virtual void pagingLoaderWasCancelled(FNGraphObjectPagingLoader&) {}
};

// Runs a picker's Graph query and its later pages: appends each page's
// "data" to a table data source, refreshes the table keeping the rows in
// view in place, and follows "paging"."next" at once or on demand. The
// query ends at an empty page or at a page without a next link. Every
// request carries the query's cache identity. A loader with a request in
// flight stays alive until it completes. Main thread.
class FNGraphObjectPagingLoader : public FNGraphObjectDataSourceDataNeededDelegate,
                                  public std::enable_shared_from_this<FNGraphObjectPagingLoader> {
 public:
  static std::shared_ptr<FNGraphObjectPagingLoader> initWithDataSource(
      std::shared_ptr<FNGraphObjectTableDataSource> dataSource, int pagingMode);
  ~FNGraphObjectPagingLoader() override;

  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  // In immediate mode a pending next link is followed once a table is set.
  void setTableView(std::shared_ptr<ui::TableView> tableView);
  const std::shared_ptr<FNGraphObjectTableDataSource>& dataSource() const { return dataSource_; }
  // In on-demand mode the loader becomes its data-needed delegate.
  void setDataSource(std::shared_ptr<FNGraphObjectTableDataSource> dataSource);
  int pagingMode() const { return pagingMode_; }
  void setPagingMode(int mode) { pagingMode_ = mode; }
  const std::optional<std::string>& nextLink() const { return nextLink_; }
  const std::shared_ptr<FNSession>& session() const { return session_; }
  void setSession(std::shared_ptr<FNSession> session) { session_ = std::move(session); }
  const std::shared_ptr<FNRequestConnection>& connection() const { return connection_; }
  std::shared_ptr<FNGraphObjectPagingLoaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FNGraphObjectPagingLoaderDelegate> d) { delegate_ = std::move(d); }
  // Any page of the current query came from the response cache.
  bool isResultFromCache() const { return isResultFromCache_; }
  const std::optional<std::string>& cacheIdentity() const { return cacheIdentity_; }
  bool skipRoundtripIfCached() const { return skipRoundtripIfCached_; }

  // Starts a new query; what runs is cancelled first.
  void startLoadingWithRequest(const std::shared_ptr<FNRequest>& request,
                               std::optional<std::string> cacheIdentity,
                               bool skipRoundtripIfCached);
  void followNextLink();
  void cancel();
  // Cancels and forgets the connection and the next link; the data stays.
  void reset();
  void updateView();

  void graphObjectTableDataSourceNeedsData(FNGraphObjectTableDataSource& dataSource,
                                           ui::IndexPath triggeredByIndexPath) override;

 private:
  FNGraphObjectPagingLoader() = default;
  void requestCompleted(const FNGraphValue& result, const base::Error* error);
  void addResultsAndUpdateView(const std::shared_ptr<FNGraphObject>& results);
  void finish();

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<FNGraphObjectTableDataSource> dataSource_;
  int pagingMode_ = FNPagingModeImmediate;
  std::optional<std::string> nextLink_;
  std::shared_ptr<FNSession> session_;
  std::shared_ptr<FNRequestConnection> connection_;
  std::weak_ptr<FNGraphObjectPagingLoaderDelegate> delegate_;
  bool isResultFromCache_ = false;
  std::optional<std::string> cacheIdentity_;
  bool skipRoundtripIfCached_ = false;
};
