// The HTTP layer against loopback servers: what goes on the wire, how
// replies are read, and the texts of transport failures.
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/text.h"
#include "tests/support/http_options.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_ca.h"

namespace {

using namespace std::chrono_literals;
using platform::HttpClient;
using platform::HttpClientOptions;
using platform::HttpRequest;
using testing_support::httpReply;
using testing_support::Reply;
using testing_support::ScriptedServer;
using testing_support::scriptedReplies;

std::string hostField(const ScriptedServer& server) { return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"; }

HttpRequest get(const std::string& url, platform::HeaderFields headers = {}) {
  return {"GET", url, std::move(headers), std::nullopt};
}

// The reply to one GET from a server that answers with `bytes`.
platform::HttpReply fetch(const std::string& bytes, HttpClientOptions options = testing_support::httpOptions()) {
  ScriptedServer server(scriptedReplies({{bytes}}));
  HttpClient http(std::move(options));
  auto reply = http.send(get(server.url() + "/"));
  EXPECT_TRUE(reply) << reply.error().text;
  return reply ? std::move(*reply) : platform::HttpReply{};
}

// A listener whose accept queue is full, so that a further connection
// attempt is never answered.
class FullListener {
 public:
  FullListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int& c : fillers_) {
      c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  ~FullListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  int fillers_[3] = {-1, -1, -1};
};

TEST(HttpClient, GetGoesOutWithTheFieldsOfTheTableAndNoOther) {
  ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "hi")}}));
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send(get(server.url() + "/api/v1/version", {{"Authorization", "token abc"}}));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "hi");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].raw, "GET /api/v1/version HTTP/1.1\r\n" + hostField(server) +
                                          "User-Agent: quillora/0.1.0\r\n"
                                          "Authorization: token abc\r\n"
                                          "Accept-Encoding: gzip\r\n\r\n");
}

TEST(HttpClient, PostCarriesItsLengthThenItsOwnFieldsAsWritten) {
  ScriptedServer server(scriptedReplies({{httpReply(201, "Created", "{}")}}));
  HttpClient http(testing_support::httpOptions());
  const std::string body = R"({"body":"x"})";
  auto reply = http.send(
      {"POST", server.url() + "/c", {{"Authorization", "token abc"}, {"content-type", "application/json"}}, body});
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(server.requests()[0].raw, "POST /c HTTP/1.1\r\n" + hostField(server) +
                                          "User-Agent: quillora/0.1.0\r\n"
                                          "Content-Length: 12\r\n"
                                          "Authorization: token abc\r\n"
                                          "content-type: application/json\r\n"
                                          "Accept-Encoding: gzip\r\n\r\n" +
                                          body);
}

TEST(HttpClient, UserPartOfTheUrlNeverGoesOnTheWire) {
  ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "")}}));
  HttpClient http(testing_support::httpOptions());
  ASSERT_TRUE(http.send(get("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/x")));
  const std::string raw = server.requests()[0].raw;
  EXPECT_EQ(raw.find("Authorization"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("secret"), std::string::npos) << raw;
}

TEST(HttpClient, BytesThatMayNotStandInATargetAreEscapedOnTheWire) {
  ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "")}}));
  HttpClient http(testing_support::httpOptions());
  ASSERT_TRUE(http.send(get(server.url() + "/my git/\xC3\xBC%2F?q=a b")));
  EXPECT_EQ(server.requests()[0].target, "/my%20git/%C3%BC%2F?q=a%20b");
}

TEST(HttpClient, ConnectionsAreReused) {
  ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "a")}}));
  HttpClient http(testing_support::httpOptions());
  ASSERT_TRUE(http.send(get(server.url() + "/1")));
  ASSERT_TRUE(http.send(get(server.url() + "/2")));
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HttpClient, OnlyARequestWithoutBodyIsSentAgainWhenAReusedConnectionCloses) {
  // The second request meets a kept-alive connection that the server
  // closes without a reply; a GET goes out again on a new connection, a
  // POST is never repeated.
  for (const bool withBody : {false, true}) {
    ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "a")}, {.bytes = "", .closeAfter = true},
                                           {httpReply(200, "OK", "again")}}));
    HttpClient http(testing_support::httpOptions());
    ASSERT_TRUE(http.send(get(server.url() + "/1")));
    const std::string url = server.url() + "/2";
    auto reply = http.send({withBody ? "POST" : "GET", url, {}, withBody ? std::optional<std::string_view>("{}")
                                                                          : std::nullopt});
    if (withBody) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().text, "Post \"" + url + "\": server closed the connection without a reply");
      EXPECT_EQ(server.requests().size(), 2u);
    } else {
      ASSERT_TRUE(reply) << reply.error().text;
      EXPECT_EQ(reply->body, "again");
      EXPECT_EQ(server.requests().size(), 3u);
    }
  }
}

