/*
 * Exercises how FNRequest builds requests, serializes URLs and describes itself, and how
 * FNRequestBody writes multipart bodies. Tests build requests through the static factories or
 * constructors, then read back HTTPMethod(), parameters(), session() and graphPath(). The body
 * tests compare the exact bytes written against FNRequestBody::kBoundary. Checks on logging read
 * the FNTest fixture's log_ and logged(), and a logging behavior is enabled through FNSettings
 * before the logger that should record is created.
 */
#include "sdk/friendnet/request.h"

#include <gtest/gtest.h>

#include "platform/gfx/image.h"
#include "sdk/friendnet/request_body.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

using fntest::FNTest;
using fntest::TestSession;

// Gives TEST_F a fixture name while reusing FNTest, whose log_ and logged() later tests read.
class RequestTest : public FNTest {};

// Copies the body bytes by range into a string, so embedded zero bytes survive and std::string
// find, starts_with and ends_with can be used on the wire format.
std::string text(const base::Data& d) { return std::string(d.begin(), d.end()); }

// Smallest image the tests need: a 2x2 bitmap wrapped as an image, used wherever a parameter must
// hold an image rather than text or data.
std::shared_ptr<gfx::Image> smallImage() {
  auto bitmap = gfx::Bitmap::create(2, 2);
  return gfx::Image::withBitmap(std::move(bitmap));
}

TEST_F(RequestTest, CreationDefaults) {
  auto request = FNRequest::requestWithGraphPath(
      "me/feed", FNRequestParameters{{"migration_bundle", "mine"}, {"message", "hi"}},
      std::nullopt);
  // No HTTP method was passed (std::nullopt), so a graph-path request falls back to GET.
  EXPECT_EQ(request->HTTPMethod(), "GET");
  // A caller-supplied migration_bundle is kept rather than overwritten by the default value.
  EXPECT_EQ(request->parameters().find("migration_bundle")->value.string(), "mine");
  EXPECT_EQ(request->session(), nullptr);  // no open active session

  // A default-constructed request still carries exactly one parameter, the default
  // migration_bundle, and after setGraphObject(nullptr) its method reads POST.
  FNRequest plain;
  EXPECT_EQ(plain.parameters().size(), 1u);
  EXPECT_EQ(plain.parameters().find("migration_bundle")->value.string(), "fnsdk:20130120");
  plain.setGraphObject(nullptr);
  EXPECT_EQ(plain.HTTPMethod(), "POST");

  auto rest =
      FNRequest::initWithSessionRestMethod(nullptr, "auth.extendSSOAccessToken", {}, std::nullopt);
  EXPECT_EQ(rest->restMethod(), "auth.extendSSOAccessToken");
  // A REST-method request has no graph path, so graphPath() is empty.
  EXPECT_FALSE(rest->graphPath());
  auto post = FNRequest::initForPostWithSession(nullptr, "me/feed", FNGraphObject::graphObject());
  EXPECT_EQ(post->HTTPMethod(), "POST");
}

// The ready-made factories attach the active session only while it is open; with a closed one,
// session() stays null.
TEST_F(RequestTest, ReadyMadeRequestsTakeTheOpenActiveSession) {
  auto closed = std::make_shared<TestSession>(FNSessionState::Closed, nullptr);
  FNSession::setActiveSession(closed);
  EXPECT_EQ(FNRequest::requestForMe()->session(), nullptr);
  auto open = std::make_shared<TestSession>(
      FNSessionState::Open, FNAccessTokenData::createTokenFromString("t", {}, {}, {}, {}));
  FNSession::setActiveSession(open);
  auto me = FNRequest::requestForMe();
  EXPECT_EQ(me->session(), open);
  EXPECT_EQ(me->graphPath(), "me");
  auto friends = FNRequest::requestForMyFriends();
  // The friends request asks for a fixed field list, comma-joined without spaces.
  EXPECT_EQ(friends->parameters().find("fields")->value.string(),
            "id,name,username,first_name,last_name");
  auto photo = FNRequest::requestForUploadPhoto(smallImage());
  EXPECT_EQ(photo->HTTPMethod(), "POST");
  // The photo is stored as an image parameter under picture, not converted to data, and the
  // request is sent as POST.
  EXPECT_TRUE(photo->parameters().find("picture")->isImage());
}

