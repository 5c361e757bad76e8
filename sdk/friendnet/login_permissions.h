#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sdk/friendnet/session.h"

// The permissions and audience a login control asks for, and how it opens
// the active session with them. Shared by the login view and the user
// settings screen.
class FNLoginPermissions {
 public:
  const std::optional<std::vector<std::string>>& permissions() const { return permissions_; }
  void setPermissions(std::optional<std::vector<std::string>> p) { permissions_ = std::move(p); }
  const std::vector<std::string>& readPermissions() const { return readPermissions_; }
  void setReadPermissions(std::vector<std::string> p) { readPermissions_ = std::move(p); }
  const std::vector<std::string>& publishPermissions() const { return publishPermissions_; }
  void setPublishPermissions(std::vector<std::string> p) { publishPermissions_ = std::move(p); }
  FNSessionDefaultAudience defaultAudience() const { return defaultAudience_; }
  void setDefaultAudience(FNSessionDefaultAudience a) { defaultAudience_ = a; }

 protected:
  // The plain permission list wins; else publishing (with any read
  // permissions merged in); else reading.
  void openActiveSessionForLogin(const FNSessionStateHandler& handler) const;

  std::optional<std::vector<std::string>> permissions_;
  std::vector<std::string> readPermissions_;
  std::vector<std::string> publishPermissions_;
  FNSessionDefaultAudience defaultAudience_ = FNSessionDefaultAudience::None;
};
