// Requests through a proxy named in the environment, against a loopback
// forward and CONNECT proxy.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/http_client.h"
#include "tests/support/http_options.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/proxy_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"

namespace {

using platform::HttpClient;
using testing_support::jsonReply;
using testing_support::ProxyServer;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::ScriptedServer;

// Both spellings of each variable. ProxyEnvironment saves, clears and restores just these, so a
// test that sets another name through it would leave that one behind for later tests.
constexpr const char* kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                           "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};

// Sets the proxy variables of this process for one test, clearing the
// others, and puts back what was there before.
class ProxyEnvironment {
 public:
  // Clears all the listed variables before setting the given ones, so proxy settings of the
  // machine that runs the tests cannot change a result. An empty map therefore means no proxy at
  // all.
  explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kProxyVariables) {
      // The value is copied into a string before the variable is removed, since the pointer from
      // getenv() need not stay valid after that.
      if (const char* old = std::getenv(name)) saved_[name] = old;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // A name missing from saved_ was not set before, so it is removed again. One that was set but
  // empty is in the map with an empty string and is put back as empty.
  ~ProxyEnvironment() {
    for (const char* name : kProxyVariables) {
      const auto it = saved_.find(name);
      if (it == saved_.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, it->second.c_str(), 1);
      }
    }
  }
  // A copy would restore the same variables a second time, perhaps in the middle of a later test.
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

ScriptedServer::Handler answerOk() {
  return [](const RecordedRequest&) { return Reply{jsonReply(R"({"ok":true})")}; };
}

// Makes its client during the call, and a client takes its proxy settings when it is made, so a
// ProxyEnvironment must already be in place. Without a deadline the request has to end by itself.
std::expected<platform::HttpReply, platform::Error> get(const std::string& url,
                                                        std::optional<platform::Deadline> deadline = std::nullopt) {
  HttpClient client(testing_support::httpOptions());
  return client.send({"GET", url, {}, std::nullopt}, deadline);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct HttpProxyCase {
  const char* name;
  const char* variable;
  bool withScheme;          // "http://127.0.0.1:PORT" or "127.0.0.1:PORT"
  const char* targetHost;   // loopback targets are proxied like any other
};

class HttpProxy : public ::testing::TestWithParam<HttpProxyCase> {};

TEST_P(HttpProxy, SendsHttpRequestsInAbsoluteFormThroughTheProxy) {
  const HttpProxyCase& c = GetParam();
  // The servers come before the environment because their ports are known only once they exist.
  // The environment is then destroyed first, so the variables are restored while the proxy they
  // name is still there.
  ScriptedServer origin(answerOk());
  ProxyServer proxy;
  const std::string proxyValue = c.withScheme ? proxy.url() : "127.0.0.1:" + std::to_string(proxy.port());
  ProxyEnvironment env({{c.variable, proxyValue}});
  const std::string hostPort = std::string(c.targetHost) + ":" + std::to_string(origin.port());

  const auto reply = get("http://" + hostPort + "/api/v1/version?x=1");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"ok":true})");

  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // A request to a proxy carries the full URL in its request line, which tells the proxy where to
  // send it. The Host header still names the origin, not the proxy.
  EXPECT_EQ(seen[0].target, "http://" + hostPort + "/api/v1/version?x=1");
  EXPECT_EQ(seen[0].header("Host"), hostPort);
  // The origin must have received the request as well, now with the bare path, which shows that
  // the proxy passed it on instead of answering by itself.
  const auto arrived = origin.requests();
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].target, "/api/v1/version?x=1");
}

INSTANTIATE_TEST_SUITE_P(Variables, HttpProxy,
                         ::testing::Values(HttpProxyCase{"UpperCase", "HTTP_PROXY", true, "127.0.0.1"},
                                           HttpProxyCase{"LowerCase", "http_proxy", true, "127.0.0.1"},
                                           HttpProxyCase{"WithoutScheme", "HTTP_PROXY", false, "127.0.0.1"},
                                           HttpProxyCase{"ToLocalhost", "http_proxy", true, "localhost"}),
                         [](const auto& info) { return std::string(info.param.name); });

class HttpsProxy : public ::testing::TestWithParam<const char*> {};

