/*
 * Runs the device program in the test's process on a short script with the manual clock, then
 * reads what the embedded back end recorded. The script waits, delivers one push whose "ei" names
 * it, waits again and quits. The test expects exactly one POST registration carrying dt and di,
 * and exactly one engagement whose ei is the push's and whose di is the registration's, which ties
 * the engagement to the registered device.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/device/device_runner.h"
#include "shell/app/kvt_main.h"
#include "tests/app/run_output.h"

namespace {

namespace fs = std::filesystem;

// The device registers with the push service of the sample back end, and a
// push that names itself is reported back as an engagement.
constexpr const char* kPushRoad = R"(wait 3
push {"aps": {"alert": "News from the contest", "config_change": 1}, "ei": "news-1"}
wait 30
quit
)";

class PushRunTest : public apptest::DeviceRunTest<> {};

// Bodies are URL-encoded forms; the result is a multimap, so a repeated key keeps every value and
// count tells duplicates apart.
httplib::Params formOf(const std::string& body) {
  httplib::Params form;
  httplib::detail::parse_query_text(body, form);
  return form;
}

TEST_F(PushRunTest, TheDeviceRegistersWithTheBackEndsPushServiceAndReportsEngagement) {
  app::DeviceOptions o = scriptedRun("push.txt", kPushRoad);
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);

  auto registrations = backend->requestsFor("/r/KVTPUSH0000a0001");
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].method, "POST");
  EXPECT_EQ(registrations[0].status, 200) << registrations[0].body;
  auto form = formOf(registrations[0].body);
  EXPECT_EQ(form.count("dt"), 1u);
  EXPECT_EQ(form.count("di"), 1u);

  auto engagements = backend->requestsFor("/e/KVTPUSH0000a0001");
  ASSERT_EQ(engagements.size(), 1u);
  EXPECT_EQ(engagements[0].status, 200) << engagements[0].body;
  form = formOf(engagements[0].body);
  EXPECT_EQ(form.find("ei")->second, "news-1");
  EXPECT_EQ(form.find("di")->second, formOf(registrations[0].body).find("di")->second);
}

}  // namespace
