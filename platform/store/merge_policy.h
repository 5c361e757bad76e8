#pragma once

namespace store {

// What a save does when a stored row changed since the context read it.
enum class MergePolicy {
  Error,                // the save fails with kManagedObjectMergeError
  PropertyObjectTrump,  // the context's changed properties win, the row keeps the rest
  Overwrite,            // the context's whole object replaces the row
  Rollback,             // the row wins; the context's changes to the object are dropped
};

}  // namespace store