TEST(HttpClient, StatusTextIsTheStatusLineAfterTheVersionAsSent) {
  struct Case {
    std::string statusLine;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found", 404, "404 Not Found"},
      {"HTTP/1.1 404 Nicht gefunden", 404, "404 Nicht gefunden"},
      {"HTTP/1.1 500 ", 500, "500 "},
      {"HTTP/1.0 503 Try Later", 503, "503 Try Later"},
  };
  for (const Case& c : cases) {
    const platform::HttpReply reply = fetch(c.statusLine + "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(reply.status, c.status) << c.statusLine;
    EXPECT_EQ(reply.statusText, c.text) << c.statusLine;
  }
}

TEST(HttpClient, StandardReasonPhrasesStandInWhereNoneIsSent) {
  EXPECT_EQ(platform::standardReasonPhrase(404), "Not Found");
  EXPECT_EQ(platform::standardReasonPhrase(201), "Created");
  EXPECT_EQ(platform::standardReasonPhrase(599), "");
}

TEST(HttpClient, GzipRepliesAreDecodedWhateverTheLetterCase) {
  for (const char* encoding : {"gzip", "GZIP", "Gzip"}) {
    const platform::HttpReply reply =
        fetch(httpReply(200, "OK", testing_support::gzipped("[1,2,3]"), {{"Content-Encoding", encoding}}));
    EXPECT_FALSE(reply.bodyError) << encoding << ": " << reply.bodyError->text;
    EXPECT_EQ(reply.body, "[1,2,3]") << encoding;
  }
}

TEST(HttpClient, OtherEncodingsPassUnchanged) {
  const std::string compressed = testing_support::gzipped("[1]");
  for (const char* encoding : {"deflate", "br", "identity", "gzip, identity"}) {
    EXPECT_EQ(fetch(httpReply(200, "OK", compressed, {{"Content-Encoding", encoding}})).body, compressed) << encoding;
  }
}

TEST(HttpClient, CorruptGzipIsABodyError) {
  const platform::HttpReply reply = fetch(httpReply(200, "OK", "not gzip at all", {{"Content-Encoding", "gzip"}}));
  ASSERT_TRUE(reply.bodyError);
  EXPECT_TRUE(reply.bodyError->text.starts_with("gzip: ")) << reply.bodyError->text;
}

// The limit counts decoded bytes: a few kilobytes of gzip on the wire may
// stand for more than 64 MiB.
TEST(HttpClient, BodyBeyondTheLimitIsNotReadOn) {
  struct Case {
    std::size_t limit;
    std::string reply;
    std::string bodyError;  // empty: none
  };
  const std::size_t kMiB64 = 64 * 1024 * 1024;
  const Case cases[] = {
      {1000, httpReply(200, "OK", std::string(1000, 'a')), ""},
      {1000, httpReply(200, "OK", std::string(1001, 'a')), "reply body exceeds the limit of 1000 bytes"},
      {1000, httpReply(500, "Oops", std::string(5000, 'a')), "reply body exceeds the limit of 1000 bytes"},
      {kMiB64, httpReply(200, "OK", testing_support::gzipped(std::string(kMiB64 + 1, '\0')), {{"Content-Encoding", "gzip"}}),
       "reply body exceeds the limit of 64 MiB"},
  };
  for (const Case& c : cases) {
    HttpClientOptions options = testing_support::httpOptions();
    options.maxBodyBytes = c.limit;
    const platform::HttpReply reply = fetch(c.reply, options);
    EXPECT_EQ(reply.bodyError ? reply.bodyError->text : "", c.bodyError);
  }
}

TEST(HttpClient, HeaderValueWithAControlCharacterIsRefusedBeforeSending) {
  ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "")}}));
  HttpClient http(testing_support::httpOptions());
  const std::string url = server.url() + "/api/v1/version";
  for (const std::string value : {"token secret\n", "token \rsecret", "token se\x01" "cret", "token secret\x7f"}) {
    auto reply = http.send(get(url, {{"Authorization", value}}));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, "Get \"" + url + "\": invalid value for header field \"Authorization\"");
  }
  EXPECT_EQ(server.connectionCount(), 0);
  EXPECT_TRUE(http.send(get(url, {{"Authorization", "token a\tb"}})));
}

