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
#include "tests/kit/temp_dir.h"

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

// A sandbox and a bundle named `bundleName` (none: no name) in a temporary
// folder, a pinned zone and locale, a manual clock and a clean stack.
class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *base::device();
    base::DeviceSettings d = saved_;
    d.sandboxRoot = (dir_.path() / "sandbox").string();
    d.timeZone = "Europe/Berlin";
    d.languages = {"en"};
    d.region = "US";
    d.bundlePath = makeBundle("App");
    base::setDevice(d);
    base::Sandbox::createDirectories();
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(makeModel());
    StoreStack::setErrorHandlerTarget(
        errors_, [errors = errors_](const base::Error& e) { errors->push_back(e); });
  }

  void TearDown() override {
    drain();
    StoreStack::cleanUp();
    StoreStack::initialize();
    drain();
    base::setDevice(saved_);
  }

  void drain() { rl::RunLoop::main().runUntilIdle(); }

  // A bundle folder whose Info.plist names it (or has no name).
  std::string makeBundle(const std::optional<std::string>& name) {
    auto path = dir_.path() / ("bundle" + std::to_string(bundles_++));
    std::filesystem::create_directories(path);
    base::Dictionary info{{"CFBundleIdentifier", "org.example.app"}};
    if (name) info.set("CFBundleName", *name);
    auto xml = base::PropertyListSerialization::dataWithPropertyList(base::Value(info));
    base::FileManager::writeData((path / "Info.plist").string(), *xml, false);
    return path.string();
  }

  void useBundle(const std::optional<std::string>& name) {
    base::DeviceSettings d = *base::device();
    d.bundlePath = makeBundle(name);
    base::setDevice(d);
  }

  std::string sandbox() const { return (dir_.path() / "sandbox").string(); }

  kit::TempDir dir_;
  kit::ManualClockScope clock_;
  base::DeviceSettings saved_;
  int bundles_ = 0;
  std::shared_ptr<std::vector<base::Error>> errors_ = std::make_shared<std::vector<base::Error>>();
};

}  // namespace persistencetest
