#pragma once

#include <functional>

#include "platform/store/model.h"

// The modules above the shell (content, live show) cannot be included from
// here, so each one adds itself once at start-up, before the application
// launches: its entities go into the application's object model and its
// classes (entities and screens made by name) into the class registries.
struct KVTModule {
  // Adds the module's entities to a model being built.
  std::function<void(store::ManagedObjectModel&)> addEntities;
  // Registers the module's classes; may be called more than once.
  std::function<void()> registerClasses;
};

// Adds a module; callers add each module exactly once, before launch.
// Main thread.
void KVTAddModule(KVTModule module);

// Calls every added module's `registerClasses`.
void KVTRegisterModuleClasses();
// Calls every added module's `addEntities` on `model`.
void KVTAddModuleEntities(store::ManagedObjectModel& model);
