// The model client against stand-ins that break off: a server that never
// answers (bounded by a short deadline in the call context), closes in the
// middle of a reply or sends one that cannot be read. Each call fails with
// its exact error after one attempt.
#include <gtest/gtest.h>

#include <string>

#include "model_client/model_client.h"
#include "model_client/service_error.h"
#include "tests/support/faulty_replies.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FaultyReply;
using testing_support::ScriptedServer;

constexpr std::string_view kPath = "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint";

TEST(ModelFaults, EachCallFailsWithItsErrorAndNothingHangs) {
  std::vector<FaultyReply> faults = testing_support::faultyReplies(200);
  // The body of an error reply that breaks off is what arrived: here too
  // little to read, so the service error has the status as its code.
  for (FaultyReply& fault : testing_support::faultyReplies(500)) {
    if (!fault.headArrives) continue;
    fault.name += " after status 500";
    fault.cause = std::string(model::kServiceErrorPrefix) + "Error 500:";
    faults.push_back(fault);
  }
  faults.push_back({"never answers", {.bytes = "", .hang = true}, false, "context deadline exceeded"});
  faults.push_back({"sends the head and then nothing",
                    {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n", .hang = true},
                    true,
                    "context deadline exceeded"});

  for (const FaultyReply& fault : faults) {
    SCOPED_TRACE(fault.name);
    ScriptedServer server(testing_support::scriptedReplies({fault.reply}));
    auto client = model::openModelClient(model::CallContext{}, "faults-key-0123", server.url());
    ASSERT_TRUE(client) << client.error().text;
    const model::CallContext ctx{std::chrono::steady_clock::now() + 300ms};
    const auto answer = model::generateContent(ctx, model::modelByName(**client, "gemini-1.5-flash"), "text");
    ASSERT_FALSE(answer);
    const std::string expected =
        fault.headArrives ? fault.cause : "Post \"" + server.url() + std::string(kPath) + "\": " + fault.cause;
    EXPECT_EQ(answer.error().text, expected);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

}  // namespace
