/*
 * Runs a paged Graph query and feeds each page into a table data source. A request's completion
 * handler clears the loader's connection and hands the result to requestCompleted, which checks
 * its shape and passes it to addResultsAndUpdateView or reports an error to the delegate.
 * addResultsAndUpdateView appends the page, refreshes the table with the visible row held in
 * place, and stores the next link. It then ends the query with finish or follows the link,
 * depending on the paging mode. followNextLink reuses the cache identity and skip flag saved by
 * startLoadingWithRequest, so that call has to come first.
 */
#include "sdk/friendnet/graph_object_paging_loader.h"

#include "sdk/friendnet/error.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"

std::shared_ptr<FNGraphObjectPagingLoader> FNGraphObjectPagingLoader::initWithDataSource(
    std::shared_ptr<FNGraphObjectTableDataSource> dataSource, int pagingMode) {
  // The constructor is private, so this uses new rather than make_shared.
  std::shared_ptr<FNGraphObjectPagingLoader> self(new FNGraphObjectPagingLoader());
  // The mode first, so that the data source's link follows it.
  self->pagingMode_ = pagingMode;
  self->setDataSource(std::move(dataSource));
  return self;
}

FNGraphObjectPagingLoader::~FNGraphObjectPagingLoader() {
  // Without this, a loader released mid-query would leave its request running.
  if (connection_) connection_->cancel();
}

void FNGraphObjectPagingLoader::setTableView(std::shared_ptr<ui::TableView> tableView) {
  tableView_ = std::move(tableView);
  if (pagingMode_ == FNPagingModeImmediate && nextLink_ && tableView_) followNextLink();
}

void FNGraphObjectPagingLoader::setDataSource(
    std::shared_ptr<FNGraphObjectTableDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  if (!dataSource_) return;
  if (pagingMode_ == FNPagingModeOnDemand) {
    dataSource_->setDataNeededDelegate(weak_from_this());
  } else {
    dataSource_->setDataNeededDelegate({});
  }
}

void FNGraphObjectPagingLoader::startLoadingWithRequest(const std::shared_ptr<FNRequest>& request,
                                                        std::optional<std::string> cacheIdentity,
                                                        bool skipRoundtripIfCached) {
  // Each step below only runs after the data source has been told a new query begins.
  if (dataSource_) dataSource_->prepareForNewRequest();
  if (auto old = connection_) {
    // The field is cleared before cancelling. If the old callback still runs, connection_ no
    // longer equals its connection, so it leaves the new one alone.
    connection_ = nullptr;
    old->cancel();
  }
  // The cache flag is ORed across pages in the callbacks, so it starts over for each query.
  isResultFromCache_ = false;
  cacheIdentity_ = std::move(cacheIdentity);
  skipRoundtripIfCached_ = skipRoundtripIfCached;

  auto connection = std::make_shared<FNRequestConnection>();
  auto self = shared_from_this();  // held until the request completes
  connection->addRequest(request, [self](const std::shared_ptr<FNRequestConnection>& c,
                                         const FNGraphValue& result, const base::Error* error) {
    // Sticky: it is true once any page of this query came from the cache.
    self->isResultFromCache_ = self->isResultFromCache_ || (c && c->isResultFromCache());
    if (self->connection_ == c) self->connection_ = nullptr;
    self->requestCompleted(result, error);
  });
  // The field is set before starting. If the request completes at once, the callback sees it as
  // current and clears it.
  connection_ = connection;
  connection->startWithCacheIdentity(cacheIdentity_, skipRoundtripIfCached_);
  if (auto d = delegate()) d->pagingLoaderWillLoadURL(*this, connection->urlRequest().url());
}

void FNGraphObjectPagingLoader::followNextLink() {
  // Without a session no request can be built. The link stays pending until a later call.
  if (!nextLink_ || !session_) return;
  if (auto old = connection_) {
    connection_ = nullptr;
    old->cancel();
  }
  // The link is copied because nextLink_ is cleared before the start. That way, a second call from
  // the data source's loading row or setTableView returns early instead of fetching the same page
  // again.
  const std::string link = *nextLink_;
  if (auto d = delegate()) d->pagingLoaderWillLoadURL(*this, link);
  auto request = std::make_shared<FNRequest>(session_, std::nullopt);
  auto connection = std::make_shared<FNRequestConnection>();
  auto self = shared_from_this();
  connection->addRequest(request, [self](const std::shared_ptr<FNRequestConnection>& c,
                                         const FNGraphValue& result, const base::Error* error) {
    self->isResultFromCache_ = self->isResultFromCache_ || (c && c->isResultFromCache());
    if (self->connection_ == c) self->connection_ = nullptr;
    self->requestCompleted(result, error);
  });
  // The page is named by the link alone, not by the request's path.
  connection->setUrlRequest(net::URLRequest(link));
  nextLink_ = std::nullopt;
  connection_ = connection;
  connection->startWithCacheIdentity(cacheIdentity_, skipRoundtripIfCached_);
}

void FNGraphObjectPagingLoader::cancel() {
  if (auto c = connection_) c->cancel();
}

