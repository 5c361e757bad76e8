/*
 * Builds the live show's artist and act pages, each a scroll view with a dark top panel of labels,
 * a picture and buttons above a content label whose text height sets the page's content height.
 * The artist page prefers the store's copy of its artist, pages through up to three photos tied to
 * a page control, and switches the content among bio, lyrics and country info with three tabs that
 * also send analytics events. The act page shows one picture, a buy button and its text. The
 * static layOutTextAhead helpers run the same text measuring and label layout before any page is
 * built.
 */
#include "liveshow/views/kvt_live_show_pages.h"

#include <cmath>
#include <tuple>
#include <utility>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "liveshow/live_show_support.h"
#include "platform/base/format.h"
#include "platform/base/locale.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/store/context.h"
#include "platform/ui/device.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"

namespace {

using live_show_support::dark;
using live_show_support::photoNamed;
using live_show_support::rule;
// Normal-state tab background; selected and highlighted tabs use the dark panel colour instead.
ui::Color tab() { return ui::Color::white(1, 0.3); }

using live_show_support::filled;

// Only the mode "song" takes the song title; any other mode, empty included, takes the album
// title.
std::string buyTitle(const std::string& purchaseMode) {
  return screen_kit::localizedText(purchaseMode == "song" ? "live_liveshow_buy_song_button_title"
                                                          : "live_liveshow_buy_album_button_title");
}

std::shared_ptr<KVTContentInsetLabel> makeContentLabel(double y) {
  // Insets of 22 on each side leave 300 - 44 = 256 points for text, the width contentTextHeight
  // measures in.
  auto label = std::make_shared<KVTContentInsetLabel>(ui::Rect(10, y, 300, 40));
  label->topInset = 15;
  label->leftInset = 22;
  label->rightInset = 22;
  label->bottomInset = 0;
  label->setBackgroundColor(dark());
  auto& text = label->textLabel();
  text->setFont(screen_kit::font(screen_kit::kFontLight, 12));
  text->setTextColor(ui::Color::whiteColor());
  // A cap of 200 lines with word wrap lets long bios and lyrics show in full.
  text->setNumberOfLines(200);
  text->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  label->layoutSubviews();
  return label;
}

// The height in whole points of a content label's text; 0 for none. The
// layout made here is the one the label draws.
double contentTextHeight(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  // Measured at width 256 with an effectively unbounded height, then rounded up.
  return std::ceil(gfx::sizeWithFont(*text, screen_kit::font(screen_kit::kFontLight, 12),
                                     gfx::Size(256, 1e9), gfx::LineBreakMode::WordWrap)
                       .height);
}

// Shows the text (or the empty-content text) in the label at `labelY` and
// sizes the page below it; the text's height in whole points.
void fillContent(ui::ScrollView& page, KVTContentInsetLabel& label, double labelY,
                 double contentExtra, const std::optional<std::string>& text) {
  // The height comes from the given text, so with no text h is 0 and the label is 40 high showing
  // the empty-content text.
  const double h = contentTextHeight(text);
  label.setText(text && !text->empty() ? *text : screen_kit::localizedText("live_liveshow_artist_content_empty"));
  // The label is 40 taller than its text, and the content height is the text height plus
  // contentExtra; the callers' extras are their label y plus 40 plus 20 more, so a 300-high bio on
  // the artist page gives a 340-high label and a content height of 729.
  label.setFrame({10, labelY, 300, h + 40});
  label.layoutSubviews();
  page.setContentSize({320, h + contentExtra});
}

// The artist page's buy and remind-to-vote buttons.
std::pair<std::shared_ptr<KVTIconButton>, std::shared_ptr<KVTIconButton>> makeArtistButtons(
    const KVTArtist* artist) {
  // The buy button takes its title from the artist's purchase mode, empty with no artist; the
  // remind button is given two icon names.
  return {std::make_shared<KVTIconButton>(ui::Rect(10, 254, 124, 30), "btn_blue.png",
                                          buyTitle(artist ? artist->iosPurchaseMode() : ""),
                                          "btn_music_shop.png"),
          std::make_shared<KVTIconButton>(
              ui::Rect(143, 254, 147, 30), "btn_red.png",
              screen_kit::localizedText("live_liveshow_remind_to_vote_button_title"),
              "img_heart_timeline_inactive.png", "img_heart_timeline.png")};
}

// The artist's song code, country, name and song atop its page.
void addNameLabels(ui::View& top, const KVTArtist* artist, const KVTArtistInfo* info) {
  // A null artist or info gives empty texts rather than no labels.
  top.addSubview(
      screen_kit::makeLabel({10, 8, 36, 20}, {.font = screen_kit::kFontBold, .size = 18}, artist ? artist->ddi() : ""));
  top.addSubview(
      screen_kit::makeLabel({46, 8, 200, 20}, {.font = screen_kit::kFontBold, .size = 18}, info ? info->countryName() : ""));
  top.addSubview(
      screen_kit::makeLabel({46, 32, 220, 14}, {.font = screen_kit::kFontMedium, .size = 12}, artist ? artist->name() : ""));
  top.addSubview(
      screen_kit::makeLabel({46, 50, 220, 12}, {.font = screen_kit::kFontItalic, .size = 12}, artist ? artist->song() : ""));
}

}  // namespace

