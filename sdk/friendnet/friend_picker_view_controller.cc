/*
 * Drives the friend picker. It sorts and groups the data source by name fields, builds a
 * "<user>/friends" request and hands it to the paging loader. It then answers the data source,
 * selection and loader callbacks: titles, bold parts and filtering come from the two orderings and
 * the picker delegate, and changes and errors are relayed to that delegate. A load first runs with
 * skip set, so a cached list may be shown. When the loader reports a cached result, a delayed
 * fresh reload is queued on the main run loop, keyed to this object so the destructor can cancel
 * it.
 */
#include "sdk/friendnet/friend_picker_view_controller.h"

#include "platform/base/format.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "sdk/friendnet/graph_object_table_cell.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/picker_cache_descriptor.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// Returns the value under key only when it is a string; a missing key or any other type gives
// nullopt.
std::optional<std::string> stringField(const FNGraphObjectPtr& item, const char* key) {
  base::Value v = item->objectForKey(key).toValue();
  if (v.isString()) return v.string();
  return std::nullopt;
}

}  // namespace

// Joins the parts with a space only when both exist and middle is non-empty, so first "Ann" with
// middle "" gives "Ann". Without first_name the result is nullopt even when middle_name exists.
std::optional<std::string> FNFirstAndMiddleName(const FNGraphObjectPtr& user) {
  auto first = stringField(user, "first_name");
  auto middle = stringField(user, "middle_name");
  if (first && middle && !middle->empty()) return base::format("%@ %@", *first, *middle);
  return first;
}

FNFriendPickerViewController::FNFriendPickerViewController()
    : FNGraphObjectPickerViewController(
          "FriendnetSDKResources.bundle/FNFriendPickerView/images/default.png",
          FNPagingModeImmediate) {
  // Enables the suffix so a cell shows the second name part beside its title; the two title
  // callbacks below decide which part goes where.
  dataSource_->setItemTitleSuffixEnabled(true);
}

FNFriendPickerViewController::~FNFriendPickerViewController() {
  // Drops any delayed reload queued by pagingLoaderDidFinishLoading, which registered this object
  // as its key.
  rl::RunLoop::main().cancelPerforms(this);
}

std::shared_ptr<FNFriendPickerDelegate> FNFriendPickerViewController::pickerDelegate() const {
  return std::dynamic_pointer_cast<FNFriendPickerDelegate>(delegate());
}

void FNFriendPickerViewController::setAllowsMultipleSelection(bool a) {
  allowsMultipleSelection_ = a;
  // The selection manager may not exist yet; viewDidLoad applies the stored flag to it again.
  if (selectionManager_) selectionManager_->setAllowsMultipleSelection(a);
}

void FNFriendPickerViewController::viewDidLoad() {
  // Cleared here so the first-render timestamp is logged once after each view load.
  firstRenderLogged_ = false;
  // Pushes the flag saved by setAllowsMultipleSelection before the base class finishes loading.
  selectionManager_->setAllowsMultipleSelection(allowsMultipleSelection_);
  FNGraphObjectPickerViewController::viewDidLoad();
}

void FNFriendPickerViewController::loadData() {
  prepareToLoad();
  loadDataSkippingRoundTripIfCached(true);
}

void FNFriendPickerViewController::loadDataSkippingRoundTripIfCached(bool skip) {
  // Without a session nothing is requested and the list stays as it is.
  if (!session_) return;
  // Sort and grouping follow sortOrdering_. First-name order sorts by first, middle, last and
  // makes a section per first_name; any other value uses last-name order.
  if (sortOrdering_ == FNFriendNameOrderFirstName) {
    dataSource_->setSortingByFields({"first_name", "middle_name", "last_name"}, true);
    dataSource_->setGroupByField("first_name");
  } else {
    dataSource_->setSortingByFields({"last_name", "first_name", "middle_name"}, true);
    dataSource_->setGroupByField("last_name");
  }
  dataSource_->setUseCollation(true);
  auto request =
      requestWithUserID(userID_.value_or("me"), fieldsForRequest_, *dataSource_, session_);
  // With skip true the loader may show a result cached under kCacheIdentity instead of making a
  // round trip.
  loader_->startLoadingWithRequest(request, std::string(kCacheIdentity), skip);
}

std::shared_ptr<FNRequest> FNFriendPickerViewController::requestWithUserID(
    const std::string& userID, const std::set<std::string>& fields,
    FNGraphObjectTableDataSource& dataSource, std::shared_ptr<FNSession> session) {
  auto request =
      std::make_shared<FNRequest>(std::move(session), base::format("%@/friends", userID));
  // The data source merges the caller's fields with the id, name and picture fields that sorting,
  // grouping and titles read.
  request->parameters().set("fields", dataSource.fieldsForRequestIncluding(
                                          fields, {"id", "name", "first_name", "middle_name",
                                                   "last_name", pictureField()}));
  return request;
}

