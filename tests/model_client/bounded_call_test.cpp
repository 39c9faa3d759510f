// The bounded call against a loopback stand-in, on a clock whose sleeps let
// time pass at once: the 600-second bound, the caller's deadline, the caps
// of the pauses, and the deadline falling in a pause or in an exchange.
#include <gtest/gtest.h>

#include <chrono>

#include "model_client/backoff.h"
#include "model_client/bounded_call.h"
#include "model_client/service_error.h"
#include "tests/support/http_options.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing_support::httpReply;
using testing_support::jsonReply;
using testing_support::Reply;
using testing_support::ScriptedServer;

constexpr std::string_view kKey = "secret-key-0123456789";
constexpr std::string_view kPath = "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint";
const std::string kPrefix(model::kServiceErrorPrefix);

// The steady clock plus the time that sleeps have skipped.
class SkippingClock final : public model::CallClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now() + skipped_; }
  void sleepFor(nanoseconds length) override {
    skipped_ += length;
    sleeps.push_back(length);
  }
  nanoseconds slept() const {
    nanoseconds total{0};
    for (nanoseconds s : sleeps) total += s;
    return total;
  }

  std::vector<nanoseconds> sleeps;

 private:
  nanoseconds skipped_{0};
};

platform::HttpClientOptions modelClientOptions() {
  platform::HttpClientOptions options = testing_support::httpOptions();
  options.hiddenQueryParams = {"key"};
  return options;
}

// The HTTP client as the model client sets it up, and the request of one call.
struct Call {
  explicit Call(const std::string& origin)
      : http(modelClientOptions()),
        request{"POST", origin + std::string(kPath) + "&key=" + std::string(kKey),
                {{"Content-Type", "application/json"}}, std::string_view(body)} {}

  std::expected<std::string, platform::Error> run(model::CallClock& clock, model::CallContext ctx = {}) {
    return model::runBoundedCall(ctx, http, request, clock);
  }

  std::string body = R"({"model":"models/gemini-1.5-flash"})";
  platform::HttpClient http;
  platform::HttpRequest request;
};

std::string errorText(const std::expected<std::string, platform::Error>& result) {
  return result ? "no error: " + *result : result.error().text;
}

Reply unavailable() { return {jsonReply(R"({"error":{"code":503,"message":"busy"}})", 503, "Service Unavailable")}; }

std::vector<nanoseconds> capTable(std::size_t n) {
  std::vector<nanoseconds> caps{model::kFirstPauseCap};
  while (caps.size() < n) caps.push_back(model::grownPauseCap(caps.back()));
  return caps;
}

// Every sleep but the last (cut short by the deadline) lies within its cap.
void expectPausesWithinCaps(const std::vector<nanoseconds>& sleeps) {
  const std::vector<nanoseconds> caps = capTable(sleeps.size());
  for (std::size_t i = 0; i + 1 < sleeps.size(); ++i) {
    EXPECT_GE(sleeps[i], 1ns) << "pause " << i + 1;
    EXPECT_LE(sleeps[i], caps[i]) << "pause " << i + 1;
  }
}

TEST(BoundedCall, RetriesA503UntilTheBoundOf600Seconds) {
  ScriptedServer server(testing_support::scriptedReplies({unavailable()}));
  Call call(server.url());
  SkippingClock clock;
  const auto result = call.run(clock);
  EXPECT_EQ(errorText(result), "context deadline exceeded");
  // The last pause ends at the deadline: 600 s after the start, less the real
  // time that the attempts took.
  EXPECT_LE(clock.slept(), 600s);
  EXPECT_GT(clock.slept(), 595s);
  expectPausesWithinCaps(clock.sleeps);
  EXPECT_EQ(server.requests().size(), clock.sleeps.size());
  EXPECT_GT(clock.sleeps.size(), 60u);  // the pauses average at most 5 s

  // The next call starts again at the first cap and with a fresh bound.
  SkippingClock next;
  EXPECT_EQ(errorText(call.run(next)), "context deadline exceeded");
  EXPECT_GT(next.slept(), 595s);
  EXPECT_LE(next.sleeps.front(), model::kFirstPauseCap);
}

TEST(BoundedCall, TheCallersDeadlineGovernsEarlierOrLater) {
  for (const auto bound : {5s, 1000s}) {
    ScriptedServer server(testing_support::scriptedReplies({unavailable()}));
    Call call(server.url());
    SkippingClock clock;
    const auto result = call.run(clock, {clock.now() + bound});
    EXPECT_EQ(errorText(result), "context deadline exceeded");
    EXPECT_LE(clock.slept(), bound);
    EXPECT_GT(clock.slept(), bound - 5s);
    expectPausesWithinCaps(clock.sleeps);
  }
}

