#pragma once

#include <optional>
#include <string>

#include "platform/base/date.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"

// The stored remote configuration: the single current row that every part of
// the application reads its show phase, dates, switches and addresses from.
// Rows are made only by importing the configuration document; the document's
// "etag" is the lookup attribute, so re-importing one document updates its
// row. Threads: its context's queue (the main queue for the default context).
class KVTConfig : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTConfig";

  // Adds the entity to a model under construction (see kvt_model.h).
  static void addEntity(store::ManagedObjectModel& model);

  std::optional<std::string> etag() const { return text("etag"); }
  std::optional<std::string> secondScreenWinnerURI() const { return text("secondScreenWinnerURI"); }
  std::optional<std::string> secondScreenMode() const { return text("secondScreenMode"); }
  std::optional<std::string> heartbeatURI() const { return text("heartbeatURI"); }
  std::optional<std::string> connectPlatform() const { return text("connectPlatform"); }
  std::optional<std::string> votingGateway() const { return text("votingGateway"); }
  std::optional<std::string> greenroom() const { return text("greenroom"); }
  std::optional<std::string> defaultTwitterAccount() const { return text("defaultTwitterAccount"); }
  std::optional<std::string> de_DE_TwitterAccount() const { return text("de_DE_TwitterAccount"); }
  std::optional<std::string> sv_SE_TwitterAccount() const { return text("sv_SE_TwitterAccount"); }
  std::optional<std::string> nl_NL_TwitterAccount() const { return text("nl_NL_TwitterAccount"); }
  bool allowMusicShop() const { return valueForKey("allowMusicShop").boolValue(); }
  bool allowConnectRegistration() const {
    return valueForKey("allowConnectRegistration").boolValue();
  }
  std::optional<base::Date> final() const { return date("final"); }
  std::optional<base::Date> semiFinal1() const { return date("semiFinal1"); }
  std::optional<base::Date> semiFinal2() const { return date("semiFinal2"); }

  // The show phase: the first of "sf1", "sf2", "fin", "pre-event" that
  // begins secondScreenMode; nothing when none does or there is no mode.
  std::optional<std::string> eventName() const;

  // Every attribute, in a fixed one-line format.
  std::string description() const override;

 private:
  std::optional<std::string> text(const char* key) const;
  std::optional<base::Date> date(const char* key) const;
};
