// The Gitea client against stand-ins that break off: each of its three
// requests meets a server that never answers (bounded through the request
// time-out), closes in the middle of a reply or sends one that cannot be
// read, and fails with its exact error.
#include <gtest/gtest.h>

#include <string>

#include "gitea_client/gitea_client.h"
#include "tests/support/faulty_replies.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::jsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::ScriptedServer;

struct GiteaRequest {
  std::string name;
  std::string op;      // the operation word of its transport failures
  std::string target;  // as it goes out
};

const GiteaRequest kRequests[] = {
    {"version", "Get", "/api/v1/version"},
    {"file list", "Get", "/api/v1/repos/o/r/pulls/1/files?limit=0&page=1"},
    {"comment", "Post", "/api/v1/repos/o/r/issues/1/comments"},
};

// Gitea, except that the request with `target` gets `fault`.
ScriptedServer::Handler giteaWithFault(const std::string& target, const Reply& fault) {
  return [target, fault](const RecordedRequest& req) -> Reply {
    if (req.target == target) return fault;
    if (req.target == "/api/v1/version") return {jsonReply(R"({"version":"1.21.0"})")};
    return {jsonReply("[]")};
  };
}

// The error of the request, made as the run makes it: the opening first.
std::string errorOf(const GiteaRequest& request, const std::string& baseUrl) {
  gitea::GiteaClientOptions options;
  options.requestTimeout = 300ms;
  auto client = gitea::openGiteaClient(baseUrl, "faults-token-0123", options);
  if (!client) return client.error().text;
  if (request.name == "file list") {
    auto files = gitea::listChangedFiles(**client, "o", "r", 1);
    return files ? "no error" : files.error().text;
  }
  auto posted = gitea::createComment(**client, "o", "r", 1, "### review");
  return posted ? "no error" : posted.error().text;
}

TEST(GiteaFaults, EachRequestFailsWithItsErrorAndNothingHangs) {
  std::vector<testing_support::FaultyReply> faults = testing_support::faultyReplies(200);
  for (testing_support::FaultyReply& fault : testing_support::faultyReplies(500)) {
    if (!fault.headArrives) continue;
    fault.name += " after status 500";
    fault.cause = "body read on HTTP error 500: " + fault.cause;
    faults.push_back(fault);
  }
  faults.push_back({"never answers", {.bytes = "", .hang = true}, false, "request timed out after 300 ms"});

  for (const GiteaRequest& request : kRequests) {
    for (const testing_support::FaultyReply& fault : faults) {
      SCOPED_TRACE(request.name + ": " + fault.name);
      ScriptedServer server(giteaWithFault(request.target, fault.reply));
      const std::string expected =
          fault.headArrives ? fault.cause
                            : request.op + " \"" + server.url() + request.target + "\": " + fault.cause;
      EXPECT_EQ(errorOf(request, server.url()), expected);
    }
  }
}

}  // namespace
