#include "sdk/friendnet/session.h"

namespace {

std::shared_ptr<FNSession>& activeSlot() {
  static auto* session = new std::shared_ptr<FNSession>();
  return *session;
}

}  // namespace

FNSession::FNSession(std::optional<std::string> appID) : appID_(std::move(appID)) {}

std::optional<std::string> FNSession::accessToken() const {
  if (!accessTokenData_) return std::nullopt;
  return accessTokenData_->accessToken();
}

FNSessionLoginType FNSession::loginType() const {
  return accessTokenData_ ? accessTokenData_->loginType() : FNSessionLoginType::None;
}

std::shared_ptr<FNSession> FNSession::activeSessionIfAny() { return activeSlot(); }

std::shared_ptr<FNSession> FNSession::activeSessionIfOpen() {
  auto session = activeSlot();
  return session && session->isOpen() ? session : nullptr;
}

void FNSession::setActiveSession(std::shared_ptr<FNSession> session) {
  activeSlot() = std::move(session);
}
