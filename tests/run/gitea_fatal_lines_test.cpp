// The binary's fatal lines for Gitea failures, end to end: each run against
// a loopback Gitea stand-in ends with exactly one record on standard error.
#include <gtest/gtest.h>

#include <map>

#include "tests/run/stand_ins.h"
#include "tests/support/test_ca.h"

namespace run_test {
namespace {

class GiteaFatalLines : public ::testing::Test {
 protected:
  GiteaFatalLines() : model_(standIns({})) { dir_.write("a.md", "# A\n"); }

  std::map<std::string, std::string> env(const std::string& giteaUrl) const {
    return runEnv(model_, {{"GITEA_URL", giteaUrl.c_str()}, {"GITHUB_REPOSITORY", "o/r"}, {"PR_NUMBER", "1"}});
  }

  // Runs the binary; its one fatal message without the date and time.
  std::string fatalMessage(const std::map<std::string, std::string>& env) {
    const RunResult r = testing_support::runQuillora(env, dir_.path());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    const std::string record = withoutStamp(r.err);
    return record.ends_with("\n") ? record.substr(0, record.size() - 1) : record;
  }

  ScriptedServer model_;
  TempDir dir_;
};

TEST_F(GiteaFatalLines, OpeningFailuresEndTheRunBeforeTheModelClient) {
  struct Case {
    std::map<std::string, Reply> routes;
    std::string suffix;  // after the server's URL in GITEA_URL
    std::string message; // %s: the server's URL
  };
  const Case cases[] = {
      {{{"/api/v1/version", {jsonReply(R"({"version":"1.10.99"})")}}}, "/",
       "Failed to create Gitea client: gitea server at %s is older than 1.11.0"},
      {{{"/git//api/v1/version", {jsonReply(R"({"version":"1.11.0-rc1"})")}}}, "/git//",
       "Failed to create Gitea client: gitea server at %s/git/ is older than 1.11.0"},
      {{{"/api/v1/version", {jsonReply(R"({"version":""})")}}}, "", "Failed to create Gitea client: Malformed version: "},
      {{{"/api/v1/version", {jsonReply(R"({"version":"1.21.0 "})")}}}, "",
       "Failed to create Gitea client: unknown version: 1.21.0 "},
      {{{"/api/v1/version", {jsonReply(R"({"message":"token is required"})", 401, "Unauthorized")}}}, "",
       "Failed to create Gitea client: token is required"},
      {{{"/api/v1/version", {httpReply(500, "Internal Server Error", "")}}}, "",
       "Failed to create Gitea client: unknown API error: 500\nRequest: '/api/v1/version' with 'GET' method and '' body"},
      {{{"/api/v1/version", {jsonReply("[]")}}}, "",
       "Failed to create Gitea client: json: the version reply: want an object or null, got an array"},
  };
  for (const Case& c : cases) {
    ScriptedServer gitea(standIns({.paths = c.routes}));
    std::string expected = c.message;
    if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, gitea.url());
    EXPECT_EQ(fatalMessage(env(gitea.url() + c.suffix)), expected);
    EXPECT_EQ(gitea.requests().size(), 1u);
  }
  EXPECT_TRUE(model_.requests().empty());
}

TEST_F(GiteaFatalLines, OpeningFailsBeforeAnythingIsSent) {
  ScriptedServer gitea(standIns({}));
  auto e = env(gitea.url());
  e["GITEA_TOKEN"] = std::string(kToken) + "\n";
  EXPECT_EQ(fatalMessage(e), "Failed to create Gitea client: Get \"" + gitea.url() +
                                 "/api/v1/version\": invalid value for header field \"Authorization\"");
  EXPECT_EQ(fatalMessage(env("gitea.example.com")),
            "Failed to create Gitea client: Get \"gitea.example.com/api/v1/version\": URL scheme is not supported: \"\"");
  EXPECT_EQ(fatalMessage(env("http://127.0.0.1/%zz")),
            "Failed to create Gitea client: parse \"http://127.0.0.1/%zz/api/v1/version\": bad percent escape \"%zz\"");
  EXPECT_EQ(gitea.connectionCount(), 0);
}

TEST_F(GiteaFatalLines, AnUnreachableServer) {
  const testing_support::ClosedLoopbackPort closed;
  const int port = closed.port();
  const std::string base = "http://user:pa55@127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(fatalMessage(env(base)), "Failed to create Gitea client: Get \"http://user:***@127.0.0.1:" +
                                         std::to_string(port) + "/api/v1/version\": connect to 127.0.0.1 port " +
                                         std::to_string(port) + ": connection refused");
}

