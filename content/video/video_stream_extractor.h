#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/base/error.h"
#include "platform/net/url_connection.h"
#include "platform/services/movie_player_controller.h"

inline constexpr const char* kVideoStreamExtractorErrorDomain = "VideoStreamExtractorErrorDomain";
inline constexpr const char* kVideoStreamUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like "
    "Gecko) Version/5.1 Mobile/9A334 Safari/7534.48.3";

class VideoStreamExtractor;

class VideoStreamExtractorDelegate {
 public:
  virtual ~VideoStreamExtractorDelegate() = default;
  virtual void youTubeExtractorDidSuccessfullyExtractYouTubeURL(VideoStreamExtractor& extractor,
                                                                const std::string& url) = 0;
  virtual void youTubeExtractorFailedExtractingYouTubeURLWithError(
      VideoStreamExtractor& extractor, const base::Error& error) = 0;
};

// Finds a video's stream address on the video site's watch page: downloads
// the page as a phone browser, cuts the embedded player configuration out of
// its script, reads the stream list and picks one by quality (2 the first,
// 1 the second when there are two or more, else the last). Main thread.
class VideoStreamExtractor : public std::enable_shared_from_this<VideoStreamExtractor> {
 public:
  using Completion =
      std::function<void(std::optional<std::string> url, std::optional<base::Error> error)>;

  static std::shared_ptr<VideoStreamExtractor> initWithURL(std::string url, int quality);
  static std::shared_ptr<VideoStreamExtractor> initWithID(const std::string& videoID, int quality);
  ~VideoStreamExtractor();

  // The watch page of a video: HTTPS on the video site, the id
  // percent-encoded into the query.
  static std::string watchPageURL(const std::string& videoID);
  // The site's address (the device points it at its back end).
  static std::string watchPageBaseURL();
  static void setWatchPageBaseURL(std::string base);

  const std::string& youTubeURL() const { return url_; }
  int quality() const { return quality_; }
  const std::optional<std::string>& extractedURL() const { return extracted_; }
  void setDelegate(std::weak_ptr<VideoStreamExtractorDelegate> d) { delegate_ = std::move(d); }
  bool isDownloading() const { return connection_ != nullptr; }

  void startExtracting();
  // The same download, its connection made first and started in a second
  // step. Nothing calls it in the application.
  void startExtractingInTwoSteps();
  void stopExtracting();
  void extractVideoURLWithCompletionBlock(Completion completion);

  // The stream address on a page, or the error that ends the extraction.
  // Any text is safe to hand it.
  static std::optional<std::string> streamURLFromPage(std::string_view page, int quality,
                                                      base::Error* error);
  // Reads a quoted property-list string literal ("..." with backslash
  // escapes, \Uxxxx among them); nothing when it is not one.
  static std::optional<std::string> propertyListStringLiteral(std::string_view literal);

  // Download events (from the connection).
  void didReceiveResponse(const net::URLResponse& response);
  void didReceiveData(const base::Data& data);
  void didFinishLoading();
  void didFailWithError(const base::Error& error);

 private:
  VideoStreamExtractor() = default;
  // The watch page as a phone browser asks for it.
  net::URLRequest watchPageRequest() const;
  void closeDownload();
  void succeed(const std::string& url);
  void fail(const base::Error& error);

  std::string url_;
  int quality_ = 2;
  std::optional<std::string> extracted_;
  std::weak_ptr<VideoStreamExtractorDelegate> delegate_;
  Completion completion_;
  std::shared_ptr<net::URLConnection> connection_;
  std::optional<std::string> buffer_;
};

class VideoStreamPlayerController;

class VideoStreamPlayerControllerDelegate {
 public:
  virtual ~VideoStreamPlayerControllerDelegate() = default;
  virtual void youTubePlayerViewControllerDidSuccessfullyExtractYouTubeURL(
      VideoStreamPlayerController&, const std::string& url) {
    (void)url;
  }
  virtual void youTubePlayerViewControllerFailedExtractingYouTubeURLWithError(
      VideoStreamPlayerController&, const base::Error& error) {
    (void)error;
  }
};

// A movie player that finds its stream with an extractor and plays it.
class VideoStreamPlayerController : public services::MoviePlayerController,
                                    public VideoStreamExtractorDelegate {
 public:
  static std::shared_ptr<VideoStreamPlayerController> initWithYouTubeID(const std::string& id,
                                                                        int quality);
  static std::shared_ptr<VideoStreamPlayerController> initWithYouTubeURL(const std::string& url,
                                                                         int quality);
  ~VideoStreamPlayerController() override;

  const std::shared_ptr<VideoStreamExtractor>& extractor() const { return extractor_; }
  void setDelegate(std::weak_ptr<VideoStreamPlayerControllerDelegate> d) {
    delegate_ = std::move(d);
  }

  void youTubeExtractorDidSuccessfullyExtractYouTubeURL(VideoStreamExtractor&,
                                                        const std::string& url) override;
  void youTubeExtractorFailedExtractingYouTubeURLWithError(VideoStreamExtractor&,
                                                           const base::Error& error) override;

 private:
  VideoStreamPlayerController() = default;
  std::shared_ptr<VideoStreamExtractor> extractor_;
  std::weak_ptr<VideoStreamPlayerControllerDelegate> delegate_;
};