// Unlike cancel, the pending link is also dropped, so neither setTableView nor the loading row can
// resume the old query.
void FNGraphObjectPagingLoader::reset() {
  cancel();
  connection_ = nullptr;
  nextLink_ = std::nullopt;
}

void FNGraphObjectPagingLoader::updateView() {
  if (dataSource_) dataSource_->update();
  if (tableView_) tableView_->reloadData();
}

void FNGraphObjectPagingLoader::graphObjectTableDataSourceNeedsData(FNGraphObjectTableDataSource&,
                                                                    ui::IndexPath) {
  if (pagingMode_ == FNPagingModeOnDemand) followNextLink();
}

void FNGraphObjectPagingLoader::requestCompleted(const FNGraphValue& result,
                                                 const base::Error* error) {
  std::optional<base::Error> mismatch;
  if (!error) {
    const auto& object = result.graphObject();
    // A success is accepted only if the result is a dictionary whose "data" is an array. Anything
    // else, including a plain value, becomes a protocol-mismatch error carrying the parsed
    // response.
    if (object && object->objectForKey("data").graphArray()) {
      addResultsAndUpdateView(object);
      return;
    }
    base::Dictionary info;
    info.set(FNErrorKeys::parsedJSONResponse(), result.toValue());
    if (session_) info.set(FNErrorKeys::session(), FNErrorSessionInfo(*session_));
    mismatch = base::Error(FNErrorKeys::domain(), kFNErrorProtocolMismatch, std::move(info));
    // The pointer refers to the local optional, which lives until the function returns.
    error = &*mismatch;
  }
  auto d = delegate();
  // With no delegate, errors and cancellations are dropped without notice.
  if (!d) return;
  if (error->domain() == FNErrorKeys::domain() && error->code() == kFNErrorOperationCancelled) {
    d->pagingLoaderWasCancelled(*this);
  } else {
    d->pagingLoaderHandleError(*this, *error);
  }
}

void FNGraphObjectPagingLoader::finish() {
  nextLink_ = std::nullopt;
  // This passes nullopt, not an empty page.
  if (dataSource_) dataSource_->appendGraphObjects(std::nullopt);
  updateView();
  if (auto d = delegate()) d->pagingLoaderDidFinishLoading(*this);
}

void FNGraphObjectPagingLoader::addResultsAndUpdateView(
    const std::shared_ptr<FNGraphObject>& results) {
  // Keeps the loader alive through the delegate calls and the table reload below.
  auto keep = shared_from_this();
  auto array = results->objectForKey("data").graphArray();
  std::vector<FNGraphObjectPtr> page;
  if (array) {
    for (const auto& v : array->objectEnumerator()) {
      // Elements that are not dictionaries are skipped. Only the array's own count decides
      // emptiness: a "data" holding only plain values continues with an empty page.
      if (v.graphObject()) page.push_back(v.graphObject());
    }
  }
  if (!array || array->count() == 0) {
    finish();
    return;
  }
  nextLink_ = std::nullopt;
  if (auto paging = results->objectForKey("paging").graphObject()) {
    base::Value next = paging->objectForKey("next").value();
    // A "next" entry that is not a string leaves no link.
    if (next.isString()) nextLink_ = next.string();
  }
  // Showing the page may already follow the link (the loading row asks).
  const bool hasNextLink = nextLink_.has_value();
  const bool hadObjects = dataSource_ && dataSource_->hasGraphObjects();
  std::vector<ui::IndexPath> visible;
  if (hadObjects && tableView_) visible = tableView_->indexPathsForVisibleRows();
  if (!hadObjects || visible.empty()) {
    if (dataSource_) dataSource_->appendGraphObjects(page);
    updateView();
  } else {
    // Keep the row the user looks at still while new rows sort in around it.
    const ui::IndexPath anchorPath = visible.size() >= 2 ? visible[1] : visible[0];
    auto anchor = dataSource_->itemAtIndexPath(anchorPath);
    const ui::Rect oldRect = tableView_->rectForRow(anchorPath);
    ui::Point offset = tableView_->contentOffset();
    dataSource_->appendGraphObjects(page);
    updateView();
    if (anchor) {
      if (auto newPath = dataSource_->indexPathForItem(anchor)) {
        const ui::Rect newRect = tableView_->rectForRow(*newPath);
        offset.y += newRect.origin.y - oldRect.origin.y;
        tableView_->setContentOffset(offset);
      }
    }
  }
  if (auto d = delegate()) d->pagingLoaderDidLoadData(*this, results);
  // The delegate hears didLoadData before didFinishLoading for the last page.
  if (!hasNextLink) {
    // A last page without a link ends the query as an empty page does, so
    // spinners stop and whoever waits for the end hears of it.
    finish();
    return;
  }
  // nextLink_ is checked again because updateView may already have followed it through the
  // on-demand loading row.
  if (nextLink_ && ((pagingMode_ == FNPagingModeImmediate && tableView_) ||
                    pagingMode_ == FNPagingModeImmediateNoView)) {
    followNextLink();
  }
}
