#pragma once

#include <gtest/gtest.h>

#include <string>

#include "content/kvt_timeline_module.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "platform/base/json.h"
#include "tests/shell/shell_fixture.h"

namespace contenttest {

// Adds the timeline module to the application's object model once per
// process, as the device program does at start-up.
inline void addTimelineModuleOnce() {
  static const bool added = [] {
    KVTAddModule(KVTTimelineModule());
    return true;
  }();
  (void)added;
}

// The shell's sandbox fixture with the timeline module added.
class ContentTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    addTimelineModuleOnce();
    ShellTest::SetUp();
  }
};

// Parses JSON text written in a test; fails the test on bad text.
inline base::Value json(const std::string& text) {
  base::Value value = base::JSONSerialization::JSONObjectWithData(text);
  EXPECT_FALSE(value.isAbsent()) << text;
  return value;
}

}  // namespace contenttest