// The origin speaks no TLS, so the handshake inside the tunnel never ends;
// the deadline ends the request once the CONNECT line has gone through.
TEST_P(HttpsProxy, OpensATunnelWithConnectForHttpsTargets) {
  ScriptedServer origin(answerOk());
  ProxyServer proxy;
  ProxyEnvironment env({{GetParam(), proxy.url()}});
  const std::string hostPort = "127.0.0.1:" + std::to_string(origin.port());

  // Each run of this test lasts about half a second, as nothing but this deadline ends the
  // handshake.
  const auto reply = get("https://" + hostPort + "/x",
                         platform::Deadline{std::chrono::steady_clock::now() + std::chrono::milliseconds(500),
                                            "deadline reached"});
  ASSERT_FALSE(reply);
  // Only the start of the error is compared: the method and the URL as requested, followed by a
  // cause that is left open here.
  EXPECT_TRUE(reply.error().text.starts_with("Get \"https://" + hostPort + "/x\": ")) << reply.error().text;

  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  // CONNECT names just the host and port. The path /x would travel inside the tunnel, so the proxy
  // does not see it.
  EXPECT_EQ(seen[0].target, hostPort);
  EXPECT_EQ(origin.connectionCount(), 1);  // the proxy's tunnel
}

INSTANTIATE_TEST_SUITE_P(Variables, HttpsProxy, ::testing::Values("HTTPS_PROXY", "https_proxy"),
                         [](const auto& info) { return std::string(info.param); });

// With bypassed set the proxy must see no connection at all, otherwise exactly one.
struct NoProxyCase {
  const char* name;
  const char* variable;
  const char* value;
  bool bypassed;
};

class NoProxy : public ::testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxy, NamedHostsBypassTheProxy) {
  const NoProxyCase& c = GetParam();
  ScriptedServer origin(answerOk());
  ProxyServer proxy;
  ProxyEnvironment env({{"HTTP_PROXY", proxy.url()}, {c.variable, c.value}});

  const auto reply = get(origin.url() + "/x");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  // The reply is the same on either route, so the proxy's connection count is what tells them
  // apart.
  EXPECT_EQ(proxy.connectionCount(), c.bypassed ? 0 : 1);
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].target, "/x");
}

// The last row is the counterpart to the others: an exemption for a different host must leave the
// proxy in use.
INSTANTIATE_TEST_SUITE_P(Values, NoProxy,
                         ::testing::Values(NoProxyCase{"UpperCase", "NO_PROXY", "127.0.0.1", true},
                                           NoProxyCase{"LowerCase", "no_proxy", "127.0.0.1", true},
                                           NoProxyCase{"InAList", "NO_PROXY", "example.org,127.0.0.1", true},
                                           NoProxyCase{"Everything", "no_proxy", "*", true},
                                           NoProxyCase{"OtherHostOnly", "NO_PROXY", "example.org", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyChoice, AnHttpsProxyDoesNotServeHttpTargets) {
  ScriptedServer origin(answerOk());
  ProxyServer proxy;
  // Both spellings are set, so that neither of them can be picked up for an http target.
  ProxyEnvironment env({{"HTTPS_PROXY", proxy.url()}, {"https_proxy", proxy.url()}});

  const auto reply = get(origin.url() + "/x");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(proxy.connectionCount(), 0);
  EXPECT_EQ(origin.requests().size(), 1u);
}

// A client takes the proxy settings that the environment holds when it is
// made; a later change leaves it as it was.
TEST(ProxyChoice, TheEnvironmentCountsAsItWasWhenTheClientWasMade) {
  ScriptedServer origin(answerOk());
  ProxyServer proxy;
  // One request serves both clients, so that any difference in route comes from the clients alone.
  const platform::HttpRequest request{"GET", origin.url() + "/x", {}, std::nullopt};
  // The optionals let each client be made inside the scope of its own environment and still be
  // used after that scope has ended.
  std::optional<HttpClient> direct;
  std::optional<HttpClient> proxied;
  {
    ProxyEnvironment none({});
    direct.emplace(testing_support::httpOptions());
  }
  {
    ProxyEnvironment env({{"http_proxy", proxy.url()}});
    proxied.emplace(testing_support::httpOptions());
    // The variable http_proxy is set at this moment, yet the client made without it must still
    // connect directly.
    const auto reply = direct->send(request);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(proxy.connectionCount(), 0);
  }
  // The environment has been restored by now, so a client that looked at it again for each request
  // would no longer find the proxy.
  const auto reply = proxied->send(request);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(proxy.requests().size(), 1u);
  // One request came directly and one through the proxy.
  EXPECT_EQ(origin.requests().size(), 2u);
}

TEST(UnusableProxy, AProxyThatCannotBeReachedFailsWithoutADirectTry) {
  ScriptedServer origin(answerOk());
  // Nothing listens on this port, so connecting to the proxy is refused at once and no deadline is
  // needed.
  const testing_support::ClosedLoopbackPort closed;
  ProxyEnvironment env({{"HTTP_PROXY", closed.url()}});

  const auto reply = get(origin.url() + "/x");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().text.starts_with("Get \"" + origin.url() + "/x\": ")) << reply.error().text;
  // The origin is running and could have answered, so a count of zero shows that the client did
  // not fall back to a direct connection.
  EXPECT_EQ(origin.connectionCount(), 0);
}

TEST(UnusableProxy, ARefusedTunnelFailsWithoutADirectTry) {
  ScriptedServer origin(answerOk());
  // In this mode the proxy still records the CONNECT request but opens no tunnel, so the origin
  // sees no connection.
  ProxyServer proxy(ProxyServer::Mode::kRefuse);
  ProxyEnvironment env({{"HTTPS_PROXY", proxy.url()}});
  const std::string url = "https://127.0.0.1:" + std::to_string(origin.port()) + "/x";

  // No deadline is given, unlike in the tunnel test above: here the refusal itself has to end the
  // request.
  const auto reply = get(url);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().text.starts_with("Get \"" + url + "\": ")) << reply.error().text;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(origin.connectionCount(), 0);
}

