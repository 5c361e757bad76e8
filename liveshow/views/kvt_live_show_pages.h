#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/widgets/kvt_icon_button.h"
#include "liveshow/model/kvt_act.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/views/kvt_page_widgets.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"

// The artist's page of the live show: code, country, name and song, up to
// three photos, buy and remind-to-vote buttons and three text tabs
// (biography, lyrics, country information). Main thread.
class KVTLiveShowArtistView : public ui::ScrollView, public ui::ScrollViewDelegate {
 public:
  // Its subviews draw; the page itself draws nothing (no store to make).
  bool hasContentToDraw() const override { return false; }
  static std::shared_ptr<KVTLiveShowArtistView> initWithFrame(const ui::Rect& frame,
                                                              const std::shared_ptr<KVTArtist>& artist);

  const std::shared_ptr<KVTColorStateButton>& firstTab() const { return firstTab_; }
  const std::shared_ptr<KVTColorStateButton>& secondTab() const { return secondTab_; }
  const std::shared_ptr<KVTColorStateButton>& thirdTab() const { return thirdTab_; }
  const std::shared_ptr<ui::View>& separatorTab1() const { return separatorTab1_; }
  const std::shared_ptr<ui::View>& separatorTab2() const { return separatorTab2_; }
  const std::shared_ptr<ui::View>& separatorTab3() const { return separatorTab3_; }
  const std::shared_ptr<ui::ScrollView>& artistImages() const { return artistImages_; }
  // The bundle names the page looks for the artist's photos under, in the
  // order it shows them (it leaves out missing files).
  static std::vector<std::string> photoNames(const KVTArtist& artist);
  // Lays out the texts the page opens on (the biography, the name labels,
  // the buttons' titles) and loads the buttons' pictures as building the
  // page would: a page built while they are kept finds them. Main thread.
  static void layOutTextAhead(const KVTArtist& artist);
  // Reports the page as seen. Apart from the build: a page may be built
  // ahead, before it shows.
  void sendView() const;
  // Null with fewer than two photos.
  const std::shared_ptr<KVTPageControl>& pageControl() const { return pageControl_; }
  const std::shared_ptr<KVTIconButton>& buyButton() const { return buyButton_; }
  const std::shared_ptr<ui::View>& backgroundTopPart() const { return backgroundTopPart_; }
  const std::shared_ptr<ui::View>& separatorBackgroundButtons() const {
    return separatorBackgroundButtons_;
  }
  const std::shared_ptr<KVTIconButton>& remindButton() const { return remindButton_; }
  const std::shared_ptr<KVTArtist>& artist() const { return artist_; }
  const std::shared_ptr<ui::View>& buttonRow() const { return buttonRow_; }
  const std::shared_ptr<KVTContentInsetLabel>& contentLabel() const { return contentLabel_; }

  // The tabs and the buy button also run `action` on touch up inside.
  void addDisableAutoScrollingTarget(const void* target, ui::ControlAction action);
  // Shows the text (or the empty-content text) and sizes the page; the
  // build and the tabs go through it.
  virtual void addTextToContentLabel(const std::optional<std::string>& text);
  std::shared_ptr<KVTColorStateButton> createTabButton(const std::string& title,
                                                       const ui::Rect& frame);
  void enableBio();
  void enableLyrics();
  void enableCountryInfo();
  void enableButtonsForBio(bool bio, bool lyrics, bool countryInfo);
  void scrollToImage(KVTPageControl& pageControl);
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 protected:
  explicit KVTLiveShowArtistView(const ui::Rect& frame) : ui::ScrollView(frame) {}
  void build(const std::shared_ptr<KVTArtist>& artist);

 private:
  std::shared_ptr<KVTArtistInfo> info() const;
  void sendTabEvent(const char* action) const;

  std::shared_ptr<KVTColorStateButton> secondTab_;
  std::shared_ptr<ui::View> separatorTab2_;
  std::shared_ptr<KVTColorStateButton> thirdTab_;
  std::shared_ptr<ui::ScrollView> artistImages_;
  std::shared_ptr<KVTPageControl> pageControl_;
  std::shared_ptr<ui::View> separatorTab3_;
  std::shared_ptr<KVTColorStateButton> firstTab_;
  std::shared_ptr<ui::View> separatorTab1_;
  std::shared_ptr<KVTIconButton> buyButton_;
  std::shared_ptr<ui::View> backgroundTopPart_;
  std::shared_ptr<ui::View> separatorBackgroundButtons_;
  std::shared_ptr<KVTIconButton> remindButton_;
  std::shared_ptr<KVTArtist> artist_;
  std::shared_ptr<ui::View> buttonRow_;
  std::shared_ptr<KVTContentInsetLabel> contentLabel_;
};

// The opening or an interval act's page: title, song, one picture, a buy
// button and a text. Main thread.
class KVTLiveShowActsView : public ui::ScrollView {
 public:
  // Its subviews draw; the page itself draws nothing (no store to make).
  bool hasContentToDraw() const override { return false; }
  static std::shared_ptr<KVTLiveShowActsView> initWithFrame(const ui::Rect& frame,
                                                            const KVTAct& act);

  const std::shared_ptr<KVTIconButton>& buyButton() const { return buyButton_; }
  const std::shared_ptr<ui::View>& backgroundTopPart() const { return backgroundTopPart_; }
  const std::shared_ptr<KVTContentInsetLabel>& contentLabel() const { return contentLabel_; }

  virtual void setupView(const std::string& title, const std::string& song,
                         std::shared_ptr<const gfx::Image> image, const std::string& purchaseMode,
                         const std::optional<std::string>& text);
  void addDisableAutoScrollingTarget(const void* target, ui::ControlAction action);
  // Shows the text (or the empty-content text) and sizes the page.
  virtual void addTextToContentLabel(const std::optional<std::string>& text);
  // As the artist page's: the act's text. Main thread.
  static void layOutTextAhead(const KVTAct& act);
  // As the artist page's.
  void sendView() const;

 protected:
  explicit KVTLiveShowActsView(const ui::Rect& frame) : ui::ScrollView(frame) {}
  // Builds the page from the act through setupView.
  void setUpWithAct(const KVTAct& act);

 private:
  std::shared_ptr<KVTIconButton> buyButton_;
  std::shared_ptr<ui::View> backgroundTopPart_;
  std::shared_ptr<KVTContentInsetLabel> contentLabel_;
};
