// The redirect rule as servers see it, through the HTTP layer.
#include "platform/redirect.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http_client.h"
#include "tests/support/http_options.h"
#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_ca.h"

namespace {

using platform::HttpClient;
using testing_support::httpReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::ScriptedServer;

constexpr std::string_view kBody = R"({"body":"x"})";

platform::HttpRequest post(const std::string& url) {
  return {"POST", url, {{"Authorization", "token abc"}, {"content-type", "application/json"}}, kBody};
}

Reply redirect(int status, const std::string& location) {
  return {httpReply(status, "Moved", "<p>moved</p>", {{"Location", location}})};
}

// Redirects the first request with `status` to /next and answers that.
ScriptedServer::Handler redirectOnce(int status) {
  return [status](const RecordedRequest& req) -> Reply {
    if (req.target == "/start") return redirect(status, "/next");
    return {httpReply(200, "OK", "done")};
  };
}

std::string prefix(const ScriptedServer& server) {
  return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\nUser-Agent: quillora/0.1.0\r\n";
}

TEST(Redirect, SeeOtherStatusesTurnTheRequestIntoAGetWithoutBody) {
  for (int status : {301, 302, 303}) {
    ScriptedServer server(redirectOnce(status));
    HttpClient http(testing_support::httpOptions());
    auto reply = http.send(post(server.url() + "/start"));
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->body, "done");
    EXPECT_EQ(reply->method, "GET");
    EXPECT_EQ(reply->url, server.url() + "/next");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << status;
    EXPECT_EQ(requests[1].raw, "GET /next HTTP/1.1\r\n" + prefix(server) +
                                   "Authorization: token abc\r\n"
                                   "Referer: " + server.url() + "/start\r\n"
                                   "Accept-Encoding: gzip\r\n\r\n")
        << status;
  }
}

TEST(Redirect, TemporaryAndPermanentRedirectsSendTheSameRequestAgain) {
  for (int status : {307, 308}) {
    ScriptedServer server(redirectOnce(status));
    HttpClient http(testing_support::httpOptions());
    auto reply = http.send(post(server.url() + "/start"));
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->method, "POST");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << status;
    EXPECT_EQ(requests[1].raw, "POST /next HTTP/1.1\r\n" + prefix(server) +
                                   "Content-Length: 12\r\n"
                                   "Authorization: token abc\r\n"
                                   "content-type: application/json\r\n"
                                   "Referer: " + server.url() + "/start\r\n"
                                   "Accept-Encoding: gzip\r\n\r\n" +
                                   std::string(kBody))
        << status;
  }
}

TEST(Redirect, OtherRepliesAreTheReply) {
  const Reply cases[] = {
      redirect(300, "/next"),
      redirect(304, "/next"),
      redirect(200, "/next"),
      {httpReply(302, "Found", "no location")},
      redirect(302, ""),
  };
  for (const Reply& c : cases) {
    ScriptedServer server(testing_support::scriptedReplies({c}));
    HttpClient http(testing_support::httpOptions());
    auto reply = http.send(post(server.url() + "/start"));
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(server.requests().size(), 1u) << c.bytes;
  }
}

TEST(Redirect, CredentialsStayWithTheFirstHostAndStayOutOnceLeftOut) {
  // 127.0.0.1 -> 127.0.0.1 on another port -> localhost -> back to 127.0.0.1.
  ScriptedServer home([](const RecordedRequest&) { return Reply{httpReply(200, "OK", "home")}; });
  ScriptedServer away([&home](const RecordedRequest&) {
    return redirect(302, "http://127.0.0.1:" + std::to_string(home.port()) + "/back");
  });
  ScriptedServer other([&away](const RecordedRequest&) {
    return redirect(307, "http://localhost:" + std::to_string(away.port()) + "/away");
  });
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send(
      {"GET", other.url() + "/start", {{"Authorization", "token abc"}, {"X-Other", "kept"}}, std::nullopt});
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->body, "home");
  ASSERT_EQ(other.requests().size(), 1u);
  ASSERT_EQ(away.requests().size(), 1u);
  ASSERT_EQ(home.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("Authorization"), "token abc");
  EXPECT_FALSE(away.requests()[0].hasHeader("Authorization"));
  EXPECT_FALSE(home.requests()[0].hasHeader("Authorization"));
  EXPECT_EQ(home.requests()[0].header("X-Other"), "kept");
  EXPECT_EQ(home.requests()[0].header("Referer"), "http://localhost:" + std::to_string(away.port()) + "/away");
}

