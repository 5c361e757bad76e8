#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/error.h"
#include "platform/store/context.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object.h"

namespace store {

// A position in sectioned results: the section, then the row within it.
// A plain value; any thread.
struct IndexPath {
  std::size_t section = 0;
  std::size_t row = 0;
  friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

// The platform's numbering.
enum class FetchedResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

// One section of a controller's results, as they were when it was asked for.
// A plain value; any thread that may use the objects.
class FetchedResultsSectionInfo {
 public:
  FetchedResultsSectionInfo(std::string name, std::string indexTitle,
                            std::vector<ManagedObjectPtr> objects)
      : name_(std::move(name)), indexTitle_(std::move(indexTitle)), objects_(std::move(objects)) {}

  // The section key path's value as text ("" without a key path or for no value).
  const std::string& name() const { return name_; }
  const std::string& indexTitle() const { return indexTitle_; }
  std::size_t numberOfObjects() const { return objects_.size(); }
  const std::vector<ManagedObjectPtr>& objects() const { return objects_; }

 private:
  std::string name_;
  std::string indexTitle_;
  std::vector<ManagedObjectPtr> objects_;
};

class FetchedResultsController;

// Told how a controller's results changed after its context's objects
// changed. Calls come in one burst per change: will-change, the sections
// deleted and inserted, the objects deleted, inserted, moved and updated,
// then did-change; the controller already holds the new results. Index paths
// of deletions (and the old side of moves and updates) refer to the results
// before the change, those of insertions (and the new side) to the results
// after it. Every operation is optional. Called on the context's queue.
class FetchedResultsControllerDelegate {
 public:
  virtual ~FetchedResultsControllerDelegate() = default;

  virtual void controllerWillChangeContent(FetchedResultsController& /*controller*/) {}
  // indexPath is absent for Insert, newIndexPath for Delete.
  virtual void controllerDidChangeObject(FetchedResultsController& /*controller*/,
                                         const ManagedObjectPtr& /*object*/,
                                         std::optional<IndexPath> /*indexPath*/,
                                         FetchedResultsChangeType /*type*/,
                                         std::optional<IndexPath> /*newIndexPath*/) {}
  // Insert or Delete; the index is into the new or the old sections.
  virtual void controllerDidChangeSection(FetchedResultsController& /*controller*/,
                                          const FetchedResultsSectionInfo& /*section*/,
                                          std::size_t /*sectionIndex*/,
                                          FetchedResultsChangeType /*type*/) {}
  virtual void controllerDidChangeContent(FetchedResultsController& /*controller*/) {}
  // The index title of a section; absent keeps the controller's own (the
  // name's first character, capitalised).
  virtual std::optional<std::string> controllerSectionIndexTitleForSectionName(
      FetchedResultsController& /*controller*/, const std::string& /*sectionName*/) {
    return std::nullopt;
  }
};

// The results of a fetch request in one context, split into sections by a
// key path, and kept current while a delegate is set: each objects-did-change
// notice of the context that touches the request's entity re-runs the fetch
// and tells the delegate what moved. Without a delegate the results stay as
// the last performFetch left them.
//
// The request needs sort descriptors, and they must keep each section's
// objects together (usually the section key path sorts first); performFetch
// fails otherwise. Threads: the context's queue only.
class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
 public:
  // sectionNameKeyPath: attribute name, or to-one relationships then an
  // attribute ("gallery.title"); empty for one section. The cache name is
  // kept for callers; results are always computed afresh.
  static std::shared_ptr<FetchedResultsController> create(FetchRequest request, ContextPtr context,
                                                          std::string sectionNameKeyPath = {},
                                                          std::string cacheName = {});
  ~FetchedResultsController();
  FetchedResultsController(const FetchedResultsController&) = delete;
  FetchedResultsController& operator=(const FetchedResultsController&) = delete;

  const FetchRequest& fetchRequest() const { return request_; }
  const ContextPtr& managedObjectContext() const { return context_; }
  const std::string& sectionNameKeyPath() const { return sectionKeyPath_; }
  const std::string& cacheName() const { return cacheName_; }

  std::shared_ptr<FetchedResultsControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate);

  // Runs the request and rebuilds the sections. On failure the previous
  // results stay and the error says why.
  bool performFetch(base::Error* error = nullptr);

  // Empty until a fetch succeeded.
  const std::vector<ManagedObjectPtr>& fetchedObjects() const { return objects_; }
  std::vector<FetchedResultsSectionInfo> sections() const;
  std::size_t numberOfSections() const { return sections_.size(); }
  // Null when the path is outside the results.
  ManagedObjectPtr objectAtIndexPath(const IndexPath& indexPath) const;
  // Absent when the object is not among the results.
  std::optional<IndexPath> indexPathForObject(const ManagedObjectPtr& object) const;

  // The delegate's title for a section name, else its first character capitalised.
  std::string sectionIndexTitleForSectionName(const std::string& sectionName);
  // The sections' index titles in section order, each once.
  const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
  // The first section carrying that index title; absent for an unknown title.
  std::optional<std::size_t> sectionForSectionIndexTitle(const std::string& title,
                                                         std::size_t atIndex) const;

 private:
  struct Section {
    std::string name;
    std::string indexTitle;
    std::size_t begin = 0;
    std::size_t count = 0;
  };
  struct Results {
    std::vector<ManagedObjectPtr> objects;
    std::vector<Section> sections;
    std::vector<std::size_t> sectionOf;  // per object
  };

  FetchedResultsController(FetchRequest request, ContextPtr context, std::string keyPath,
                           std::string cacheName);
  bool checkKeyPath(base::Error* error) const;
  std::optional<Results> fetch(base::Error* error);
  void install(Results results);
  void refreshIndexTitles();
  void collectIndexTitles();
  IndexPath pathOf(const Results& r, std::size_t flat) const;
  FetchedResultsSectionInfo infoOf(const Results& r, std::size_t section) const;
  void objectsDidChange(const ContextNotification& note);

  FetchRequest request_;
  ContextPtr context_;
  std::string sectionKeyPath_;
  std::string cacheName_;
  std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
  ObserverToken observer_ = 0;
  bool fetched_ = false;

  std::vector<ManagedObjectPtr> objects_;
  std::vector<Section> sections_;
  std::vector<std::size_t> sectionOf_;
  std::unordered_map<const ManagedObject*, std::size_t> indexOf_;
  std::vector<std::string> indexTitles_;
};

using FetchedResultsControllerPtr = std::shared_ptr<FetchedResultsController>;

}  // namespace store
