// URL parsing, reference resolution and the forms in which URLs are shown
// and sent.
#include "platform/url.h"

#include <gtest/gtest.h>

namespace {

using platform::parseUrl;

TEST(Url, PartsOfAnAbsoluteUrl) {
  auto url = parseUrl("HTTP://user:pa%20ss@Example.COM:3000/git/a%20b?limit=0&page=1#top");
  ASSERT_TRUE(url) << url.error().text;
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->user, "user");
  EXPECT_EQ(url->password, "pa%20ss");
  EXPECT_EQ(url->host, "Example.COM");
  EXPECT_EQ(url->port, "3000");
  EXPECT_EQ(url->path, "/git/a%20b");
  EXPECT_EQ(url->query, "limit=0&page=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(url->hostPort(), "Example.COM:3000");
  EXPECT_EQ(url->hostName(), "example.com");
  EXPECT_EQ(url->decodedPath(), "/git/a b");
  EXPECT_EQ(url->withoutUserInfo(), "http://Example.COM:3000/git/a%20b?limit=0&page=1");
  EXPECT_EQ(url->wireForm(), "http://Example.COM:3000/git/a%20b?limit=0&page=1");
}

TEST(Url, Ipv6HostsKeepTheirBrackets) {
  auto url = parseUrl("https://[::1]:8443/x");
  ASSERT_TRUE(url) << url.error().text;
  EXPECT_EQ(url->hostPort(), "[::1]:8443");
  EXPECT_EQ(url->hostName(), "::1");
}

TEST(Url, TheQueryIsTakenAsWritten) {
  auto url = parseUrl("http://h/p?q=100%&r=%zz");
  ASSERT_TRUE(url) << url.error().text;
  EXPECT_EQ(url->query, "q=100%&r=%zz");
}

TEST(Url, TextsThatAreNotUrls) {
  struct Case {
    std::string text;
    std::string cause;
  };
  const Case cases[] = {
      {"http://h/\t", "control character in URL"},
      {"http://h/%zz", R"(bad percent escape "%zz")"},
      {"http://h/%", R"(bad percent escape "%")"},
      {"http://h/#%g1", R"(bad percent escape "%g1")"},
      {"http://us%er@h/", R"(bad percent escape "***")"},
      {"http://h%zz/", R"(bad percent escape "%zz")"},
      {"http://h{}/", R"(character "{" not allowed in a host name)"},
      {"http://h:80a/", R"(port ":80a" is not a number)"},
      {"http://[::1/", "missing ']' in host"},
      {"http://[::1]x/", R"(port "x" is not a number)"},
      // Nothing from "//" to the last "@" is quoted: where the user part
      // ends, a password may stand.
      {"http://u:pass#x@h/", R"(port "***" is not a number)"},
      {"http://u:pass?x@h/", R"(port "***" is not a number)"},
      {"http://u:p@ss%zz@h/", R"(bad percent escape "***")"},
      {"http://h/#%@x", R"(bad percent escape "***@x")"},
      {"http://u:pw@h@x:bad/", R"(port ":bad" is not a number)"},
      {":x", "empty URL scheme before \":\""},
      {"a/b:c", ""},  // a colon beyond the first segment is fine
      {"1a:b/c", "\":\" in the first path segment of a relative URL"},
  };
  for (const Case& c : cases) {
    auto url = parseUrl(c.text);
    EXPECT_EQ(url ? "" : url.error().text, c.cause) << c.text;
  }
}

TEST(Url, ReferencesResolveAgainstTheirBase) {
  const auto base = parseUrl("http://u:p@a.example:3000/b/c/d?q#f");
  ASSERT_TRUE(base);
  struct Case {
    std::string ref;
    std::string target;
  };
  const Case cases[] = {
      {"g", "http://u:p@a.example:3000/b/c/g"},
      {"./g/", "http://u:p@a.example:3000/b/c/g/"},
      {"/g?x=1", "http://u:p@a.example:3000/g?x=1"},
      {"../../g", "http://u:p@a.example:3000/g"},
      {"../../../g", "http://u:p@a.example:3000/g"},
      {"?y", "http://u:p@a.example:3000/b/c/d?y"},
      {"", "http://u:p@a.example:3000/b/c/d?q"},
      {"//other.example/x", "http://other.example/x"},
      {"https://other.example/./x/../y", "https://other.example/y"},
      {"/a b", "http://u:p@a.example:3000/a b"},
  };
  for (const Case& c : cases) {
    auto ref = parseUrl(c.ref);
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(platform::resolveReference(*base, *ref).toString(), c.target) << c.ref;
  }
}

TEST(Url, TheWireFormEscapesWhatMayNotStandInATarget) {
  auto url = parseUrl("http://u:p@h/my git/\xC3\xBC/\"{x}\"/%41?a b=\xC3\xA9|#frag");
  ASSERT_TRUE(url) << url.error().text;
  EXPECT_EQ(url->wireForm(), "http://h/my%20git/%C3%BC/%22%7Bx%7D%22/%41?a%20b=%C3%A9%7C");
}

TEST(Url, DisplayHidesThePasswordAndHiddenParameters) {
  struct Case {
    std::string url;
    std::string shown;
  };
  const Case cases[] = {
      {"http://user:secret@h/x", "http://user:***@h/x"},
      {"http://user:@h/x", "http://user:***@h/x"},
      {"http://user@h/x", "http://user@h/x"},
      {"http://h/x?key=s3cret&a=1", "http://h/x?a=1"},
      {"http://h/x?a=1&key=s3cret", "http://h/x?a=1"},
      {"http://h/x?key=s3cret", "http://h/x"},
      {"http://u:pw@h/%zz\n", "http://***@h/%zz\n"},
      {"http://u:pass#x@h/y", "http://***@h/y"},
      {"http://u@h:bad/@x", "http://***@x"},
      {"http://h:bad/x", "http://h:bad/x"},
      {"gitea.example.com", "gitea.example.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::displayUrl(c.url, {"key"}), c.shown) << c.url;
}

TEST(Url, PossiblePasswordsWhereverTheUserPartEnds) {
  struct Case {
    std::string url;
    std::vector<std::string> passwords;
  };
  const Case cases[] = {
      {"http://h/x", {}},
      {"http://user@h/x", {}},
      {"http://u:p%40ss@h/x", {"p@ss"}},
      {"http://u:@h/x", {""}},
      {"http://u:p@h/a@b", {"p"}},
      {"https://h:3000/some/path@v2", {}},
      {"http://u:pass#x@h", {"pass#x"}},
      {"u:pw@[::1", {"pw"}},
      {"u:pw@127.0.0.1:3128", {"pw"}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::possiblePasswords(c.url), c.passwords) << c.url;
}

TEST(Url, PercentEscapingAndDecoding) {
  EXPECT_EQ(platform::percentEscape("a b/\xFF", [](unsigned char c) { return c == 'a'; }), "a%20%62%2F%FF");
  EXPECT_EQ(platform::percentDecode("a%20b%2Fc%zz%4"), "a b/c%zz%4");
}

}  // namespace