// --- Artist page ---

std::shared_ptr<KVTLiveShowArtistView> KVTLiveShowArtistView::initWithFrame(
    const ui::Rect& frame, const std::shared_ptr<KVTArtist>& artist) {
  std::shared_ptr<KVTLiveShowArtistView> view(new KVTLiveShowArtistView(frame));
  view->build(artist);
  return view;
}

// Lowercases the country code and names up to three photos: "DE" gives de_1.jpg, de_2.jpg and
// de_3.jpg; an empty code gives none. The unsigned char cast keeps tolower defined for every byte.
std::vector<std::string> KVTLiveShowArtistView::photoNames(const KVTArtist& artist) {
  std::string code = artist.countryCode();
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> names;
  for (int n = 1; n <= 3 && !code.empty(); ++n)
    names.push_back(code + "_" + std::to_string(n) + ".jpg");
  return names;
}

void KVTLiveShowArtistView::layOutTextAhead(const KVTArtist& artist) {
  // Only the bio, the text the page shows first, is measured ahead; a throwaway top panel then
  // gets the same name labels and buttons so layOutTexts lays them out as the real page will.
  auto i = artist.artistInfoForLocale(base::Locale::current().identifier());
  if (i) contentTextHeight(i->bio());
  // The name labels and the buttons (their pictures kept a while) as the
  // page will have them.
  auto top = filled({10, 33, 300, 295}, dark());
  addNameLabels(*top, &artist, i.get());
  auto [buy, remind] = makeArtistButtons(&artist);
  top->addSubview(buy);
  top->addSubview(remind);
  live_show_support::layOutTexts(*top);
}

// Looked up anew at each call for the current locale, so every tab switch reads the info of the
// locale then in force.
std::shared_ptr<KVTArtistInfo> KVTLiveShowArtistView::info() const {
  return artist_ ? artist_->artistInfoForLocale(base::Locale::current().identifier()) : nullptr;
}

