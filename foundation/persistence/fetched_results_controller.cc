/*
 * Runs one fetch request in a context, keeps the results, and groups neighbouring objects that
 * share the section key's value into sections. Setting a delegate registers an observer for the
 * context's objects-did-change notification; each notification re-runs the fetch between the
 * delegate's will-change and did-change calls. The observer is removed when the delegate is
 * replaced and in the destructor.
 */
#include "foundation/persistence/fetched_results_controller.h"

std::shared_ptr<FetchedResultsController> FetchedResultsController::create(
    store::FetchRequest request, store::ContextPtr context, std::string sectionNameKeyPath,
    std::string cacheName) {
  // Built with new because the constructor is private; the shared_ptr is needed for weak_from_this
  // in setDelegate.
  auto controller = std::shared_ptr<FetchedResultsController>(new FetchedResultsController());
  controller->request_ = std::move(request);
  controller->context_ = std::move(context);
  controller->sectionNameKeyPath_ = std::move(sectionNameKeyPath);
  controller->cacheName_ = std::move(cacheName);
  return controller;
}

FetchedResultsController::~FetchedResultsController() {
  if (observer_) store::removeContextObserver(observer_);
}

void FetchedResultsController::setDelegate(
    const std::shared_ptr<FetchedResultsControllerDelegate>& delegate) {
  delegate_ = delegate;
  // The earlier observer is always dropped first, so one controller never holds two observers, and
  // a null delegate leaves none.
  if (observer_) {
    store::removeContextObserver(observer_);
    observer_ = 0;
  }
  if (!delegate || !context_) return;
  // The observer captures only a weak reference, so it does not keep the controller alive; once
  // the controller is gone a notification does nothing.
  std::weak_ptr<FetchedResultsController> weak = weak_from_this();
  observer_ = store::addContextObserver(store::kContextObjectsDidChangeNotification, context_.get(),
                                        [weak](const store::ContextNotification&) {
                                          if (auto self = weak.lock()) self->contextChanged();
                                        });
}

bool FetchedResultsController::performFetch(base::Error* error) {
  if (!context_) return false;
  std::optional<std::vector<store::ManagedObjectPtr>> results;
  // performAndWait runs the fetch on the context's queue and returns only after it has finished,
  // so results is set before it is read.
  context_->performAndWait([&] { results = context_->executeFetchRequest(request_, error); });
  if (!results) return false;
  objects_ = std::move(*results);
  sections_.clear();
  for (const auto& object : objects_) {
    std::string name;
    if (!sectionNameKeyPath_.empty()) {
      base::Value v = object->valueForKey(sectionNameKeyPath_);
      name = v.isString() ? v.string() : v.description();
    }
    // A section starts only when the name differs from the previous object's: names A, B, A give
    // three sections, so results should be sorted by the key. Without a key path every name is
    // empty, giving one section.
    if (sections_.empty() || sections_.back().name != name) sections_.push_back({name, {}});
    sections_.back().objects.push_back(object);
  }
  return true;
}

void FetchedResultsController::contextChanged() {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  delegate->controllerWillChangeContent(*this);
  // The result is ignored; on failure the old objects and sections stay as they were.
  performFetch();
  delegate->controllerDidChangeContent(*this);
}
