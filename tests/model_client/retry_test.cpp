// The bounded call on the real clock: a short caller deadline against a
// stand-in that always answers 503, and one real pause.
#include <gtest/gtest.h>

#include <chrono>

#include "model_client/bounded_call.h"
#include "tests/support/http_options.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::jsonReply;
using testing_support::Reply;
using testing_support::ScriptedServer;

Reply unavailable() { return {jsonReply(R"({"error":{"code":503,"message":"busy"}})", 503, "Service Unavailable")}; }

platform::HttpRequest requestTo(const ScriptedServer& server) {
  return {"POST", server.url() + "/v1beta/models/m:generateContent?key=k", {}, std::string_view("{}")};
}

TEST(Retry, AShortCallerDeadlineEndsTheRetries) {
  ScriptedServer server(testing_support::scriptedReplies({unavailable()}));
  platform::HttpClient http(testing_support::httpOptions());
  const auto start = std::chrono::steady_clock::now();
  const auto result = model::runBoundedCall({start + 1500ms}, http, requestTo(server));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  // Alone when the deadline falls in a pause; as the cause of the exchange's
  // failure when the pause ends first.
  EXPECT_TRUE(result.error().text.ends_with("context deadline exceeded")) << result.error().text;
  EXPECT_GE(elapsed, 1490ms);
  EXPECT_LT(elapsed, 2500ms);
  EXPECT_GE(server.requests().size(), 2u);
}

TEST(Retry, A503ThenAnAnswer) {
  ScriptedServer server(testing_support::scriptedReplies({unavailable(), {jsonReply(R"({"candidates":[]})")}}));
  platform::HttpClient http(testing_support::httpOptions());
  const auto result = model::runBoundedCall({}, http, requestTo(server));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, R"({"candidates":[]})");
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
