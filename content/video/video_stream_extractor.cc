/*
 * Finds a video's stream address from its watch page. A static factory builds the extractor behind
 * a shared pointer, and startExtracting downloads the page through a connection whose delegate
 * holds the extractor only weakly. The page collects in buffer_, and didFinishLoading hands it to
 * streamURLFromPage, which cuts the configuration out of the script, unescapes it as a
 * property-list string, parses it as JSON and picks a stream by quality. The result goes first to
 * the delegate and then to the completion block. VideoStreamPlayerController owns an extractor,
 * acts as its delegate and plays the address it is given.
 */
#include "content/video/video_stream_extractor.h"

#include "platform/base/json.h"
#include "platform/base/text.h"

namespace {

// The configuration is the text between this marker and the next kEndMarker. When the marker is
// not found as written, streamURLFromPage searches again with every space removed.
constexpr std::string_view kStartMarker = "ls.setItem('PIGGYBACK_DATA', \")]}'";
constexpr std::string_view kEndMarker = "\");";
constexpr const char* kDefaultWatchPageBase = "https://m.videoshare.example";

// A function-local static, so it is set up on first use; every extractor and watchPageURL read the
// same base.
std::string& watchPageBase() {
  static std::string base = kDefaultWatchPageBase;
  return base;
}

base::Error extractorError(int code, const char* message) {
  return base::Error::withDescription(kVideoStreamExtractorErrorDomain, code, message);
}

// Moves the search position past each replacement, so a `to` that contains `from` is not replaced
// again. For example, "a b c" with " " replaced by "" gives "abc".
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Keeps letters, digits and "-_.~" and writes every other byte as "%" plus two upper-case hex
// digits. For example, "a b/c" becomes "a%20b%2Fc".
std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is not a hex digit; the \U reader stops at it.
  return -1;
}

// Forwards the connection's events to an extractor it does not keep alive,
// so that releasing the extractor stops the download.
class DownloadDelegate : public net::URLConnectionDelegate {
 public:
  explicit DownloadDelegate(std::weak_ptr<VideoStreamExtractor> e) : extractor_(std::move(e)) {}
  void didReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
    if (auto e = extractor_.lock()) e->didReceiveResponse(r);
  }
  void didReceiveData(net::URLConnection&, const base::Data& d) override {
    if (auto e = extractor_.lock()) e->didReceiveData(d);
  }
  void didFinishLoading(net::URLConnection&) override {
    if (auto e = extractor_.lock()) e->didFinishLoading();
  }
  void didFailWithError(net::URLConnection&, const base::Error& error) override {
    if (auto e = extractor_.lock()) e->didFailWithError(error);
  }

 private:
  std::weak_ptr<VideoStreamExtractor> extractor_;
};

}  // namespace

std::string VideoStreamExtractor::watchPageBaseURL() { return watchPageBase(); }

void VideoStreamExtractor::setWatchPageBaseURL(std::string base) {
  // An empty base puts back the default rather than leaving watch URLs with no host.
  watchPageBase() = base.empty() ? std::string(kDefaultWatchPageBase) : std::move(base);
}

std::string VideoStreamExtractor::watchPageURL(const std::string& videoID) {
  return watchPageBase() + "/watch?v=" + percentEncode(videoID);
}

std::shared_ptr<VideoStreamExtractor> VideoStreamExtractor::initWithURL(std::string url,
                                                                        int quality) {
  // Made with new, since the constructor is private; owning it through a shared pointer is what
  // lets weak_from_this and shared_from_this work later.
  std::shared_ptr<VideoStreamExtractor> e(new VideoStreamExtractor());
  e->url_ = std::move(url);
  e->quality_ = quality;
  // A new extractor has no result and no connection; nothing is downloaded until startExtracting
  // is called.
  e->extracted_.reset();
  return e;
}

std::shared_ptr<VideoStreamExtractor> VideoStreamExtractor::initWithID(const std::string& videoID,
                                                                       int quality) {
  return initWithURL(watchPageURL(videoID), quality);
}

VideoStreamExtractor::~VideoStreamExtractor() {
  // Cancelling here stops the download if the extractor is released mid-way; the delegate's weak
  // pointer then finds nothing to forward to.
  if (connection_) connection_->cancel();
}

net::URLRequest VideoStreamExtractor::watchPageRequest() const {
  net::URLRequest request(url_);
  request.setValue(kVideoStreamUserAgent, "User-Agent");
  return request;
}

void VideoStreamExtractor::startExtracting() {
  // Returns early only when a buffer and an extracted address are both present; otherwise it opens
  // a new connection in place of any earlier one.
  if (buffer_ && extracted_) return;
  // Passes true where startExtractingInTwoSteps passes false and then calls start itself.
  connection_ = net::URLConnection::make(
      watchPageRequest(), std::make_shared<DownloadDelegate>(weak_from_this()), true);
}

void VideoStreamExtractor::startExtractingInTwoSteps() {
  if (buffer_ && extracted_) return;
  connection_ = net::URLConnection::make(
      watchPageRequest(), std::make_shared<DownloadDelegate>(weak_from_this()), false);
  connection_->start();
}

