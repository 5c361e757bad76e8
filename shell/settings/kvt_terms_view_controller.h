#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/widgets/attributed_label.h"
#include "platform/ui/scroll_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// A bundle text (terms of use, privacy statement) in the chosen language,
// white on a dark panel in a scroll view, its headings set in a medium
// font. The content is built anew, replacing the last, on every
// appearance. Main thread.
class KVTLegalTextViewController : public KVTBaseContentViewController {
 public:
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<AttributedLabel>& text() const { return text_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void adjustWhenMenuOpens(bool opens) override;
  std::string localizedFilePath() const;
  // The panel's height for the text: measured, with the screen's
  // correction, never less than the measured height.
  virtual double calcHeight(const std::optional<std::string>& text, const ui::Font& font) const;

  // The screen's file, title key, analytics name and headings.
  virtual const char* fileName() const = 0;
  virtual const char* titleKey() const = 0;
  virtual const char* screenName() const = 0;
  virtual std::vector<std::string> headings() const = 0;
  // The label's y on the phone.
  virtual double textTop() const = 0;
  // The height correction for systems before 6.0 and from 6.0 on.
  virtual double correction(bool beforeSix) const = 0;

 protected:
  virtual double measureWidth() const { return 280; }
  // The heading font over the first occurrence of each heading.
  gfx::AttributedString emphasiseHeadings(gfx::AttributedString& text) const;

  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::View> backgroundView_;
  std::shared_ptr<AttributedLabel> text_;
};

class KVTTermsViewController : public KVTLegalTextViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  const char* fileName() const override { return "terms"; }
  const char* titleKey() const override { return "menu_terms_title"; }
  const char* screenName() const override { return "terms"; }
  std::vector<std::string> headings() const override;
  double textTop() const override { return 24; }
  double correction(bool beforeSix) const override { return beforeSix ? 1090 : -270; }
};

class KVTPrivacyViewController : public KVTLegalTextViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  const char* fileName() const override { return "privacy"; }
  const char* titleKey() const override { return "menu_privacy_title"; }
  const char* screenName() const override { return "privacy"; }
  std::vector<std::string> headings() const override;
  double textTop() const override { return 10; }
  double correction(bool beforeSix) const override { return beforeSix ? 325 : -110; }
};