TEST_F(GiteaFatalLines, TheFileList) {
  struct Case {
    std::string repository;
    Reply reply;
    std::string message;
  };
  const Case cases[] = {
      {"/r", {jsonReply("[]")}, "Failed to get PR files: path segment [0] is empty"},
      {"o/", {jsonReply("[]")}, "Failed to get PR files: path segment [1] is empty"},
      {"o/r", {httpReply(500, "Internal Server Error", "")},
       "Failed to get PR files: unknown API error: 500\nRequest: '/api/v1/repos/o/r/pulls/1/files' with 'GET' method "
       "and '' body"},
      {"o/r", {jsonReply("{}", 404, "Not Found")}, "Failed to get PR files: 404 Not Found: {}"},
      {"o/r", {jsonReply(R"([{"filename":12}])")},
       "Failed to get PR files: json: field \"filename\" of a changed file: want a string, got the number 12"},
  };
  for (const Case& c : cases) {
    ScriptedServer gitea(standIns({.paths = {{"/api/v1/repos/o/r/pulls/1/files", c.reply}}}));
    auto e = env(gitea.url());
    e["GITHUB_REPOSITORY"] = c.repository;
    EXPECT_EQ(fatalMessage(e), c.message);
  }
}

TEST_F(GiteaFatalLines, TheComment) {
  const Reply files{jsonReply(R"([{"filename":"a.md"}])")};
  struct Case {
    std::map<std::string, Reply> routes;
    std::string message;
  };
  const Case cases[] = {
      {{{"/api/v1/repos/o/r/issues/1/comments", {jsonReply(R"({"message":"forbidden"})", 403, "Forbidden")}}},
       "Failed to post PR comment: forbidden"},
      {{{"/api/v1/repos/o/r/issues/1/comments", {httpReply(301, "Moved Permanently", "", {{"Location", "/gone"}})}},
        {"/gone", {jsonReply("{}", 404, "Not Found")}}},
       "Failed to post PR comment: 404 Not Found: {}"},
      {{{"/api/v1/repos/o/r/issues/1/comments", {jsonReply("[]", 201, "Created")}}},
       "Failed to post PR comment: json: the comment: want an object or null, got an array"},
  };
  for (const Case& c : cases) {
    auto routes = c.routes;
    routes.emplace("/api/v1/repos/o/r/pulls/1/files", files);
    ScriptedServer gitea(standIns({.paths = routes}));
    EXPECT_EQ(fatalMessage(env(gitea.url())), c.message);
  }
}

TEST_F(GiteaFatalLines, HttpsTrustsTheCertificateFileAndRefusesOthers) {
  testing_support::TestCa ca;
  ca.writeCertificate(dir_.path() + "/ca.pem");
  ScriptedServer gitea(standIns({}), ca.issueServerIdentity());
  auto e = env(gitea.url());
  e["SSL_CERT_FILE"] = dir_.path() + "/ca.pem";
  const RunResult r = testing_support::runQuillora(e, dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No Markdown files to review or no suggestions found.\n");
  EXPECT_EQ(gitea.requests().size(), 2u);

  e.erase("SSL_CERT_FILE");
  EXPECT_EQ(fatalMessage(e), "Failed to create Gitea client: Get \"" + gitea.url() +
                                 "/api/v1/version\": TLS certificate check failed: no trusted authority "
                                 "signed the certificate");
}

}  // namespace
}  // namespace run_test
