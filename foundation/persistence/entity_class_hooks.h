#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/managed_object.h"

// What an entity class may define beyond the platform's object class: its
// own entity lookup and insertion, and operations found by name (the import
// hooks "shouldImport:", "willImport:", "didImport:", "import<Name>:",
// "shouldImport<Name>:"). Registered once per class name at start-up, read
// from any thread.

// An operation called on one object with one argument; the answer matters
// only where the caller asks for one.
using EntityInstanceHook =
    std::function<bool(store::ManagedObject& object, const base::Value& arg)>;
using EntityLookupHook = std::function<const store::EntityDescription*(const store::ContextPtr&)>;
using EntityInsertHook = std::function<store::ManagedObjectPtr(const store::ContextPtr&)>;

void ST_registerInstanceHook(const std::string& className, const std::string& selector,
                             EntityInstanceHook hook);
void ST_registerEntityLookupHook(const std::string& className, EntityLookupHook hook);
void ST_registerInsertHook(const std::string& className, EntityInsertHook hook);
// Drops every hook of the class (tests).
void ST_unregisterEntityClassHooks(const std::string& className);

// The hook of the object's class under that selector, or an empty one.
EntityInstanceHook ST_instanceHook(const store::ManagedObject& object, std::string_view selector);
// The same by class name.
EntityInstanceHook ST_instanceHookForClass(const std::string& className, std::string_view selector);
bool ST_respondsToSelector(const store::ManagedObject& object, std::string_view selector);
EntityLookupHook ST_entityLookupHook(const std::string& className);
EntityInsertHook ST_insertHook(const std::string& className);
