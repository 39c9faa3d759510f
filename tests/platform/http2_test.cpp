// The HTTP layer over HTTP/2 (TLS with ALPN "h2") against a loopback h2
// stand-in: the request's fields in lower case, the status text made of the
// code and the standard reason phrase, gzip bodies, one connection reused.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/http_client.h"
#include "tests/support/h2_server.h"
#include "tests/support/http_options.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_ca.h"

namespace {

using platform::HttpClient;
using platform::HttpRequest;
using testing_support::H2Server;
using testing_support::httpReply;
using testing_support::RecordedRequest;
using testing_support::Reply;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Sends requests through HttpClient to an H2Server on the loopback interface and checks both the
// reply as the client presents it and the fields as the server recorded them. The fixture writes
// the certificate of its own test authority to a file and passes the path to a ScopedCertFile, and
// serve uses the same authority to issue the server's identity. A test then hands serve a table of
// paths and replies, sends its requests and compares. The authority and the folder are members, so
// they last for the whole test.
class Http2 : public ::testing::Test {
 protected:
  Http2() {
    // The file is written before its path is handed on in the next line.
    ca_.writeCertificate(dir_.path() + "/ca.pem");
    trust_ = std::make_unique<testing_support::ScopedCertFile>(dir_.path() + "/ca.pem");
  }

  // A stand-in that answers each path with its reply, anything else with 404.
  std::unique_ptr<H2Server> serve(std::map<std::string, std::string> routes) const {
    // The handler holds its own copy of the table, since it is still called after serve has
    // returned and the parameter is gone.
    return std::make_unique<H2Server>(
        [routes](const RecordedRequest& req) -> Reply {
          // The lookup uses the whole target, query included, so a route has to be written as
          // "/x?q=1" and not "/x".
          const auto it = routes.find(req.target);
          return {it == routes.end() ? httpReply(404, "Not Found", "") : it->second};
        },
        ca_.issueServerIdentity());
  }

  testing_support::TestCa ca_;
  testing_support::TempDir dir_;
  // Declared after dir_ and therefore destroyed before it, while the folder of the certificate
  // file still exists.
  std::unique_ptr<testing_support::ScopedCertFile> trust_;
};

TEST_F(Http2, TheStatusTextIsTheCodeAndTheStandardReasonPhrase) {
  const std::pair<std::string, std::string> cases[] = {
      {httpReply(200, "Fine", "{}"), "200 OK"},
      {httpReply(201, "Made", "{}"), "201 Created"},
      {httpReply(404, "Nowhere", "{}"), "404 Not Found"},
      {httpReply(418, "Kettle", ""), "418 I'm a teapot"},
      {httpReply(503, "Later", "null"), "503 Service Unavailable"},
      {httpReply(599, "Odd", ""), "599 "},
  };
  std::map<std::string, std::string> routes;
  for (std::size_t i = 0; i < std::size(cases); ++i) routes["/" + std::to_string(i)] = cases[i].first;
  const auto server = serve(routes);
  HttpClient http(testing_support::httpOptions());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto reply = http.send({"GET", server->url() + "/" + std::to_string(i), {}, std::nullopt});
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->statusText, cases[i].second);
  }
  // Every request went over the one connection.
  EXPECT_EQ(server->connectionCount(), 1);
}

TEST_F(Http2, TheRequestFieldsGoOutWithNamesInLowerCase) {
  const auto server = serve({{"/x?q=1", httpReply(200, "OK", "done")}});
  const std::string authority = "127.0.0.1:" + std::to_string(server->port());
  HttpClient http(testing_support::httpOptions());
  const std::string body = R"({"a":1})";
  auto posted = http.send({"POST", server->url() + "/x?q=1",
                           {{"Authorization", "token abc"}, {"content-type", "application/json"}},
                           body});
  ASSERT_TRUE(posted) << posted.error().text;
  EXPECT_EQ(posted->body, "done");
  auto got = http.send({"GET", server->url() + "/x?q=1", {{"X-Custom-Name", "v"}}, std::nullopt});
  ASSERT_TRUE(got) << got.error().text;

  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers, (Fields{{":method", "POST"},
                                         {":path", "/x?q=1"},
                                         {":scheme", "https"},
                                         {":authority", authority},
                                         {"user-agent", "quillora/0.1.0"},
                                         {"content-length", "7"},
                                         {"authorization", "token abc"},
                                         {"content-type", "application/json"},
                                         {"accept-encoding", "gzip"}}));
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[1].headers, (Fields{{":method", "GET"},
                                         {":path", "/x?q=1"},
                                         {":scheme", "https"},
                                         {":authority", authority},
                                         {"user-agent", "quillora/0.1.0"},
                                         {"x-custom-name", "v"},
                                         {"accept-encoding", "gzip"}}));
}

TEST_F(Http2, AGzipBodyIsDecoded) {
  const std::string text(5000, 'z');
  const auto server =
      serve({{"/z", httpReply(200, "OK", testing_support::gzipped(text), {{"Content-Encoding", "GZip"}})}});
  HttpClient http(testing_support::httpOptions());
  auto reply = http.send({"GET", server->url() + "/z", {}, std::nullopt});
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_FALSE(reply->bodyError);
  EXPECT_EQ(reply->body, text);
}

// A reset of the stream once the head has arrived, even in the same read
// as the head, is a failure of the body: the reply keeps its status.
TEST_F(Http2, AStreamResetAfterTheHeadFailsTheBody) {
  struct Case {
    std::string bytes;  // the head and the body bytes sent before the reset
    int status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", 200},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8b", 200},
      {"HTTP/1.1 500 Oops\r\n\r\n", 500},
      {"HTTP/1.1 404 Gone\r\nContent-Length: 50\r\n\r\n{\"message\":", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    H2Server server([&c](const RecordedRequest&) { return Reply{.bytes = c.bytes, .resetStream = true}; },
                    ca_.issueServerIdentity());
    HttpClient http(testing_support::httpOptions());
    auto reply = http.send({"GET", server.url() + "/x", {}, std::nullopt});
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->statusText,
              std::to_string(c.status) + " " + std::string(platform::standardReasonPhrase(c.status)));
    ASSERT_TRUE(reply->bodyError);
    EXPECT_EQ(reply->bodyError->text, "reply body cut short: the server reset the stream (INTERNAL_ERROR)");
  }
}

}  // namespace
