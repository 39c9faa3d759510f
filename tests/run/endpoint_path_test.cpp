// GEMINI_API_ENDPOINT with a path: a gateway that serves the API under a
// prefix gets the model requests beneath that prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

struct EndpointCase {
  std::string path;    // appended to the model stand-in's origin
  std::string target;  // the request target the stand-in must receive, before "?"
};

TEST(EndpointPath, ModelRequestsGoBeneathTheEndpointsPath) {
  const std::vector<EndpointCase> cases = {
      {"", "/v1beta/models/gemini-1.5-flash:generateContent"},
      {"/", "/v1beta/models/gemini-1.5-flash:generateContent"},
      {"/gateway/prefix", "/gateway/prefix/v1beta/models/gemini-1.5-flash:generateContent"},
      {"/gateway/prefix/", "/gateway/prefix/v1beta/models/gemini-1.5-flash:generateContent"},
  };
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE("endpoint path \"" + c.path + "\"");
    Script script;
    script.files = {jsonReply(fileList({"a.md"}))};
    ScriptedServer gitea(standIns(script));
    ScriptedServer model(testing_support::scriptedReplies({{jsonReply(textAnswer("fine"))}}));
    TempDir dir;
    dir.write("a.md", "text\n");
    const std::string endpoint = model.url() + c.path;

    const RunResult r = testing_support::runQuillora(runEnv(gitea, {{"GEMINI_API_ENDPOINT", endpoint.c_str()}}), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Reviewing file: a.md\nSuccessfully posted review comments.\n");
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target,
              c.target + "?%24alt=json%3Benum-encoding%3Dint&key=" + std::string(kApiKey));
  }
}

}  // namespace
}  // namespace run_test
