// The five environment variables and the checks made on them, in step order.
#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

// The full list is printed even if just one of the four is absent. GITEA_URL is not in it, because
// an empty value there selects a default address.
constexpr char kMissing[] =
    "Missing required environment variables: GEMINI_API_KEY, GITEA_TOKEN, GITHUB_REPOSITORY, PR_NUMBER\n";

// Expects a fatal end with `record` (without its date-time prefix), nothing
// on standard output and no request.
void expectFatalBeforeAnyRequest(const RunResult& r, const ScriptedServer& server, const std::string& record) {
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(withoutStamp(r.err), record);
  // Shows that the values are checked before any service is contacted.
  EXPECT_EQ(server.requests().size(), 0u);
}

// The map holds plain pointers and owns no text, so the strings behind them must live until
// runFatalCases returns.
struct EnvCase {
  std::map<std::string, const char*> changes;
  std::string record;
};

// Each case gets its own server, so its request count starts at zero. The directory can be shared
// and empty, since these runs end before any file is opened.
void runFatalCases(const std::vector<EnvCase>& cases) {
  TempDir dir;
  for (const EnvCase& c : cases) {
    ScriptedServer server(standIns({}));
    const RunResult r = testing_support::runQuillora(runEnv(server, c.changes), dir.path());
    SCOPED_TRACE(c.record);
    expectFatalBeforeAnyRequest(r, server, c.record);
  }
}

TEST(Configuration, AnyEmptyRequiredVariableGivesTheWholeList) {
  std::vector<EnvCase> cases;
  // Each variable is tried with a null pointer and with an empty string, and both must give the
  // same record.
  for (const char* name : {"GEMINI_API_KEY", "GITEA_TOKEN", "GITHUB_REPOSITORY", "PR_NUMBER"}) {
    cases.push_back({{{name, nullptr}}, kMissing});
    cases.push_back({{{name, ""}}, kMissing});
  }
  cases.push_back({{{"GEMINI_API_KEY", ""}, {"GITEA_TOKEN", ""}, {"GITHUB_REPOSITORY", ""}, {"PR_NUMBER", ""}}, kMissing});
  runFatalCases(cases);
}

TEST(Configuration, TheFirstFailingCheckDecides) {
  // Each case drops the fault that decided the one before it, so the next check becomes visible:
  // missing variables first, then PR_NUMBER, then GITHUB_REPOSITORY, and GITEA_URL after these.
  runFatalCases({
      {{{"GITEA_TOKEN", ""}, {"PR_NUMBER", "x"}, {"GITHUB_REPOSITORY", "bad"}}, kMissing},
      {{{"PR_NUMBER", "x"}, {"GITHUB_REPOSITORY", "bad"}},
       "Invalid PR_NUMBER: parseInt64: parsing \"x\": invalid syntax\n"},
      {{{"GITHUB_REPOSITORY", "bad"}, {"GITEA_URL", "not a url"}}, "Invalid GITHUB_REPOSITORY format: bad\n"},
  });
}

