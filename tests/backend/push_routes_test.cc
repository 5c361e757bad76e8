#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "backend/server/sample_backend.h"

namespace {

using backend::SampleBackend;

constexpr const char* kForm = "application/x-www-form-urlencoded";
constexpr const char* kInstallation = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(PushRoutes, RegistrationsAndEngagementsAreCheckedAsTheServiceWould) {
  std::string error;
  auto b = SampleBackend::start({}, &error);
  ASSERT_TRUE(b) << error;
  httplib::Client client("127.0.0.1", b->port());
  const std::string di = std::string("di=") + kInstallation;
  struct Case {
    const char* what;
    std::string path, body;
    int status;
  } cases[] = {
      {"a registration", "/r/KVTPUSH0000a0001", di + "&dt=0a1b2c3d4e5f60718293a4b5c6d7e8f9&c=news", 200},
      {"with a home location", "/r/KVTPUSH0000a0001", di + "&dt=0a1b2c3d4e5f6071&lat=59.3&lon=-18.07", 200},
      {"an engagement", "/e/KVTPUSH0000a0001", di + "&ei=news-1&m=active", 200},
      {"another API key", "/r/KVTPUSH0000a0002", di + "&dt=0a1b2c3d4e5f6071", 401},
      {"no token", "/r/KVTPUSH0000a0001", di, 400},
      {"a token in capitals", "/r/KVTPUSH0000a0001", di + "&dt=0A1B2C3D4E5F6071", 400},
      {"an installation in small letters", "/r/KVTPUSH0000a0001",
       "di=0f8fad5b-d9cb-469f-a165-70867728950e&dt=0a1b2c3d4e5f6071", 400},
      {"a latitude that is no number", "/r/KVTPUSH0000a0001", di + "&dt=0a1b2c3d4e5f6071&lat=north", 400},
      {"an engagement without its identifier", "/e/KVTPUSH0000a0001", di, 400},
  };
  for (const auto& c : cases) {
    auto res = client.Post(c.path, c.body, kForm);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
  }
  auto json = client.Post("/r/KVTPUSH0000a0001", "{}", "application/json");
  EXPECT_EQ(json->status, 400) << "not a form";
  EXPECT_EQ(client.Get("/r/KVTPUSH0000a0001")->status, 405);
  auto gone = client.Get(std::string("/d/KVTPUSH0000a0001?di=") + kInstallation + "&dt=0a1b2c3d4e5f6071");
  EXPECT_EQ(gone->status, 200) << gone->body;
}

}  // namespace