// The whole run through HTTP_PROXY: every request of both services goes
// through the proxy in absolute form.
TEST(ProxiedRun, EveryRequestOfTheRunGoesThroughTheProxy) {
  // The version request is a GET too, so it must be matched before the general GET, which returns
  // the list of changed files. What remains is the POST of the comment, answered with 201.
  ScriptedServer gitea([](const RecordedRequest& req) -> Reply {
    if (req.target.ends_with("/version")) return {jsonReply(R"({"version":"1.21.0"})")};
    if (req.method == "GET") return {jsonReply(R"([{"filename":"a.md"}])")};
    return {jsonReply(R"({"id":1})", 201, "Created")};
  });
  ScriptedServer model([](const RecordedRequest&) -> Reply {
    return {jsonReply(R"({"candidates":[{"content":{"parts":[{"text":"fine"}]}}]})")};
  });
  ProxyServer proxy;
  // The program runs in this directory, which holds the file that the stubbed list of changes
  // names.
  testing_support::TempDir dir;
  dir.write("a.md", "# A\n");

  // The program is a separate process and gets its variables from this map, so no ProxyEnvironment
  // is needed. Both services have http addresses, which is why HTTP_PROXY covers them both.
  const auto run = testing_support::runQuillora({{"GEMINI_API_KEY", "proxied-key-0001"},
                                                 {"GITEA_TOKEN", "proxied-token-0001"},
                                                 {"GITEA_URL", gitea.url()},
                                                 {"GITHUB_REPOSITORY", "o/r"},
                                                 {"PR_NUMBER", "3"},
                                                 {"GEMINI_API_ENDPOINT", model.url()},
                                                 {"HTTP_PROXY", proxy.url()}},
                                                dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Reviewing file: a.md\nSuccessfully posted review comments.\n");

  std::vector<std::string> lines;
  for (const RecordedRequest& r : proxy.requests()) lines.push_back(r.method + " " + r.target);
  // Comparing the whole vector checks order and number as well: version, file list, model,
  // comment. The encoded part of the model's query reads "$alt=json;enum-encoding=int".
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "GET " + gitea.url() + "/api/v1/version",
                       "GET " + gitea.url() + "/api/v1/repos/o/r/pulls/3/files?limit=0&page=1",
                       "POST " + model.url() +
                           "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint"
                           "&key=proxied-key-0001",
                       "POST " + gitea.url() + "/api/v1/repos/o/r/issues/3/comments",
                   }));
  // Three and one add up to the four requests that the proxy saw, so none reached a service by
  // another way.
  EXPECT_EQ(gitea.requests().size(), 3u);
  EXPECT_EQ(model.requests().size(), 1u);
}

}  // namespace

