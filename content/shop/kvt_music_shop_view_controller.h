#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "content/shop/kvt_music_shop_cell.h"
#include "content/shop/kvt_music_shop_service.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/table_view.h"
#include "shell/kit/share_questions.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// The music shop: a description row, then one row per song with its flag,
// country name, artist, title and a buy button. A purchase first offers to
// share it (first-time questions, then automatic posts as the user chose)
// and then opens the song's store link. Main thread; sharing results that
// arrive elsewhere are moved to it.
class KVTMusicShopViewController : public KVTBaseContentViewController,
                                   public KVTMusicShopServiceDelegate,
                                   public KVTTwitterServiceDelegate,
                                   public KVTFriendnetServiceDelegate,
                                   public KVTShareQuestionsScreen,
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
  const std::shared_ptr<KVTTwitterService>& twitterService() const { return twitterService_; }
  const std::shared_ptr<KVTFriendnetService>& friendnetService() const {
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

  void successfullySharedSong(const KVTSharingSongPtr& song) override;
  void failedSharingSongOrVote(const std::string& message) override;
  void failedPostingNoAccount() override;
  void successfullySharedSongToFN(const KVTSharingSongPtr& song) override;
  void failedSharingSongOrVoteToFN(const std::string& message) override;
  void successfullyLoggedIntoFriendnet() override;
  void failedLoggingIntoFriendnet(const std::string& message) override;
  void successfullyAddedWritePermission() override;
  void failedAddingWritePermission(const std::string& message) override;

  // The share questions' view of the screen.
  std::string friendnetQuestionText() override;
  void shareOnTwitter(KVTTwitterService& twitter) override;
  bool shareOnFriendnet(KVTFriendnetService& friendnet) override;
  void finishShareQuestions() override;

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

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<KVTMusicShopService> musicShopService_;
  mutable std::mutex songsMutex_;
  std::vector<std::shared_ptr<KVTSong>> songs_;
  std::shared_ptr<KVTTwitterService> twitterService_;
  std::shared_ptr<KVTFriendnetService> friendnetService_;
  std::shared_ptr<KVTSong> selectedSong_;
  std::shared_ptr<KVTShareQuestions> shareQuestions_;
};

// Tags of the screen's views and alerts.
inline constexpr int kMusicShopErrorViewTag = 1010;
inline constexpr int kMusicShopDescriptionLabelTag = 10;
inline constexpr int kMusicShopTwitterAlertTag = kShareQuestionTwitterTag;
inline constexpr int kMusicShopFriendnetAlertTag = kShareQuestionFriendnetTag;
// Seconds between the last sharing step and the store link.
inline constexpr double kMusicShopStoreDelay = 0.75;

// Whether a store link may be opened: https, or the music store's own schemes.
bool KVTIsStoreLink(const std::string& url);
