/*
 * Checks that FNContentLink reads its parameters only from the URL fragment, percent-decodes them,
 * splits the action types and ref lists on commas, and leaves absent parameters unset.
 */
#include "sdk/friendnet/content_link.h"

#include <gtest/gtest.h>

namespace {

TEST(FNContentLinkTest, ReadsTheFragmentDecodedAndSplitsTheLists) {
  // The target_url in the query is ignored in favour of the one in the fragment. The action types
  // are split on a comma sent as %2C; the ref list uses a plain comma.
  FNContentLink link(
      "fn123://open?target_url=ignored#target_url=http%3A%2F%2Fexample.com%2Fa%3Fb%3D1"
      "&fn_action_types=og.likes%2Cnews.reads&fn_source=feed&fn_ref=a,b");
  EXPECT_EQ(link.targetURL(), "http://example.com/a?b=1");
  EXPECT_EQ(link.actionTypes(), (std::vector<std::string>{"og.likes", "news.reads"}));
  EXPECT_EQ(link.source(), "feed");
  EXPECT_EQ(link.ref(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(link.originalQueryParameters().size(), 4u);
}

TEST(FNContentLinkTest, AbsentParametersStayUnset) {
  // A link with parameters only in the query reads as having none.
  FNContentLink none("fn123://open?fn_source=query");
  EXPECT_FALSE(none.targetURL());
  EXPECT_FALSE(none.source());
  EXPECT_TRUE(none.originalQueryParameters().empty());

  FNContentLink some("fn123://open#fn_source=x");
  EXPECT_FALSE(some.targetURL());
  EXPECT_FALSE(some.actionTypes());
  EXPECT_FALSE(some.originalQueryParameters().contains("target_url"));
}

}  // namespace