void VideoStreamExtractor::stopExtracting() { closeDownload(); }

void VideoStreamExtractor::extractVideoURLWithCompletionBlock(Completion completion) {
  // A later call replaces the stored block, so only the most recent caller hears the result.
  completion_ = std::move(completion);
  startExtracting();
}

void VideoStreamExtractor::closeDownload() {
  // Cancels and drops the connection, and also throws away any partly received page, so
  // isDownloading turns false.
  if (connection_) connection_->cancel();
  connection_.reset();
  buffer_.reset();
}

void VideoStreamExtractor::didReceiveResponse(const net::URLResponse& response) {
  // Each response starts a fresh buffer, which discards data from any earlier response. The buffer
  // is reserved only for a known length under 16,777,216 bytes (1 << 24); an unknown length, such
  // as -1, reserves nothing.
  buffer_.emplace();
  const long long expected = response.expectedContentLength();
  if (expected > 0 && expected < (1ll << 24)) buffer_->reserve(size_t(expected));
}

void VideoStreamExtractor::didReceiveData(const base::Data& data) {
  // Data that arrives before any response is still kept.
  if (!buffer_) buffer_.emplace();
  buffer_->append(data.begin(), data.end());
}

void VideoStreamExtractor::didFailWithError(const base::Error& error) {
  closeDownload();
  fail(error);
}

void VideoStreamExtractor::didFinishLoading() {
  // Copied out before closeDownload clears buffer_; a finish with no data at all gives an empty
  // page and error 1.
  std::string page = buffer_.value_or(std::string());
  closeDownload();
  auto self = shared_from_this();  // the delegate may let it go
  if (page.empty() || !base::isValidUTF8(page)) {
    fail(extractorError(1, "Couldn't download the HTML source code. URL might be invalid."));
    return;
  }
  base::Error error;
  auto url = streamURLFromPage(page, quality_, &error);
  // Stored even on failure, so extractedURL is cleared after a failed parse.
  extracted_ = url;
  if (url) {
    succeed(*url);
  } else {
    fail(error);
  }
}

void VideoStreamExtractor::succeed(const std::string& url) {
  // The delegate is told first, then the completion block, so both can see the same result.
  if (auto d = delegate_.lock()) d->youTubeExtractorDidSuccessfullyExtractYouTubeURL(*this, url);
  if (completion_) completion_(url, std::nullopt);
}

void VideoStreamExtractor::fail(const base::Error& error) {
  if (auto d = delegate_.lock()) d->youTubeExtractorFailedExtractingYouTubeURLWithError(*this, error);
  if (completion_) completion_(std::nullopt, error);
}

std::optional<std::string> VideoStreamExtractor::propertyListStringLiteral(
    std::string_view literal) {
  // Needs a leading and a trailing quote; for example "" (two quote characters) gives an empty
  // string, while a single quote character gives nothing.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::u16string out;
  // Unescaped bytes are gathered and turned into UTF-16 a run at a time, before each escape and at
  // the end, so multi-byte UTF-8 characters stay whole; a run of bytes that is not valid UTF-8
  // makes the whole literal fail.
  std::string raw;  // bytes between escapes, converted in runs
  auto flush = [&] {
    if (raw.empty()) return true;
    if (!base::isValidUTF8(raw)) return false;
    out += base::toUTF16(raw);
    raw.clear();
    return true;
  };
  const size_t end = literal.size() - 1;
  for (size_t i = 1; i < end; ++i) {
    const char c = literal[i];
    if (c == '"') return std::nullopt;  // an unescaped quote ends the literal early
    if (c != '\\') {
      raw += c;
      continue;
    }
    if (++i >= end) return std::nullopt;  // a lone backslash before the closing quote
    if (!flush()) return std::nullopt;
    const char e = literal[i];
    switch (e) {
      case 'n': out += u'\n'; break;
      case 't': out += u'\t'; break;
      case 'r': out += u'\r'; break;
      case 'a': out += u'\a'; break;
      case 'b': out += u'\b'; break;
      case 'f': out += u'\f'; break;
      case 'v': out += u'\v'; break;
      case 'U': {
        unsigned value = 0;
        int digits = 0;
        // Reads up to four hex digits after U and stops at the first character that is not one.
        // For example, "\U0041" gives 'A' and "\U41x" gives 0x41 followed by 'x'. With no digits
        // at all it adds a zero code unit.
        while (digits < 4 && i + 1 < end && hexValue(literal[i + 1]) >= 0) {
          value = value * 16 + unsigned(hexValue(literal[++i]));
          ++digits;
        }
        out += char16_t(value);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = unsigned(e - '0');
          // Reads up to three octal digits and keeps the low eight bits. For example, "\101" is 65
          // ('A') and "\777" is 511 & 0xff = 255.
          for (int k = 0; k < 2 && i + 1 < end && literal[i + 1] >= '0' && literal[i + 1] <= '7';
               ++k) {
            value = value * 8 + unsigned(literal[++i] - '0');
          }
          out += char16_t(value & 0xff);
        } else {
          raw += e;  // any other escaped character stands for itself
        }
    }
  }
  if (!flush()) return std::nullopt;
  // Lone surrogates cannot become UTF-8.
  for (size_t k = 0; k < out.size(); ++k) {
    const char16_t u = out[k];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate passes only when a low one follows it; for example, D83D DE00 is accepted
      // as a pair and both are skipped.
      if (k + 1 < out.size() && out[k + 1] >= 0xDC00 && out[k + 1] <= 0xDFFF) {
        ++k;
        continue;
      }
      return std::nullopt;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
  }
  return base::toUTF8(out);
}

