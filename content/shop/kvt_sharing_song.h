#pragma once

#include <optional>
#include <string>

// A song as the sharing services take it: plain values, copied from the
// stored song so the post does not depend on the store.
struct KVTSharingSong {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> countryCode;
  std::optional<std::string> iosPurchaseMode;
  std::optional<std::string> iosPurchaseUrl;
};