TEST(Configuration, PrNumberThatIsNotADecimalInt64IsRefused) {
  // Whichever problem is met first from the left gives the reason. Nineteen nines exceed the int64
  // maximum of 9223372036854775807 but still fit in 64 unsigned bits, whose maximum is
  // 18446744073709551615, so reading goes on to the x and reports the syntax. Twenty nines exceed
  // that as well, before the x is reached, and report the range.
  const std::string nineteenNines(19, '9');
  const std::string twentyNines(20, '9');
  std::vector<std::pair<std::string, std::string>> values = {
      {" 42", "invalid syntax"},
      {"42 ", "invalid syntax"},
      {"4_2", "invalid syntax"},
      {"0x2A", "invalid syntax"},
      {"42.0", "invalid syntax"},
      {"-", "invalid syntax"},
      {"+-4", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {twentyNines + "x", "value out of range"},
      {nineteenNines + "x", "invalid syntax"},
  };
  std::vector<EnvCase> cases;
  // Must bind by reference: the cases keep the pointer from c_str(), and only the strings inside
  // values live until the runs are over. A copy made for each pass would leave dangling pointers.
  for (const auto& [value, reason] : values) {
    cases.push_back({{{"PR_NUMBER", value.c_str()}},
                     "Invalid PR_NUMBER: parseInt64: parsing \"" + value + "\": " + reason + "\n"});
  }
  // Kept out of the loop because its record does not repeat the value as it is: the line break
  // appears as a backslash and an n, which keeps the record on one line.
  cases.push_back({{{"PR_NUMBER", "4\n2"}}, "Invalid PR_NUMBER: parseInt64: parsing \"4\\n2\": invalid syntax\n"});
  runFatalCases(cases);
}

TEST(Configuration, PrNumberIsUsedAsParsed) {
  // The request carries the number written anew, not the given text, so a plus sign, leading zeros
  // and the sign of -0 disappear. Zero, negative numbers and both ends of the int64 range are
  // accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"42", "42"},
      {"+42", "42"},
      {"0042", "42"},
      {"-7", "-7"},
      {"0", "0"},
      {"-0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
  };
  TempDir dir;
  for (const auto& [value, number] : cases) {
    ScriptedServer server(standIns({}));
    const RunResult r = testing_support::runQuillora(runEnv(server, {{"PR_NUMBER", value}}), dir.path());
    EXPECT_EQ(r.exitCode, 0) << value << ": " << r.err;
    EXPECT_EQ(r.out, "No Markdown files to review or no suggestions found.\n");
    const auto requests = server.requests();
    // The version request comes first and the file list second. The list is empty here, so no
    // model request follows.
    ASSERT_EQ(requests.size(), 2u) << value;
    EXPECT_EQ(requests[1].target, "/api/v1/repos/org/repo/pulls/" + std::string(number) + "/files?limit=0&page=1");
  }
}

TEST(Configuration, RepositoryThatDoesNotSplitInTwoIsRefused) {
  std::vector<EnvCase> cases;
  // The value must split at its slashes into exactly two parts. "orgrepo" gives one part;
  // "org//repo" and "//" give three, as empty parts count.
  for (const char* value : {"org/repo/extra", "org//repo", "orgrepo", "/org/repo", "org/repo/", "//"}) {
    cases.push_back({{{"GITHUB_REPOSITORY", value}}, "Invalid GITHUB_REPOSITORY format: " + std::string(value) + "\n"});
  }
  runFatalCases(cases);
}

TEST(Configuration, RepositoryWithAnEmptyHalfFailsAtTheFileList) {
  // A single slash always gives two parts, so these values pass the format check and fail only
  // when the path of the file list is built. With "/" both halves are empty and the first one,
  // segment 0, is reported.
  const std::pair<const char*, const char*> cases[] = {
      {"org/", "Failed to get PR files: path segment [1] is empty\n"},
      {"/repo", "Failed to get PR files: path segment [0] is empty\n"},
      {"/", "Failed to get PR files: path segment [0] is empty\n"},
  };
  TempDir dir;
  for (const auto& [value, record] : cases) {
    ScriptedServer server(standIns({}));
    const RunResult r = testing_support::runQuillora(runEnv(server, {{"GITHUB_REPOSITORY", value}}), dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(withoutStamp(r.err), record);
    const auto requests = server.requests();
    // The version request has already been sent when the empty segment is noticed; the file list
    // itself is never requested.
    ASSERT_EQ(requests.size(), 1u) << value;
    EXPECT_EQ(requests[0].target, "/api/v1/version");
  }
}

TEST(Configuration, ValuesAreTakenByteForByte) {
  ScriptedServer server(standIns({}));
  TempDir dir;
  const RunResult r =
      testing_support::runQuillora(runEnv(server, {{"GITHUB_REPOSITORY", " org/repo "}}), dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The blanks around the value are neither trimmed nor refused: " org" becomes %20org and "repo "
  // becomes repo%20.
  EXPECT_EQ(requests[1].target, "/api/v1/repos/%20org/repo%20/pulls/7/files?limit=0&page=1");
  // The line breaks on both sides make this match the whole header line, so extra characters
  // around the token would fail it.
  EXPECT_NE(requests[0].raw.find("\r\nAuthorization: token " + std::string(kToken) + "\r\n"), std::string::npos);
}

TEST(Configuration, TheFirstOccurrenceOfANameCounts) {
  ScriptedServer server(standIns({}));
  TempDir dir;
  // Written as a list of NAME=value strings, because a map could not hold the same name twice.
  const std::vector<std::string> base = {"GEMINI_API_KEY=" + std::string(kApiKey), "GITEA_TOKEN=" + std::string(kToken),
                                         "GITEA_URL=" + server.url(), "GEMINI_API_ENDPOINT=" + server.url()};
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"GEMINI_API_KEY=", "GITHUB_REPOSITORY=org/repo", "PR_NUMBER=7"}, kMissing},
      {{"GITHUB_REPOSITORY=org/repo", "PR_NUMBER=x", "PR_NUMBER=7"},
       "Invalid PR_NUMBER: parseInt64: parsing \"x\": invalid syntax\n"},
      {{"GITHUB_REPOSITORY=bad", "GITHUB_REPOSITORY=org/repo", "PR_NUMBER=7"},
       "Invalid GITHUB_REPOSITORY format: bad\n"},
  };
  for (const auto& [extra, record] : cases) {
    std::vector<std::string> environment = extra;
    // The base must come after the extra entries. In the first case the empty GEMINI_API_KEY has
    // to stand before the real one, or nothing would be missing.
    environment.insert(environment.end(), base.begin(), base.end());
    const Writes w = runRecordingWrites(environment, dir.path());
    // Joins the recorded writes into one text per stream, so that the shared check can be used.
    RunResult r{w.exitCode, "", ""};
    for (const std::string& s : w.out) r.out += s;
    for (const std::string& s : w.err) r.err += s;
    SCOPED_TRACE(record);
    expectFatalBeforeAnyRequest(r, server, record);
  }
}

