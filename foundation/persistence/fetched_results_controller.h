#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/store/context.h"
#include "platform/store/fetch_request.h"

class FetchedResultsController;

// Told when the controller's results change after a change in its context.
// Every operation is optional.
class FetchedResultsControllerDelegate {
 public:
  virtual ~FetchedResultsControllerDelegate() = default;
  virtual void controllerWillChangeContent(FetchedResultsController&) {}
  virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

// The results of one fetch request in one context, grouped into sections
// by a key path, kept current while a delegate is set: when the context's
// objects change, the fetch runs again and the delegate hears of it. The
// platform store has no such controller; this is the small one the finders
// hand out. Use on the context's queue.
class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
 public:
  struct Section {
    std::string name;
    std::vector<store::ManagedObjectPtr> objects;
  };

  static std::shared_ptr<FetchedResultsController> create(store::FetchRequest request,
                                                          store::ContextPtr context,
                                                          std::string sectionNameKeyPath,
                                                          std::string cacheName);
  ~FetchedResultsController();
  FetchedResultsController(const FetchedResultsController&) = delete;
  FetchedResultsController& operator=(const FetchedResultsController&) = delete;

  const store::FetchRequest& fetchRequest() const { return request_; }
  const store::ContextPtr& managedObjectContext() const { return context_; }
  const std::string& sectionNameKeyPath() const { return sectionNameKeyPath_; }
  const std::string& cacheName() const { return cacheName_; }
  std::shared_ptr<FetchedResultsControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<FetchedResultsControllerDelegate>& delegate);

  bool performFetch(base::Error* error = nullptr);
  const std::vector<store::ManagedObjectPtr>& fetchedObjects() const { return objects_; }
  // Sections in the order of the results; one unnamed section without a key path.
  const std::vector<Section>& sections() const { return sections_; }

 private:
  FetchedResultsController() = default;
  void contextChanged();

  store::FetchRequest request_;
  store::ContextPtr context_;
  std::string sectionNameKeyPath_;
  std::string cacheName_;
  std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
  store::ObserverToken observer_ = 0;
  std::vector<store::ManagedObjectPtr> objects_;
  std::vector<Section> sections_;
};