void KVTLiveShowArtistView::build(const std::shared_ptr<KVTArtist>& given) {
  artist_ = given;
  // The store's object with the same ID is preferred; with no context, no object, or one that
  // isn't a KVTArtist, the given pointer stays.
  if (given)
    if (store::ContextPtr context = ST_defaultContext())
      if (auto fetched = std::dynamic_pointer_cast<KVTArtist>(context->objectWithID(given->objectID())))
        artist_ = fetched;
  const auto i = info();

  backgroundTopPart_ = filled({10, 33, 300, 295}, dark());
  addNameLabels(*backgroundTopPart_, artist_.get(), i.get());

  artistImages_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 70, 300, 174));
  artistImages_->setPagingEnabled(true);
  artistImages_->setShowsHorizontalScrollIndicator(false);
  // The view itself is the scroll delegate, so scrollViewDidScroll can move the page control.
  artistImages_->setDelegate(std::dynamic_pointer_cast<ui::ScrollViewDelegate>(shared()));
  int count = 0;
  // Missing photos are skipped without a gap: count rises only for found ones, so each found photo
  // sits at 300 times its place among them.
  for (const std::string& name : artist_ ? photoNames(*artist_) : std::vector<std::string>{}) {
    auto photo = photoNamed(name, {300, 174});
    if (!photo) continue;
    auto imageView = std::make_shared<ui::ImageView>(ui::Rect(300.0 * count, 0, 300, 174));
    imageView->setImage(photo);
    artistImages_->addSubview(imageView);
    ++count;
  }
  // No photos give a content width of 0.
  artistImages_->setContentSize({300.0 * count, 174});
  backgroundTopPart_->addSubview(artistImages_);
  // The page control appears only with two or more photos; otherwise pageControl_ stays null,
  // which scrollViewDidScroll checks before using it.
  if (count > 1) {
    pageControl_ = std::make_shared<KVTPageControl>(ui::Rect(125, 220, 50, 15));
    pageControl_->setNumberOfPages(count);
    pageControl_->setCurrentPage(0);
    pageControl_->addTarget(
        this,
        [this](ui::Control& sender, const ui::Event*) {
          if (auto* pc = dynamic_cast<KVTPageControl*>(&sender)) scrollToImage(*pc);
        },
        ui::kControlEventTouchUpInside);
    backgroundTopPart_->addSubview(pageControl_);
  }

  std::tie(buyButton_, remindButton_) = makeArtistButtons(artist_.get());
  backgroundTopPart_->addSubview(buyButton_);
  backgroundTopPart_->addSubview(remindButton_);
  backgroundTopPart_->addSubview(filled({0, 295, 300, 1}, rule()));
  addSubview(backgroundTopPart_);

  buttonRow_ = std::make_shared<ui::View>(ui::Rect(10, 338, 300, 31));
  separatorBackgroundButtons_ = filled({0, 0, 300, 1}, rule());
  firstTab_ =
      createTabButton(screen_kit::localizedText("live_liveshow_bio_button_title"), {0, 1, 99, 30});
  separatorTab1_ = filled({99, 1, 1, 30}, dark());
  secondTab_ = createTabButton(screen_kit::localizedText("live_liveshow_lyrics_button_title"),
                               {100, 1, 99, 30});
  separatorTab2_ = filled({199, 1, 1, 30}, dark());
  thirdTab_ = createTabButton(screen_kit::localizedText("live_liveshow_country_info_button_title"),
                              {200, 1, 99, 30});
  separatorTab3_ = filled({299, 1, 1, 30}, dark());
  // Three 99-wide tabs and three 1-wide separators fill the 300-wide row below a 1-high rule.
  for (const ui::ViewPtr& v :
       {separatorBackgroundButtons_, ui::ViewPtr(firstTab_), separatorTab1_,
        ui::ViewPtr(secondTab_), separatorTab2_, ui::ViewPtr(thirdTab_), separatorTab3_})
    buttonRow_->addSubview(v);
  addSubview(buttonRow_);
  // Each tab fills the content label with its text, selects itself and sends its event.
  firstTab_->addTarget(this, [this](ui::Control&, const ui::Event*) { enableBio(); },
                       ui::kControlEventTouchUpInside);
  secondTab_->addTarget(this, [this](ui::Control&, const ui::Event*) { enableLyrics(); },
                        ui::kControlEventTouchUpInside);
  thirdTab_->addTarget(this, [this](ui::Control&, const ui::Event*) { enableCountryInfo(); },
                       ui::kControlEventTouchUpInside);

  contentLabel_ = makeContentLabel(369);
  addSubview(contentLabel_);
  // The first tab is selected without animation to match the bio text filled next.
  firstTab_->setSelected(true, false);
  addTextToContentLabel(i ? std::optional<std::string>(i->bio()) : std::nullopt);
}

void KVTLiveShowArtistView::sendView() const {
  // A null artist sends an empty code.
  KVTSendView(base::format("liveShow-%@", artist_ ? artist_->countryCode() : std::string()));
}

std::shared_ptr<KVTColorStateButton> KVTLiveShowArtistView::createTabButton(
    const std::string& title, const ui::Rect& frame) {
  auto button = std::make_shared<KVTColorStateButton>();
  button->setFrame(frame);
  button->setTitle(title, ui::kControlStateNormal);
  if (auto label = button->titleLabel())
    label->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
  button->setBackgroundColorForState(tab(), ui::kControlStateNormal);
  button->setBackgroundColorForState(dark(), ui::kControlStateSelected);
  button->setBackgroundColorForState(dark(), ui::kControlStateHighlighted);
  return button;
}

void KVTLiveShowArtistView::addDisableAutoScrollingTarget(const void* target,
                                                          ui::ControlAction action) {
  // The caller's action is added alongside the controls' own handlers, on the three tabs and the
  // buy button; the remind button gets none.
  for (ui::Control* c : {static_cast<ui::Control*>(firstTab_.get()),
                         static_cast<ui::Control*>(secondTab_.get()),
                         static_cast<ui::Control*>(thirdTab_.get()),
                         static_cast<ui::Control*>(buyButton_.get())})
    c->addTarget(target, action, ui::kControlEventTouchUpInside);
}

void KVTLiveShowArtistView::addTextToContentLabel(const std::optional<std::string>& text) {
  // The artist page's label sits at 369, below the tab row, with a content extra of 429.
  fillContent(*this, *contentLabel_, 369, 429, text);
}

void KVTLiveShowArtistView::sendTabEvent(const char* action) const {
  // Each event carries the artist's country code, empty when there is no artist.
  KVTSendEvent("buttonPress", action, artist_ ? artist_->countryCode() : std::string(),
               base::Value(1));
}

void KVTLiveShowArtistView::enableBio() {
  auto i = info();
  addTextToContentLabel(i ? std::optional<std::string>(i->bio()) : std::nullopt);
  enableButtonsForBio(true, false, false);
  sendTabEvent("liveShowArtistBio");
}

