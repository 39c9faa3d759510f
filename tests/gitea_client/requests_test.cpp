// Path segments and the comment body.
#include "gitea_client/requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using gitea::encodeCommentBody;
using gitea::escapePathSegment;

// Runs through all 256 byte values, so a change to the kept set shows up whichever character it
// touches.
TEST(PathSegment, EveryByteIsKeptOrEscaped) {
  const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~$&+:=@";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    // The count constructor makes a string of one byte even for zero, where a C string would be
    // empty.
    const std::string byte(1, static_cast<char>(b));
    // An escaped byte is its two upper-case hex digits: 32 gives 32 >> 4 = 2 and 32 & 15 = 0,
    // hence "%20".
    const std::string expected =
        kept.find(static_cast<char>(b)) != std::string::npos ? byte : std::string{'%', kHex[b >> 4], kHex[b & 15]};
    EXPECT_EQ(escapePathSegment(byte), expected) << b;
  }
}

TEST(PathSegment, Examples) {
  struct Case {
    std::string segment;
    std::string escaped;
  };
  const Case cases[] = {
      {"my org", "my%20org"},
      {"\xC3\xBC", "%C3%BC"},
      {"a/b?c#d%e;f,g!h'i(j)k*l", "a%2Fb%3Fc%23d%25e%3Bf%2Cg%21h%27i%28j%29k%2Al"},
      {"user.name-1_~$&+:=@", "user.name-1_~$&+:=@"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapePathSegment(c.segment), c.escaped);
}

// The index in the error is 0 for the owner and 1 for the repository. With both empty the owner is
// reported.
TEST(PathSegment, EmptySegmentsAreRefusedOwnerFirst) {
  struct Case {
    std::string owner;
    std::string repo;
    std::string result;
  };
  const Case cases[] = {
      {"", "r", "path segment [0] is empty"},
      {"o", "", "path segment [1] is empty"},
      {"", "", "path segment [0] is empty"},
      {"my org", "docs", "/repos/my%20org/docs"},
  };
  for (const Case& c : cases) {
    auto path = gitea::repositoryPath(c.owner, c.repo);
    EXPECT_EQ(path ? *path : path.error().text, c.result);
  }
}

TEST(CommentBody, TheStringTable) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"({"body":"plain"})"},
      {"a\"b\\c", R"({"body":"a\"b\\c"})"},
      {"\b\t\n\f\r", R"({"body":"\b\t\n\f\r"})"},
      {std::string("\x00\x01\x1b\x1f", 4), R"({"body":"\u0000\u0001\u001b\u001f"})"},
      {"<>&", R"({"body":"\u003c\u003e\u0026"})"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"({"body":"\u2028\u2029"})"},
      {"/\x7f", "{\"body\":\"/\x7f\"}"},
      {"<&\t\xF0\x9F\x98\x80", "{\"body\":\"\\u003c\\u0026\\t\xF0\x9F\x98\x80\"}"},
      {"\xEF\xBF\xBD", "{\"body\":\"\xEF\xBF\xBD\"}"},
      {"a\xFF" "b", R"({"body":"a\ufffdb"})"},
      {"\xE2\x82", R"({"body":"\ufffd\ufffd"})"},
      {"\xC0\xAF", R"({"body":"\ufffd\ufffd"})"},
      {"\xED\xA0\x80", R"({"body":"\ufffd\ufffd\ufffd"})"},
      {"\xF4\x90\x80\x80", R"({"body":"\ufffd\ufffd\ufffd\ufffd"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeCommentBody(c.text), c.json);
}

// The escapes for <, >, & and U+2028 must be mere spelling: a JSON parser has to return the same
// text. This holds for valid UTF-8 only, since other bytes are replaced.
TEST(CommentBody, DecodesBackToTheText) {
  const std::string text = "### \xF0\x9F\xA4\x96 Quillora\n\n#### Review for `a<b>&c.md`\n\n\"quoted\"\t\\ \xE2\x80\xA8 end";
  EXPECT_EQ(nlohmann::json::parse(encodeCommentBody(text)).at("body").get<std::string>(), text);
}

}  // namespace
