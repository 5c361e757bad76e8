/*
 * Shared base of the picker screens. It owns a data source, a selection manager and a paging
 * loader that share that data source. It hooks itself into each of them as a weakly held delegate,
 * and observes its session so it can clear everything when the session stops being open.
 * viewDidLoad builds the table and spinner if none were set and hands the table to the loader. The
 * spinner starts when the loader announces a URL and stops on cancellation.
 */
#include "sdk/friendnet/graph_object_picker_view_controller.h"

#include "platform/ui/device.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

FNGraphObjectPickerViewController::FNGraphObjectPickerViewController(const char* defaultPictureName,
                                                                     int pagingMode) {
  // The data source comes first, because the selection manager and the loader are both built on
  // it.
  dataSource_ = std::make_shared<FNGraphObjectTableDataSource>();
  dataSource_->setDefaultPicture(
      ui::Image::named(defaultPictureName, ui::Screen::mainScreen().scale()));
  dataSource_->setItemPicturesEnabled(true);
  selectionManager_ = FNGraphObjectTableSelection::initWithDataSource(dataSource_);
  loader_ = FNGraphObjectPagingLoader::initWithDataSource(dataSource_, pagingMode);
}

FNGraphObjectPickerViewController::~FNGraphObjectPickerViewController() {
  // Detaches from the loader, data source, selection manager and session observer, so none of them
  // calls back into this object.
  loader_->cancel();
  loader_->setDelegate({});
  dataSource_->setControllerDelegate({});
  selectionManager_->setDelegate({});
  if (session_) session_->removeObserver(this, "state");
}

void FNGraphObjectPickerViewController::wireCompanions() {
  if (wired_) return;
  // Called from both prepareToLoad and viewDidLoad. The flag makes only the first call register
  // delegates.
  wired_ = true;
  // The companions hold this screen weakly, as its own interfaces.
  auto self = sharedController();
  // The aliasing shared_ptr shares the controller's ownership but points at the interface
  // subobject. A weak reference taken from it therefore expires with the controller.
  dataSource_->setControllerDelegate(std::shared_ptr<FNGraphObjectViewControllerDelegate>(
      self, static_cast<FNGraphObjectViewControllerDelegate*>(this)));
  selectionManager_->setDelegate(std::shared_ptr<FNGraphObjectSelectionChangedDelegate>(
      self, static_cast<FNGraphObjectSelectionChangedDelegate*>(this)));
  loader_->setDelegate(std::shared_ptr<FNGraphObjectPagingLoaderDelegate>(
      self, static_cast<FNGraphObjectPagingLoaderDelegate*>(this)));
}

void FNGraphObjectPickerViewController::setSession(std::shared_ptr<FNSession> session) {
  // Setting the same session is a no-op, so the tracking flag is not touched.
  if (session == session_) return;
  if (session_) session_->removeObserver(this, "state");
  session_ = std::move(session);
  if (session_) {
    std::weak_ptr<FNGraphObjectPickerViewController> weak =
        std::static_pointer_cast<FNGraphObjectPickerViewController>(sharedController());
    session_->addObserver(this, "state", base::kObservingOptionNew,
                          [weak](const std::string&, const base::Dictionary&) {
                            if (auto self = weak.lock()) self->sessionStateChanged();
                          });
  }
  loader_->setSession(session_);
  // Setting a session by hand stops tracking the active one. Only clearing it turns tracking back
  // on.
  trackActiveSession_ = session_ == nullptr;
}

void FNGraphObjectPickerViewController::prepareToLoad() {
  wireCompanions();
  auto active = FNSession::activeSessionIfOpen();
  // Example: while tracking, the active session changes from A to B, so the picker switches to B.
  // setSession(B) turns tracking off, and the next line turns it back on.
  if (!session_ || (trackActiveSession_ && session_ != active)) {
    setSession(active);
    trackActiveSession_ = true;
  }
}

std::string FNGraphObjectPickerViewController::pictureField() {
  return FNUtility::isRetinaDisplay() ? "picture.width(100).height(100)" : "picture";
}

void FNGraphObjectPickerViewController::viewDidLoad() {
  FNViewController::viewDidLoad();
  wireCompanions();
  FNLogger::registerCurrentTime(kFNLoggingBehaviorPerformanceCharacteristics, this);
  if (!tableView_) {
    tableView_ = std::make_shared<ui::TableView>(canvasView()->bounds());
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                    ui::kAutoresizingFlexibleHeight);
    canvasView()->addSubview(tableView_);
  }
  if (!spinner_) {
    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    spinner_->setHidesWhenStopped(true);
    spinner_->setUserInteractionEnabled(false);
    canvasView()->addSubview(spinner_);
  }
  // The loader gets the table last. In immediate mode it may follow a pending link right away, and
  // pagingLoaderWillLoadURL needs the spinner and table to exist by then.
  tableView_->setTableDelegate(selectionManager_);
  dataSource_->bindTableView(*tableView_);
  loader_->setTableView(tableView_);
}

void FNGraphObjectPickerViewController::viewDidUnload() {
  FNViewController::viewDidUnload();
  // Without a table, immediate mode stops following links.
  loader_->setTableView(nullptr);
  spinner_ = nullptr;
  tableView_ = nullptr;
}

void FNGraphObjectPickerViewController::updateView() {
  dataSource_->update();
  if (tableView_) tableView_->reloadData();
}

void FNGraphObjectPickerViewController::clearSelection() {
  selectionManager_->clearSelectionInTableView(tableView_.get());
}

void FNGraphObjectPickerViewController::sessionStateChanged() {
  // The data is kept while the session is open. Otherwise data, selection and the loader's pending
  // link are all dropped. reset alone would keep the data.
  if (session_ && session_->isOpen()) return;
  dataSource_->clearGraphObjects();
  selectionManager_->clearSelectionInTableView(tableView_.get());
  if (tableView_) tableView_->reloadData();
  loader_->reset();
}

std::optional<std::string>
FNGraphObjectPickerViewController::graphObjectTableDataSourcePictureUrlOfItem(
    FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) {
  // "picture" is either a plain URL string or a dictionary with the URL under data.url. Any other
  // shape gives no URL.
  base::Value picture = item->objectForKey("picture").toValue();
  if (picture.isString()) return picture.string();
  const base::Value& url = picture["data"]["url"];
  if (url.isString()) return url.string();
  return std::nullopt;
}

void FNGraphObjectPickerViewController::pagingLoaderWillLoadURL(FNGraphObjectPagingLoader&,
                                                                const std::string&) {
  // Both must exist, because the spinner is centred over the table.
  if (!spinner_ || !tableView_) return;
  FNUtility::centerView(*spinner_, *tableView_);
  spinner_->startAnimating();
}

void FNGraphObjectPickerViewController::pagingLoaderWasCancelled(FNGraphObjectPagingLoader&) {
  if (spinner_) spinner_->stopAnimating();
}
