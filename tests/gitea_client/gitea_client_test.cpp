// The Gitea client against a loopback stand-in of a Gitea server: the bytes
// of its three requests, the gate, the reply forms, the bounds.
#include "gitea_client/gitea_client.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_ca.h"

namespace {

using namespace std::chrono_literals;
using gitea::GiteaClient;
using gitea::GiteaClientOptions;
using testing_support::httpReply;
using testing_support::jsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::ScriptedServer;

constexpr std::string_view kToken = "secret-token-0123";

// A Gitea stand-in: the version reply for /version, else the reply that
// `routes` names for the path (query left out), else 404.
ScriptedServer::Handler giteaServer(std::map<std::string, Reply> routes = {},
                                    std::string version = R"({"version":"1.21.0"})") {
  return [routes, version](const RecordedRequest& req) -> Reply {
    const std::string path = req.target.substr(0, req.target.find('?'));
    if (path.ends_with("/api/v1/version")) return {jsonReply(version)};
    if (auto it = routes.find(path); it != routes.end()) return it->second;
    return {jsonReply(R"({"message":"Not Found"})", 404, "Not Found")};
  };
}

std::unique_ptr<GiteaClient> open(const std::string& baseUrl, GiteaClientOptions options = {}) {
  auto client = gitea::openGiteaClient(baseUrl, kToken, options);
  EXPECT_TRUE(client) << client.error().text;
  return client ? std::move(*client) : nullptr;
}

std::string openingError(const std::string& baseUrl, std::string_view token = kToken, GiteaClientOptions options = {}) {
  auto client = gitea::openGiteaClient(baseUrl, token, options);
  return client ? "" : client.error().text;
}

std::string fieldsOf(const ScriptedServer& server) {
  return "Host: 127.0.0.1:" + std::to_string(server.port()) +
         "\r\nUser-Agent: quillora/0.1.0\r\n";
}

std::string listError(GiteaClient& client, std::string_view owner = "o", std::string_view repo = "r") {
  auto files = gitea::listChangedFiles(client, owner, repo, 1);
  return files ? "" : files.error().text;
}

std::string commentError(GiteaClient& client, std::string_view text = "### review") {
  auto posted = gitea::createComment(client, "o", "r", 1, text);
  return posted ? "" : posted.error().text;
}

TEST(GiteaClient, OpeningAsksForTheVersionOnce) {
  ScriptedServer server(giteaServer());
  auto client = open(server.url());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->loadServerVersion());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].raw, "GET /api/v1/version HTTP/1.1\r\n" + fieldsOf(server) +
                                          "Authorization: token secret-token-0123\r\n"
                                          "Accept-Encoding: gzip\r\n\r\n");
  ASSERT_TRUE(client->serverVersion());
  EXPECT_EQ(client->serverVersion()->segments, (std::vector<std::int64_t>{1, 21, 0}));
}

TEST(GiteaClient, TheFileListRequestOnTheWire) {
  ScriptedServer server(giteaServer(
      {{"/api/v1/repos/my%20org/docs/pulls/7/files", {jsonReply(R"([{"filename":"a.md"},null])")}}}));
  auto client = open(server.url());
  ASSERT_TRUE(client);
  auto files = gitea::listChangedFiles(*client, "my org", "docs", 7);
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0]->filename, "a.md");
  EXPECT_FALSE((*files)[1]);
  EXPECT_EQ(server.requests()[1].raw, "GET /api/v1/repos/my%20org/docs/pulls/7/files?limit=0&page=1 HTTP/1.1\r\n" +
                                          fieldsOf(server) +
                                          "Authorization: token secret-token-0123\r\n"
                                          "Accept-Encoding: gzip\r\n\r\n");
}

TEST(GiteaClient, PullRequestNumbersInDecimal) {
  ScriptedServer server(giteaServer());
  auto client = open(server.url());
  ASSERT_TRUE(client);
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{-3}, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max()}) {
    (void)gitea::listChangedFiles(*client, "o", "r", n);
    EXPECT_EQ(server.requests().back().target, "/api/v1/repos/o/r/pulls/" + std::to_string(n) + "/files?limit=0&page=1");
  }
}

