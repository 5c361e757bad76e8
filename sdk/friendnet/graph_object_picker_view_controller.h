#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/base/error.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/table_view.h"
#include "sdk/friendnet/graph_object_paging_loader.h"
#include "sdk/friendnet/graph_object_table_data_source.h"
#include "sdk/friendnet/graph_object_table_selection.h"
#include "sdk/friendnet/view_controller.h"

class FNSession;

// What the friend and place pickers share: a table fed by a data source,
// a selection and a paging loader, a spinner while loading, and a session
// that follows the active one unless set. Main thread.
class FNGraphObjectPickerViewController : public FNViewController,
                                          public FNGraphObjectSelectionChangedDelegate,
                                          public FNGraphObjectViewControllerDelegate,
                                          public FNGraphObjectPagingLoaderDelegate {
 public:
  ~FNGraphObjectPickerViewController() override;

  const std::shared_ptr<FNSession>& session() const { return session_; }
  void setSession(std::shared_ptr<FNSession> session);
  bool trackActiveSession() const { return trackActiveSession_; }
  void setTrackActiveSession(bool t) { trackActiveSession_ = t; }
  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
  void setFieldsForRequest(std::set<std::string> f) { fieldsForRequest_ = std::move(f); }
  bool itemPicturesEnabled() const { return dataSource_->itemPicturesEnabled(); }
  void setItemPicturesEnabled(bool e) { dataSource_->setItemPicturesEnabled(e); }
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  void setTableView(std::shared_ptr<ui::TableView> t) { tableView_ = std::move(t); }
  const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
  void setSpinner(std::shared_ptr<ui::ActivityIndicatorView> s) { spinner_ = std::move(s); }
  const std::shared_ptr<FNGraphObjectTableDataSource>& dataSource() const { return dataSource_; }
  const std::shared_ptr<FNGraphObjectTableSelection>& selectionManager() const {
    return selectionManager_;
  }
  const std::shared_ptr<FNGraphObjectPagingLoader>& loader() const { return loader_; }

  void updateView();
  void clearSelection();

  void viewDidLoad() override;
  void viewDidUnload() override;

  std::optional<std::string> graphObjectTableDataSourcePictureUrlOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override;
  void pagingLoaderWillLoadURL(FNGraphObjectPagingLoader&, const std::string& url) override;
  void pagingLoaderWasCancelled(FNGraphObjectPagingLoader&) override;

 protected:
  // The data source shows `defaultPictureName` for items without a picture.
  FNGraphObjectPickerViewController(const char* defaultPictureName, int pagingMode);

  // Before a load: hooks up the companions and follows the open active
  // session when tracking it (or when there is no session yet).
  void prepareToLoad();
  // The picture field to ask for, sized for the screen.
  static std::string pictureField();

  std::shared_ptr<FNSession> session_;
  bool trackActiveSession_ = true;
  std::set<std::string> fieldsForRequest_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::ActivityIndicatorView> spinner_;
  std::shared_ptr<FNGraphObjectTableDataSource> dataSource_;
  std::shared_ptr<FNGraphObjectTableSelection> selectionManager_;
  std::shared_ptr<FNGraphObjectPagingLoader> loader_;

 private:
  void wireCompanions();
  void sessionStateChanged();

  bool wired_ = false;
};