void FNFriendPickerViewController::configureUsingCachedDescriptor(
    const std::shared_ptr<FNCacheDescriptor>& descriptor) {
  auto friends = std::dynamic_pointer_cast<FNFriendPickerCacheDescriptor>(descriptor);
  // A null descriptor also fails the cast and takes this path.
  if (!friends) {
    FNRaiseInvalidOperation(
        "FNFriendPickerViewController: An attempt was made to configure an instance with a "
        "cache descriptor object that was not created by the FNFriendPickerViewController class");
  }
  userID_ = friends->userID();
  fieldsForRequest_ = friends->fieldsForRequest();
}

std::shared_ptr<FNFriendPickerCacheDescriptor> FNFriendPickerViewController::cacheDescriptor() {
  return std::make_shared<FNFriendPickerCacheDescriptor>();
}

std::shared_ptr<FNFriendPickerCacheDescriptor>
FNFriendPickerViewController::cacheDescriptorWithUserID(std::optional<std::string> userID,
                                                        std::set<std::string> fieldsForRequest) {
  return std::make_shared<FNFriendPickerCacheDescriptor>(std::move(userID),
                                                         std::move(fieldsForRequest));
}

void FNFriendPickerViewController::logInsights(bool cancelled) {
  base::Dictionary parameters{
      {"fn_dialog_outcome", cancelled ? "Cancelled" : "Completed"},
      {"num_friends_picked", static_cast<std::int64_t>(selection().size())}};
  FNInsights::logImplicitEvent("fn_friend_picker_usage", 1.0, parameters, session_);
}

void FNFriendPickerViewController::graphObjectTableSelectionDidChange(
    FNGraphObjectTableSelection&) {
  if (auto d = pickerDelegate()) d->friendPickerViewControllerSelectionDidChange(*this);
}

std::optional<std::string> FNFriendPickerViewController::graphObjectTableDataSourceTitleOfItem(
    FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) {
  // First-name display gives the title "first middle" and the suffix the last name; any other
  // display swaps them. Last-name display gives, for example, title "Smith" and suffix "Ann Lee".
  if (displayOrdering_ == FNFriendNameOrderFirstName) return FNFirstAndMiddleName(item);
  return stringField(item, "last_name");
}

std::optional<std::string>
FNFriendPickerViewController::graphObjectTableDataSourceTitleSuffixOfItem(
    FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) {
  if (displayOrdering_ == FNFriendNameOrderLastName) return FNFirstAndMiddleName(item);
  return stringField(item, "last_name");
}

bool FNFriendPickerViewController::graphObjectTableDataSourceFilterIncludesItem(
    FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) {
  auto d = pickerDelegate();
  // With no picker delegate every user is listed.
  return d ? d->friendPickerViewControllerShouldIncludeUser(*this, item) : true;
}

void FNFriendPickerViewController::graphObjectTableDataSourceCustomizeTableCell(
    FNGraphObjectTableDataSource&, FNGraphObjectTableCell& cell) {
  // The part of the name the list is sorted by is bold.
  const bool titleBold = (sortOrdering_ == 0) == (displayOrdering_ == 0);
  cell.setBoldTitle(titleBold);
  cell.setBoldTitleSuffix(!titleBold);
}

void FNFriendPickerViewController::pagingLoaderDidLoadData(FNGraphObjectPagingLoader&,
                                                           const std::shared_ptr<FNGraphObject>&) {
  // Only the first page after viewDidLoad logs the timestamp.
  if (!firstRenderLogged_) {
    firstRenderLogged_ = true;
    FNLogger::singleShotLogEntryTimestamp(kFNLoggingBehaviorPerformanceCharacteristics, this,
                                          "Friend Picker: first render ");
  }
  if (auto d = pickerDelegate()) d->friendPickerViewControllerDataDidChange(*this);
}

void FNFriendPickerViewController::pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader& loader) {
  if (spinner_) spinner_->stopAnimating();
  if (auto d = pickerDelegate()) d->friendPickerViewControllerDataDidChange(*this);
  // Only a result that came from the cache triggers a follow-up load.
  if (!loader.isResultFromCache()) return;
  // The cached list is replaced by a fresh one a little later.
  std::weak_ptr<FNFriendPickerViewController> weak =
      std::static_pointer_cast<FNFriendPickerViewController>(sharedController());
  rl::RunLoop::main().performAfter(
      kCachedResultReloadDelay,
      [weak] {
        // With skip false, this load does not skip the round trip.
        if (auto self = weak.lock()) self->loadDataSkippingRoundTripIfCached(false);
      },
      {rl::kDefaultMode}, this);
}

void FNFriendPickerViewController::pagingLoaderHandleError(FNGraphObjectPagingLoader&,
                                                           const base::Error& error) {
  // Errors go only to the picker delegate; with none they are dropped.
  if (auto d = pickerDelegate()) d->friendPickerViewControllerHandleError(*this, error);
}
