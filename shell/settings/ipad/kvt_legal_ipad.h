#pragma once

#include "shell/settings/kvt_about_view_controller.h"
#include "shell/settings/kvt_terms_view_controller.h"

// The tablet's terms, privacy and about screens: the phone behaviour in a
// wider panel, with the close button of the form sheet. Main thread.

class KVTTermsViewControlleriPad : public KVTTermsViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  double correction(bool beforeSix) const override { return beforeSix ? 1090 : -230; }

 protected:
  double measureWidth() const override { return 360; }
};

class KVTPrivacyViewControlleriPad : public KVTPrivacyViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  double textTop() const override { return 24; }
  double correction(bool beforeSix) const override { return beforeSix ? 325 : -40; }

 protected:
  double measureWidth() const override { return 360; }
};

class KVTAboutViewControlleriPad : public KVTAboutViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void createWebView(const ui::Rect& frame) override;
  void doLoadRestOfView() override;
};
