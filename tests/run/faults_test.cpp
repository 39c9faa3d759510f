// The binary against stand-ins that break off in the middle of a reply or
// send one that cannot be read: a Gitea fault ends the run with its fatal
// record, a model fault fails that one file and the run goes on. Nothing
// hangs or crashes. (A Gitea server that never answers is bounded by the
// client's fixed request time-out, tested at the client's level.)
#include <gtest/gtest.h>

#include "model_client/service_error.h"
#include "tests/run/stand_ins.h"
#include "tests/support/faulty_replies.h"

namespace run_test {
namespace {

using testing_support::FaultyReply;

constexpr int kRunBoundSeconds = 20;

// The faults with a 200 head, and those of an error reply's body.
std::vector<FaultyReply> faultsWithErrorBodies(const std::string& errorBodyCause) {
  std::vector<FaultyReply> faults = testing_support::faultyReplies(200);
  for (FaultyReply& fault : testing_support::faultyReplies(500)) {
    if (!fault.headArrives) continue;
    fault.name += " after status 500";
    fault.cause = errorBodyCause.empty() ? "body read on HTTP error 500: " + fault.cause : errorBodyCause;
    faults.push_back(fault);
  }
  return faults;
}

TEST(Faults, AGiteaFaultEndsTheRunWithItsRecord) {
  struct GiteaRequest {
    Reply Script::*reply;
    std::string record;  // the fatal record's opening
    std::string op;
    std::string target;
    std::string out;  // printed before the end
  };
  const GiteaRequest requests[] = {
      {&Script::version, "Failed to create Gitea client: ", "Get", "/api/v1/version", ""},
      {&Script::files, "Failed to get PR files: ", "Get", "/api/v1/repos/org/repo/pulls/7/files?limit=0&page=1", ""},
      {&Script::comment, "Failed to post PR comment: ", "Post", "/api/v1/repos/org/repo/issues/7/comments",
       "Reviewing file: a.md\n"},
  };
  for (const GiteaRequest& request : requests) {
    for (const FaultyReply& fault : faultsWithErrorBodies("")) {
      SCOPED_TRACE(request.record + fault.name);
      Script script;
      script.files = {jsonReply(fileList({"a.md"}))};
      script.*request.reply = fault.reply;
      ScriptedServer server(standIns(script));
      TempDir dir;
      dir.write("a.md", "text\n");
      const RunResult r = testing_support::runQuillora(runEnv(server), dir.path(), kRunBoundSeconds);
      const std::string message =
          fault.headArrives ? fault.cause : request.op + " \"" + server.url() + request.target + "\": " + fault.cause;
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, request.out);
      EXPECT_EQ(withoutStamp(r.err), request.record + message + "\n");
      // A post that may have reached the server is never repeated.
      EXPECT_EQ(requestsWhere(server, isCommentRequest).size(), request.op == "Post" ? 1u : 0u);
    }
  }
}

TEST(Faults, AModelFaultFailsItsFileAndTheRunGoesOn) {
  const std::vector<FaultyReply> faults =
      faultsWithErrorBodies(std::string(model::kServiceErrorPrefix) + "Error 500:");
  // The first file's answer keeps its connection open, so that the first
  // fault meets a reused connection.
  Script script;
  std::vector<std::string> names = {"first.md"};
  for (std::size_t i = 0; i < faults.size(); ++i) names.push_back("fault" + std::to_string(i) + ".md");
  names.push_back("good.md");
  script.files = {jsonReply(fileList(names))};
  script.model = [&faults](int ordinal) {
    const auto i = static_cast<std::size_t>(ordinal - 2);
    return ordinal >= 2 && i < faults.size() ? faults[i].reply : Reply{jsonReply(textAnswer("fine"))};
  };
  ScriptedServer server(standIns(script));
  TempDir dir;
  for (const std::string& name : names) dir.write(name, "text of " + name + "\n");

  const RunResult r = testing_support::runQuillora(runEnv(server), dir.path(), kRunBoundSeconds);
  const std::string url =
      server.url() + "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint";
  std::string expected = "Reviewing file: first.md\n";
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const std::string& name = names[i + 1];
    expected += "Reviewing file: " + name + "\nError getting review for " + name + ": " +
                (faults[i].headArrives ? faults[i].cause : "Post \"" + url + "\": " + faults[i].cause) + "\n";
  }
  expected += "Reviewing file: good.md\nSuccessfully posted review comments.\n";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  // One attempt for each file: a broken reply is not a reason to repeat.
  EXPECT_EQ(requestsWhere(server, isModelRequest).size(), names.size());
  const auto comments = requestsWhere(server, isCommentRequest);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(commentOf(comments[0]),
            "### \xF0\x9F\xA4\x96 Quillora\n\n#### Review for `first.md`\n\nfine\n\n---\n\n#### Review for `good.md`\n\nfine");
}

}  // namespace
}  // namespace run_test
