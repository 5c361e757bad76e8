/*
 * Declares the stored configuration's entity and reads its attributes. addEntity adds string,
 * Boolean and date attributes, indexes "etag" and names it in the entity's user info under
 * "relatedByAttribute". The typed getters go through text and date, which return nothing for an
 * unset value or one of another type. eventName derives the show phase from secondScreenMode by
 * prefix.
 */
#include "shell/model/kvt_config.h"

#include <array>
#include <string_view>

#include "platform/base/format.h"

void KVTConfig::addEntity(store::ManagedObjectModel& model) {
  using store::AttributeType;
  auto& entity = model.addEntity(kEntityName, kEntityName);
  entity.setUserInfo({{"relatedByAttribute", "etag"}});
  entity.addAttribute("etag", AttributeType::String).setIndexed(true);
  for (const char* name : {"secondScreenWinnerURI", "secondScreenMode", "heartbeatURI",
                           "connectPlatform", "votingGateway", "greenroom", "defaultTwitterAccount",
                           "de_DE_TwitterAccount", "sv_SE_TwitterAccount", "nl_NL_TwitterAccount"})
    entity.addAttribute(name, AttributeType::String);
  entity.addAttribute("allowMusicShop", AttributeType::Boolean);
  entity.addAttribute("allowConnectRegistration", AttributeType::Boolean);
  for (const char* name : {"final", "semiFinal1", "semiFinal2"})
    entity.addAttribute(name, AttributeType::Date);
}

std::optional<std::string> KVTConfig::eventName() const {
  auto mode = secondScreenMode();
  if (!mode) return std::nullopt;
  // Prefixes are tried in list order and the first match wins. For example, "fin_live" gives
  // "fin", and so does "final". "pre-event-2" gives "pre-event", while "live" or an empty mode
  // gives nothing.
  for (std::string_view name : {"sf1", "sf2", "fin", "pre-event"})
    if (std::string_view(*mode).starts_with(name)) return std::string(name);
  return std::nullopt;
}

std::string KVTConfig::description() const {
  // An unset attribute prints as a nil object does.
  auto v = [this](const char* key) {
    // A nil value is replaced by a default Value so it prints the same way as an unset one.
    base::Value value = valueForKey(key);
    return value.isNil() ? base::Value() : value;
  };
  // Sixteen values whose order must match the placeholders below, which differs from the order in
  // addEntity. The two switches are passed as 0 or 1 for the %d fields.
  const std::array<base::Value, 16> args = {
      v("etag"),
      v("secondScreenWinnerURI"),
      v("secondScreenMode"),
      v("heartbeatURI"),
      v("connectPlatform"),
      v("greenroom"),
      v("votingGateway"),
      base::Value(allowMusicShop() ? 1 : 0),
      base::Value(allowConnectRegistration() ? 1 : 0),
      v("defaultTwitterAccount"),
      v("de_DE_TwitterAccount"),
      v("sv_SE_TwitterAccount"),
      v("nl_NL_TwitterAccount"),
      v("final"),
      v("semiFinal1"),
      v("semiFinal2"),
  };
  return base::formatArgs(
      "etag: %@, secondScreenWinnerURI: %@, secondScreenModeOpt: %@, heartbeatURI: %@, "
      "connectPlatform: %@, greenroom: %@, votingGateway: %@, allowMusicShop: %d, "
      "allowConnectRegistration: %d, defaultTwitterAccount: %@, de_DE_TwitterAccounts: %@, "
      "sv_SE_TwitterAccount: %@, nl_NL_TwitterAccount: %@, final: %@, semiFinal1: %@, "
      "semiFinal2 %@",
      args);
}

std::optional<std::string> KVTConfig::text(const char* key) const {
  base::Value value = valueForKey(key);
  // An unset attribute or a non-string value gives nothing rather than an empty string.
  if (!value.isString()) return std::nullopt;
  return value.string();
}

std::optional<base::Date> KVTConfig::date(const char* key) const {
  base::Value value = valueForKey(key);
  if (!value.isDate()) return std::nullopt;
  return value.date();
}
