#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The channels through which a configuration reload, a push or a language
// change reaches screens that the sender does not know by class. Senders
// test conformance with dynamic_cast, so subclasses of an adopter qualify.
// Main thread.

// A screen that rebuilds what it shows from the current configuration,
// language and stored data.
class KVTReloadableViewController {
 public:
  virtual ~KVTReloadableViewController() = default;
  virtual void reloadContent() = 0;
};

// A screen that shows a push's alert text in its notification banner.
class KVTPushNotificationEnabledViewController {
 public:
  virtual ~KVTPushNotificationEnabledViewController() = default;
  virtual void displayNotification(const std::string& text) = 0;
};

// A screen of the show (countdown, live show) that follows configuration
// pushes. `reloadResultsOnly` is optional: a screen that has it answers
// true from respondsToReloadResultsOnly.
class KVTConfigPushEnabledViewController {
 public:
  virtual ~KVTConfigPushEnabledViewController() = default;
  virtual void reloadContent() = 0;
  virtual bool respondsToReloadResultsOnly() const { return false; }
  virtual void reloadResultsOnly() {}
};

class KVTAct;
class KVTArtist;

// One page of the live show's page list, in running order: an act or an
// artist's performance, or the vote or results page.
struct KVTLiveShowPage {
  enum class Kind { Act, Artist, Vote, Results };
  Kind kind = Kind::Act;
  std::shared_ptr<KVTAct> act;        // Kind::Act
  std::shared_ptr<KVTArtist> artist;  // Kind::Artist
  bool open = false;                  // Kind::Vote and Kind::Results
};
using KVTPageModel = std::vector<KVTLiveShowPage>;

// The live show screen as the tablet's settings sheet reaches it when it
// closes: with its page list emptied, the reload that follows builds every
// page anew, in the language chosen meanwhile.
class KVTPageListOwner {
 public:
  virtual ~KVTPageListOwner() = default;
  // The plain setter of the page list (an empty list clears it).
  virtual void setArtists(const KVTPageModel& artists) = 0;
};

// A screen made by class name answers which named classes it is a kind of,
// so that code below it can test for classes it cannot include.
class KVTNamedClass {
 public:
  virtual ~KVTNamedClass() = default;
  virtual bool isKindOfClass(std::string_view name) const = 0;
};

// Whether `object` is a kind of the named class (false when it does not tell).
template <typename T>
bool KVTIsKindOfClass(const std::shared_ptr<T>& object, std::string_view name) {
  auto named = std::dynamic_pointer_cast<const KVTNamedClass>(object);
  return named && named->isKindOfClass(name);
}