// A proxy that cannot be reached is named in the cause, with its own host
// and port; a target that no_proxy exempts is reached, and named, itself.
TEST(UnusableProxy, TheRunNamesTheProxyThatRefusedTheConnection) {
  ScriptedServer gitea([](const RecordedRequest& req) -> Reply {
    if (req.target.ends_with("/version")) return {jsonReply(R"({"version":"1.21.0"})")};
    if (req.method == "GET") return {jsonReply(R"([{"filename":"a.md"}])")};
    return {jsonReply(R"({"id":1})", 201, "Created")};
  });
  // The proxy and the target get different closed ports, so the port in an error message tells
  // which of them the program tried to reach.
  const testing_support::ClosedLoopbackPort closedProxy;
  const testing_support::ClosedLoopbackPort closedTarget;
  const std::string proxyPort = std::to_string(closedProxy.port());
  const std::string targetPort = std::to_string(closedTarget.port());
  // The target's port is already filled in here. The percent escapes in the query do not clash
  // with the markers %p and %t, so ports() leaves this text as it is.
  const std::string modelUrl = "https://127.0.0.1:" + targetPort +
                               "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // %p: the proxy's port, %t: the target's
    std::string out;
    std::string err;  // the record without its date and time
  };
  // A failure to reach Gitea ends the run with a record on the error stream. A failing model
  // request is reported on the standard output instead, and the run goes on to its closing line
  // with the error stream empty. In that row the Gitea requests, being http, do not use
  // https_proxy. The user and password in the proxy's URL must not appear in the message, which
  // names only host and port.
  const Case cases[] = {
      {"HTTP_PROXY for Gitea", {{"HTTP_PROXY", "http://127.0.0.1:%p"}}, "",
       "Failed to create Gitea client: Get \"" + gitea.url() +
           "/api/v1/version\": connect to 127.0.0.1 port %p: connection refused\n"},
      {"http_proxy by name, without a scheme", {{"http_proxy", "localhost:%p"}}, "",
       "Failed to create Gitea client: Get \"" + gitea.url() +
           "/api/v1/version\": connect to localhost port %p: connection refused\n"},
      {"https_proxy for the model service",
       {{"https_proxy", "http://u:pw@127.0.0.1:%p"}, {"GEMINI_API_ENDPOINT", "https://127.0.0.1:%t"}},
       "Reviewing file: a.md\nError getting review for a.md: Post \"" + modelUrl +
           "\": connect to 127.0.0.1 port %p: connection refused\n"
           "No Markdown files to review or no suggestions found.\n",
       ""},
      {"a target that no_proxy exempts",
       {{"HTTP_PROXY", "http://127.0.0.1:%p"}, {"no_proxy", "127.0.0.1"}, {"GITEA_URL", "http://127.0.0.1:%t"}}, "",
       "Failed to create Gitea client: Get \"http://127.0.0.1:%t/api/v1/version\": connect to 127.0.0.1 port %t: "
       "connection refused\n"},
  };
  auto ports = [&](std::string text) {
    for (const auto& [name, port] : {std::pair{"%p", proxyPort}, std::pair{"%t", targetPort}}) {
      // The search starts again from the beginning after each replacement. It comes to an end
      // because a port is made of digits and so never brings in a new marker. The 2 is the length
      // of a marker.
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) text.replace(at, 2, port);
    }
    return text;
  };
  testing_support::TempDir dir;
  dir.write("a.md", "# A\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = {{"GEMINI_API_KEY", "proxied-key-0001"},
                                              {"GITEA_TOKEN", "proxied-token-0001"},
                                              {"GITEA_URL", gitea.url()},
                                              {"GITHUB_REPOSITORY", "o/r"},
                                              {"PR_NUMBER", "3"}};
    // Assignment replaces an entry of the base map, which the last case relies on to point
    // GITEA_URL at the closed port; an insert would keep the old address.
    for (const auto& [name, value] : c.env) env[name] = ports(value);
    const auto run = testing_support::runQuillora(env, dir.path());
    EXPECT_EQ(run.out, ports(c.out));
    // The stamp, such as "2024/01/02 03:04:05 ", is 10 + 1 + 8 + 1 = 20 characters long. Shorter
    // output is compared whole: an empty stream stays empty, and substr(20) would throw on it.
    EXPECT_EQ(run.err.size() > 20 ? run.err.substr(20) : run.err, ports(c.err));
  }
}
