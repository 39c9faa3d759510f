// Each message is handed over whole, in one write: standard output and
// standard error are packet sockets here, which keep each write apart.
#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

TEST(Writes, EachStandardOutputMessageIsOneWrite) {
  Script script;
  script.files = {jsonReply(fileList({"a.md", "missing.md", "b.md"}))};
  ScriptedServer server(standIns(script));
  TempDir dir;
  dir.write("a.md", "a\n");
  dir.write("b.md", "b\n");
  const Writes w = runRecordingWrites(environmentOf(runEnv(server)), dir.path());
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_EQ(w.out, (std::vector<std::string>{
                       "Reviewing file: a.md\n",
                       "Reviewing file: missing.md\n",
                       "Error reading file missing.md: open missing.md: no such file or directory\n",
                       "Reviewing file: b.md\n",
                       "Successfully posted review comments.\n",
                   }));
  EXPECT_TRUE(w.err.empty());
}

TEST(Writes, AFatalRecordOfSeveralLinesIsOneWrite) {
  Script script;
  script.files = {jsonReply(fileList({"a.md"}))};
  script.comment = {testing_support::httpReply(500, "Internal Server Error", "")};
  ScriptedServer server(standIns(script));
  TempDir dir;
  dir.write("a.md", "a\n");
  const Writes w = runRecordingWrites(environmentOf(runEnv(server)), dir.path());
  EXPECT_EQ(w.exitCode, 1);
  EXPECT_EQ(w.out, std::vector<std::string>{"Reviewing file: a.md\n"});
  ASSERT_EQ(w.err.size(), 1u);
  EXPECT_EQ(withoutStamp(w.err[0]),
            "Failed to post PR comment: unknown API error: 500\n"
            "Request: '/api/v1/repos/org/repo/issues/7/comments' with 'POST' method and '' body\n");
}

}  // namespace
}  // namespace run_test
