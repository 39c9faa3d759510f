// Whole runs against an HTTP/2 stand-in over TLS (ALPN "h2") that plays
// both services: the Gitea requests carry the same fields as over HTTP/1.1
// with their names in lower case, the Gitea status text is the code and the
// standard reason phrase, and the model calls share one connection.
#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"
#include "tests/support/h2_server.h"
#include "tests/support/test_ca.h"

namespace run_test {
namespace {

using testing_support::H2Server;
using testing_support::httpReply;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs the whole program against one TLS server that answers both as Gitea and as the model, then
// checks the requests the server recorded and what the program printed. The fixture owns a
// temporary checkout with two Markdown files and a test CA whose certificate is written into that
// checkout. Each test scripts the file-list reply, starts a server with an identity issued by the
// same CA, and hands it to run(); the recorded requests are then compared field by field, in the
// order they arrived.
class Http2Run : public ::testing::Test {
 protected:
  Http2Run() {
    // The certificate lies beside the Markdown files, but the scripted file lists never name it,
    // so it is not reviewed.
    ca_.writeCertificate(dir_.path() + "/ca.pem");
    dir_.write("a.md", "# A\n");
    dir_.write("b.md", "# B\n");
  }

  // Both service URLs point at the same server, so one record holds every request in order. The
  // server's certificate is issued by ca_, which no system store knows; SSL_CERT_FILE gives the
  // child process the root it needs to accept it. The server must stay alive for the whole call.
  RunResult run(const H2Server& server) const {
    return testing_support::runQuillora({{"GEMINI_API_KEY", kApiKey},
                                         {"GITEA_TOKEN", kToken},
                                         {"GITEA_URL", server.url()},
                                         {"GITHUB_REPOSITORY", "org/repo"},
                                         {"PR_NUMBER", "7"},
                                         {"GEMINI_API_ENDPOINT", server.url()},
                                         {"SSL_CERT_FILE", dir_.path() + "/ca.pem"}},
                                        dir_.path());
  }

  testing_support::TestCa ca_;
  TempDir dir_;
};

TEST_F(Http2Run, TheRunsRequestsOverHttp2) {
  Script script;
  script.files = {jsonReply(fileList({"a.md", "b.md"}))};
  H2Server server(standIns(script), ca_.issueServerIdentity());
  const RunResult r = run(server);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Reviewing file: a.md\nReviewing file: b.md\nSuccessfully posted review comments.\n");

  const auto requests = server.requests();
  // Version, file list, two model calls and the comment. This is an ASSERT because the checks
  // below index up to requests[4].
  ASSERT_EQ(requests.size(), 5u);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const std::string userAgent = "quillora/0.1.0";
  const std::string authorization = std::string("token ") + kToken;
  // Comparing whole vectors pins the order of the fields and the absence of others, not just their
  // values. The pseudo-fields with a colon come first, as HTTP/2 demands.
  auto giteaGet = [&](const std::string& path) {
    return Fields{{":method", "GET"},         {":path", path},
                  {":scheme", "https"},       {":authority", authority},
                  {"user-agent", userAgent},  {"authorization", authorization},
                  {"accept-encoding", "gzip"}};
  };
  EXPECT_EQ(requests[0].headers, giteaGet("/api/v1/version"));
  EXPECT_EQ(requests[1].headers, giteaGet("/api/v1/repos/org/repo/pulls/7/files?limit=0&page=1"));
  // The expected content-length is taken from the recorded body, so this checks that the two agree
  // without fixing a size.
  EXPECT_EQ(requests[4].headers, (Fields{{":method", "POST"},
                                         {":path", "/api/v1/repos/org/repo/issues/7/comments"},
                                         {":scheme", "https"},
                                         {":authority", authority},
                                         {"user-agent", userAgent},
                                         {"content-length", std::to_string(requests[4].body.size())},
                                         {"authorization", authorization},
                                         {"content-type", "application/json"},
                                         {"accept-encoding", "gzip"}}));
  // The four escaped bytes are the robot emoji in UTF-8. The numbered reviews show that the
  // sections keep the order of the files.
  EXPECT_EQ(commentOf(requests[4]),
            "### \xF0\x9F\xA4\x96 Quillora\n\n#### Review for `a.md`\n\nreview 1\n\n---\n\n"
            "#### Review for `b.md`\n\nreview 2");

  // The model calls: the prompt of each file, both over one connection of
  // their own, the key only in the query.
  for (int i : {2, 3}) {
    EXPECT_TRUE(isModelRequest(requests[i]));
    EXPECT_TRUE(requests[i].target.ends_with(std::string("&key=") + kApiKey)) << requests[i].target;
    EXPECT_EQ(requests[i].header("content-type"), "application/json");
    EXPECT_FALSE(requests[i].hasHeader("authorization"));
  }
  EXPECT_EQ(promptOf(requests[2]), expectedPrompt("# A\n"));
  EXPECT_EQ(promptOf(requests[3]), expectedPrompt("# B\n"));
  // Both services have the same URL here, so the two connections are not a result of different
  // hosts: requests 2 and 3 share one, request 0 uses the other.
  EXPECT_EQ(server.connectionCount(), 2);
  EXPECT_EQ(requests[2].connection, requests[3].connection);
  EXPECT_NE(requests[2].connection, requests[0].connection);
}

TEST_F(Http2Run, TheGiteaStatusTextIsTheCodeAndTheStandardReasonPhrase) {
  struct Case {
    std::string reply;  // the reason phrase in it does not travel over HTTP/2
    std::string message;
  };
  const Case cases[] = {
      {httpReply(404, "Gone Fishing", "{}"), "Failed to get PR files: 404 Not Found: {}"},
      {httpReply(500, "Oops", "null"), "Failed to get PR files: 500 Internal Server Error: null"},
      {httpReply(422, "Hmm", R"({"errors":[]})"), R"(Failed to get PR files: 422 Unprocessable Entity: {"errors":[]})"},
  };
  for (const Case& c : cases) {
    Script script;
    script.files = {c.reply};
    H2Server server(standIns(script), ca_.issueServerIdentity());
    const RunResult r = run(server);
    EXPECT_EQ(r.exitCode, 1);
    // The file list fails before the first file is reached, so not even a "Reviewing file" line is
    // printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(withoutStamp(r.err), c.message + "\n");
  }
}

}  // namespace
}  // namespace run_test
