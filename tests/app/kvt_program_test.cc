#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Result {
  int status = -1;
  std::string output;
};

// Runs the device program through the shell with both streams captured.
Result runKvt(const std::string& args) {
  Result r;
  std::string command = std::string(KVT_DEVICE_EXE) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(KvtProgram, HelpListsTheOptions) {
  auto r = runKvt("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("Usage: kvt [options]", 0), 0u) << r.output;
}

TEST(KvtProgram, BadOptionsEndWithStatusTwo) {
  auto r = runKvt("--device watch");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("kvt: --device is phone or tablet, not \"watch\""), std::string::npos)
      << r.output;
}

}  // namespace
