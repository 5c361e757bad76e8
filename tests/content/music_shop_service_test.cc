/*
 * Tests the music shop service, which fetches the song list, stores it and reports songs or a
 * failure to its delegate. Each load sends the stored ETag as If-None-Match. A new list replaces
 * the stored songs and their infos as a whole and saves the new ETag. A 304, an unusable reply, a
 * transport failure or being offline falls back to the stored songs, sorted by country code. The
 * `Outcomes` delegate turns each callback into a string, so tests compare outcomes as text while
 * the fixture's test server scripts the replies and counts requests.
 */
#include "content/shop/kvt_music_shop_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "content/loaders/kvt_stored_import.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "platform/base/json.h"
#include "shell/config/kvt_config_loader.h"
#include "tests/content/shop_fixture.h"

namespace shoptest {
namespace {

// A song object of the reply: its country code, title, purchase mode and
// infos ("locale=name" pairs).
std::string song(const std::string& cc, const std::string& title,
                 const std::vector<std::string>& infos = {"default=Land"},
                 const std::string& mode = "song") {
  std::string json = R"({"countryCode": ")" + cc + R"(", "title": ")" + title +
                     R"(", "artist": "Artist )" + cc + R"(", "iosPurchaseMode": ")" + mode +
                     R"(", "iosPurchaseUrl": "https://store.example/)" + cc + R"(", "infos": [)";
  // Each info is split at its first '=': "de_DE=Aurelien" gives locale "de_DE" and country name
  // "Aurelien".
  for (std::size_t i = 0; i < infos.size(); ++i) {
    auto eq = infos[i].find('=');
    json += (i ? ", " : "") + std::string(R"({"locale": ")") + infos[i].substr(0, eq) +
            R"(", "countryName": ")" + infos[i].substr(eq + 1) + "\"}";
  }
  return json + "]}";
}

// Joins already-built song objects into a JSON array with ", " between them.
std::string list(const std::vector<std::string>& songs) {
  std::string json = "[";
  for (std::size_t i = 0; i < songs.size(); ++i) json += (i ? ", " : "") + songs[i];
  return json + "]";
}

// Records outcomes as "fresh XA,XB", "stored XA,XB" or "failed <text>".
class Outcomes : public KVTMusicShopServiceDelegate {
 public:
  std::vector<std::string> seen;
  void successfullyLoadedSongs(const std::vector<std::shared_ptr<KVTSong>>& songs,
                               bool cached) override {
    std::string codes;
    // A song without a country code shows as "?", and an empty list leaves `codes` empty, so the
    // string ends in a space: "fresh ".
    for (const auto& s : songs) codes += (codes.empty() ? "" : ",") + s->countryCode().value_or("?");
    // "fresh" marks songs from a new reply, and "stored" marks songs served from the store.
    seen.push_back((cached ? "stored " : "fresh ") + codes);
  }
  void failedLoadingSongs(const std::string& message) override {
    seen.push_back("failed " + message);
  }
};

// The text that `failedLoadingSongs` is expected to receive when nothing is stored.
const std::string kFailed =
    "failed The music shop could not be loaded. Please check your internet connection and try "
    "again.";

class MusicShopServiceTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    // Every test's requests go to the shop path, which the test server then answers.
    route(kMusicShopPath);
    service_ = KVTMusicShopService::init();
    service_->setDelegate(outcomes_);
  }
  std::string load() {
    // Exactly one outcome per load is expected; if none arrives, "none" is returned so the
    // comparison fails with a readable value.
    const std::size_t before = outcomes_->seen.size();
    service_->loadSongs();
    drain();
    EXPECT_EQ(outcomes_->seen.size(), before + 1);
    return outcomes_->seen.size() > before ? outcomes_->seen.back() : "none";
  }
  static std::string storedEtag() { return defaults().stringForKey(kMusicShopEtagKey); }
  static std::size_t count(const char* entity) {
    auto all = ST_findAllInContext(entity, ST_defaultContext());
    // A null fetch result counts as 0.
    return all ? all->size() : 0;
  }
  // Returns the first song with that country code, or null.
  static std::shared_ptr<KVTSong> stored(const std::string& cc) {
    return std::dynamic_pointer_cast<KVTSong>(
        ST_findFirstByAttribute(KVTSong::kEntityName, "countryCode", base::Value(cc)));
  }

  std::shared_ptr<KVTMusicShopService> service_;
  // Created with the fixture, so `SetUp` can hand it to the service as its delegate.
  std::shared_ptr<Outcomes> outcomes_ = std::make_shared<Outcomes>();
};

