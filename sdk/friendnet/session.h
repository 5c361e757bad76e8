#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/friendnet/access_token_data.h"

// Session states; the bits 0x200 (open) and 0x100 (closed) are tested.
enum class FNSessionState : std::int32_t {
  Created = 0,
  CreatedTokenLoaded = 1,
  CreatedOpening = 2,
  ClosedLoginFailed = 257,
  Closed = 258,
  Open = 513,
  OpenTokenExtended = 514,
};
inline constexpr std::int32_t kFNSessionStateOpenBit = 0x200;
inline constexpr std::int32_t kFNSessionStateClosedBit = 0x100;

// The user's session with the social network for one application id: its
// token and state, and the process-wide active session. This is the core
// the request, cache and error layers read; opening, closing and the state
// machine build on it. Main thread.
class FNSession : public std::enable_shared_from_this<FNSession> {
 public:
  explicit FNSession(std::optional<std::string> appID = std::nullopt);
  virtual ~FNSession() = default;

  const std::optional<std::string>& appID() const { return appID_; }
  FNSessionState state() const { return state_; }
  bool isOpen() const { return (static_cast<std::int32_t>(state_) & kFNSessionStateOpenBit) != 0; }
  const std::shared_ptr<FNAccessTokenData>& accessTokenData() const { return accessTokenData_; }
  // The token's string, or nullopt without a token.
  std::optional<std::string> accessToken() const;
  FNSessionLoginType loginType() const;

  // The active session, or null; and the active session when it is open.
  static std::shared_ptr<FNSession> activeSessionIfAny();
  static std::shared_ptr<FNSession> activeSessionIfOpen();
  static void setActiveSession(std::shared_ptr<FNSession> session);

 protected:
  void setState(FNSessionState state) { state_ = state; }
  void setAccessTokenData(std::shared_ptr<FNAccessTokenData> token) {
    accessTokenData_ = std::move(token);
  }

  std::optional<std::string> appID_;
  FNSessionState state_ = FNSessionState::Created;
  std::shared_ptr<FNAccessTokenData> accessTokenData_;
};
