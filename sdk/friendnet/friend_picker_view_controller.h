#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/table_view.h"
#include "sdk/friendnet/graph_object_paging_loader.h"
#include "sdk/friendnet/graph_object_picker_view_controller.h"
#include "sdk/friendnet/graph_object_table_data_source.h"
#include "sdk/friendnet/graph_object_table_selection.h"

class FNCacheDescriptor;
class FNFriendPickerCacheDescriptor;
class FNFriendPickerViewController;
class FNRequest;
class FNSession;

// Which part of a name comes first (in the order and in the title).
enum FNFriendNameOrder : int { FNFriendNameOrderFirstName = 0, FNFriendNameOrderLastName = 1 };

// The friend picker's own delegate operations, beside the base screen's.
// Every operation is optional.
class FNFriendPickerDelegate : public FNViewControllerDelegate {
 public:
  virtual void friendPickerViewControllerDataDidChange(FNFriendPickerViewController&) {}
  virtual void friendPickerViewControllerSelectionDidChange(FNFriendPickerViewController&) {}
  // Users answered false are not listed.
  virtual bool friendPickerViewControllerShouldIncludeUser(FNFriendPickerViewController&,
                                                           const FNGraphObjectPtr& user) {
    (void)user;
    return true;
  }
  virtual void friendPickerViewControllerHandleError(FNFriendPickerViewController&,
                                                     const base::Error& error) {
    (void)error;
  }
};

// A screen that lists a user's friends with pictures, in alphabetical
// sections with an index, loaded in pages (a cached list first, then a
// fresh one), and lets the user check one or several. Main thread.
class FNFriendPickerViewController : public FNGraphObjectPickerViewController {
 public:
  static constexpr const char* kCacheIdentity = "FNFriendPicker";
  static constexpr double kCachedResultReloadDelay = 2.0;

  FNFriendPickerViewController();
  ~FNFriendPickerViewController() override;

  const std::optional<std::string>& userID() const { return userID_; }
  void setUserID(std::optional<std::string> id) { userID_ = std::move(id); }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a);
  int sortOrdering() const { return sortOrdering_; }
  void setSortOrdering(int o) { sortOrdering_ = o; }
  int displayOrdering() const { return displayOrdering_; }
  void setDisplayOrdering(int o) { displayOrdering_ = o; }
  const std::vector<FNGraphObjectPtr>& selection() const { return selectionManager_->selection(); }

  // Loads the list, following the open active session unless told otherwise.
  void loadData();
  // Takes the user and fields of a friend picker descriptor; any other kind
  // raises the SDK's invalid-operation exception.
  void configureUsingCachedDescriptor(const std::shared_ptr<FNCacheDescriptor>& descriptor);

  static std::shared_ptr<FNFriendPickerCacheDescriptor> cacheDescriptor();
  static std::shared_ptr<FNFriendPickerCacheDescriptor> cacheDescriptorWithUserID(
      std::optional<std::string> userID, std::set<std::string> fieldsForRequest);
  // "<user>/friends" with the picker's "fields".
  static std::shared_ptr<FNRequest> requestWithUserID(const std::string& userID,
                                                      const std::set<std::string>& fields,
                                                      FNGraphObjectTableDataSource& dataSource,
                                                      std::shared_ptr<FNSession> session);

  void viewDidLoad() override;

  // Companions' callbacks.
  void graphObjectTableSelectionDidChange(FNGraphObjectTableSelection&) override;
  std::optional<std::string> graphObjectTableDataSourceTitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  std::optional<std::string> graphObjectTableDataSourceTitleSuffixOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  bool graphObjectTableDataSourceFilterIncludesItem(FNGraphObjectTableDataSource&,
                                                    const FNGraphObjectPtr& item) override;
  void graphObjectTableDataSourceCustomizeTableCell(FNGraphObjectTableDataSource&,
                                                    FNGraphObjectTableCell& cell) override;
  void pagingLoaderDidLoadData(FNGraphObjectPagingLoader&,
                               const std::shared_ptr<FNGraphObject>& results) override;
  void pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader&) override;
  void pagingLoaderHandleError(FNGraphObjectPagingLoader&, const base::Error& error) override;

 protected:
  void logInsights(bool cancelled) override;

 private:
  std::shared_ptr<FNFriendPickerDelegate> pickerDelegate() const;
  void loadDataSkippingRoundTripIfCached(bool skip);

  std::optional<std::string> userID_ = std::string("me");
  bool allowsMultipleSelection_ = true;
  int sortOrdering_ = FNFriendNameOrderFirstName;
  int displayOrdering_ = FNFriendNameOrderFirstName;
  bool firstRenderLogged_ = false;
  std::uint64_t reloadPerform_ = 0;
};

// The full name parts of a user: "first middle" or "first".
std::optional<std::string> FNFirstAndMiddleName(const FNGraphObjectPtr& user);