std::optional<std::string> VideoStreamExtractor::streamURLFromPage(std::string_view page,
                                                                   int quality,
                                                                   base::Error* error) {
  auto failWith = [&](base::Error e) -> std::optional<std::string> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  std::string marker(kStartMarker);
  size_t start = page.find(marker);
  if (start == std::string_view::npos) {
    marker = replaceAll(marker, " ", "");
    start = page.find(marker);
  }
  if (start == std::string_view::npos) {
    return failWith(extractorError(3, "The JSON data could not be found."));
  }
  // With no end marker, everything from the start marker to the end of the page is taken as the
  // configuration.
  start += marker.size();
  size_t stop = page.find(kEndMarker, start);
  std::string config(page.substr(start, stop == std::string_view::npos ? std::string_view::npos
                                                                          : stop - start));
  config = replaceAll(config, "\\u", "\\U");
  config = replaceAll(config, "\"", "\\\"");
  config = replaceAll(config, "\\\\\"", "\\\"");
  auto unescaped = propertyListStringLiteral("\"" + config + "\"");
  if (!unescaped) {
    // Without a string there is nothing for the JSON step to read.
    return failWith(extractorError(3, "The JSON data could not be found."));
  }
  const std::string json = replaceAll(*unescaped, "\\U", "\\u");
  base::Error parseError;
  base::Value value =
      base::JSONSerialization::JSONObjectWithData(json, base::kJSONReadingAllowFragments, &parseError);
  if (value.isAbsent()) return failWith(parseError);
  const base::Value& streams = value["content"]["video"]["fmt_stream_map"];
  auto noStream = [&] { return failWith(extractorError(2, "Couldn't find the stream URL.")); };
  // The list must be a non-empty array, and it must be found under content, video, fmt_stream_map;
  // otherwise the result is error 2.
  if (!streams.isArray() || streams.size() == 0) return noStream();
  size_t index;
  // With three streams: quality 2 picks index 0, quality 1 picks index 1, and any other value
  // picks index 2. With one stream, every quality picks index 0.
  if (quality == 2) {
    index = 0;
  } else if (quality == 1) {
    index = streams.size() > 1 ? 1 : 0;
  } else {
    index = streams.size() - 1;
  }
  const base::Value& entry = streams[index];
  // The chosen entry must be a dictionary holding a non-empty string url; the code does not try
  // any other entry.
  if (!entry.isDictionary() || !entry["url"].isString() || entry["url"].string().empty()) {
    return noStream();
  }
  return entry["url"].string();
}

// --- Player ---

std::shared_ptr<VideoStreamPlayerController> VideoStreamPlayerController::initWithYouTubeID(
    const std::string& id, int quality) {
  return initWithYouTubeURL(VideoStreamExtractor::watchPageURL(id), quality);
}

std::shared_ptr<VideoStreamPlayerController> VideoStreamPlayerController::initWithYouTubeURL(
    const std::string& url, int quality) {
  std::shared_ptr<VideoStreamPlayerController> player(new VideoStreamPlayerController());
  // The extractor's delegate is this player, held weakly, so the extractor does not keep the
  // player alive.
  player->delegate_.reset();
  player->extractor_ = VideoStreamExtractor::initWithURL(url, quality);
  player->extractor_->setDelegate(
      std::static_pointer_cast<VideoStreamPlayerController>(player->shared_from_this()));
  // The page arrives on a later turn of the loop, after the owner has set
  // the delegate.
  player->extractor_->startExtracting();
  return player;
}

VideoStreamPlayerController::~VideoStreamPlayerController() {
  // Clears the weak delegate so that an extractor outliving this player reports to nobody.
  if (extractor_) extractor_->setDelegate({});
}

void VideoStreamPlayerController::youTubeExtractorDidSuccessfullyExtractYouTubeURL(
    VideoStreamExtractor&, const std::string& url) {
  // Tells the owner first and then plays the address itself, so the owner's callback runs before
  // playback starts.
  if (auto d = delegate_.lock()) d->youTubePlayerViewControllerDidSuccessfullyExtractYouTubeURL(*this, url);
  setContentURL(url);
  play();
}

void VideoStreamPlayerController::youTubeExtractorFailedExtractingYouTubeURLWithError(
    VideoStreamExtractor&, const base::Error& error) {
  // On failure the player only passes the error on; its content is left unset and nothing plays.
  if (auto d = delegate_.lock()) {
    d->youTubePlayerViewControllerFailedExtractingYouTubeURLWithError(*this, error);
  }
}
