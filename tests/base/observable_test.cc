/*
 * Tests key-value observation on Observable through TokenStore, which exposes two keys.
 * accessToken changes through setObservable and announces itself. state has automatic notices
 * switched off and is announced by explicit willChange and didChange calls. Observers choose with
 * option bits whether they get a prior notice, old and new values, or an initial notice at
 * registration. The change dictionary carries the matching entries.
 */
#include "platform/base/observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// A token store: "accessToken" announced automatically, "state" by hand.
class TokenStore : public Observable {
 public:
  Value valueForKey(std::string_view key) const override {
    if (key == "accessToken") return token_;
    if (key == "state") return state_;
    return Observable::valueForKey(key);
  }
  // Returning false for "state" makes setObservable change state_ with no notice. setState
  // brackets the write by hand instead.
  bool automaticallyNotifiesObserversForKey(std::string_view key) const override {
    return key != "state" && Observable::automaticallyNotifiesObserversForKey(key);
  }
  void setAccessToken(std::string t) { setObservable("accessToken", token_, std::move(t)); }
  void setStateQuietly(int s) { setObservable("state", state_, s); }
  void setState(int s) {
    willChangeValueForKey("state");
    state_ = s;
    didChangeValueForKey("state");
  }

 private:
  std::string token_;
  int state_ = 0;
};

// Builds a short text of a change: "prior " when notificationIsPrior is set, then old and new only
// where present. A missing entry therefore shows as absence, not as an empty value.
std::string describe(const Dictionary& change) {
  std::string out;
  if (change["notificationIsPrior"].boolValue()) out += "prior ";
  if (change.contains("old")) out += "old=" + change["old"].description() + " ";
  if (change.contains("new")) out += "new=" + change["new"].description();
  return out;
}

TEST(ObservableTest, PriorAndAfterPhasesCarryOldAndNew) {
  TokenStore store;
  std::vector<std::string> log;
  store.addObserver("accessToken",
                    kObservingOptionPrior | kObservingOptionOld | kObservingOptionNew,
                    [&](const std::string& key, const Dictionary& change) {
                      EXPECT_EQ(key, "accessToken");
                      EXPECT_EQ(change["kind"].intValue(), kChangeSetting);
                      // In the prior phase the store still holds the old value.
                      if (change["notificationIsPrior"].boolValue()) {
                        EXPECT_EQ(store.valueForKey("accessToken"), change["old"]);
                      }
                      log.push_back(describe(change));
                    });
  store.addObserver("accessToken", kObservingOptionNew,
                    [&](const std::string&, const Dictionary& change) {
                      log.push_back("plain " + describe(change));
                    });
  store.setAccessToken("a");
  log.clear();
  store.setAccessToken("b");
  // After "a", setting "b" gives the prior notice with only old, then the after notice with old
  // and new. The last entry is the second observer, which asked only for new and so gets no prior
  // notice.
  EXPECT_EQ(log, (std::vector<std::string>{"prior old=a ", "old=a new=b", "plain new=b"}));
}

TEST(ObservableTest, ManualNoticesAndSwitchedOffAutomaticOnes) {
  TokenStore store;
  std::vector<std::string> log;
  store.addObserver(
      "state", kObservingOptionOld | kObservingOptionNew | kObservingOptionInitial,
      [&](const std::string&, const Dictionary& change) { log.push_back(describe(change)); });
  // kObservingOptionInitial calls back during registration with only new, the current 0.
  EXPECT_EQ(log, (std::vector<std::string>{"new=0"}));
  store.setStateQuietly(5);  // automatic notices are off for "state"
  EXPECT_EQ(log.size(), 1u);
  store.setState(513);
  // The manual bracket reports old 5, the value that was written quietly, and new 513.
  EXPECT_EQ(log.back(), "old=5 new=513");
}

TEST(ObservableTest, NestedChangesOfDifferentKeys) {
  TokenStore store;
  std::vector<std::string> log;
  auto record = [&](const std::string& key, const Dictionary& change) {
    log.push_back(key + " " + describe(change));
  };
  const unsigned all = kObservingOptionPrior | kObservingOptionOld | kObservingOptionNew;
  store.addObserver("state", all, record);
  store.addObserver("accessToken", all, record);
  store.willChangeValueForKey("state");
  store.setAccessToken("t");
  store.setStateQuietly(1);
  store.didChangeValueForKey("state");
  // Notices for different keys nest: the outer prior comes first and the outer after comes last,
  // with accessToken's pair in between. Its empty old string shows as "old= ".
  EXPECT_EQ(log, (std::vector<std::string>{"state prior old=0 ", "accessToken prior old= ",
                                           "accessToken old= new=t", "state old=0 new=1"}));
}

TEST(ObservableTest, RemovalDuringNoticeIsSafe) {
  TokenStore store;
  int first = 0, second = 0, owned = 0;
  Observation a, b;
  a = store.addObserver("accessToken", kObservingOptionPrior,
                        [&](const std::string&, const Dictionary&) {
                          ++first;
                          store.removeObserver(a);
                          store.removeObserver(b);
                        });
  b = store.addObserver("accessToken", 0, [&](const std::string&, const Dictionary&) { ++second; });
  store.addObserver(&owned, "accessToken", 0,
                    [&](const std::string&, const Dictionary&) { ++owned; });
  store.setAccessToken("x");
  // a asked only for the prior phase, so it runs once. Removing b during that phase means b never
  // hears of the change.
  EXPECT_EQ(first, 1);   // prior phase only; removed before the after phase
  EXPECT_EQ(second, 0);  // removed before it was told
  EXPECT_EQ(owned, 1);
  // Removing by owner and key ends owned's notices, so setting "y" leaves it at 1.
  store.removeObserver(&owned, "accessToken");
  store.setAccessToken("y");
  EXPECT_EQ(owned, 1);
}

}  // namespace
}  // namespace base
