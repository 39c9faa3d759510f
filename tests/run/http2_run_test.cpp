// Whole runs against an HTTP/2 stand-in over TLS (ALPN "h2") that plays
// both services: the Gitea requests carry the same fields as over HTTP/1.1
// with their names in lower case, the Gitea status text is the code and the
// standard reason phrase, and the model calls share one connection.
#include <gtest/gtest.h>

#include <set>

#include "model_client/service_error.h"
#include "tests/run/stand_ins.h"
#include "tests/support/h2_server.h"
#include "tests/support/test_ca.h"

namespace run_test {
namespace {

using testing_support::H2Server;

constexpr char kStreamReset[] = "reply body cut short: the server reset the stream (INTERNAL_ERROR)";

// Replies whose stream the stand-in resets after the head, or after part of
// the body, with the status of each.
struct ResetReply {
  std::string name;
  int status;
  Reply reply;
};

std::vector<ResetReply> resetReplies() {
  return {
      {"head of 200", 200, {.bytes = "HTTP/1.1 200 OK\r\n\r\n", .resetStream = true}},
      {"part of a 200 body", 200,
       {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[{\"filename\":", .resetStream = true}},
      {"head of 500", 500, {.bytes = "HTTP/1.1 500 Internal Server Error\r\n\r\n", .resetStream = true}},
      {"part of a 404 body", 404,
       {.bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n{\"message\":", .resetStream = true}},
  };
}

using Fields = std::vector<std::pair<std::string, std::string>>;

class Http2Run : public ::testing::Test {
 protected:
  Http2Run() {
    // The certificate lies beside the Markdown files, but the scripted file lists never name it,
    // so it is not reviewed.
    ca_.writeCertificate(dir_.path() + "/ca.pem");
    dir_.write("a.md", "# A\n");
    dir_.write("b.md", "# B\n");
  }

  RunResult run(const H2Server& server) const {
    const std::string caFile = dir_.path() + "/ca.pem";
    return testing_support::runQuillora(runEnv(server, {{"SSL_CERT_FILE", caFile.c_str()}}), dir_.path());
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

// A reset after the head fails the body: a 2xx reply with the read error's
// own text, any other with the reply check's form around it; either ends
// the run with the request's fatal record.
TEST_F(Http2Run, AStreamResetAfterTheHeadOfAGiteaReplyFailsItsBody) {
  struct GiteaRequest {
    Reply Script::*reply;
    std::string record;
    std::string out;  // printed before the end
  };
  const GiteaRequest requests[] = {
      {&Script::version, "Failed to create Gitea client: ", ""},
      {&Script::files, "Failed to get PR files: ", ""},
      {&Script::comment, "Failed to post PR comment: ", "Reviewing file: a.md\n"},
  };
  for (const GiteaRequest& request : requests) {
    for (const ResetReply& reset : resetReplies()) {
      SCOPED_TRACE(request.record + reset.name);
      Script script;
      script.files = {jsonReply(fileList({"a.md"}))};
      script.*request.reply = reset.reply;
      H2Server server(standIns(script), ca_.issueServerIdentity());
      const RunResult r = run(server);
      const std::string cause = reset.status == 200
                                    ? std::string(kStreamReset)
                                    : "body read on HTTP error " + std::to_string(reset.status) + ": " + kStreamReset;
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, request.out);
      EXPECT_EQ(withoutStamp(r.err), request.record + cause + "\n");
    }
  }
}

// A model reply reset after its head fails that file: a 2xx one with the
// read error's own text, any other as a service error with the status as
// its code; the run goes on over the same connection.
TEST_F(Http2Run, AStreamResetAfterTheHeadOfAModelReplyFailsItsFile) {
  const std::vector<ResetReply> resets = resetReplies();
  Script script;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < resets.size(); ++i) names.push_back("reset" + std::to_string(i) + ".md");
  names.push_back("good.md");
  script.files = {jsonReply(fileList(names))};
  script.model = [&resets](int ordinal) {
    const auto i = static_cast<std::size_t>(ordinal - 1);
    return i < resets.size() ? resets[i].reply : Reply{jsonReply(textAnswer("fine"))};
  };
  H2Server server(standIns(script), ca_.issueServerIdentity());
  for (const std::string& name : names) dir_.write(name, "text\n");
  const RunResult r = run(server);

  std::string expected;
  for (std::size_t i = 0; i < resets.size(); ++i) {
    const std::string error = resets[i].status == 200 ? std::string(kStreamReset)
                                                      : std::string(model::kServiceErrorPrefix) + "Error " +
                                                            std::to_string(resets[i].status) + ":";
    expected += "Reviewing file: " + names[i] + "\nError getting review for " + names[i] + ": " + error + "\n";
  }
  expected += "Reviewing file: good.md\nSuccessfully posted review comments.\n";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  const auto requests = server.requests();
  std::set<int> modelConnections;
  for (const auto& request : requests) {
    if (isModelRequest(request)) modelConnections.insert(request.connection);
  }
  EXPECT_EQ(modelConnections.size(), 1u);
}

}  // namespace
}  // namespace run_test
