/*
 * Defines a test application that builds one window with two buttons at launch and requests the
 * back end's base configuration each time it becomes active, counting finished and failed loads.
 * The window, the "Menu" button, the current alert and the current connection are held in members
 * so they stay alive after the callbacks return. The fixture must be owned by a `std::shared_ptr`
 * before the application activates it, because `shared_from_this` and `weak_from_this` hand it to
 * the connection and the alert as their delegate. `runFixtureApplication` installs it as the
 * delegate, launches it and blocks in the main run loop until termination.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/base/device_settings.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/color.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace apptest {

// A small application for driving the device runner in tests: at each
// activation it asks the back end for the configuration; a "Menu" button
// turns the screen green and opens a link; an "Ask" button shows an alert
// whose "Call" button opens a telephone link.
class FixtureApp : public ui::ApplicationDelegate,
                   public net::URLConnectionDelegate,
                   public ui::AlertViewDelegate,
                   public std::enable_shared_from_this<FixtureApp> {
 public:
  bool didFinishLaunching(ui::Application&, const base::Dictionary&) override {
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    auto root = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root);
    root->view()->setBackgroundColor(ui::Color::whiteColor());
    menu_ = addButton(*root->view(), "Menu", 40, [this](ui::Control&, const ui::Event*) {
      window_->rootViewController()->view()->setBackgroundColor(ui::Color::greenColor());
      ui::Application::sharedApplication()->openURL("http://example.org/menu");
    });
    addButton(*root->view(), "Ask", 120, [this](ui::Control&, const ui::Event*) {
      // A new alert replaces the previous one in `alert_`, so repeated taps hold only the latest
      // alert.
      alert_ = std::make_shared<ui::AlertView>("Vote", "Call now?", weak_from_this(), "Cancel",
                                               std::vector<std::string>{"Call"});
      alert_->show();
    });
    window_->makeKeyAndVisible();
    return true;
  }

  void didBecomeActive(ui::Application&) override {
    net::URLRequest request(base::device()->backendURL + "/api/v1/config/base");
    request.setValue("fixture", "If-None-Match");
    // Storing the connection keeps it alive until it reports back; a later activation replaces it
    // with a new request.
    connection_ = net::URLConnection::make(std::move(request), shared_from_this());
  }
  void didFinishLoading(net::URLConnection&) override { ++loads; }
  void didFailWithError(net::URLConnection&, const base::Error&) override { ++failures; }

  // Only index 1 opens the telephone link; any other index does nothing.
  void clickedButtonAtIndex(ui::AlertView&, int index) override {
    if (index == 1) ui::Application::sharedApplication()->openURL("tel:0123");
  }

  // Public so tests can read them; each finished connection adds one to exactly one counter.
  int loads = 0;
  int failures = 0;

 private:
  std::shared_ptr<ui::Button> addButton(ui::View& parent, const std::string& title, double y,
                                        ui::ControlAction action) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
    button->setTitle(title);
    button->setFrame({{60, y}, {200, 44}});
    // The action lambdas capture the raw `this`, so the fixture has to outlive the window and its
    // buttons.
    button->addTarget(this, std::move(action), ui::kControlEventTouchUpInside);
    parent.addSubview(button);
    return button;
  }

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::Button> menu_;
  std::shared_ptr<ui::AlertView> alert_;
  std::shared_ptr<net::URLConnection> connection_;
};

// The fixture's process entry: launches it and runs the main loop until
// the application terminates.
inline int runFixtureApplication(const std::shared_ptr<FixtureApp>& fixture) {
  auto application = ui::Application::sharedApplication();
  application->setDelegate(fixture);
  // The static variable gives the observer a stable address to register and later remove.
  static int token;
  base::NotificationCenter::defaultCenter()->addObserver(
      &token, ui::kApplicationWillTerminateNotification, nullptr,
      [](const base::Notification&) { rl::RunLoop::main().stop(); });
  application->launch({});
  rl::RunLoop::main().run();
  // Removing the observer stops a later termination notification from reaching this callback after
  // the function returns.
  base::NotificationCenter::defaultCenter()->removeObserver(&token);
  return 0;
}

}  // namespace apptest