TEST(BoundedCall, APassedDeadlineFailsTheExchangeBeforeAnythingIsSent) {
  ScriptedServer server(testing_support::scriptedReplies({unavailable()}));
  Call call(server.url());
  SkippingClock clock;
  const auto result = call.run(clock, {clock.now() - 1s});
  EXPECT_EQ(errorText(result), "Post \"" + server.url() + std::string(kPath) + "\": context deadline exceeded");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(BoundedCall, TheDeadlineCutsAnExchangeShort) {
  ScriptedServer server(testing_support::scriptedReplies({Reply{"", false, true}}));
  Call call(server.url());
  SkippingClock clock;
  const auto result = call.run(clock, {clock.now() + 300ms});
  EXPECT_EQ(errorText(result), "Post \"" + server.url() + std::string(kPath) + "\": context deadline exceeded");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(clock.sleeps.empty());
}

// A head whose body stops after a few bytes, the connection kept open.
Reply cutBody(int status, std::string_view reason) {
  return {"HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
              "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"error\":",
          false, true};
}

TEST(BoundedCall, TheDeadlineInABodyRead) {
  struct Case {
    Reply reply;
    std::string text;
  };
  const Case cases[] = {
      {cutBody(200, "OK"), "context deadline exceeded"},
      // A 503 whose body is cut is a service error of code 503; the pause
      // after it ends at once.
      {cutBody(503, "Service Unavailable"), "context deadline exceeded"},
      {cutBody(500, "Internal Server Error"), kPrefix + "Error 500:"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(testing_support::scriptedReplies({c.reply}));
    Call call(server.url());
    SkippingClock clock;
    EXPECT_EQ(errorText(call.run(clock, {clock.now() + 300ms})), c.text);
    EXPECT_EQ(server.requests().size(), 1u);
    // The HTTP layer's timer counts whole milliseconds and may fire a
    // little before the deadline (it takes one within 5 ms as reached);
    // what is left of it is all that a pause waits.
    EXPECT_LE(clock.slept(), 5ms);
  }
}

TEST(BoundedCall, EveryAttemptSendsTheSameRequest) {
  ScriptedServer server(testing_support::scriptedReplies(
      {unavailable(), {httpReply(503, "Service Unavailable", "")}, {jsonReply(R"({"candidates":[]})")}}));
  Call call(server.url());
  SkippingClock clock;
  const auto result = call.run(clock);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, R"({"candidates":[]})");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].raw, requests[0].raw);
  EXPECT_EQ(requests[2].raw, requests[0].raw);
  EXPECT_EQ(requests[0].body, call.body);
  ASSERT_EQ(clock.sleeps.size(), 2u);
  expectPausesWithinCaps({clock.sleeps[0], clock.sleeps[1], 0ns});
}

TEST(BoundedCall, FailuresThatEndTheCallAtOnce) {
  struct Case {
    const char* name;
    Reply reply;
    std::string text;
  };
  const Case cases[] = {
      {"another code", {jsonReply(R"({"error":{"code":500,"message":"broken"}})", 503, "Service Unavailable")},
       kPrefix + "Error 500: broken"},
      {"the certificate phrase",
       {httpReply(503, "Service Unavailable", "proxy: x509: certificate signed by unknown authority")},
       kPrefix + "got HTTP response code 503 with body: proxy: x509: certificate signed by unknown authority"},
      // A service text comes back as the service wrote it; the run's output
      // masks a key that it echoes.
      {"the key echoed back",
       {jsonReply(R"({"error":{"code":400,"message":"API key secret-key-0123456789 not valid"}})", 400,
                  "Bad Request")},
       kPrefix + "Error 400: API key secret-key-0123456789 not valid"},
      {"the key echoed back in the raw text",
       {httpReply(503, "Service Unavailable", "x509: certificate signed by unknown authority key=secret-key-0123456789")},
       kPrefix + "got HTTP response code 503 with body: x509: certificate signed by unknown authority "
                 "key=secret-key-0123456789"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(testing_support::scriptedReplies({c.reply}));
    Call call(server.url());
    SkippingClock clock;
    EXPECT_EQ(errorText(call.run(clock)), c.text) << c.name;
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_TRUE(clock.sleeps.empty()) << c.name;
  }
}

TEST(BoundedCall, ATransportFailureIsNotRepeated) {
  std::string origin;
  {
    ScriptedServer closed(testing_support::scriptedReplies({unavailable()}));
    origin = closed.url();
  }
  Call call(origin);
  SkippingClock clock;
  const std::string port = origin.substr(origin.rfind(':') + 1);
  EXPECT_EQ(errorText(call.run(clock)),
            "Post \"" + origin + std::string(kPath) + "\": connect to 127.0.0.1 port " + port + ": connection refused");
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
