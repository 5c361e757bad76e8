#include <algorithm>

#include "liveshow/live_show_support.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/views/kvt_final_result_cell.h"
#include "liveshow/views/kvt_live_show_page_factory.h"
#include "platform/base/locale.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"

// --- What is prepared ahead for the pages beside the shown one ---

// The fonts and glyphs the pages will show are loaded when the pages
// arrive, so the frame that switches to a page does not pay for their
// first use (font lookup, fallback, rasterising).
void KVTLiveShowViewController::warmPageFonts() {
  std::string text = "\u2026";  // the ellipsis of cut lines
  for (char c = 0x20; c < 0x7F; ++c) text += c;
  const std::string locale = base::Locale::current().identifier();
  for (const auto& page : artists_) {
    if (page.artist) {
      text += page.artist->ddi() + page.artist->name() + page.artist->song();
      if (auto info = page.artist->artistInfoForLocale(locale))
        text += info->countryName() + info->bio() + info->lyrics() + info->countryInfo();
    } else if (page.act) {
      text += page.act->name + page.act->songTitle + page.act->text;
    }
  }
  if (text == warmedText_) return;
  warmedText_ = text;
  // Those of the artist, act, vote and results pages.
  static const std::pair<const char*, double> kFonts[] = {
      {screen_kit::kFontBold, 18},   {screen_kit::kFontMedium, 12}, {screen_kit::kFontItalic, 12},
      {screen_kit::kFontLight, 12},  {screen_kit::kFontBold, 12},   {screen_kit::kFontMedium, 16},
      {screen_kit::kFontMedium, 22},
  };
  std::vector<ui::Font> fonts;
  for (const auto& [name, size] : kFonts) fonts.push_back(screen_kit::font(name, size));
  gfx::warmFonts(fonts, text, ui::Screen::mainScreen().scale());
}

void KVTLiveShowViewController::layOutTextsAhead() {
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  const int shown = currentPage_;
  rl::RunLoop::main().performAfter(kLiveShowTextsAheadDelay, [weak, shown] {
    auto screen = weak.lock();
    if (!screen) return;
    // The pages switches took off the screen go now, outside a switch.
    screen->pagesLeft_.clear();
    // A later switch lays out its own.
    if (screen->currentPage_ != shown) return;
    for (const int p : {shown + 1, shown - 1}) {
      if (p < 0 || p >= static_cast<int>(screen->artists_.size())) continue;
      const KVTLiveShowPage& page = screen->artists_[static_cast<std::size_t>(p)];
      // The next artist or act page is built whole, its texts laid out.
      if (p == shown + 1 &&
          (page.kind == KVTLiveShowPage::Kind::Artist || page.kind == KVTLiveShowPage::Kind::Act)) {
        screen->buildPageAhead(p);
        continue;
      }
      if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist)
        KVTLiveShowArtistView::layOutTextAhead(*page.artist);
      else if (page.kind == KVTLiveShowPage::Kind::Act && page.act)
        KVTLiveShowActsView::layOutTextAhead(*page.act);
      else if (page.kind == KVTLiveShowPage::Kind::Vote) {
        KVTLiveShowVotingTableView::findPhrasesAhead();
        if (p == shown + 1) screen->loadVotingTableAhead(p);
      } else if (page.kind == KVTLiveShowPage::Kind::Results) {
        KVTLiveShowFinalResultsView::findPhrasesAhead();
        // The scoreboard has a row for each song.
        const auto songs = std::count_if(
            screen->artists_.begin(), screen->artists_.end(),
            [](const KVTLiveShowPage& each) { return each.kind == KVTLiveShowPage::Kind::Artist; });
        KVTFinalResultCell::fitNumbersAhead(static_cast<int>(songs));
        if (p == shown + 1) {
          auto headline = KVTLiveShowFinalResultsView::makeHeadlineCell();
          live_show_support::layOutTexts(*headline);
          screen->resultsHeadlineAhead_ = std::move(headline);
          // The rows name the countries much as their artists' pages do.
          const std::string locale = base::Locale::current().identifier();
          std::vector<std::string> countries;
          for (const auto& each : screen->artists_)
            if (each.artist)
              if (auto info = each.artist->artistInfoForLocale(locale))
                countries.push_back(info->countryName());
          KVTLiveShowFinalResultsView::layOutRowsAhead(countries);
        }
      }
    }
  });
}

void KVTLiveShowViewController::decodePhotosAhead() {
  std::vector<std::string> names;
  for (const int p : {currentPage_ + 1, currentPage_ - 1}) {
    if (p < 0 || p >= static_cast<int>(artists_.size())) continue;
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(p)];
    if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist) {
      for (auto& name : KVTLiveShowArtistView::photoNames(*page.artist))
        names.push_back(std::move(name));
    } else if (page.kind == KVTLiveShowPage::Kind::Act && page.act &&
               !page.act->imageName.empty()) {
      names.push_back(page.act->imageName);
    }
  }
  // Those of pages no longer beside the shown one are let go, once the
  // new ones are found: the page left is beside the new one, and its
  // photos are not decoded again.
  std::shared_ptr<PhotosAhead> before = std::move(photosAhead_);
  auto held = std::make_shared<PhotosAhead>();
  photosAhead_ = held;
  if (names.empty()) return;
  const double scale = ui::Screen::mainScreen().scale();
  std::weak_ptr<PhotosAhead> weak = held;
  rl::globalQueue(rl::Priority::Low)->async([weak, before, names = std::move(names), scale] {
    for (const std::string& name : names) {
      // Left alone once the screen moved on or went away.
      if (weak.expired()) return;
      // The named image itself: the pages' look-up finds it while it is held.
      std::shared_ptr<const gfx::Image> photo = gfx::Image::named(name, scale);
      if (!photo) continue;
      auto ahead = weak.lock();
      if (!ahead) return;
      std::lock_guard lock(ahead->mutex);
      ahead->photos.push_back(std::move(photo));
    }
  });
}

std::vector<std::shared_ptr<const gfx::Image>> KVTLiveShowViewController::photosAhead() const {
  auto held = photosAhead_;
  if (!held) return {};
  std::lock_guard lock(held->mutex);
  return held->photos;
}