TEST_F(RequestTest, StatusUpdatesAndPlaceSearch) {
  auto bare = FNRequest::requestForPostStatusUpdate("hello", std::nullopt, {});
  EXPECT_EQ(bare->graphPath(), "me/feed");
  EXPECT_EQ(bare->HTTPMethod(), "POST");
  // With no place and no tags, neither key is added at all, rather than added empty.
  EXPECT_FALSE(bare->parameters().contains("tags"));
  EXPECT_FALSE(bare->parameters().contains("place"));
  // The place contributes its id; tags may be dictionaries with an id, numbers or strings, and all
  // three kinds are flattened into one comma-separated list, so this mix gives "1,2,3".
  auto tagged = FNRequest::requestForPostStatusUpdate(
      "hi", base::Value(base::Dictionary{{"id", "99"}}),
      {base::Value(base::Dictionary{{"id", "1"}}), base::Value(2), base::Value("3")});
  EXPECT_EQ(tagged->parameters().find("place")->value.string(), "99");
  EXPECT_EQ(tagged->parameters().find("tags")->value.string(), "1,2,3");

  auto search = FNRequest::requestForPlacesSearchAtCoordinate({52.5, 13.25}, 1000, 20, "");
  EXPECT_EQ(search->graphPath(), "search");
  // Latitude comes first, each with six decimals: 52.5 and 13.25 become "52.500000,13.250000". The
  // empty search text adds no q.
  EXPECT_EQ(search->parameters().find("center")->value.string(), "52.500000,13.250000");
  EXPECT_EQ(search->parameters().find("limit")->value.string(), "20");
  EXPECT_EQ(search->parameters().find("distance")->value.string(), "1000");
  EXPECT_EQ(search->parameters().find("type")->value.string(), "place");
  EXPECT_FALSE(search->parameters().contains("q"));
  EXPECT_TRUE(FNRequest::requestForPlacesSearchAtCoordinate({0, 0}, 1, 1, "cafe")
                  ->parameters()
                  .contains("q"));
}

TEST_F(RequestTest, SerializesURLs) {
  // Even with no parameters a question mark is appended, giving "me?".
  EXPECT_EQ(FNRequest::serializeURL("me", {}), "me?");
  // A URL that already has a query gets & instead of a second ?, and the space in the value is
  // percent-encoded as %20.
  EXPECT_EQ(FNRequest::serializeURL("https://h/me?a=1", FNRequestParameters{{"b", "x y"}}),
            "https://h/me?a=1&b=x%20y");
  FNRequestParameters withFiles{
      {"q", "1"},
      {"n", base::Value(5)},
      {"d", base::Value(base::Data{1, 2})},
      {"i", FNParameterValue(std::shared_ptr<const gfx::Image>(smallImage()))}};
  // Data and image values are attachments, so only the text and number parameters q and n reach
  // the URL; with POST, dropping them logs nothing.
  EXPECT_EQ(FNRequest::serializeURL("https://h/x", withFiles, "POST"), "https://h/x?q=1&n=5");
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(FNRequest::serializeURL("https://h/x", withFiles, "GET"), "https://h/x?q=1&n=5");
  // GET builds the same URL, but each of the two attachments logs the warning once, giving a count
  // of 2.
  EXPECT_EQ(logged("can not use GET to upload a file"), 2);
}

TEST_F(RequestTest, DescriptionMasksTheToken) {
  // The token is an ordinary parameter here; description() must still print the graph path and
  // method without its value.
  FNRequest request(nullptr, "me", FNRequestParameters{{"access_token", "SECRET"}}, std::nullopt);
  std::string d = request.description();
  EXPECT_EQ(d.find("SECRET"), std::string::npos);
  EXPECT_NE(d.find("graphPath: me"), std::string::npos);
  EXPECT_NE(d.find("HTTPMethod: GET"), std::string::npos);
  EXPECT_TRUE(d.starts_with("<FNRequest: "));
  // The metadata wraps a copy of the request with a batch entry name, and its own description
  // keeps the token value out too.
  FNRequestMetadata metadata(std::make_shared<FNRequest>(request), nullptr, "first");
  EXPECT_NE(metadata.description().find("batchEntryName: first"), std::string::npos);
  EXPECT_EQ(metadata.description().find("SECRET"), std::string::npos);
}

