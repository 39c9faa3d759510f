// The model client against a loopback stand-in: opening, the request on the
// wire, connection reuse, and the transport failure's text.
#include "model_client/model_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "model_client/request_body.h"
#include "model_client/request_head.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scripted_server.h"

namespace {

using testing_support::jsonReply;
using testing_support::Reply;
using testing_support::ScriptedServer;

// The literal below ends with this same key, so a change to one needs the same change in the
// other.
constexpr std::string_view kKey = "test-api-key-123";
// The whole request target as the server sees it: path, then the fixed query parameter with its
// `$`, `;` and `=` percent-escaped, then the key as the last parameter.
constexpr std::string_view kTarget =
    "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint&key=test-api-key-123";

// The lambda copies `body`, because the server calls it after this function has returned. It
// ignores the request, so each call gets the same reply.
ScriptedServer::Handler answering(std::string body) {
  return [body](const testing_support::RecordedRequest&) { return Reply{jsonReply(body)}; };
}

// gtest's ASSERT macros need a function that returns void, so a failed opening is recorded with
// EXPECT and the caller receives null.
std::unique_ptr<model::ModelClient> openOn(const std::string& endpoint) {
  auto client = model::openModelClient(model::CallContext{}, kKey, endpoint);
  EXPECT_TRUE(client) << client.error().text;
  return client ? std::move(*client) : nullptr;
}

TEST(ModelClient, EmptyKeyIsRefused) {
  // The refusal comes from opening itself, with no model call made.
  const auto client = model::openModelClient(model::CallContext{}, "", "https://example.com");
  ASSERT_FALSE(client);
  // Only a fragment is looked for, so the rest of the wording may change without failing the test.
  EXPECT_NE(client.error().text.find("API key"), std::string::npos) << client.error().text;
}

TEST(ModelClient, OpeningNeedsNoReachableHost) {
  // `.invalid` is a reserved top-level domain that never resolves, so an opening that depended on
  // a name lookup would fail here.
  EXPECT_TRUE(model::openModelClient(model::CallContext{}, kKey, "https://host.that.does.not.resolve.invalid"));
}

// The environment belongs to the whole process, so the steps depend on their order, and the test
// leaves the variable unset at its end.
TEST(ModelClient, EndpointComesFromTheEnvironment) {
  ::unsetenv("GEMINI_API_ENDPOINT");
  EXPECT_EQ(model::modelEndpoint(), model::kDefaultEndpoint);
  ::setenv("GEMINI_API_ENDPOINT", "", 1);
  // A variable that is set but empty counts as unset.
  EXPECT_EQ(model::modelEndpoint(), model::kDefaultEndpoint);
  ::setenv("GEMINI_API_ENDPOINT", "http://127.0.0.1:9/", 1);
  // The trailing slash is dropped; kept, it would double the one that starts "/v1beta/...".
  EXPECT_EQ(model::modelEndpoint(), "http://127.0.0.1:9");
  ::unsetenv("GEMINI_API_ENDPOINT");
}

TEST(ModelClient, ModelByNamePrefixesOnlyNamesWithoutSlash) {
  auto client = openOn("https://example.com");
  EXPECT_EQ(model::modelByName(*client, "gemini-1.5-flash").fullName, "models/gemini-1.5-flash");
  EXPECT_EQ(model::modelByName(*client, "tunedModels/mine").fullName, "tunedModels/mine");
  // The handle refers to the very client it was made from, so that client has to live as long as
  // the handle is used.
  EXPECT_EQ(model::modelByName(*client, "gemini-1.5-flash").client, client.get());
}

// The whole request as it arrives, for a body large enough that libcurl
// would ask for "Expect: 100-continue" unless told not to.
TEST(ModelClient, RequestOnTheWireHasExactlyItsFields) {
  ScriptedServer server(answering(R"({"candidates":[]})"));
  auto client = openOn(server.url());
  const model::ModelHandle handle = model::modelByName(*client, "gemini-1.5-flash");
  const std::string text(3 * 1024 * 1024, 'a');
  ASSERT_TRUE(model::generateContent(model::CallContext{}, handle, text));

  const auto requests = server.requests();
  // Stops the test before `requests[0]` is read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kTarget);
  EXPECT_TRUE(request.raw.starts_with("POST " + std::string(kTarget) + " HTTP/1.1\r\n"));

  // A multiset keeps duplicates, so a header sent twice fails the comparison just as a missing one
  // does. Exact equality also catches headers that libcurl adds by itself, such as Accept.
  std::multiset<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  EXPECT_EQ(names, (std::multiset<std::string>{"Host", "User-Agent", "Content-Length", "x-goog-api-client",
                                               "x-goog-request-params", "Content-Type", "Accept-Encoding"}));
  EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(request.header("x-goog-api-client"), model::clientIdentification());
  // The slash of the model name is escaped to `%2F` in this header, while the request path carries
  // it as it is.
  EXPECT_EQ(request.header("x-goog-request-params"), "model=models%2Fgemini-1.5-flash");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
  // The expected body comes from the same encoder, so this line checks that the bytes arrive
  // unchanged, not that the encoding is right.
  EXPECT_EQ(request.body, model::encodeRequestBody("models/gemini-1.5-flash", text).value());

  // The key appears once: in the request line.
  const std::size_t key = request.raw.find(kKey);
  // If the key were missing, `find` would give `npos`, the largest value, and this comparison
  // would fail too.
  EXPECT_LT(key, request.raw.find("\r\n"));
  EXPECT_EQ(request.raw.find(kKey, key + 1), std::string::npos);
}

TEST(ModelClient, ModelWithItsOwnPath) {
  ScriptedServer server(answering("{}"));
  auto client = openOn(server.url());
  // "tunedModels/mine" holds a slash, so no "models/" appears before it, neither in the path nor
  // in the parameter header.
  ASSERT_TRUE(model::generateContent(model::CallContext{}, model::modelByName(*client, "tunedModels/mine"), "t"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target,
            "/v1beta/tunedModels/mine:generateContent?%24alt=json%3Benum-encoding%3Dint&key=test-api-key-123");
  EXPECT_EQ(server.requests()[0].header("x-goog-request-params"), "model=tunedModels%2Fmine");
}

TEST(ModelClient, KeyWithABlankGoesOutWithPlus) {
  ScriptedServer server(answering("{}"));
  auto client = model::openModelClient(model::CallContext{}, "my key/1", server.url());
  ASSERT_TRUE(client);
  // The first `*` opens the result, the second the owning pointer inside it.
  ASSERT_TRUE(model::generateContent(model::CallContext{}, model::modelByName(**client, "gemini-1.5-flash"), "t"));
  ASSERT_EQ(server.requests().size(), 1u);
  // The key is form-encoded: in "my key/1" the blank becomes `+` and the slash `%2F`, giving
  // "my+key%2F1".
  EXPECT_TRUE(server.requests()[0].target.ends_with("&key=my+key%2F1")) << server.requests()[0].target;
}

// Opening opens nothing; every call of the client then uses one connection.
TEST(ModelClient, CallsShareOneConnection) {
  ScriptedServer server(answering(R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"));
  auto client = openOn(server.url());
  const model::ModelHandle handle = model::modelByName(*client, "gemini-1.5-flash");
  for (int i = 0; i < 3; ++i) {
    const auto answer = model::generateContent(model::CallContext{}, handle, "same text");
    ASSERT_TRUE(answer) << answer.error().text;
    // `at()` throws on a list that is too short, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(answer->candidates.at(0).content->parts.at(0).text, "ok");
  }
  EXPECT_EQ(server.connectionCount(), 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Equal down to the byte: a request may carry nothing that differs from call to call, such as a
  // counter or a time.
  EXPECT_EQ(requests[1].raw, requests[0].raw);
  EXPECT_EQ(requests[2].raw, requests[0].raw);
}

TEST(ModelClient, InvalidUtf8IsRefusedBeforeAnythingIsSent) {
  ScriptedServer server(answering("{}"));
  auto client = openOn(server.url());
  const auto answer =
      model::generateContent(model::CallContext{}, model::modelByName(*client, "gemini-1.5-flash"), "bad \xFF");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "the text of the part holds invalid UTF-8");
  // Not even a connection was made, so the text is checked before the client dials.
  EXPECT_EQ(server.connectionCount(), 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST(ModelClient, NothingListeningFailsTheCallWithTheKeylessUrl) {
  const testing_support::ClosedLoopbackPort closed;
  // Taken once, since both the client and the expected text are built from it.
  const std::string endpoint = closed.url();
  auto client = openOn(endpoint);
  ASSERT_NE(client, nullptr);
  const auto answer =
      model::generateContent(model::CallContext{}, model::modelByName(*client, "gemini-1.5-flash"), "t");
  ASSERT_FALSE(answer);
  const std::string expectedStart =
      "Post \"" + endpoint + "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint\": ";
  // Only the start is fixed; what follows the colon is the transport's own reason, of which the
  // next check wants one phrase.
  EXPECT_TRUE(answer.error().text.starts_with(expectedStart)) << answer.error().text;
  EXPECT_NE(answer.error().text.find("connection refused"), std::string::npos) << answer.error().text;
  // One search covers both the parameter name `key` and the test key, which contains the same
  // word.
  EXPECT_EQ(answer.error().text.find("key"), std::string::npos) << answer.error().text;
}

TEST(ModelClient, AnswerErrorsComeBackUnchanged) {
  // The reply is a 200 that reads well, so the failure comes from the finish reason alone. The
  // text is compared whole: the client puts no method or URL before it, as it does for a transport
  // failure.
  ScriptedServer server(answering(R"({"candidates":[{"finishReason":3}]})"));
  auto client = openOn(server.url());
  const auto answer =
      model::generateContent(model::CallContext{}, model::modelByName(*client, "gemini-1.5-flash"), "t");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "blocked: candidate: FinishReasonSafety");
}

TEST(ModelClient, ReleaseReturnsNoError) {
  auto client = openOn("https://example.com");
  // Releasing leaves ownership with `client`, so the object is destroyed only afterwards, at the
  // end of the test.
  EXPECT_TRUE(model::releaseModelClient(*client));
}

}  // namespace
