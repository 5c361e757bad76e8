/*
 * Tests the include-layering checker. Each fixture test writes source files into a temporary tree,
 * parses manifest text and runs layering::check over the tree, then asserts on the violations that
 * come back. A manifest line names a module, its directory and the modules it may include, or
 * names a tests directory and the module it tests. Further tests check the fixed layer-order table
 * through layerAllows and the parser's refusal of malformed lines.
 */
#include "tools/layering/layering.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/kit/temp_dir.h"

namespace {

class LayeringTest : public ::testing::Test {
 protected:
  // Missing parent directories are created so nested relative paths can be written. The temporary
  // ofstream flushes and closes at the end of the statement, before run reads the tree.
  void write(const std::string& rel, const std::string& text) {
    auto p = dir_.path() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::vector<layering::Violation> run(const std::string& manifest) {
    return layering::check(dir_.path(), layering::Manifest::parse(manifest));
  }
  kit::TempDir dir_;
};

// Given these dependency lists, platform_runloop may include platform_base but not shell, and
// shell may include both platform modules.
const char* kManifest =
    "module platform_base platform/base\n"
    "module platform_runloop platform/runloop platform_base\n"
    "module shell shell platform_base platform_runloop\n"
    "tests tests/runloop platform_runloop\n";

TEST_F(LayeringTest, CleanTreePasses) {
  write("platform/base/value.h", "#pragma once\n#include <string>\n");
  // "local.h" has no directory part and the tree still passes, so a quoted include without a
  // module path is not reported.
  write("platform/runloop/loop.cc", "#include \"platform/base/value.h\"\n#include \"local.h\"\n");
  write("shell/app.cc", "#include \"platform/runloop/loop.h\"\n#include \"platform/base/value.h\"\n");
  write("tests/runloop/loop_test.cc",
        "#include \"platform/runloop/loop.h\"\n#include \"tests/kit/temp_dir.h\"\n"
        "#include \"tests/runloop/helpers.h\"\n");
  EXPECT_TRUE(run(kManifest).empty());
}

TEST_F(LayeringTest, PlantedUpwardIncludeNamesFileAndLine) {
  write("platform/base/value.cc", "// x\n#include <vector>\n  #  include \"shell/app.h\"\n");
  auto v = run(kManifest);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].file, "platform/base/value.cc");
  EXPECT_EQ(v[0].line, 3);
  EXPECT_NE(layering::format(v[0]).find("platform/base/value.cc:3: platform_base includes \"shell/app.h\" of shell"),
            std::string::npos);
}

TEST_F(LayeringTest, TestsMayNotReachAboveTheirModule) {
  // Both includes reach outside runloop's tests and its module, so two violations come back, in
  // line order.
  write("tests/runloop/loop_test.cc", "#include \"shell/app.h\"\n#include \"tests/base/other.h\"\n");
  auto v = run(kManifest);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].line, 1);
  EXPECT_EQ(v[1].line, 2);
}

TEST_F(LayeringTest, DependencyListsFollowTheLayerOrder) {
  // platform_base listing shell and sdk_a listing sdk_b go against the layer order. Each is
  // reported against the CMakeLists.txt in that module's directory, even though no files were
  // written.
  auto v = run(
      "module platform_base platform/base shell\n"
      "module shell shell platform_base\n"
      "module sdk_a sdk/a platform_base sdk_b\n"
      "module sdk_b sdk/b platform_base\n");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].file, "platform/base/CMakeLists.txt");
  EXPECT_EQ(v[1].file, "sdk/a/CMakeLists.txt");
}

TEST(LayerOrder, Table) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"platform/base", "platform/runloop", false},
      {"platform/runloop", "platform/base", true},
      {"platform/ui", "platform/net", true},
      {"platform/net", "platform/ui", false},
      {"platform/services", "platform/security", true},
      {"foundation/persistence", "foundation/logging", true},
      {"foundation/util", "shell", false},
      {"sdk/friendnet", "platform/net", true},
      {"sdk/friendnet", "sdk/analytics", false},
      {"sdk/push", "foundation/logging", false},
      {"shell", "sdk/push", true},
      {"shell", "content", false},
      {"liveshow", "content", true},
      {"content", "liveshow", false},
      {"app", "liveshow", true},
      {"platformx", "platform/base", false},
  };
  // The platformx case expects a directory whose name merely starts with platform not to be
  // treated like a platform directory. The streamed text labels a failing case with its direction.
  for (const auto& c : cases)
    EXPECT_EQ(layering::layerAllows(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(LayeringManifest, RejectsUnknownLines) {
  // A module line with only a name and an unknown keyword such as library both throw
  // runtime_error.
  EXPECT_THROW(layering::Manifest::parse("module only_target\n"), std::runtime_error);
  EXPECT_THROW(layering::Manifest::parse("library x y\n"), std::runtime_error);
}

}  // namespace
