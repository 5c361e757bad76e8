#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/screens/screen_protocols.h"

// What the Friendnet and Twitter services read of the things they share.
// The timeline's and the live show's types adopt it and answer the parts
// they have; `isKindOfClass` names the type, so the services pick the
// success callback by it:
//   "KVTNews", "KVTMedia", "KVTGallery"  link
//   "KVTGalleryImage"                    imageUrl
//   "KVTTweet"                           id_str
//   "KVTVotingTableEntry"                countryCode, artistCountryName
// Main thread.
class KVTSharingItem : public KVTNamedClass {
 public:
  // The item's web page.
  virtual std::optional<std::string> link() const { return std::nullopt; }
  // The photo's address, also its key in the image cache.
  virtual std::optional<std::string> imageUrl() const { return std::nullopt; }
  // The tweet's identifier.
  virtual std::optional<std::string> id_str() const { return std::nullopt; }
  // The voted entry's country code.
  virtual std::optional<std::string> countryCode() const { return std::nullopt; }
  // The voted entry's country name, from its artist's information for the
  // current locale.
  virtual std::optional<std::string> artistCountryName() const { return std::nullopt; }
};
using KVTSharingItemPtr = std::shared_ptr<KVTSharingItem>;
