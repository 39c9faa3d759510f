// The binary against a model stand-in that answers with error replies: the
// per-file line that each reply gives, and how many attempts it takes.
#include <gtest/gtest.h>

#include "model_client/service_error.h"
#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

// The key of these runs: an error reply below echoes it.
constexpr const char* kRetryApiKey = "retry-test-api-key-77";
// This and the other namespace-scope strings are initialized in the order of their definitions.
// The table kCases is built from them, so they must stay above it.
const std::string kPrefix(model::kServiceErrorPrefix);
const std::string kType = "type.googleapis.com/google.rpc.";

// Ends the reply list of each case. Where a failure is expected, a second attempt would receive
// this answer and turn the output into kReviewed, so an unwanted retry shows in the text as well
// as in the count.
const Reply kAnswer{jsonReply(R"({"candidates":[{"content":{"parts":[{"text":"fine"}]}}]})")};

// The HTTP status and the code inside the body are set separately, because several cases depend on
// the two being different.
Reply errorReply(int status, std::string_view reason, const std::string& body) {
  return {jsonReply(body, status, reason)};
}

// The fields are inserted as they are after a comma, so they must be at least one valid JSON
// member; an empty string would leave a trailing comma and break the body.
std::string typed(const std::string& kind, const std::string& fields) {
  return R"({"@type":")" + kType + kind + "\"," + fields + "}";
}

// An error object with code 429 and message "quota", and the given details.
std::string quotaReply(const std::string& details) {
  // The details go between the brackets unchanged, so several objects must already be joined by
  // commas. The status word appears in no expected line: only code, message and details are
  // printed.
  return R"({"error":{"code":429,"message":"quota","status":"RESOURCE_EXHAUSTED","details":[)" + details + "]}}";
}

// Both values are taken before the servers of runAgainst are destroyed, so a test can check them
// afterwards.
struct RunOutcome {
  RunResult result;
  std::size_t attempts;
};

// Uses one server per service, so the request count of the model server is the number of attempts,
// with no Gitea requests mixed in. A nonempty endpoint sends the binary elsewhere, and the count
// then shows that this server was left alone.
RunOutcome runAgainst(std::vector<Reply> modelReplies, const std::string& endpoint = "") {
  // A Gitea stand-in whose pull request changes one Markdown file.
  ScriptedServer gitea(standIns({.files = {jsonReply(fileList({"a.md"}))}}));
  ScriptedServer model(scriptedReplies(std::move(modelReplies)));
  TempDir dir;
  dir.write("a.md", "# Title\n");
  // Needs a name of its own because the environment receives a pointer into it, which must stay
  // valid for the whole call below.
  const std::string modelUrl = endpoint.empty() ? model.url() : endpoint;
  const RunResult r = testing_support::runQuillora(
      runEnv(gitea, {{"GEMINI_API_KEY", kRetryApiKey}, {"GEMINI_API_ENDPOINT", modelUrl.c_str()}}), dir.path(), 30);
  return {r, model.requests().size()};
}

// The same whether the first or the second attempt succeeded: a retry leaves no trace in the
// output, which is why attempts are compared separately.
const std::string kReviewed = "Reviewing file: a.md\nSuccessfully posted review comments.\n";

// The output of a run whose one review failed with `text`.
std::string failedWith(const std::string& text) {
  // The only file has failed, so there is nothing to post and the closing line differs from the
  // one in kReviewed. The exit code is still 0.
  return "Reviewing file: a.md\nError getting review for a.md: " + text +
         "\nNo Markdown files to review or no suggestions found.\n";
}