TEST(GiteaClient, TheCommentRequestOnTheWire) {
  ScriptedServer server(giteaServer({{"/api/v1/repos/o/r/issues/5/comments", {jsonReply(R"({"id":1})", 201, "Created")}}}));
  auto client = open(server.url());
  ASSERT_TRUE(client);
  auto posted = gitea::createComment(*client, "o", "r", 5, "<&\t\xF0\x9F\x98\x80");
  ASSERT_TRUE(posted) << posted.error().text;
  const std::string body = "{\"body\":\"\\u003c\\u0026\\t\xF0\x9F\x98\x80\"}";
  EXPECT_EQ(server.requests()[1].raw, "POST /api/v1/repos/o/r/issues/5/comments HTTP/1.1\r\n" + fieldsOf(server) +
                                          "Content-Length: " + std::to_string(body.size()) +
                                          "\r\n"
                                          "Authorization: token secret-token-0123\r\n"
                                          "content-type: application/json\r\n"
                                          "Accept-Encoding: gzip\r\n\r\n" +
                                          body);
}

TEST(GiteaClient, TheBaseUrlKeepsItsOwnPathAndLosesOneTrailingSlash) {
  struct Case {
    std::string suffix;
    std::string target;
  };
  const Case cases[] = {
      {"", "/api/v1/version"},          {"/", "/api/v1/version"},
      {"//", "//api/v1/version"},       {"/git", "/git/api/v1/version"},
      {"/git/", "/git/api/v1/version"}, {"/my git", "/my%20git/api/v1/version"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(giteaServer());
    ASSERT_TRUE(open(server.url() + c.suffix)) << c.suffix;
    EXPECT_EQ(server.requests()[0].target, c.target) << c.suffix;
  }
}

TEST(GiteaClient, TheGate) {
  struct Case {
    std::string reply;
    std::string error;  // after the base URL is put in for %s
  };
  const Case cases[] = {
      {R"({"version":"1.21.0"})", ""},
      {R"({"version":"1.11.0"})", ""},
      {R"({"version":"1.11.0.0-rc1"})", ""},
      {R"({"version":"1.11.0-rc1"})", "gitea server at %s is older than 1.11.0"},
      {R"({"version":"1.10.99"})", "gitea server at %s is older than 1.11.0"},
      {R"({"version":""})", "Malformed version: "},
      {R"({"version":"   "})", "Malformed version:    "},
      {R"({"version":"\u3000"})", "Malformed version: \xE3\x80\x80"},
      {R"({})", "Malformed version: "},
      {R"({"version":null})", "Malformed version: "},
      {"null", "Malformed version: "},
      {R"({"version":"1.21.0\n"})", "unknown version: 1.21.0\n"},
      {R"({"version":"development"})", "unknown version: development"},
      {R"({"version":"9223372036854775808.0"})", "unknown version: 9223372036854775808.0"},
      {R"({"version":1.21})", "json: field \"version\" of the version reply: want a string, got the number 1.21"},
      {R"(["1.21.0"])", "json: the version reply: want an object or null, got an array"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(giteaServer({}, c.reply));
    std::string expected = c.error;
    if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, server.url() + "/git");
    EXPECT_EQ(openingError(server.url() + "/git/"), expected) << c.reply;
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(GiteaClient, AUserPartGoesIntoNoRequestAndItsPasswordIsHidden) {
  ScriptedServer server(giteaServer({}, R"({"version":"1.2"})"));
  const std::string base = "http://user:pa55word@127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(openingError(base + "/"), "gitea server at http://user:***@127.0.0.1:" + std::to_string(server.port()) +
                                          " is older than 1.11.0");
  const std::string raw = server.requests()[0].raw;
  EXPECT_EQ(raw.find("pa55word"), std::string::npos);
  EXPECT_NE(raw.find("Authorization: token secret-token-0123\r\n"), std::string::npos);
}

TEST(GiteaClient, RequestsThatCannotBeMadeSendNothing) {
  ScriptedServer server(giteaServer());
  auto client = open(server.url());
  ASSERT_TRUE(client);
  EXPECT_EQ(listError(*client, "", "r"), "path segment [0] is empty");
  EXPECT_EQ(listError(*client, "o", ""), "path segment [1] is empty");
  EXPECT_EQ(listError(*client, "", ""), "path segment [0] is empty");
  auto posted = gitea::createComment(*client, "o", "", 1, "text");
  EXPECT_EQ(posted ? "" : posted.error().text, "path segment [1] is empty");
  EXPECT_EQ(commentError(*client, ""), "body is empty");
  EXPECT_EQ(server.requests().size(), 1u);

  ScriptedServer untouched(giteaServer());
  const std::string url = untouched.url();
  EXPECT_EQ(openingError(url, "secret-token-0123\n"),
            "Get \"" + url + "/api/v1/version\": invalid value for header field \"Authorization\"");
  EXPECT_EQ(openingError("gitea.example.com"),
            "Get \"gitea.example.com/api/v1/version\": URL scheme is not supported: \"\"");
  EXPECT_EQ(openingError("http://127.0.0.1:" + std::to_string(untouched.port()) + "/%zz"),
            "parse \"http://127.0.0.1:" + std::to_string(untouched.port()) + "/%zz/api/v1/version\": bad percent escape \"%zz\"");
  EXPECT_EQ(untouched.connectionCount(), 0);
}

TEST(GiteaClient, ErrorRepliesGiveTheirForms) {
  struct Case {
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {{jsonReply(R"({"message":"Not Found"})", 404, "Not Found")}, "Not Found"},
      {{jsonReply(R"({"message":null})", 404, "Not Found")}, "<nil>"},
      {{jsonReply("{}", 404, "Nicht gefunden")}, "404 Nicht gefunden: {}"},
      {{jsonReply("null", 404, "Not Found")}, "404 Not Found: null"},
      {{httpReply(500, "Internal Server Error", "")},
       "unknown API error: 500\nRequest: '/git/api/v1/repos/o/r/pulls/1/files' with 'GET' method and '' body"},
      {{httpReply(502, "Bad Gateway", "<html><body>bad gateway</body></html>")},
       "unknown API error: 502\nRequest: '/git/api/v1/repos/o/r/pulls/1/files' with 'GET' method and "
       "'<html><body>bad gateway</body></html>' body"},
      // The message as the server wrote it: the run's output masks a token
      // that it echoes.
      {{jsonReply(R"({"message":"token secret-token-0123 is not valid"})", 401, "Unauthorized")},
       "token secret-token-0123 is not valid"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(giteaServer({{"/git/api/v1/repos/o/r/pulls/1/files", c.reply}}));
    auto client = open(server.url() + "/git");
    ASSERT_TRUE(client);
    EXPECT_EQ(listError(*client), c.error);
  }
}

TEST(GiteaClient, FileListReplies) {
  struct Case {
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {{httpReply(200, "OK", testing_support::gzipped(R"([{"filename":"a.md"}])"), {{"Content-Encoding", "gzip"}})}, ""},
      {{httpReply(200, "OK", "[]", {{"Link", "<<<>>>;;; rel=\"next\", garbage"}})}, ""},
      {{httpReply(200, "OK", "[]", {{"Link", "<http://h/x?page=2>; rel=\"next\""}})}, ""},
      {{httpReply(200, "OK", "")},
       "json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
      {{jsonReply("{}")}, "json: the changed-file list: want an array or null, got an object"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(giteaServer({{"/api/v1/repos/o/r/pulls/1/files", c.reply}}));
    auto client = open(server.url());
    ASSERT_TRUE(client);
    EXPECT_EQ(listError(*client), c.error) << c.reply.bytes;
  }
}

TEST(GiteaClient, CommentReplies) {
  struct Case {
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {{jsonReply(R"({"id":1,"body":"x","user":{"login":"bot"},"created_at":"2024-01-01T00:00:00Z"})", 201, "Created")}, ""},
      {{jsonReply("{}")}, ""},
      {{jsonReply("null", 201, "Created")}, ""},
      {{httpReply(204, "No Content", "")},
       "json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
      {{jsonReply(R"({"created_at":"now"})", 201, "Created")},
       "json: field \"created_at\" of the comment: want an RFC 3339 date-time, got \"now\""},
      {{jsonReply(R"({"message":"forbidden"})", 403, "Forbidden")}, "forbidden"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(giteaServer({{"/api/v1/repos/o/r/issues/1/comments", c.reply}}));
    auto client = open(server.url());
    ASSERT_TRUE(client);
    EXPECT_EQ(commentError(*client), c.error) << c.reply.bytes;
  }
}

TEST(GiteaClient, ARedirectedCommentRequest) {
  struct Case {
    int status;
    Reply finalReply;
    std::string error;
    std::string finalMethod;
  };
  const Case cases[] = {
      {301, {jsonReply("{}")}, "", "GET"},
      {301, {jsonReply("[]")}, "json: the comment: want an object or null, got an array", "GET"},
      {302, {httpReply(500, "Internal Server Error", "")},
       "unknown API error: 500\nRequest: '/moved/comments' with 'GET' method and '' body", "GET"},
      {307, {jsonReply(R"({"id":2})", 201, "Created")}, "", "POST"},
      {308, {httpReply(500, "Internal Server Error", "")},
       "unknown API error: 500\nRequest: '/moved/comments' with 'POST' method and '' body", "POST"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(giteaServer({
        {"/api/v1/repos/o/r/issues/1/comments", {httpReply(c.status, "Moved", "", {{"Location", "/moved/comments"}})}},
        {"/moved/comments", c.finalReply},
    }));
    auto client = open(server.url());
    ASSERT_TRUE(client);
    EXPECT_EQ(commentError(*client), c.error) << c.status;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method, c.finalMethod);
    EXPECT_EQ(requests[2].body, c.finalMethod == "POST" ? requests[1].body : "");
    EXPECT_EQ(requests[2].hasHeader("content-type"), c.finalMethod == "POST");
  }
}

TEST(GiteaClient, EachRequestIsBoundedAsAWhole) {
  GiteaClientOptions options;
  options.requestTimeout = 500ms;
  {
    ScriptedServer server(testing_support::scriptedReplies({{.bytes = "", .hang = true}}));
    EXPECT_EQ(openingError(server.url(), kToken, options),
              "Get \"" + server.url() + "/api/v1/version\": request timed out after 500 ms");
  }
  {
    // Three redirects of 200 ms each outlast the bound together.
    ScriptedServer server([](const RecordedRequest& req) -> Reply {
      return {.bytes = httpReply(302, "Found", "", {{"Location", req.target + "x"}}), .delayMs = 200};
    });
    EXPECT_EQ(openingError(server.url(), kToken, options),
              "Get \"" + server.url() + "/api/v1/versionxx\": request timed out after 500 ms");
  }
  {
    ScriptedServer server(giteaServer(
        {{"/api/v1/repos/o/r/pulls/1/files", {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n[", .hang = true}}}));
    auto client = open(server.url(), options);
    ASSERT_TRUE(client);
    EXPECT_EQ(listError(*client), "request timed out after 500 ms");
  }
}

TEST(GiteaClient, BodiesBeyondTheLimitFail) {
  GiteaClientOptions options;
  options.maxBodyBytes = 64;
  const std::string big(65, ' ');
  ScriptedServer server(giteaServer({
      {"/api/v1/repos/o/r/pulls/1/files", {jsonReply("[]" + big)}},
      {"/api/v1/repos/o/r/issues/1/comments", {jsonReply("{}" + big, 500, "Internal Server Error")}},
  }));
  auto client = open(server.url(), options);
  ASSERT_TRUE(client);
  EXPECT_EQ(listError(*client), "reply body exceeds the limit of 64 bytes");
  EXPECT_EQ(commentError(*client), "body read on HTTP error 500: reply body exceeds the limit of 64 bytes");
}

TEST(GiteaClient, HttpsWithATrustedAuthority) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  ca.writeCertificate(dir.path() + "/ca.pem");
  testing_support::ScopedCertFile trust(dir.path() + "/ca.pem");
  ScriptedServer server(giteaServer({{"/api/v1/repos/o/r/pulls/1/files", {jsonReply("[]")}}}), ca.issueServerIdentity());
  auto client = open(server.url());
  ASSERT_TRUE(client);
  EXPECT_EQ(listError(*client), "");
  EXPECT_EQ(server.connectionCount(), 1);

  ScriptedServer untrusted(giteaServer(), testing_support::selfSignedIdentity());
  EXPECT_EQ(openingError(untrusted.url()), "Get \"" + untrusted.url() +
                                               "/api/v1/version\": TLS certificate check failed: no trusted "
                "authority signed the certificate");
}

}  // namespace