TEST(Redirect, AnotherPortOfTheSameHostKeepsTheCredentials) {
  ScriptedServer second([](const RecordedRequest&) { return Reply{httpReply(200, "OK", "")}; });
  ScriptedServer first([&second](const RecordedRequest&) { return redirect(301, second.url() + "/x"); });
  HttpClient http(testing_support::httpOptions());
  ASSERT_TRUE(http.send(post(first.url() + "/start")));
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.requests()[0].header("Authorization"), "token abc");
}

TEST(Redirect, TheRefererLeavesOutTheSecretQueryParameters) {
  ScriptedServer away([](const RecordedRequest&) { return Reply{httpReply(200, "OK", "")}; });
  ScriptedServer first([&away](const RecordedRequest&) {
    return redirect(307, "http://localhost:" + std::to_string(away.port()) + "/moved");
  });
  platform::HttpClientOptions options = testing_support::httpOptions();
  options.hiddenQueryParams = {"key"};
  HttpClient http(options);
  ASSERT_TRUE(http.send(post(first.url() + "/call?%24alt=json&key=secret-key-0123&x=1")));
  ASSERT_EQ(away.requests().size(), 1u);
  EXPECT_EQ(away.requests()[0].header("Referer"), first.url() + "/call?%24alt=json&x=1");
  EXPECT_EQ(away.requests()[0].raw.find("secret-key-0123"), std::string::npos);
}

TEST(Redirect, SameHostOrSubdomain) {
  struct Case {
    std::string first;
    std::string host;
    bool carries;
  };
  const Case cases[] = {
      {"example.com", "example.com", true},       {"example.com", "api.example.com", true},
      {"example.com", "a.b.example.com", true},   {"example.com", "badexample.com", false},
      {"api.example.com", "example.com", false},  {"example.com", "example.com.evil", false},
      {"127.0.0.1", "localhost", false},          {"example.com", ".example.com", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::isSameHostOrSubdomain(c.first, c.host), c.carries) << c.first << " -> " << c.host;
  }
}

TEST(Redirect, RefererIsLeftOutFromHttpsToHttp) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  ca.writeCertificate(dir.path() + "/ca.pem");
  testing_support::ScopedCertFile trust(dir.path() + "/ca.pem");
  ScriptedServer plain([](const RecordedRequest&) { return Reply{httpReply(200, "OK", "")}; });
  ScriptedServer secure(
      [&plain](const RecordedRequest& req) {
        if (req.target == "/start") return redirect(302, "/again");
        return redirect(302, plain.url() + "/plain");
      },
      ca.issueServerIdentity());
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send({"GET", secure.url() + "/start", {}, std::nullopt});
  ASSERT_TRUE(reply) << reply.error().text;
  ASSERT_EQ(secure.requests().size(), 2u);
  EXPECT_EQ(secure.requests()[1].header("Referer"), secure.url() + "/start");
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_FALSE(plain.requests()[0].hasHeader("Referer"));
}

TEST(Redirect, TheTenthRedirectEndsTheChain) {
  ScriptedServer server([](const RecordedRequest& req) {
    const int n = req.target == "/start" ? 1 : std::stoi(req.target.substr(2)) + 1;
    return redirect(302, "/r" + std::to_string(n));
  });
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send(post(server.url() + "/start"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Post \"/r10\": stopped after 10 redirects");
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST(Redirect, TheLastLocationIsShownAsReceivedWithoutItsPassword) {
  ScriptedServer* self = nullptr;
  ScriptedServer server([&self](const RecordedRequest&) {
    return redirect(307, "http://user:pw@127.0.0.1:" + std::to_string(self->port()) + "/again?x=1");
  });
  self = &server;
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send(post(server.url() + "/start"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Post \"http://user:***@127.0.0.1:" + std::to_string(server.port()) +
                                    "/again?x=1\": stopped after 10 redirects");
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST(Redirect, ALocationThatIsNotAUrlFails) {
  ScriptedServer server([](const RecordedRequest&) { return redirect(301, "/a\x7f%zz"); });
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send(post(server.url() + "/start"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Post \"" + server.url() +
                                    "/start\": failed to parse Location header \"/a\\x7f%zz\": control character in URL");
}

TEST(Redirect, TheOperationWordIsTheFirstMethodOfTheChain) {
  ScriptedServer server([](const RecordedRequest&) { return redirect(303, "ftp://elsewhere/x"); });
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send(post(server.url() + "/start"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "Post \"ftp://elsewhere/x\": URL scheme is not supported: \"ftp\"");
}

}  // namespace