// The replies are given out in order, one per request; attempts is how many of them the run is
// expected to use up.
struct ReplyCase {
  const char* name;
  std::vector<Reply> replies;
  std::string out;
  std::size_t attempts;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ReplyCase. Without it a failure would print the bytes of the struct instead of the case name.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ErrorReplies : public testing::TestWithParam<ReplyCase> {};

// The code that decides is the one in the body if it is a nonzero integer, and the HTTP status
// otherwise. So status 500 with code 503 is repeated, while status 503 with code 500 is not. The
// exception is a 503 whose plain-text body contains the certificate phrase: it fails at the first
// attempt.
TEST_P(ErrorReplies, PrintTheLineAndRetryOnlyOn503) {
  const ReplyCase& c = GetParam();
  const RunOutcome o = runAgainst(c.replies);
  EXPECT_EQ(o.result.exitCode, 0) << o.result.err;
  EXPECT_EQ(o.result.out, c.out);
  EXPECT_EQ(o.attempts, c.attempts);
}

const std::string kErrorInfo = typed("ErrorInfo", R"("reason":"R","domain":"d")");
// Cases also use this detail as a probe. Where its line is absent from the expected text, as in
// KeyNotInTheSchema, UnresolvableType and ArrayForm, the details were dropped as a whole while
// code and message were kept.
const std::string kRequestInfo = typed("RequestInfo", R"("requestId":"q")");

// Details are printed in a fixed order, not in that of the reply: QuotaHelpAndRetryInOrder sends
// Help before RetryInfo but expects the retry line first. A code of the wrong form, such as the
// text "503" or 503.0, loses the message too, so nothing follows "Error 500: " on that line, yet
// the details remain. In an array only the first element counts, and one blank before the bracket
// is enough for the body to be ignored.
const ReplyCase kCases[] = {
    {"Status503ThenAnswer", {errorReply(503, "Service Unavailable", R"({"error":{"code":503}})"), kAnswer}, kReviewed,
     2},
    {"Status500WithCode503IsRepeated",
     {errorReply(500, "Internal Server Error", R"({"error":{"code":503,"message":"later"}})"), kAnswer}, kReviewed, 2},
    {"Status503WithCode500IsNotRepeated",
     {errorReply(503, "Service Unavailable", R"({"error":{"code":500,"message":"internal"}})"), kAnswer},
     failedWith(kPrefix + "Error 500: internal"), 1},
    {"Code0FallsBackTo503", {errorReply(503, "Service Unavailable", R"({"error":{"code":0}})"), kAnswer}, kReviewed, 2},
    {"NoCodeFallsBackTo503", {errorReply(503, "Service Unavailable", R"({"error":{"message":"m"}})"), kAnswer},
     kReviewed, 2},
    {"EmptyBodyFallsBackTo503", {{httpReply(503, "Service Unavailable", "")}, kAnswer}, kReviewed, 2},
    {"NonJsonBodyFallsBackTo503", {{httpReply(503, "Service Unavailable", "<html>busy</html>")}, kAnswer}, kReviewed,
     2},
    {"Status500EmptyBody", {{httpReply(500, "Internal Server Error", "")}, kAnswer}, failedWith(kPrefix + "Error 500:"),
     1},
    {"CodeAsTextIn500",
     {errorReply(500, "Internal Server Error", R"({"error":{"code":"503","message":"m","details":[)" + kErrorInfo + "]}}"),
      kAnswer},
     failedWith(kPrefix + "Error 500: \nerror details: name = ErrorInfo reason = R domain = d metadata = []"), 1},
    {"CodeWithFractionIn500",
     {errorReply(500, "Internal Server Error", R"({"error":{"code":503.0,"message":"m","details":[)" + kRequestInfo +
                                                   "]}}"),
      kAnswer},
     failedWith(kPrefix + "Error 500: \nerror details: name = RequestInfo id = q data ="), 1},
    {"QuotaHelpAndRetryInOrder",
     {errorReply(429, "Too Many Requests",
                 quotaReply(typed("QuotaFailure", R"("violations":[{"subject":"s","description":"d"}])") + "," +
                            typed("Help", R"("links":[{"description":"docs","url":"https://x/q"}])") + "," +
                            typed("RetryInfo", R"("retryDelay":"53s")"))),
      kAnswer},
     failedWith(kPrefix +
                "Error 429: quota\n"
                "error details: name = QuotaFailure subj = s desc = d\n"
                "error details: retry in 53s\n"
                "error details: name = Help desc = docs url = https://x/q"),
     1},
    {"TwoQuotaViolations",
     {errorReply(429, "Too Many Requests",
                 quotaReply(typed("QuotaFailure",
                                  R"("violations":[{"subject":"a","description":"x"},{"subject":"b","description":"y"}])"))),
      kAnswer},
     failedWith(kPrefix + "Error 429: quota\nerror details: name = QuotaFailure subj = a b desc = x y"), 1},
    {"ErrorInfoMetadataInKeyOrder",
     {errorReply(429, "Too Many Requests",
                 quotaReply(typed("ErrorInfo", R"("reason":"R","domain":"d","metadata":{"b":"2","a":"1"})"))),
      kAnswer},
     failedWith(kPrefix + "Error 429: quota\nerror details: name = ErrorInfo reason = R domain = d metadata = [a:1 b:2]"),
     1},
    {"KeyNotInTheSchema",
     {errorReply(400, "Bad Request",
                 R"({"error":{"code":400,"message":"bad","extra":1,"details":[)" + kRequestInfo + "]}}"),
      kAnswer},
     failedWith(kPrefix + "Error 400: bad"), 1},
    {"UnresolvableType",
     {errorReply(429, "Too Many Requests", quotaReply(kRequestInfo + R"(,{"@type":"type.example.com/x.Unknown"})")),
      kAnswer},
     failedWith(kPrefix + "Error 429: quota"), 1},
    {"EmptyTypedObjectSkipped", {errorReply(429, "Too Many Requests", quotaReply("{}," + kRequestInfo)), kAnswer},
     failedWith(kPrefix + "Error 429: quota\nerror details: name = RequestInfo id = q data ="), 1},
    {"TwoErrorInfosTheSecondCounts",
     {errorReply(429, "Too Many Requests",
                 quotaReply(typed("ErrorInfo", R"("reason":"FIRST")") + "," + typed("ErrorInfo", R"("reason":"SECOND")"))),
      kAnswer},
     failedWith(kPrefix + "Error 429: quota\nerror details: name = ErrorInfo reason = SECOND domain =  metadata = []"),
     1},
    {"ArrayForm",
     {errorReply(400, "Bad Request", "[" + quotaReply(kRequestInfo) + R"(,{"error":{"code":401}}])"), kAnswer},
     failedWith(kPrefix + "Error 429: quota"), 1},
    {"BlankBeforeArray", {errorReply(500, "Internal Server Error", " [" + quotaReply(kRequestInfo) + "]"), kAnswer},
     failedWith(kPrefix + "Error 500:"), 1},
    {"CertificatePhraseIn503",
     {{httpReply(503, "Service Unavailable", "upstream: x509: certificate signed by unknown authority")}, kAnswer},
     failedWith(kPrefix + "got HTTP response code 503 with body: upstream: x509: certificate signed by unknown authority"),
     1},
    {"EchoedKeyIsMasked",
     {errorReply(400, "Bad Request", R"({"error":{"code":400,"message":"API key retry-test-api-key-77 not valid"}})"),
      kAnswer},
     failedWith(kPrefix + "Error 400: API key *** not valid"), 1},
};

INSTANTIATE_TEST_SUITE_P(Binary, ErrorReplies, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A plain TEST can share this name with the parameterized suite, because the instantiated one is
// registered as Binary/ErrorReplies.
TEST(ErrorReplies, ARefusedConnectionIsNotRepeated) {
  const testing_support::ClosedLoopbackPort closed;
  const std::string endpoint = closed.url();
  const std::string port = std::to_string(closed.port());
  const RunOutcome o = runAgainst({kAnswer}, endpoint);
  EXPECT_EQ(o.result.exitCode, 0) << o.result.err;
  // The query in the expected address is the percent-encoded form of $alt=json;enum-encoding=int,
  // with %24 for the dollar sign, %3B for the semicolon and %3D for the second equals sign.
  EXPECT_EQ(o.result.out,
            failedWith("Post \"" + endpoint +
                       "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint\": "
                       "connect to 127.0.0.1 port " +
                       port + ": connection refused"));
  // The server that counts is not the configured endpoint here, so 0 shows that the binary did not
  // turn to it.
  EXPECT_EQ(o.attempts, 0u);
}

}  // namespace
}  // namespace run_test
