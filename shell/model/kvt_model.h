#pragma once

#include <memory>

#include "platform/store/model.h"

// The application's object model, built in code: every entity is named like
// its class and its class is registered with the store, so fetches hand back
// the application's own objects. New entities add themselves in
// kvt_model.cc. Main thread (set-up).

// A new, finished model holding every entity of the application.
std::shared_ptr<store::ManagedObjectModel> KVTManagedObjectModel();

// Registers the object class of every entity; done by KVTManagedObjectModel.
void KVTRegisterModelClasses();