TEST_F(MusicShopServiceTest, FirstLoadThenNotModifiedThenANewList) {
  answer({200, "e1", list({song("XB", "Two"), song("XA", "One", {"default=Aurelia", "de_DE=Aurelien"})})});
  // Fresh songs come in reply order, XB then XA; the stored list below comes sorted, XA then XB.
  EXPECT_EQ(load(), "fresh XB,XA");
  EXPECT_EQ(lastIfNoneMatch(), "<none>");  // sent empty; the server drops empty headers
  EXPECT_EQ(storedEtag(), "e1");
  // Every field of the reply is stored, and one info is stored per locale.
  auto one = stored("XA");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title(), "One");
  EXPECT_EQ(one->artist(), "Artist XA");
  EXPECT_EQ(one->iosPurchaseUrl(), "https://store.example/XA");
  EXPECT_EQ(one->infos().size(), 2u);

  // A 304 serves the stored songs and keeps the ETag that was sent.
  answer({304, "", ""});
  EXPECT_EQ(load(), "stored XA,XB");
  EXPECT_EQ(lastIfNoneMatch(), "e1");

  // A new list replaces the old one whole, infos included.
  answer({200, "e2", list({song("XC", "Three")})});
  // The old songs and all their infos are gone, leaving one of each.
  EXPECT_EQ(load(), "fresh XC");
  EXPECT_EQ(storedEtag(), "e2");
  EXPECT_EQ(count(KVTSong::kEntityName), 1u);
  EXPECT_EQ(count(KVTSongInfo::kEntityName), 1u);

  // An empty array is a usable reply: it empties the store and reports no songs.
  answer({200, "e3", "[]"});
  EXPECT_EQ(load(), "fresh ");
  EXPECT_EQ(count(KVTSong::kEntityName), 0u);
  EXPECT_EQ(count(KVTSongInfo::kEntityName), 0u);
}

TEST_F(MusicShopServiceTest, SameListAgainKeepsEverySongWithNewInfoIdents) {
  answer({200, "e1", list({song("XA", "One"), song("XB", "Two")})});
  EXPECT_EQ(load(), "fresh XA,XB");
  // The info ident of XA's first info after the first load.
  const std::string first = stored("XA")->infos().at(0)->ident().value_or("");
  // The same songs under a new ETag are stored again, and their infos are created anew.
  answer({200, "e1b", list({song("XA", "One"), song("XB", "Two")})});
  EXPECT_EQ(load(), "fresh XA,XB");
  EXPECT_EQ(count(KVTSong::kEntityName), 2u);
  EXPECT_EQ(count(KVTSongInfo::kEntityName), 2u);
  const std::string second = stored("XA")->infos().at(0)->ident().value_or("");
  EXPECT_NE(first, second);
  EXPECT_NE(stored("XB")->infos().at(0)->ident(), second);
  // Idents look like digits, a dot, six digits, then "-locale", e.g. "1234.567890-default"; XB's
  // info gets a different ident from XA's.
  EXPECT_TRUE(std::regex_match(second, std::regex(R"(\d+\.\d{6}-default)"))) << second;
}