TEST_F(RequestTest, BodyWireFormat) {
  const std::string b = FNRequestBody::kBoundary;
  EXPECT_EQ(FNRequestBody::mimeContentType(), "multipart/form-data; boundary=" + b);
  FNRequestBody empty;
  // With the flag false, the text parameter is not written, so nothing is appended and the call
  // still reports success.
  EXPECT_TRUE(FNRequestBody::appendAttachments(FNRequestParameters{{"message", "hi"}}, empty, false,
                                               nullptr));
  EXPECT_TRUE(empty.data().empty());

  FNRequestBody body;
  ASSERT_TRUE(body.appendWithKey("message", "hi", nullptr));
  // Each part opens with --boundary and CRLF, then the disposition header, a blank line, the value
  // and CRLF; a boundary line closes the body.
  EXPECT_EQ(text(body.data()),
            "--" + b + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nhi\r\n--" + b +
                "\r\n");

  // The behavior must be enabled before the logger is built, or it records no parts.
  FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorFNRequests});
  FNLogger logger(kFNLoggingBehaviorFNRequests);
  FNRequestBody post;
  FNRequestParameters params{
      {"source", base::Value(base::Data(2048, 'x'))},
      {"count", base::Value(3)},
      {"message", "hi"},
      {"pic", FNParameterValue(std::shared_ptr<const gfx::Image>(smallImage()))}};
  // With the flag true, text fields are written as well as attachments, unlike the empty body
  // above.
  ASSERT_TRUE(FNRequestBody::appendAttachments(params, post, true, &logger));
  std::string out = text(post.data());
  std::size_t message = out.find("name=\"message\"\r\n\r\nhi");
  std::size_t source =
      out.find("name=\"source\"; filename=\"source\"\r\nContent-Type: content/unknown\r\n\r\nxx");
  std::size_t pic =
      out.find("name=\"pic\"; filename=\"pic\"\r\nContent-Type: image/png\r\n\r\n\x89PNG");
  ASSERT_NE(message, std::string::npos);
  ASSERT_NE(source, std::string::npos);
  ASSERT_NE(pic, std::string::npos);
  EXPECT_LT(message, source);  // text fields first
  EXPECT_LT(source, pic);
  EXPECT_EQ(out.find("count"), std::string::npos);  // numbers travel in the URL only
  EXPECT_TRUE(out.ends_with("\r\n--" + b + "\r\n"));
  // The logger shows text values as they are and attachments by kind and size in kB: 2048 bytes
  // print as 2 kB and the 2x2 image as 0 kB.
  EXPECT_NE(logger.contents().find("\n    message:\thi"), std::string::npos);
  EXPECT_NE(logger.contents().find("\n    source:\t<Data - 2 kB>"), std::string::npos);
  EXPECT_NE(logger.contents().find("\n    pic:\t<Image - 0 kB>"), std::string::npos);
}

TEST_F(RequestTest, ValuesHoldingTheBoundaryAreRefused) {
  const std::string b = FNRequestBody::kBoundary;
  FNRequestBody body;
  // A value holding the boundary could close its part early and start another, so appendWithKey
  // refuses it and writes nothing.
  EXPECT_FALSE(
      body.appendWithKey("message", "x\r\n--" + b + "\r\nContent-Disposition: evil", nullptr));
  EXPECT_TRUE(body.data().empty());
  std::string refused;
  FNRequestParameters params{{"ok", "fine"}, {"file", base::Value(base::Data(b.begin(), b.end()))}};
  // Data that is just the boundary is refused like text, and the offending key is reported through
  // the last argument.
  EXPECT_FALSE(FNRequestBody::appendAttachments(params, body, true, nullptr, &refused));
  EXPECT_EQ(refused, "file");
}

}  // namespace
