/*
 * Chooses how the login control opens the active session: an explicit permission list as given,
 * else publish permissions with any read ones merged in, else read permissions.
 */
#include "sdk/friendnet/login_permissions.h"

#include <set>

void FNLoginPermissions::openActiveSessionForLogin(const FNSessionStateHandler& handler) const {
  if (permissions_) {
    FNSession::openActiveSessionWithPermissions(*permissions_, true, handler);
  } else if (!publishPermissions_.empty()) {
    std::vector<std::string> all = publishPermissions_;
    if (!readPermissions_.empty()) {
      // A std::set drops duplicates and sorts, so publish {b, a} with read {a} becomes {a, b}.
      std::set<std::string> merged(publishPermissions_.begin(), publishPermissions_.end());
      merged.insert(readPermissions_.begin(), readPermissions_.end());
      all.assign(merged.begin(), merged.end());
    }
    FNSession::openActiveSessionWithPublishPermissions(all, defaultAudience_, true, handler);
  } else {
    FNSession::openActiveSessionWithReadPermissions(readPermissions_, true, handler);
  }
}
