/*
 * Builds the three-entity model that the store tests share, and opens a coordinator and a
 * main-queue context over it. makeModel registers the Gallery subclass once per process, declares
 * the entities, attributes and relationships, and calls finish before it returns the model.
 * openStack uses the caller's model if one is given and makeModel otherwise. It picks an in-memory
 * store for an empty path and SQLite for any other path. It creates the context only after the
 * store is added, so a null context marks a failed open.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "platform/store/managed_object.h"
#include "tests/kit/temp_dir.h"

namespace storetest {

// A gallery with an ordered-by-adding, unordered to-many of photos.
class Gallery : public store::ManagedObject {
 public:
  std::string title() const { return valueForKey("title").string(); }
  int pageState = 0;  // plain member, never stored
};

// Gallery(title, rank, score, created, flag, blob; photos ->> Photo, cascade)
// Photo(name, size; gallery -> Gallery, nullify)
// Album(name; items ->> Photo, deny)
inline std::shared_ptr<store::ManagedObjectModel> makeModel(bool extraAttribute = false) {
  // A function-local static runs the registration on the first call only. The comma operator turns
  // the call into a bool so that it can initialise the static.
  static bool registered = (store::registerManagedObjectClass<Gallery>("Gallery"), true);
  (void)registered;
  auto m = std::make_shared<store::ManagedObjectModel>();
  auto& g = m->addEntity("Gallery");
  g.addAttribute("title", store::AttributeType::String).setIndexed(true);
  g.addAttribute("rank", store::AttributeType::Integer32);
  g.addAttribute("score", store::AttributeType::Double);
  g.addAttribute("created", store::AttributeType::Date);
  g.addAttribute("flag", store::AttributeType::Boolean).setDefaultValue(false);
  g.addAttribute("blob", store::AttributeType::Binary);
  g.addAttribute("note", store::AttributeType::String).setTransient(true);
  // Two models built here differ only in the optional "extra" string attribute on Gallery.
  if (extraAttribute) g.addAttribute("extra", store::AttributeType::String);
  // The third argument true makes photos a to-many relationship. Its inverse is gallery, which
  // Photo declares with false.
  g.addRelationship("photos", "Photo", true)
      .setInverse("gallery")
      .setDeleteRule(store::DeleteRule::Cascade);
  auto& p = m->addEntity("Photo");
  p.addAttribute("name", store::AttributeType::String).setOptional(false);
  p.addAttribute("size", store::AttributeType::Integer64);
  p.addRelationship("gallery", "Gallery", false).setInverse("photos");
  auto& a = m->addEntity("Album");
  a.addAttribute("name", store::AttributeType::String);
  a.addRelationship("items", "Photo", true).setDeleteRule(store::DeleteRule::Deny);
  m->finish();
  return m;
}

struct Stack {
  store::CoordinatorPtr coordinator;
  store::ContextPtr context;
  // Receives addPersistentStore's error output. When adding the store fails, the returned Stack
  // has a coordinator but no context.
  base::Error error;
};

inline Stack openStack(const std::string& path,
                       std::shared_ptr<store::ManagedObjectModel> model = nullptr,
                       const base::Dictionary& options = {}) {
  Stack s;
  s.coordinator = store::PersistentStoreCoordinator::create(model ? model : makeModel());
  auto store = s.coordinator->addPersistentStore(
      path.empty() ? store::kInMemoryStoreType : store::kSQLiteStoreType, "", path, options,
      &s.error);
  // Returning early leaves context null, which is how the caller sees the failure.
  if (!store) return s;
  s.context = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
  s.context->setPersistentStoreCoordinator(s.coordinator);
  return s;
}

}  // namespace storetest
