// The reply check: success, and the four error forms in their order.
#include <gtest/gtest.h>

#include "gitea_client/requests.h"

namespace {

using platform::HttpReply;

// The URL carries a path prefix, an escaped blank and a query on purpose, so that an expected text
// shows what the check does with each of them.
HttpReply reply(int status, std::string statusText, std::string body) {
  HttpReply r;
  r.status = status;
  r.statusText = std::move(statusText);
  r.body = std::move(body);
  r.method = "GET";
  r.url = "http://h:3000/git/api/v1/repos/my%20org/r/pulls/1/files?limit=0&page=1";
  return r;
}

// Folds both results into one string. The prefix keeps a body that happens to read like an error
// text from passing for an error.
std::string outcome(const HttpReply& r) {
  auto body = gitea::checkReply(r, "http://h:3000/git");
  return body ? "body: " + *body : "error: " + body.error().text;
}

// The status alone decides success: the body comes back as it is, without being parsed.
TEST(ReplyCheck, EveryTwoHundredIsSuccess) {
  for (int status : {200, 201, 204, 299}) EXPECT_EQ(outcome(reply(status, "", "[]")), "body: []") << status;
  // With a 200 status the body's read error comes back bare. An error status puts its own words in
  // front of it, as a later test shows.
  HttpReply broken = reply(200, "200 OK", "[");
  broken.bodyError = platform::Error("unexpected EOF");
  EXPECT_EQ(outcome(broken), "error: unexpected EOF");
}

// A body that is an object with "message" gives that value, an object without it gives status text
// and body, and anything else gives the long "unknown API error" text. A bare null counts as an
// object without the key.
TEST(ReplyCheck, TheErrorForms) {
  // The path is named without host and query and with "%20" decoded. The text stops at an open
  // quote, so each row adds its own body and the closing words.
  const std::string unknown500 =
      "error: unknown API error: 500\nRequest: '/git/api/v1/repos/my org/r/pulls/1/files' with 'GET' method and '";
  struct Case {
    int status;
    std::string statusText;
    std::string body;
    std::string outcome;
  };
  // A message that is no string is written back as compact JSON: blanks go, and a number keeps its
  // spelling, so -1.5e3 is not turned into -1500. A null alone becomes "<nil>". Of repeated keys
  // the last wins, and "Message" with a capital is another key. The lone byte E9 is no UTF-8 and
  // becomes U+FFFD, the bytes EF BF BD. Text after the object, a cut-off object or a byte order
  // mark make the body no JSON object.
  const Case cases[] = {
      {404, "404 Not Found", R"({"message":"Not Found"})", "error: Not Found"},
      {404, "404 Not Found", R"({"message":"line\nbreak \u00fc"})", "error: line\nbreak \xC3\xBC"},
      {404, "404 Not Found", R"({"message":null})", "error: <nil>"},
      {404, "404 Not Found", R"({"message":42})", "error: 42"},
      {404, "404 Not Found", R"({"message":-1.5e3})", "error: -1.5e3"},
      {404, "404 Not Found", R"({"message":false})", "error: false"},
      {404, "404 Not Found", R"({"message":[1, "a", {"b": null, "c": [true]}]})", R"(error: [1,"a",{"b":null,"c":[true]}])"},
      {404, "404 Not Found", R"({"message":{}})", "error: {}"},
      {404, "404 Not Found", R"({"message":"first","message":"last"})", "error: last"},
      {422, "422 Unprocessable Entity", R"({"errors":[{"message":"deep"}],"message":"top"})", "error: top"},
      {404, "404 Not Found", "{\"message\":\"caf\xE9\"}", "error: caf\xEF\xBF\xBD"},
      {404, "404 Not Found", "{}", "error: 404 Not Found: {}"},
      {404, "404 Nicht gefunden", R"({"Message":"x"})", R"(error: 404 Nicht gefunden: {"Message":"x"})"},
      {403, "403 Forbidden", R"({"error":{"message":"nested"}})", R"(error: 403 Forbidden: {"error":{"message":"nested"}})"},
      {404, "404 Not Found", "null", "error: 404 Not Found: null"},
      {404, "404 Not Found", " null\n", "error: 404 Not Found:  null\n"},
      {500, "500 Internal Server Error", "", unknown500 + "' body"},
      {500, "500 Internal Server Error", "<html>oops</html>", unknown500 + "<html>oops</html>' body"},
      {500, "500 Internal Server Error", "[]", unknown500 + "[]' body"},
      {500, "500 Internal Server Error", "\"text\"", unknown500 + "\"text\"' body"},
      {500, "500 Internal Server Error", "7", unknown500 + "7' body"},
      {500, "500 Internal Server Error", "true", unknown500 + "true' body"},
      {500, "500 Internal Server Error", "{} {}", unknown500 + "{} {}' body"},
      {500, "500 Internal Server Error", "{\"message\":", unknown500 + "{\"message\":' body"},
      {500, "500 Internal Server Error", "\xEF\xBB\xBF{}", unknown500 + "\xEF\xBB\xBF{}' body"},
      {301, "301 Moved Permanently", "", "error: unknown API error: 301\nRequest: '/git/api/v1/repos/my org/r/pulls/1/files' with 'GET' method and '' body"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(reply(c.status, c.statusText, c.body)), c.outcome) << c.body;
}

TEST(ReplyCheck, ABodyThatCannotBeReadComesFirst) {
  // The part that did arrive starts like a message, yet it must not be used once reading has
  // failed.
  HttpReply r = reply(502, "502 Bad Gateway", "{\"message\":\"partial");
  r.bodyError = platform::Error("reply body exceeds the limit of 64 MiB");
  EXPECT_EQ(outcome(r), "error: body read on HTTP error 502: reply body exceeds the limit of 64 MiB");
}

// User info, host and fragment are dropped from the URL. An escaped slash is decoded as well, so
// "r%2Fx" is shown as "r/x".
TEST(ReplyCheck, TheRequestNamedIsTheLastOneWithItsMethod) {
  HttpReply r = reply(500, "500 Internal Server Error", "");
  r.method = "POST";
  r.url = "https://u:p@h/api/v1/repos/o/r%2Fx/issues/1/comments#frag";
  EXPECT_EQ(outcome(r), "error: unknown API error: 500\nRequest: '/api/v1/repos/o/r/x/issues/1/comments' with 'POST' method and '' body");
}

TEST(ReplyCheck, DeeplyNestedMessagesCostNoStack) {
  // A reader, writer or destructor that recursed once per level would need 200,000 frames here.
  // The exact comparison also proves that no level is lost on the way.
  const int depth = 200'000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  const std::string result = outcome(reply(400, "400 Bad Request", "{\"message\":" + nested + "}"));
  EXPECT_EQ(result, "error: " + nested);
}

}  // namespace
