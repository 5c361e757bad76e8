#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/social/kvt_sharing_item.h"

// One song as it is bought or shared: the music shop and the live show's
// pages make one and hand it to `shareSong` of the sharing services. A
// plain value, all fields empty when made; never stored.
class KVTSharingSong : public KVTSharingItem {
 public:
  using Text = std::optional<std::string>;

  const Text& title() const { return title_; }
  void setTitle(Text v) { title_ = std::move(v); }
  const Text& artist() const { return artist_; }
  void setArtist(Text v) { artist_ = std::move(v); }
  // How the store link is opened (passed through from the source).
  const Text& iosPurchaseMode() const { return iosPurchaseMode_; }
  void setIosPurchaseMode(Text v) { iosPurchaseMode_ = std::move(v); }
  std::optional<std::string> countryCode() const override { return countryCode_; }
  void setCountryCode(Text v) { countryCode_ = std::move(v); }
  const Text& iosPurchaseUrl() const { return iosPurchaseUrl_; }
  void setIosPurchaseUrl(Text v) { iosPurchaseUrl_ = std::move(v); }

  bool isKindOfClass(std::string_view name) const override { return name == "KVTSharingSong"; }
  std::string description() const;

 private:
  Text title_;
  Text artist_;
  Text iosPurchaseMode_;
  Text countryCode_;
  Text iosPurchaseUrl_;
};
using KVTSharingSongPtr = std::shared_ptr<KVTSharingSong>;
