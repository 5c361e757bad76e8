/*
 * Exercises the push service's registration, engagement and unregister routes on a backend started
 * with default options, then reads back what the backend recorded for the registration path.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "backend/server/sample_backend.h"

namespace {

using backend::SampleBackend;

// The push service's registration takes a device token of 64 hexadecimal
// digits and a device id; anything else is refused and recorded as such.
TEST(PushRoutes, ARegistrationNeedsTheDeviceTokenAndId) {
  std::string error;
  auto b = SampleBackend::start({}, &error);
  ASSERT_TRUE(b) << error;
  httplib::Client client("127.0.0.1", b->port());
  // 64 'a' characters are valid hexadecimal; "abc" is too short and 64 'z' characters are not
  // hexadecimal.
  const std::string token(64, 'a');
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {"dt=" + token + "&di=device-1&c=news", 200},
      {"di=device-1", 400},
      {"dt=" + token, 400},
      {"dt=abc&di=device-1", 400},
      {"dt=" + std::string(64, 'z') + "&di=device-1", 400},
  };
  for (const auto& c : cases) {
    auto res = client.Post("/r/KVTPUSH0000a0001", c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body;
  }
  auto get = client.Get("/r/KVTPUSH0000a0001");
  ASSERT_TRUE(get);
  // Registration accepts only POST; the GET is refused with 405.
  EXPECT_EQ(get->status, 405);
  auto engagement = client.Post("/e/KVTPUSH0000a0001", "o=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(engagement);
  EXPECT_EQ(engagement->status, 200);
  auto unregister = client.Get("/d/KVTPUSH0000a0001/" + token);
  ASSERT_TRUE(unregister);
  EXPECT_EQ(unregister->status, 200);
  auto recorded = b->requestsFor("/r/KVTPUSH0000a0001");
  // The five POSTs and the refused GET make six records in request order, so the first is the
  // accepted registration and the second lacks a token.
  ASSERT_EQ(recorded.size(), 6u);
  EXPECT_EQ(recorded[0].status, 200);
  EXPECT_EQ(recorded[1].status, 400);
}

}  // namespace
