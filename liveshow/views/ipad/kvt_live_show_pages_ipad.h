#pragma once

#include <memory>
#include <optional>
#include <string>

#include "liveshow/views/kvt_live_show_pages.h"

// The tablet's artist page: the phone page in two columns, the picture
// block on the left with the country information always shown below it,
// the biography and lyrics tabs on the right. Main thread.
class KVTLiveShowArtistViewiPad : public KVTLiveShowArtistView {
 public:
  static std::shared_ptr<KVTLiveShowArtistViewiPad> initWithFrame(
      const ui::Rect& frame, const std::shared_ptr<KVTArtist>& artist);

  const std::shared_ptr<KVTContentInsetLabel>& originalContentLabel() const {
    return originalContentLabel_;
  }
  const std::shared_ptr<KVTContentInsetLabel>& countryTap() const { return countryTap_; }
  const std::shared_ptr<ui::View>& originalButtonRow() const { return originalButtonRow_; }

  // The right column's text; the page only ever grows.
  void addTextToContentLabel(const std::optional<std::string>& text) override;
  // The left column's country information.
  void addTextToOriginalContentLabel(const std::optional<std::string>& text);

 protected:
  explicit KVTLiveShowArtistViewiPad(const ui::Rect& frame) : KVTLiveShowArtistView(frame) {}

 private:
  void rearrange();

  std::shared_ptr<KVTContentInsetLabel> originalContentLabel_;
  std::shared_ptr<KVTContentInsetLabel> countryTap_;
  std::shared_ptr<ui::View> originalButtonRow_;
};

// The tablet's act page: the picture block on the left, the text on the
// right. Main thread.
class KVTLiveShowActsViewiPad : public KVTLiveShowActsView {
 public:
  static std::shared_ptr<KVTLiveShowActsViewiPad> initWithFrame(const ui::Rect& frame,
                                                                const KVTAct& act);

  void setupView(const std::string& title, const std::string& song,
                 std::shared_ptr<const gfx::Image> image, const std::string& purchaseMode,
                 const std::optional<std::string>& text) override;
  void addTextToContentLabel(const std::optional<std::string>& text) override;

 protected:
  explicit KVTLiveShowActsViewiPad(const ui::Rect& frame) : KVTLiveShowActsView(frame) {}
};