TEST_F(MusicShopServiceTest, UnusableRepliesKeepTheStoredListAndItsEtag) {
  // Each case leaves the stored list, its count and the "e1" ETag as they were, and the next 304
  // still matches "e1".
  const std::vector<std::pair<std::string, Reply>> cases = {
      {"server error", {500, "e9", list({song("XC", "Three")})}},
      {"not found", {404, "e9", "<html>not here</html>"}},
      {"not JSON", {200, "e9", "[{\"countryCode\": "}},
      {"empty body", {200, "e9", ""}},
      {"an object", {200, "e9", R"({"songs": []})"}},
      {"a song that is no object", {200, "e9", "[" + song("XC", "Three") + ", 7]"}},
      {"a number for a title", {200, "e9", R"([{"title": 7, "iosPurchaseUrl": "https://s.example/1"}])"}},
      {"a number for a purchase link", {200, "e9", R"([{"title": "Three", "iosPurchaseUrl": 3}])"}},
      {"infos not a list", {200, "e9", R"([{"iosPurchaseUrl": "https://s.example/1", "infos": {}}])"}},
      {"a number for a locale",
       {200, "e9", R"([{"iosPurchaseUrl": "https://s.example/1", "infos": [{"locale": 1}]}])"}},
  };
  answer({200, "e1", list({song("XB", "Two"), song("XA", "One")})});
  ASSERT_EQ(load(), "fresh XB,XA");
  for (const auto& [name, reply] : cases) {
    answer(reply);
    // The failed reply gives the stored songs, not the message.
    EXPECT_EQ(load(), "stored XA,XB") << name;
    EXPECT_EQ(storedEtag(), "e1") << name;
    EXPECT_EQ(count(KVTSong::kEntityName), 2u) << name;
    answer({304, "", ""});
    EXPECT_EQ(load(), "stored XA,XB") << name;
    EXPECT_EQ(lastIfNoneMatch(), "e1") << name;
  }
}

TEST_F(MusicShopServiceTest, NothingStoredGivesTheMessage) {
  // With nothing stored, both a server error and unparsable text give the message, and no ETag
  // string is saved.
  answer({500, "e9", "[]"});
  EXPECT_EQ(load(), kFailed);
  answer({200, "e9", "nonsense"});
  EXPECT_EQ(load(), kFailed);
  EXPECT_FALSE(defaults().objectForKey(kMusicShopEtagKey).isString());
  // A 304 for a request without an ETag is not asked again.
  answer({304, "", ""});
  // The 304 also gives the message; three requests in all means the service does not retry without
  // the If-None-Match header.
  EXPECT_EQ(load(), kFailed);
  EXPECT_EQ(server_.countOf(kMusicShopPath), 3);
}

TEST_F(MusicShopServiceTest, A304OverAnEmptyStoreLoadsAgainWithoutTheEtag) {
  // The back end answers 304 to the ETag it sent last, else the list.
  std::string body = "[]";
  // The server returns 304 only when it receives "e5"; otherwise it sends the body with ETag "e5".
  server_.get(kMusicShopPath, [&body](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("If-None-Match") == "e5") {
      res.status = 304;
      return;
    }
    res.set_header("Etag", "e5");
    res.set_content(body, "application/json");
  });
  // The store was emptied while the ETag stayed.
  defaults().setObject(kMusicShopEtagKey, base::Value("e5"));
  // The stored ETag is "e5" but no songs are stored.
  body = "[" + song("XA", "One") + "]";
  // Two requests: the 304 to "e5" finds nothing stored, so the service asks again without the ETag
  // and gets the list.
  EXPECT_EQ(load(), "fresh XA");
  EXPECT_EQ(server_.countOf(kMusicShopPath), 2);
  EXPECT_EQ(lastIfNoneMatch(), "<none>");
  EXPECT_EQ(storedEtag(), "e5");
  // Songs stored: a 304 serves them with one request.
  EXPECT_EQ(load(), "stored XA");
  // With a song stored, the 304 is used, which is one more request, three in all.
  EXPECT_EQ(server_.countOf(kMusicShopPath), 3);
  // An empty list, then a 304: still the empty list, not the message.
  defaults().removeObjectForKey(kMusicShopEtagKey);
  body = "[]";
  // With no ETag stored, the first load takes one request and gets "[]" with "e5" (count 4). The
  // second sends "e5", gets 304 over an empty store, and retries (count 6). It still reports the
  // empty list.
  EXPECT_EQ(load(), "fresh ");
  EXPECT_EQ(load(), "fresh ");
  EXPECT_EQ(server_.countOf(kMusicShopPath), 6);
}

TEST_F(MusicShopServiceTest, SongsThatShareAnAlbumLinkOrHaveNoneStayApart) {
  // Both songs point at the same album link, which must not merge them.
  auto album = [](const std::string& cc, const std::string& title) {
    return R"({"countryCode": ")" + cc + R"(", "title": ")" + title +
           R"(", "iosPurchaseMode": "album", "iosPurchaseUrl": "https://store.example/album/1"})";
  };
  answer({200, "e1", list({album("XA", "One"), album("XB", "Two")})});
  EXPECT_EQ(load(), "fresh XA,XB");
  ASSERT_EQ(count(KVTSong::kEntityName), 2u);
  EXPECT_EQ(stored("XA")->title(), "One");
  EXPECT_EQ(stored("XB")->title(), "Two");
  // Songs are kept apart by country code, so two songs may share one link.
  EXPECT_EQ(stored("XA")->iosPurchaseUrl(), stored("XB")->iosPurchaseUrl());
  // A song without a store link is listed; the others stay.
  answer({200, "e2", list({album("XB", "Two"), album("XA", "One"),
                           R"({"countryCode": "XC", "title": "Three"})"})});
  // The linkless XC song is still listed, in reply order after XB and XA.
  EXPECT_EQ(load(), "fresh XB,XA,XC");
  ASSERT_EQ(count(KVTSong::kEntityName), 3u);
  EXPECT_EQ(stored("XB")->title(), "Two");
  EXPECT_FALSE(stored("XC")->iosPurchaseUrl());
  // The sharing copy of a linkless song has no link either.
  EXPECT_FALSE(stored("XC")->createSharingSong().iosPurchaseUrl());
}

TEST_F(MusicShopServiceTest, OfflineServesTheStoreWithoutARequest) {
  // Offline with nothing stored, the load fails with the message and sends no request.
  setReachable(false);
  EXPECT_EQ(load(), kFailed);
  EXPECT_EQ(server_.countOf(kMusicShopPath), 0);
  setReachable(true);
  answer({200, "e1", list({song("XB", "Two"), song("XA", "One")})});
  EXPECT_EQ(load(), "fresh XB,XA");
  setReachable(false);
  // Offline with songs stored, the stored songs come back and the request count stays 1.
  EXPECT_EQ(load(), "stored XA,XB");
  EXPECT_EQ(server_.countOf(kMusicShopPath), 1);
  // Transport failure: the back end is gone.
  setReachable(true);
  // With the server stopped, the transport failure falls back to the stored songs.
  server_.stop();
  EXPECT_EQ(load(), "stored XA,XB");
}

TEST_F(MusicShopServiceTest, ALoadWhileOneRunsIsDropped) {
  answer({200, "e1", list({song("XA", "One")})});
  // The reply is held, so the first load is still running when the second is called.
  hold();
  service_->loadSongs();
  // The second call is dropped: one request and one outcome.
  service_->loadSongs();
  release();
  drain();
  EXPECT_EQ(outcomes_->seen, std::vector<std::string>{"fresh XA"});
  EXPECT_EQ(server_.countOf(kMusicShopPath), 1);
}

TEST_F(MusicShopServiceTest, AnImportThatFailsPartWayLeavesTheStoredList) {
  answer({200, "e1", list({song("XA", "One"), song("XB", "Two")})});
  ASSERT_EQ(load(), "fresh XA,XB");
  // A string element in the array cannot be imported as a song.
  const std::string text = "[" + song("XC", "Three") + ", \"not a song\"]";
  auto parsed = base::JSONSerialization::JSONObjectWithData(base::Data(text.begin(), text.end()),
                                                            0, nullptr);
  ASSERT_TRUE(parsed.isArray());
  // Called directly, the replace returns false on the bad element and keeps the two stored songs
  // and their infos.
  EXPECT_FALSE(KVTReplaceStoredObjects(KVTSong::kEntityName, parsed.array(), "test"));
  drain();
  EXPECT_EQ(count(KVTSong::kEntityName), 2u);
  EXPECT_EQ(count(KVTSongInfo::kEntityName), 2u);
  EXPECT_FALSE(stored("XC"));
  // No half-done changes are left pending in the default context.
  EXPECT_FALSE(ST_defaultContext()->hasChanges());
}

TEST_F(MusicShopServiceTest, SongsWithoutACountryCodeAreLeftOutAndARepeatedOneMerges) {
  answer({200, "e1", list({song("XA", "One"), song("XB", "Two")})});
  ASSERT_EQ(load(), "fresh XA,XB");
  // Songs whose country code is missing, null or "" are skipped. The second XC updates the first
  // in place, so XC keeps its first position and takes the later title.
  answer({200, "e2",
          list({song("XC", "Three"), R"({"title": "No country", "infos": []})",
                R"({"countryCode": null, "title": "Null country"})", song("XD", "Four"),
                R"({"countryCode": "", "title": "Empty country"})", song("XC", "Three again")})});
  EXPECT_EQ(load(), "fresh XC,XD");
  EXPECT_EQ(count(KVTSong::kEntityName), 2u);
  ASSERT_TRUE(stored("XC"));
  EXPECT_EQ(stored("XC")->title(), "Three again");
  EXPECT_EQ(storedEtag(), "e2");
  // Nothing but songs without their key: the stored list stays.
  answer({200, "e3", list({R"({"title": "No country"})"})});
  EXPECT_EQ(load(), "stored XC,XD");
  EXPECT_EQ(count(KVTSong::kEntityName), 2u);
  EXPECT_EQ(storedEtag(), "e2");
}

TEST_F(MusicShopServiceTest, AnEndlessOrInflatingReplyFailsAtTheContentLimit) {
  answer({200, "e1", list({song("XA", "One")})});
  ASSERT_EQ(load(), "fresh XA");
  // The content limit is set to 256 KiB (262,144 bytes) through the defaults key.
  defaults().setObject(kConfigMaxBytesDefaultsKey, base::Value(std::int64_t{256 * 1024}));
  // A 64 MiB endless body (64 << 20 = 67,108,864 bytes) goes over the limit, so the stored song is
  // served.
  server_.get(kMusicShopPath, kit::TestServer::endless(std::size_t(64) << 20));
  EXPECT_EQ(load(), "stored XA");
  // A gzip body inflating to 256 MiB also stops at the limit instead of being decoded whole.
  server_.get(kMusicShopPath,
              kit::TestServer::gzipBomb(std::size_t(256) << 20, "application/json"));
  EXPECT_EQ(load(), "stored XA");
}

TEST_F(MusicShopServiceTest, InfoForLocaleFollowsTheLanguageSetting) {
  answer({200, "e1", list({song("XA", "One", {"de_DE=Aurelien", "default=Aurelia"}),
                           song("XB", "Two", {"sv_SE=Borealien"})})});
  ASSERT_EQ(load(), "fresh XA,XB");
  auto name = [](const std::shared_ptr<KVTSong>& s, const std::string& locale) {
    auto info = s->infoForLocale(locale);
    return info ? info->countryName().value_or("?") : "<none>";
  };
  struct Case {
    int setting;
    std::string cc, locale, expected;
  };
  for (const Case& c : std::vector<Case>{{0, "XA", "de_DE", "Aurelien"},
                                         {1, "XA", "de_DE", "Aurelia"},
                                         {0, "XA", "fr_FR", "Aurelia"},
                                         {0, "XB", "de_DE", "<none>"},
                                         {0, "XB", "sv_SE", "Borealien"},
                                         {1, "XB", "sv_SE", "<none>"}}) {
    // The setting is read from the defaults on each lookup, so changing it between cases takes
    // effect at once.
    defaults().setInteger("languageSettingSelection", c.setting);
    EXPECT_EQ(name(stored(c.cc), c.locale), c.expected) << c.setting << " " << c.cc << " " << c.locale;
  }
}

TEST_F(MusicShopServiceTest, SharingSongAndDescriptionsCarryTheSong) {
  answer({200, "e1", list({song("XA", "One", {"default=Aurelia"}, "album")})});
  ASSERT_EQ(load(), "fresh XA");
  auto s = stored("XA");
  // The sharing song copies the title, artist, country code, purchase mode and link from the
  // stored song.
  const KVTSharingSong sharing = s->createSharingSong();
  EXPECT_EQ(sharing.title(), "One");
  EXPECT_EQ(sharing.artist(), "Artist XA");
  EXPECT_EQ(sharing.countryCode(), "XA");
  EXPECT_EQ(sharing.iosPurchaseMode(), "album");
  EXPECT_EQ(sharing.iosPurchaseUrl(), "https://store.example/XA");
  // The description lists the mode, link, title, artist and country code in that order.
  EXPECT_EQ(s->description(),
            "iosPurchaseMode: album, iosPurchaseUrl: https://store.example/XA, title: One, "
            "artist: Artist XA, countryCode:XA");
  auto info = s->infos().at(0);
  // An info's description shows its locale, name and ident, and names its song by the song's
  // purchase link.
  EXPECT_EQ(info->description(), "locale: default, countryName: Aurelia, ident: " +
                                     info->ident().value_or("") +
                                     ", song: https://store.example/XA");
}

}  // namespace
}  // namespace shoptest