// Texts that are not URLs fail with "parse"; URLs that cannot be sent fail
// with the method's word. Nothing goes out in either case.
TEST(HttpClient, UrlsThatCannotBeSentFailBeforeSending) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"http://h/%zz", R"(parse "http://h/%zz": bad percent escape "%zz")"},
      {"http://h/a%2", R"(parse "http://h/a%2": bad percent escape "%2")"},
      {"http://h/a\nb", R"(parse "http://h/a\nb": control character in URL)"},
      {"http://u:pw@h/\x7f", R"(parse "http://***@h/\x7f": control character in URL)"},
      {"http://u:pass#x@h/", R"(parse "http://***@h/": port "***" is not a number)"},
      {"http://h:port/", R"(parse "http://h:port/": port ":port" is not a number)"},
      {"http://ex ample.com/", R"(parse "http://ex ample.com/": character " " not allowed in a host name)"},
      {"127.0.0.1:3000/api", R"(parse "127.0.0.1:3000/api": ":" in the first path segment of a relative URL)"},
      {"://h/", R"(parse "://h/": empty URL scheme before ":")"},
      {"gitea.example.com/api/v1/version", R"(Get "gitea.example.com/api/v1/version": URL scheme is not supported: "")"},
      {"localhost:3000/api", R"(Get "localhost:3000/api": URL scheme is not supported: "localhost")"},
      {"ftp://h/x", R"(Get "ftp://h/x": URL scheme is not supported: "ftp")"},
      {"http:///x", R"(Get "http:///x": no host in request URL)"},
  };
  HttpClient http(testing_support::httpOptions());
  for (const Case& c : cases) {
    auto reply = http.send(get(c.url));
    ASSERT_FALSE(reply) << c.url;
    EXPECT_EQ(reply.error().text, c.error);
  }
}

TEST(HttpClient, ConnectionRefusedEndsWithTheSystemReason) {
  const testing_support::ClosedLoopbackPort closed;
  const int port = closed.port();
  HttpClient http(testing_support::httpOptions());
  const std::string url = "http://u:pw@127.0.0.1:" + std::to_string(port) + "/x?q=1";
  auto reply = http.send({"POST", url, {}, std::string_view("b")});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Post \"http://u:***@127.0.0.1:" + std::to_string(port) + "/x?q=1\": connect to 127.0.0.1 port " +
                                    std::to_string(port) + ": connection refused");
}

TEST(HttpClient, ConnectingIsBounded) {
  FullListener listener;
  HttpClientOptions options = testing_support::httpOptions();
  options.connectTimeout = 300ms;
  HttpClient http(options);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
  auto reply = http.send(get(url));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Get \"" + url + "\": connect to 127.0.0.1 port " + std::to_string(listener.port()) +
                                    ": timed out after 300 ms");
}

TEST(HttpClient, TlsHandshakeIsBounded) {
  // A plain server never answers the client's TLS greeting.
  ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "")}}));
  HttpClientOptions options = testing_support::httpOptions();
  options.tlsHandshakeTimeout = 300ms;
  HttpClient http(options);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  auto reply = http.send(get(url));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Get \"" + url + "\": TLS handshake timeout after 300 ms");
}

// The bound is on the handshake alone: a reply that takes longer than it,
// on a connection whose handshake is done, is waited for.
TEST(HttpClient, TheTlsBoundEndsWithTheHandshake) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  ca.writeCertificate(dir.path() + "/ca.pem");
  testing_support::ScopedCertFile trust(dir.path() + "/ca.pem");
  ScriptedServer server(scriptedReplies({{.bytes = httpReply(200, "OK", "late"), .delayMs = 1300}}),
                        ca.issueServerIdentity());
  HttpClientOptions options = testing_support::httpOptions();
  options.tlsHandshakeTimeout = 300ms;
  HttpClient http(options);
  auto reply = http.send(get(server.url() + "/"));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->body, "late");
}

