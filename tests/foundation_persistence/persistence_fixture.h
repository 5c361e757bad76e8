/*
 * Shared fixture for the persistence tests. makeModel builds the default Item model with its
 * related Tag, Image and Person entities, and PersistenceTest gives each test a fresh sandbox,
 * Berlin time zone, a bundle named App and a reset store stack whose reported errors collect in
 * errors_. drain() runs the main run loop until idle; tests call it after nested saves so queued
 * work finishes before they check the store.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/plist.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/model.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"

namespace persistencetest {

// Item(itemID; title <- "headline" | "meta.title"; rank; score; published;
//      day "dd.MM.yyyy"; tint colour; flag default true when absent; note;
//      tags ->> Tag; images ->> Image ordered; author -> Person)
// Tag(tagID, name) Image(url, caption; lookup "url") Person(personID, name)
inline std::shared_ptr<store::ManagedObjectModel> makeModel(bool extraAttribute = false) {
  auto m = std::make_shared<store::ManagedObjectModel>();
  auto& item = m->addEntity("Item");
  item.setUserInfo({{"relatedByAttribute", "itemID"}});
  item.addAttribute("itemID", store::AttributeType::Integer64).setIndexed(true);
  item.addAttribute("title", store::AttributeType::String)
      .setUserInfo({{"mappedKeyName", "headline"}, {"mappedKeyName.1", "meta.title"}});
  item.addAttribute("rank", store::AttributeType::Integer32);
  item.addAttribute("score", store::AttributeType::Double);
  item.addAttribute("published", store::AttributeType::Date);
  item.addAttribute("day", store::AttributeType::Date).setUserInfo({{"dateFormat", "dd.MM.yyyy"}});
  item.addAttribute("tint", store::AttributeType::Binary)
      .setUserInfo({{"attributeValueClassName", "UIColor"}});
  item.addAttribute("flag", store::AttributeType::Boolean)
      .setDefaultValue(true)
      .setUserInfo({{"useDefaultValueWhenNotPresent", "YES"}});
  item.addAttribute("note", store::AttributeType::String);
  item.addAttribute("category", store::AttributeType::String);
  // The optional extra attribute gives a model that differs from the default by one attribute.
  if (extraAttribute) item.addAttribute("extra", store::AttributeType::String);
  item.addRelationship("tags", "Tag", true).setInverse("items");
  item.addRelationship("images", "Image", true)
      .setOrdered(true)
      .setInverse("item")
      .setUserInfo({{"relatedByAttribute", "url"}});
  item.addRelationship("author", "Person", false).setInverse("items");
  auto& tag = m->addEntity("Tag");
  tag.addAttribute("tagID", store::AttributeType::Integer64);
  tag.addAttribute("name", store::AttributeType::String);
  tag.addRelationship("items", "Item", true).setInverse("tags");
  auto& image = m->addEntity("Image");
  image.setUserInfo({{"relatedByAttribute", "url"}});
  image.addAttribute("url", store::AttributeType::String);
  image.addAttribute("caption", store::AttributeType::String);
  image.addRelationship("item", "Item", false).setInverse("images");
  auto& person = m->addEntity("Person");
  person.addAttribute("personID", store::AttributeType::Integer64);
  person.addAttribute("name", store::AttributeType::String).setOptional(false);
  person.addRelationship("items", "Item", true).setInverse("author");
  m->finish();
  return m;
}

// A sandbox with a bundle named "App", English in the US on Berlin's zone, a
// manual clock and a clean stack.
class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sandbox must exist before useBundle, which makes its bundle folder through sandbox_.
    sandbox_.emplace();
    kit::Sandbox::changeDevice([](base::DeviceSettings& d) { d.timeZone = "Europe/Berlin"; });
    useBundle("App");
    // cleanUp then initialize drops any stack left from an earlier test before the model and error
    // handler are registered.
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(makeModel());
    // The handler holds its own copy of the errors_ pointer, so the list stays alive as long as
    // the handler does.
    StoreStack::setErrorHandlerTarget(
        errors_, [errors = errors_](const base::Error& e) { errors->push_back(e); });
  }

  void TearDown() override {
    // Draining before cleanUp runs queued work while the stack still exists; the second drain
    // empties the loop again before the sandbox is removed last.
    drain();
    StoreStack::cleanUp();
    StoreStack::initialize();
    drain();
    sandbox_.reset();
  }

  void drain() { rl::RunLoop::main().runUntilIdle(); }

  // A bundle folder whose Info.plist names it (or has no name).
  std::string makeBundle(const std::optional<std::string>& name) {
    // Without a name, Info.plist carries only the identifier.
    base::Dictionary info{{"CFBundleIdentifier", "org.example.app"}};
    if (name) info.set("CFBundleName", *name);
    return sandbox_->makeBundle(info).string();
  }

  void useBundle(const std::optional<std::string>& name) {
    kit::Sandbox::useBundle(makeBundle(name));
  }

  // The sandbox's own "sandbox" folder under dir(); store paths in the tests are built from it.
  std::string sandbox() const { return (dir() / "sandbox").string(); }
  const std::filesystem::path& dir() const { return sandbox_->dir(); }

  kit::ManualClockScope clock_;
  std::optional<kit::Sandbox> sandbox_;
  // Shared so the error-handler lambda can hold it; tests clear it before the step whose errors
  // they count.
  std::shared_ptr<std::vector<base::Error>> errors_ = std::make_shared<std::vector<base::Error>>();
};

}  // namespace persistencetest