TEST(Configuration, AnEmptyGiteaUrlMeansTheDefaultAddress) {
  // The default address is reached through a proxy stand-in, which refuses
  // the tunnel; what matters is where the tunnel was asked to go.
  for (const char* giteaUrl : {static_cast<const char*>(nullptr), ""}) {
    // The cast in the loop header is needed because a bare nullptr and a string literal have no
    // common type to deduce for the list.
    ScriptedServer server(standIns({}));
    ScriptedServer proxy(testing_support::scriptedReplies(
        {{testing_support::httpReply(403, "Forbidden", ""), true}}));
    auto env = runEnv(server, {{"GITEA_URL", giteaUrl}});
    env["https_proxy"] = proxy.url();
    TempDir dir;
    const RunResult r = testing_support::runQuillora(env, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Compares only up to the address, so the wording of the proxy's refusal does not matter.
    EXPECT_TRUE(withoutStamp(r.err).starts_with(R"(Failed to create Gitea client: Get "https://gitea.com/api/v1/version": )"))
        << r.err;
    const auto tunnels = proxy.requests();
    ASSERT_EQ(tunnels.size(), 1u);
    // The port is 443 although the address names none, as that is the default for https.
    EXPECT_EQ(tunnels[0].method + " " + tunnels[0].target, "CONNECT gitea.com:443");
    EXPECT_EQ(server.requests().size(), 0u);
  }
}

// Two blanks are not an empty value, so the default address does not apply; creating the client
// fails before any request is sent.
TEST(Configuration, BlankGiteaUrlIsUsedUnchanged) {
  ScriptedServer server(standIns({}));
  TempDir dir;
  const RunResult r = testing_support::runQuillora(runEnv(server, {{"GITEA_URL", "  "}}), dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(withoutStamp(r.err).starts_with("Failed to create Gitea client: ")) << r.err;
  EXPECT_EQ(server.requests().size(), 0u);
}

}  // namespace
}  // namespace run_test
