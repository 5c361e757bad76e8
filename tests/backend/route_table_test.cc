// What every route shares: one ETag match, one table that answers and lists.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/server/content_file.h"
#include "backend/server/http_kit.h"
#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"
#include "tests/kit/temp_dir.h"

namespace {

using backend::SampleBackend;
using backend_test::startBackend;

std::string bare(std::string tag) {
  if (tag.size() >= 2 && tag.front() == '"') tag = tag.substr(1, tag.size() - 2);
  return tag;
}

// The configuration, the shop and the live show each had a matcher of
// their own, which told a weak tag apart for the shop only.
TEST(RouteTable, EveryETagIsMatchedAlike) {
  auto b = startBackend();
  httplib::Client client("127.0.0.1", b->port());
  for (const char* path : {"/api/v1/config/base", "/api/v1/musicshop", "/api/v1/liveshow/artists/sf1"}) {
    auto first = client.Get(path, {{"If-None-Match", ""}});
    ASSERT_TRUE(first) << path;
    ASSERT_EQ(first->status, 200) << path;
    const std::string tag = bare(first->get_header_value("Etag"));
    struct Case {
      std::string ifNoneMatch;
      int status;
    } cases[] = {
        {"\"" + tag + "\"", 304},
        {tag, 304},
        {"W/\"" + tag + "\"", 304},
        {"*", 304},
        {"\"other-1\", W/\"" + tag + "\"", 304},
        {"\"other-1\", other-2", 200},
        {"W/\"other-1\"", 200},
        {"", 200},
    };
    for (const auto& c : cases) {
      auto res = client.Get(path, {{"If-None-Match", c.ifNoneMatch}});
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, c.status) << path << " If-None-Match: " << c.ifNoneMatch;
      EXPECT_EQ(backend::etagMatches(c.ifNoneMatch, first->get_header_value("Etag")),
                c.status == 304)
          << c.ifNoneMatch;
    }
  }
}

// A request for a listed route, its placeholders filled in.
std::string example(std::string path) {
  const std::pair<const char*, const char*> fills[] = {
      {" (a batch)", ""},
      {"{photos|thumbnails|news}/{name}", "photos/photo_01.jpg"},
      {"/images/{name}", "/images/lumina_logo.png"},
      {"{event}", "sf1"},
      {"{oauth|feed|apprequests}", "oauth"},
      {"{id}", "123"},
      {"{app id}", "123"},
      {"{api key}", "KVTPUSH0000a0001"},
      {"{installation}", "x"},
      {"{token}", "y"},
  };
  for (const auto& [from, to] : fills)
    for (std::size_t at; (at = path.find(from)) != std::string::npos;)
      path.replace(at, std::string(from).size(), to);
  return path;
}

TEST(RouteTable, HelpListsExactlyTheRoutesAnswered) {
  auto b = startBackend();
  httplib::Client client("127.0.0.1", b->port());
  int plain = 0;
  for (const auto& line : SampleBackend::routes()) {
    if (line.rfind("https: ", 0) == 0) continue;
    ++plain;
    const auto space = line.find(' ');
    const std::string method = line.substr(0, space), target = example(line.substr(space + 1));
    ASSERT_EQ(target.find('{'), std::string::npos) << line;
    auto res = method == "GET" ? client.Get(target.c_str())
                               : client.Post(target.c_str(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << line;
    // Answered by the route itself: neither an unknown path nor a method it
    // does not take (the route may still refuse what the request lacks).
    EXPECT_NE(res->status, 405) << line;
    EXPECT_EQ(res->body.find("no resource at"), std::string::npos) << line << ": " << res->body;
  }
  EXPECT_GE(plain, 30);
  // And what is not listed is not answered.
  for (const char* path : {"/nothing", "/api/v1/liveshow/lyrics/sf1", "/api/v1", "/media/photos/x.gif"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  // The voting platform's lines name what its listeners answer.
  int secure = 0;
  for (const auto& line : SampleBackend::routes()) {
    if (line.rfind("https: ", 0) != 0) continue;
    ++secure;
    EXPECT_TRUE(line.find(" /signup/") != std::string::npos || line.find(" /vote") != std::string::npos)
        << line;
  }
  EXPECT_EQ(secure, 5);
}

TEST(RouteTable, ContentFilesAreReadAgainOnlyWhenTheyChange) {
  kit::TempDir dir;
  const std::string path = (dir.path() / "c.json").string();
  std::ofstream(path) << R"({"a": 1})";
  auto first = backend::contentFile(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->json["a"], 1);
  EXPECT_EQ(backend::contentFile(path), first) << "parsed once";
  // Rewritten at once with as many bytes: still seen.
  std::ofstream(path) << R"({"a": 2})";
  auto second = backend::contentFile(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->json["a"], 2);
  std::ofstream(path) << "{not json";
  auto broken = backend::contentFile(path);
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->json.is_discarded());
  std::filesystem::remove(path);
  EXPECT_FALSE(backend::contentFile(path));
}

}  // namespace
