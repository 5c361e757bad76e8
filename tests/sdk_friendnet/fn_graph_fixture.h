/*
 * Builds on the UI fixture for tests that talk to a loopback Graph server. `SetUp` points the
 * Graph, REST and dialog base URLs at that server. `openActiveSession` installs an open session as
 * the active one. `json` wraps a body as a handler that answers with a JavaScript content type,
 * and `idle` drains the main run loop.
 */
#pragma once

#include <memory>
#include <string>

#include "sdk/friendnet/access_token_data.h"
#include "sdk/friendnet/session.h"
#include "tests/kit/test_server.h"
#include "tests/sdk_friendnet/fn_ui_fixture.h"

namespace fntest {

// FNUITest with a loopback Graph server as the SDK's Graph host and an
// open active session.
class FNGraphTest : public FNUITest {
 protected:
  void SetUp() override {
    FNUITest::SetUp();
    std::string base = graph_.url("/");
    // `url("/")` ends in a slash, so it is dropped here. The dialog URL then adds "/dialog/"
    // itself.
    base.pop_back();
    FNSettings::setGraphBaseURL(base);
    FNSettings::setRestBaseURL(base);
    FNSettings::setDialogBaseURL(base + "/dialog/");
  }
  std::shared_ptr<FNSession> openActiveSession(std::string token = "user-token") {
    // The token carries the "email" permission, never expires, uses a WebView login and is marked
    // refreshed now.
    auto data = FNAccessTokenData::createTokenFromString(token, std::vector<std::string>{"email"},
                                                         base::Date::distantFuture(),
                                                         FNSessionLoginType::WebView, rl::now());
    auto session = std::make_shared<TestSession>(FNSessionState::Open, data);
    FNSession::setActiveSession(session);
    return session;
  }
  // A Graph answer.
  static kit::TestServer::Handler json(std::string body, int status = 200) {
    return kit::TestServer::text(std::move(body), status, "text/javascript; charset=UTF-8");
  }
  void idle() { rl::RunLoop::main().runUntilIdle(); }

  kit::TestServer graph_;
};

}  // namespace fntest
