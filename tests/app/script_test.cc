/*
 * Checks the device script parser. parseScript turns text of one action a line into ScriptAction
 * values (kind, text, points, seconds, payload, ifShown and source line), or fails with a list of
 * error messages. describe writes an action back as a script line, and the tests parse that line
 * again to check that it gives the same kind and, for taps by key or link and for rotations, the
 * same text.
 */
#include "app/device/script.h"

#include <gtest/gtest.h>

namespace {

using app::parseScript;
using Kind = app::ScriptAction::Kind;

TEST(DeviceScript, ReadsEveryAction) {
  auto script = parseScript(
      "# a comment\n"
      "\n"
      "tap \"Menu \\\"main\\\"\"\n"
      "tap 160, 240.5\n"
      "drag 10,400 300,400 0.5\n"
      "drag 1,2 3,4\n"
      "type \"Hello, world\"\n"
      "  wait 2.5  \n"
      "answer \"OK\"\n"
      "push {\"aps\": {\"alert\": \"Results are in!\", \"results_update\": 1}}\n"
      "background\n"
      "foreground\n"
      "screenshot after-vote_2\n"
      "show KVTSignupViewController\n"
      "quit\n");
  ASSERT_TRUE(script) << script.error()[0];
  ASSERT_EQ(script->size(), 13u);
  EXPECT_EQ((*script)[11].kind, Kind::Show);
  EXPECT_EQ((*script)[11].text, "KVTSignupViewController");
  EXPECT_EQ(app::describe((*script)[11]), "show KVTSignupViewController");
  const auto& a = *script;
  EXPECT_EQ(a[0].kind, Kind::TapLabel);
  EXPECT_EQ(a[0].text, "Menu \"main\"");
  EXPECT_EQ(a[0].line, 3);
  EXPECT_EQ(a[1].kind, Kind::TapPoint);
  EXPECT_EQ(a[1].from, (ui::Point{160, 240.5}));
  EXPECT_EQ(a[2].kind, Kind::Drag);
  EXPECT_EQ(a[2].to, (ui::Point{300, 400}));
  EXPECT_EQ(a[2].seconds, 0.5);
  // A drag without a duration takes 0.3 seconds.
  EXPECT_EQ(a[3].seconds, 0.3);
  EXPECT_EQ(a[4].kind, Kind::Type);
  EXPECT_EQ(a[4].text, "Hello, world");
  EXPECT_EQ(a[5].kind, Kind::Wait);
  EXPECT_EQ(a[5].seconds, 2.5);
  EXPECT_EQ(a[6].kind, Kind::Answer);
  EXPECT_EQ(a[7].kind, Kind::Push);
  EXPECT_EQ(a[7].payload["aps"]["alert"].string(), "Results are in!");
  EXPECT_EQ(a[8].kind, Kind::Background);
  EXPECT_EQ(a[9].kind, Kind::Foreground);
  EXPECT_EQ(a[10].kind, Kind::Screenshot);
  EXPECT_EQ(a[10].text, "after-vote_2");
  EXPECT_EQ(a[12].kind, Kind::Quit);
  EXPECT_EQ(a[12].line, 15);
  // describe must write a line that parses back to the same kind, so each action survives a round
  // trip.
  for (const auto& action : a) {
    auto again = parseScript(app::describe(action));
    ASSERT_TRUE(again) << app::describe(action);
    EXPECT_EQ((*again)[0].kind, action.kind) << app::describe(action);
  }
}

TEST(DeviceScript, ATapByLabelMayBeForAButtonOnlyOneIdiomShows) {
  auto script = parseScript(
      "tap \"Close\" if shown\n"
      "tap \"Close if shown\"\n"
      "tap \"Close\"   if shown  \n");
  ASSERT_TRUE(script) << script.error()[0];
  ASSERT_EQ(script->size(), 3u);
  // An "if shown" after the closing quote sets ifShown and is left out of the label, even with
  // extra spaces around it; inside the quotes it is just part of the label.
  EXPECT_EQ((*script)[0].kind, Kind::TapLabel);
  EXPECT_EQ((*script)[0].text, "Close");
  EXPECT_TRUE((*script)[0].ifShown);
  EXPECT_EQ(app::describe((*script)[0]), "tap \"Close\" if shown");
  EXPECT_EQ((*script)[1].text, "Close if shown");
  EXPECT_FALSE((*script)[1].ifShown);
  EXPECT_EQ((*script)[2].text, "Close");
  EXPECT_TRUE((*script)[2].ifShown);
  // The suffix must be whole, is refused after a tap by point, and does not make an empty label
  // acceptable.
  for (const char* bad : {"tap \"Close\" if\n", "tap 10,20 if shown\n", "tap \"\" if shown\n"})
    EXPECT_FALSE(parseScript(bad)) << bad;
}

// One script in every language: taps by a key of the string tables or by
// a link's address; and the device turns.
TEST(DeviceScript, TapsByKeyOrLinkAndTurnsTheDevice) {
  auto script = parseScript(
      "tap key:menu_settings_title\n"
      "tap key:music_shop_no_button_title if shown\n"
      "tap link:https://contest.example.org/\n"
      "rotate landscape-left\n"
      "rotate portrait\n");
  ASSERT_TRUE(script) << script.error()[0];
  ASSERT_EQ(script->size(), 5u);
  const auto& a = *script;
  EXPECT_EQ(a[0].kind, Kind::TapKey);
  EXPECT_EQ(a[0].text, "menu_settings_title");
  EXPECT_FALSE(a[0].ifShown);
  EXPECT_EQ(a[1].kind, Kind::TapKey);
  EXPECT_TRUE(a[1].ifShown);
  EXPECT_EQ(app::describe(a[1]), "tap key:music_shop_no_button_title if shown");
  EXPECT_EQ(a[2].kind, Kind::TapLink);
  EXPECT_EQ(a[2].text, "https://contest.example.org/");
  EXPECT_EQ(a[3].kind, Kind::Rotate);
  EXPECT_EQ(a[3].text, "landscape-left");
  for (const auto& action : a) {
    auto again = parseScript(app::describe(action));
    ASSERT_TRUE(again) << app::describe(action);
    EXPECT_EQ((*again)[0].kind, action.kind);
    EXPECT_EQ((*again)[0].text, action.text);
  }
  // A key is one bare, unquoted word, and a link needs an address; rotate takes exactly one
  // orientation it knows and nothing after it.
  for (const char* bad : {"tap key:\n", "tap key:two words\n", "tap key:\"quoted\"\n",
                          "tap link:\n", "rotate\n", "rotate sideways\n", "rotate portrait now\n"})
    EXPECT_FALSE(parseScript(bad)) << bad;
}

TEST(DeviceScript, EveryBadLineIsReportedByNumberAndNothingRuns) {
  auto script = parseScript(
      "tap \"Menu\"\n"
      "tapp \"Menu\"\n"
      "tap \"unclosed\n"
      "tap \"\"\n"
      "tap 10\n"
      "tap \"a\" b\n"
      "drag 1,2\n"
      "drag 1,2 3,4 120\n"
      "type Hello\n"
      "type \"bad \\n escape\"\n"
      "wait -1\n"
      "wait 100000\n"
      "answer \"\"\n"
      "push [1]\n"
      "push {\"aps\": \n"
      "background now\n"
      "screenshot ../../etc/passwd\n"
      "screenshot\n"
      "screenshot a b\n"
      "quit\n"
      "tap \"After\"\n");
  // Parsing does not stop at the first bad line: it returns no actions and one message per bad
  // line, each prefixed with the line's 1-based number, and the valid first line contributes none.
  ASSERT_FALSE(script);
  // wait refuses both a negative and a very long time, and drag refuses an over-long duration with
  // its usage message. A screenshot name with path parts is refused like a missing name, and the
  // line after quit is reported together with quit's own line number.
  std::vector<std::string> expected = {
      "2: unknown action \"tapp\"",
      "3: tap misses the closing quote",
      "4: tap needs a label that is not empty",
      "5: tap takes a \"label\", key:KEY, link:ADDRESS or a point X,Y",
      "6: tap has something after the closing quote",
      "7: drag takes X1,Y1 X2,Y2",
      "8: drag takes X1,Y1 X2,Y2",
      "9: type expects a text in double quotes",
      "10: type has an escape other than",
      "11: wait takes seconds",
      "12: wait takes seconds",
      "13: answer needs a button title",
      "14: push takes a JSON object",
      "15: push takes a JSON object",
      "16: background takes nothing after it",
      "17: screenshot takes a name",
      "18: screenshot takes a name",
      "19: screenshot takes a name",
      "21: nothing may follow quit (line 20)",
  };
  ASSERT_EQ(script.error().size(), expected.size());
  // rfind at position 0 matches only a prefix, so a message may carry more detail after the
  // expected words.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(script.error()[i].rfind(expected[i], 0), 0u) << script.error()[i];
}

TEST(DeviceScript, AnEmptyScriptHasNoActions) {
  // Comments, empty lines and lines of only spaces yield a successful, empty script rather than an
  // error.
  auto script = parseScript("# nothing\n\n   \n");
  ASSERT_TRUE(script);
  EXPECT_TRUE(script->empty());
}

}  // namespace
