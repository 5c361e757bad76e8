#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "backend/server/sample_backend.h"
#include "platform/runloop/clock.h"

// What the back end's tests share (one copy, not one per file: the test
// program is compiled in batches).
namespace backend_test {

// 2014-05-10 19:00:00 UTC: the shows are on the 13th, 15th and 17th at 21:00.
inline constexpr double kStart = 1399748400.0;

// A back end whose clock stands at kStart until a test moves it.
inline std::unique_ptr<backend::SampleBackend> startBackend(std::string timeZone = "UTC",
                                                            std::string contentDir = {}) {
  backend::SampleBackend::Options o;
  o.timeZone = std::move(timeZone);
  o.contentDir = std::move(contentDir);
  o.clock = std::make_shared<rl::ManualClock>(base::Date::fromTimeIntervalSince1970(kStart));
  std::string error;
  auto b = backend::SampleBackend::start(o, &error);
  EXPECT_TRUE(b) << error;
  return b;
}

// A back end on the process's own clock.
inline std::unique_ptr<backend::SampleBackend> startBackendNow() {
  std::string error;
  auto b = backend::SampleBackend::start({}, &error);
  EXPECT_TRUE(b) << error;
  return b;
}

inline httplib::Result get(backend::SampleBackend& b, const std::string& path,
                           httplib::Headers headers = {}) {
  httplib::Client client("127.0.0.1", b.port());
  return client.Get(path.c_str(), headers);
}

}  // namespace backend_test