void KVTLiveShowArtistView::enableLyrics() {
  auto i = info();
  addTextToContentLabel(i ? std::optional<std::string>(i->lyrics()) : std::nullopt);
  enableButtonsForBio(false, true, false);
  sendTabEvent("liveShowArtistLyrics");
}

void KVTLiveShowArtistView::enableCountryInfo() {
  auto i = info();
  addTextToContentLabel(i ? std::optional<std::string>(i->countryInfo()) : std::nullopt);
  enableButtonsForBio(false, false, true);
  sendTabEvent("liveShowArtistInfo");
}

// Selects exactly the tabs passed true, animated; each caller passes a single true.
void KVTLiveShowArtistView::enableButtonsForBio(bool bio, bool lyrics, bool countryInfo) {
  firstTab_->setSelected(bio, true);
  secondTab_->setSelected(lyrics, true);
  thirdTab_->setSelected(countryInfo, true);
}

void KVTLiveShowArtistView::scrollToImage(KVTPageControl& pageControl) {
  const ui::Rect f = artistImages_->frame();
  // Scrolls to the photo at the page control's index times the scroll view's width.
  artistImages_->scrollRectToVisible(
      {f.size.width * pageControl.currentPage(), 0, f.size.width, f.size.height}, true);
}

void KVTLiveShowArtistView::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != artistImages_.get() || !pageControl_) return;
  const double x = scrollView.contentOffset().x;
  // Rounds to the nearest photo: floor((x - 150) / 300) + 1 gives 0 for an offset of 149, 1 for
  // 150 and 2 for 450.
  pageControl_->setCurrentPage(static_cast<int>(std::floor((x - 150) / 300)) + 1);
}

// --- Act page ---

std::shared_ptr<KVTLiveShowActsView> KVTLiveShowActsView::initWithFrame(const ui::Rect& frame,
                                                                        const KVTAct& act) {
  std::shared_ptr<KVTLiveShowActsView> view(new KVTLiveShowActsView(frame));
  view->setUpWithAct(act);
  return view;
}

// Only the act's text is measured ahead; the act page's name labels get no layout here.
void KVTLiveShowActsView::layOutTextAhead(const KVTAct& act) { contentTextHeight(act.text); }

void KVTLiveShowActsView::setUpWithAct(const KVTAct& act) {
  // An empty image name gives a null image rather than a lookup.
  setupView(act.name, act.songTitle,
            act.imageName.empty() ? nullptr : photoNamed(act.imageName, {300, 174}),
            act.iosPurchaseMode, act.text);
}

void KVTLiveShowActsView::setupView(const std::string& title, const std::string& song,
                                    std::shared_ptr<const gfx::Image> image,
                                    const std::string& purchaseMode,
                                    const std::optional<std::string>& text) {
  backgroundTopPart_ = filled({10, 33, 300, 295}, dark());
  backgroundTopPart_->addSubview(
      screen_kit::makeLabel({10, 8, 250, 20}, {.font = screen_kit::kFontBold, .size = 18}, title));
  backgroundTopPart_->addSubview(screen_kit::makeLabel(
      {10, 38, 250, 14}, {.font = screen_kit::kFontMedium, .size = 12}, song));
  auto picture = std::make_shared<ui::ImageView>(ui::Rect(0, 70, 300, 174));
  picture->setImage(std::move(image));
  backgroundTopPart_->addSubview(picture);
  // A single buy button takes the full 280 width, as the act page has no remind button.
  buyButton_ = std::make_shared<KVTIconButton>(ui::Rect(10, 254, 280, 30), "btn_blue.png",
                                               buyTitle(purchaseMode), "btn_music_shop.png");
  backgroundTopPart_->addSubview(buyButton_);
  backgroundTopPart_->addSubview(filled({0, 295, 300, 1}, rule()));
  addSubview(backgroundTopPart_);

  // With no tab row, the act page's label sits at 338.
  contentLabel_ = makeContentLabel(338);
  addSubview(contentLabel_);
  addTextToContentLabel(text);
}

void KVTLiveShowActsView::sendView() const { KVTSendView("liveShowOpeningIntervalAct"); }

void KVTLiveShowActsView::addDisableAutoScrollingTarget(const void* target,
                                                        ui::ControlAction action) {
  // Only the buy button gets the caller's action.
  buyButton_->addTarget(target, std::move(action), ui::kControlEventTouchUpInside);
}

void KVTLiveShowActsView::addTextToContentLabel(const std::optional<std::string>& text) {
  // Label at 338 with a content extra of 398, again 20 points below the label.
  fillContent(*this, *contentLabel_, 338, 398, text);
}
