// The size bound of both services' replies, counted after gzip decoding: a
// body of 64 MiB is read, one byte more fails the request with the bound's
// text. A model reply beyond it fails its file, the first try alike for an
// answer and an error reply, and the run goes on; a Gitea reply beyond it
// ends the run with the request's fatal record.
#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

constexpr std::size_t kBound = 64 * 1024 * 1024;
constexpr char kBoundText[] = "reply body exceeds the limit of 64 MiB";

// `json` and blanks after it, `size` bytes in all once decoded, sent gzip-encoded.
Reply paddedReply(int status, std::string_view reason, std::string json, std::size_t size) {
  json.resize(size, ' ');
  return {httpReply(status, reason, testing_support::gzipped(json), {{"Content-Encoding", "gzip"}})};
}

TEST(ReplyBounds, ABodyBeyondTheBoundFailsItsRequest) {
  enum class Service { kModel, kGitea };
  struct Case {
    std::string name;
    Service service;  // whose reply: the first model call's, or the file list
    Reply reply;
    int exitCode;
    std::string out;
    std::string err;  // without the date-time
  };
  const std::string reviewed =
      "Reviewing file: a.md\nReviewing file: b.md\nSuccessfully posted review comments.\n";
  const std::string aFails = std::string("Reviewing file: a.md\nError getting review for a.md: ") + kBoundText +
                             "\nReviewing file: b.md\nSuccessfully posted review comments.\n";
  const std::string answer = textAnswer("review 1");
  const std::string busy = R"({"error":{"code":503,"message":"busy"}})";
  const std::string broken = R"({"error":{"code":500,"message":"broken"}})";
  const std::string list = fileList({"a.md", "b.md"});
  const Case cases[] = {
      {"model answer at the bound", Service::kModel, paddedReply(200, "OK", answer, kBound), 0, reviewed, ""},
      {"model answer past it", Service::kModel, paddedReply(200, "OK", answer, kBound + 1), 0, aFails, ""},
      {"model 503 past it", Service::kModel, paddedReply(503, "Unavailable", busy, kBound + 1), 0, aFails, ""},
      {"model 500 past it", Service::kModel, paddedReply(500, "Oops", broken, kBound + 1), 0, aFails, ""},
      {"file list at the bound", Service::kGitea, paddedReply(200, "OK", list, kBound), 0, reviewed, ""},
      {"file list past it", Service::kGitea, paddedReply(200, "OK", list, kBound + 1), 1, "",
       std::string("Failed to get PR files: ") + kBoundText + "\n"},
      {"file list 500 past it", Service::kGitea, paddedReply(500, "Oops", "{}", kBound + 1), 1, "",
       std::string("Failed to get PR files: body read on HTTP error 500: ") + kBoundText + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.files = {jsonReply(list)};
    if (c.service == Service::kGitea) script.files = c.reply;
    if (c.service == Service::kModel) {
      script.model = [&c](int ordinal) {
        return ordinal == 1 ? c.reply : Reply{jsonReply(textAnswer("review " + std::to_string(ordinal)))};
      };
    }
    ScriptedServer server(standIns(script));
    TempDir dir;
    dir.write("a.md", "# A\n");
    dir.write("b.md", "# B\n");
    const RunResult r = testing_support::runQuillora(runEnv(server), dir.path(), 60);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(c.err.empty() ? r.err : withoutStamp(r.err), c.err);
    // No reply past the bound is asked for again.
    EXPECT_EQ(requestsWhere(server, isModelRequest).size(), c.exitCode == 0 ? 2u : 0u);
  }
}

}  // namespace
}  // namespace run_test