TEST(HttpClient, DeadlinePassingBeforeTheHeadIsTheCause) {
  ScriptedServer server(scriptedReplies({{.bytes = "", .hang = true}}));
  HttpClient http(testing_support::httpOptions());
  const std::string url = server.url() + "/";
  auto reply = http.send(get(url), platform::Deadline{std::chrono::steady_clock::now() + 300ms, "deadline passed"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Get \"" + url + "\": deadline passed");
}

TEST(HttpClient, DeadlinePassingDuringTheBodyIsTheBodyError) {
  ScriptedServer server(
      scriptedReplies({{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", .hang = true}}));
  HttpClient http(testing_support::httpOptions());
  auto reply =
      http.send(get(server.url() + "/"), platform::Deadline{std::chrono::steady_clock::now() + 300ms, "deadline passed"});
  ASSERT_TRUE(reply) << reply.error().text;
  ASSERT_TRUE(reply->bodyError);
  EXPECT_EQ(reply->bodyError->text, "deadline passed");
  EXPECT_EQ(reply->body, "abc");
}

TEST(HttpClient, RepliesWithoutAValidHeadAreTransportFailures) {
  struct Case {
    std::string bytes;  // sent, then the connection is closed
    std::string cause;
  };
  const Case cases[] = {
      {"", "server closed the connection without a reply"},
      {"HTTP/1.1 20", "server closed the connection without a reply"},
      {"HTTP/1.1 200 OK\r\nContent-Le", "server closed the connection in the middle of the reply's head"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", "server closed the connection in the middle of the reply's head"},
      {"hello there\r\n\r\n", "malformed HTTP reply: the status line is not valid"},
      {"HTTP/1.1 OK\r\n\r\n", "malformed HTTP reply: the status line is not valid"},
      {"HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n", "malformed HTTP reply: the status line is not valid"},
      {"HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n", "malformed HTTP reply: the status line is not valid"},
      {"HTTP/9.9 200 OK\r\nContent-Length: 0\r\n\r\n", "malformed HTTP reply: the status line is not valid"},
      {"HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 0\r\n\r\n",
       "malformed HTTP reply: a header field is not valid"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(scriptedReplies({{.bytes = c.bytes, .closeAfter = true}}));
    HttpClient http(testing_support::httpOptions());
    const std::string url = server.url() + "/";
    auto reply = http.send(get(url));
    ASSERT_FALSE(reply) << c.bytes;
    EXPECT_EQ(reply.error().text, "Get \"" + url + "\": " + c.cause) << c.bytes;
  }
}

TEST(HttpClient, BodiesCutShortAreBodyErrors) {
  struct Case {
    std::string bytes;  // sent, then the connection is closed
    std::string body;   // what arrived
    std::string error;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "abc",
       "reply body cut short: the connection closed after 3 of 10 bytes"},
      {"HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\nabc", "abc",
       "reply body cut short: the connection closed after 3 of 10 bytes"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "ab",
       "reply body cut short: the connection closed before the last chunk"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n", "abcde",
       "reply body cut short: the connection closed before the last chunk"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab", "",
       "malformed chunked encoding in the reply body"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(scriptedReplies({{.bytes = c.bytes, .closeAfter = true}}));
    HttpClient http(testing_support::httpOptions());
    auto reply = http.send(get(server.url() + "/"));
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->body, c.body) << c.bytes;
    ASSERT_TRUE(reply->bodyError) << c.bytes;
    EXPECT_EQ(reply->bodyError->text, c.error) << c.bytes;
  }
}

TEST(HttpClient, HttpsWithACertificateOfATrustedAuthority) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  ca.writeCertificate(dir.path() + "/ca.pem");
  testing_support::ScopedCertFile trust(dir.path() + "/ca.pem");
  ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "secure")}}), ca.issueServerIdentity());
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send(get(server.url() + "/x", {{"Authorization", "token abc"}}));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->body, "secure");
  EXPECT_EQ(server.requests()[0].raw, "GET /x HTTP/1.1\r\n" + hostField(server) +
                                          "User-Agent: quillora/0.1.0\r\n"
                                          "Authorization: token abc\r\n"
                                          "Accept-Encoding: gzip\r\n\r\n");
}

TEST(HttpClient, HttpsWithACertificateThatNoTrustedAuthoritySigned) {
  testing_support::TestCa trusted;
  testing_support::TestCa other;
  testing_support::TempDir dir;
  trusted.writeCertificate(dir.path() + "/ca.pem");
  testing_support::ScopedCertFile trust(dir.path() + "/ca.pem");
  for (const auto& identity : {testing_support::selfSignedIdentity(), other.issueServerIdentity()}) {
    ScriptedServer server(scriptedReplies({{httpReply(200, "OK", "")}}), identity);
    HttpClient http(testing_support::httpOptions());
    const std::string url = server.url() + "/";
    auto reply = http.send(get(url));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text,
              "Get \"" + url + "\": TLS certificate check failed: no trusted authority signed the certificate");
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST(HttpClient, DurationAndLimitTexts) {
  EXPECT_EQ(platform::durationText(120'000ms), "120 s");
  EXPECT_EQ(platform::durationText(1500ms), "1500 ms");
  EXPECT_EQ(platform::bodyLimitText(64 * 1024 * 1024), "reply body exceeds the limit of 64 MiB");
  EXPECT_EQ(platform::bodyLimitText(1000), "reply body exceeds the limit of 1000 bytes");
}

}  // namespace
