// Fatal ends after the configuration: the record on standard error, what
// was printed before it, and the requests that were and were not made.
#include <ctime>

#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

struct FatalCase {
  const char* what;
  Script script;
  std::string record;        // without its date-time prefix; "URL" stands for the server's
  std::string out;           // what standard output held before the end
  std::size_t requestCount;  // requests of both services
};

std::string withUrl(std::string text, const std::string& url) {
  const std::size_t at = text.find("URL");
  if (at != std::string::npos) text.replace(at, 3, url);
  return text;
}

Script withReplies(Reply Script::*field, Reply reply) {
  Script script;
  script.files = {jsonReply(fileList({"a.md"}))};
  script.*field = std::move(reply);
  return script;
}

TEST(FatalEnd, EachFailureEndsTheRunWithItsRecord) {
  const FatalCase cases[] = {
      {"old server", withReplies(&Script::version, {jsonReply(R"({"version":"1.10.0"})")}),
       "Failed to create Gitea client: gitea server at URL is older than 1.11.0\n", "", 1},
      {"version refused", withReplies(&Script::version, {jsonReply(R"({"message":"token is required"})", 401,
                                                                   "Unauthorized")}),
       "Failed to create Gitea client: token is required\n", "", 1},
      {"file list refused", withReplies(&Script::files, {jsonReply(R"({"message":"not found"})", 404, "Not Found")}),
       "Failed to get PR files: not found\n", "", 2},
      {"file list with an empty error body",
       withReplies(&Script::files, {testing_support::httpReply(500, "Internal Server Error", "")}),
       "Failed to get PR files: unknown API error: 500\n"
       "Request: '/api/v1/repos/org/repo/pulls/7/files' with 'GET' method and '' body\n",
       "", 2},
      {"comment refused", withReplies(&Script::comment, {jsonReply(R"({"message":"locked"})", 403, "Forbidden")}),
       "Failed to post PR comment: locked\n", "Reviewing file: a.md\n", 4},
      {"comment refused without a message",
       withReplies(&Script::comment, {jsonReply(R"({"errors":[]})", 422, "Unprocessable Entity")}),
       "Failed to post PR comment: 422 Unprocessable Entity: {\"errors\":[]}\n", "Reviewing file: a.md\n", 4},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(standIns(c.script));
    TempDir dir;
    dir.write("a.md", "text\n");
    const RunResult r = testing_support::runQuillora(runEnv(server), dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(withoutStamp(r.err), withUrl(c.record, server.url()));
    EXPECT_EQ(server.requests().size(), c.requestCount);
    expectNoSecrets(r);
  }
}

TEST(FatalEnd, AnUnreachableServerEndsTheRunAtTheOpening) {
  const testing_support::ClosedLoopbackPort closed;
  const std::string url = closed.url();
  ScriptedServer model(standIns({}));
  TempDir dir;
  auto env = runEnv(model);
  env["GITEA_URL"] = url;
  const RunResult r = testing_support::runQuillora(env, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(withoutStamp(r.err).starts_with("Failed to create Gitea client: Get \"" + url + "/api/v1/version\": "))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("connection refused\n")) << r.err;
  EXPECT_EQ(model.requests().size(), 0u);
}

TEST(FatalEnd, BothStreamsKeepTheOrderOfTheMessages) {
  // Standard error is sent to the same pipe as standard output: a message
  // held back in a buffer would come after the record, or be lost with it.
  Script script = withReplies(&Script::comment, {jsonReply(R"({"message":"locked"})", 403, "Forbidden")});
  script.files = {jsonReply(fileList({"a.md", "missing.md"}))};
  ScriptedServer server(standIns(script));
  TempDir dir;
  dir.write("a.md", "text\n");
  const RunResult r =
      testing_support::runProgram("/bin/sh", {"-c", "exec \"$0\" 2>&1", QUILLORA_BINARY}, runEnv(server), dir.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::string printed =
      "Reviewing file: a.md\n"
      "Reviewing file: missing.md\n"
      "Error reading file missing.md: open missing.md: no such file or directory\n";
  ASSERT_TRUE(r.out.starts_with(printed)) << r.out;
  EXPECT_EQ(withoutStamp(r.out.substr(printed.size())), "Failed to post PR comment: locked\n");
}

std::string stampAt(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &utc);
  return text;
}

TEST(FatalEnd, TheRecordCarriesTheLocalDateAndTime) {
  // Fourteen hours east of UTC, so that the local date and hour differ from
  // UTC's for most of the day.
  constexpr std::time_t kOffset = 14 * 3600;
  TempDir dir;
  const std::time_t before = std::time(nullptr);
  const RunResult r = testing_support::runQuillora({{"TZ", "QLR-14"}}, dir.path());
  const std::time_t after = std::time(nullptr);
  bool matched = false;
  for (std::time_t t = before; t <= after && !matched; ++t) matched = r.err.starts_with(stampAt(t + kOffset));
  EXPECT_TRUE(matched) << r.err << " expected the time of " << stampAt(before + kOffset);
}

}  // namespace
}  // namespace run_test
