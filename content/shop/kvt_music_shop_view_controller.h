#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "content/shop/kvt_music_shop_cell.h"
#include "content/shop/kvt_music_shop_service.h"
#include "content/shop/kvt_shop_sharing.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/table_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// The music shop: a description row, then one row per song with its flag,
// country name, artist, title and a buy button. A purchase first offers to
// share it (first-time questions, then automatic posts as the user chose)
// and then opens the song's store link. Main thread; sharing results that
// arrive elsewhere are moved to it.
class KVTMusicShopViewController : public KVTBaseContentViewController,
                                   public KVTMusicShopServiceDelegate,
                                   public KVTShopTwitterDelegate,
                                   public KVTShopFriendnetDelegate,
                                   public ui::AlertViewDelegate,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  static constexpr const char* kClassName = "KVTMusicShopViewController";

  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<KVTMusicShopService>& musicShopService() const {
    return musicShopService_;
  }
  std::vector<std::shared_ptr<KVTSong>> songs() const;
  const std::shared_ptr<KVTShopTwitterSharing>& twitterService() const { return twitterService_; }
  const std::shared_ptr<KVTShopFriendnetSharing>& friendnetService() const {
    return friendnetService_;
  }
  const std::shared_ptr<KVTSong>& selectedSong() const { return selectedSong_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void adjustWhenMenuOpens(bool opens) override;
  bool isKindOfClass(std::string_view name) const override;

  int numberOfRows(ui::TableView& table, int section) override;
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView& table, ui::IndexPath indexPath) override;
  double heightForFirstRowDescriptionLabel(const std::optional<std::string>& text) const;

  void successfullyLoadedSongs(const std::vector<std::shared_ptr<KVTSong>>& songs,
                               bool cached) override;
  void failedLoadingSongs(const std::string& message) override;
  void doReloadContent(const std::vector<std::shared_ptr<KVTSong>>& songs);
  void createErrorView(const ui::Rect& frame, const std::string& message);

  void purchase(KVTIconButton& button);
  void askAboutFN();
  void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
  void doOpeniTunes();

  void successfullySharedSong(const KVTSharingSong& song) override;
  void failedSharingSongOrVote(const std::string& message) override;
  void failedPostingNoAccount() override;
  void successfullySharedSongToFN(const KVTSharingSong& song) override;
  void failedSharingSongOrVoteToFN(const std::string& message) override;
  void successfullyLoggedIntoFriendnet() override;
  void failedLoggingIntoFriendnet(const std::string& message) override;
  void successfullyAddedWritePermission() override;
  void failedAddingWritePermission(const std::string& message) override;

 protected:
  // What the tablet changes.
  virtual double descriptionWidth() const { return 280; }
  virtual ui::Rect errorViewFrame(const ui::Rect& asked) const { return asked; }
  virtual std::string twitterSettingsClassName() const {
    return "KVTTwitterSettingsViewController";
  }
  virtual void adjustDescriptionCell(ui::TableViewCell& cell) { (void)cell; }
  virtual void adjustSongCell(KVTMusicShopCell& cell) { (void)cell; }

 private:
  std::shared_ptr<KVTMusicShopViewController> self();
  // Runs now on the main thread, else posts it there.
  void onMain(std::function<void(KVTMusicShopViewController&)> work);
  std::shared_ptr<KVTSong> songInDefaultContext(std::size_t index) const;
  void openStoreLater();
  void shareSelectedSongOnTwitter();
  // Friendnet shares the selected song; true when the post went out.
  bool shareSelectedSongOnFriendnet();

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<KVTMusicShopService> musicShopService_;
  mutable std::mutex songsMutex_;
  std::vector<std::shared_ptr<KVTSong>> songs_;
  std::shared_ptr<KVTShopTwitterSharing> twitterService_;
  std::shared_ptr<KVTShopFriendnetSharing> friendnetService_;
  std::shared_ptr<KVTSong> selectedSong_;
  // What the Friendnet service holds (strongly) in the screen's place: it
  // reaches the screen weakly, so a screen dropped mid-purchase is freed.
  std::shared_ptr<KVTShopFriendnetDelegate> friendnetRelay_;
};

// Tags of the screen's views and alerts.
inline constexpr int kMusicShopErrorViewTag = 1010;
inline constexpr int kMusicShopDescriptionLabelTag = 10;
inline constexpr int kMusicShopTwitterAlertTag = 233;
inline constexpr int kMusicShopFriendnetAlertTag = 234;
// Seconds between the last sharing step and the store link.
inline constexpr double kMusicShopStoreDelay = 0.75;

// Whether a store link may be opened: https, or the music store's own schemes.
bool KVTIsStoreLink(const std::string& url);
