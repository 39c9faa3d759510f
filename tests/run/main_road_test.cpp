// The whole run against loopback stand-ins of both services.
#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

TEST(MainRoad, EmptyEnvironmentIsFatal) {
  TempDir dir;
  const RunResult r = testing_support::runQuillora({}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(withoutStamp(r.err),
            "Missing required environment variables: GEMINI_API_KEY, GITEA_TOKEN, GITHUB_REPOSITORY, PR_NUMBER\n");
}

TEST(MainRoad, ReviewsMarkdownFilesAndPostsOneComment) {
  Script script;
  // Of the five names, src/main.go and README.MD drop out because they do not end in ".md"
  // exactly. Both exist on disk, so it is the name that excludes them. notes.md is listed but
  // never written, which leads to the read error.
  script.files = {jsonReply(fileList({"README.md", "docs/guide.md", "src/main.go", "README.MD", "notes.md"}))};
  ScriptedServer server(standIns(script));
  TempDir dir;
  dir.write("README.md", "# Hello\n\nTeh first line.\n");
  dir.write("docs/guide.md", "Some guide.");
  dir.write("src/main.go", "package main\n");
  // This needs a case-sensitive file system; elsewhere the write would replace README.md and
  // change the first prompt.
  dir.write("README.MD", "caps\n");

  const RunResult r = testing_support::runQuillora(runEnv(server), dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Reviewing file: README.md\n"
            "Reviewing file: docs/guide.md\n"
            "Reviewing file: notes.md\n"
            "Error reading file notes.md: open notes.md: no such file or directory\n"
            "Successfully posted review comments.\n");
  expectNoSecrets(r);

  // Both services in the order of the run: version, file list, one model
  // call per file that was read, one comment.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /api/v1/version");
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "GET /api/v1/repos/org/repo/pulls/7/files?limit=0&page=1");
  EXPECT_TRUE(isModelRequest(requests[2]));
  EXPECT_TRUE(isModelRequest(requests[3]));
  EXPECT_EQ(requests[4].method + " " + requests[4].target, "POST /api/v1/repos/org/repo/issues/7/comments");

  EXPECT_EQ(promptOf(requests[2]), expectedPrompt("# Hello\n\nTeh first line.\n"));
  EXPECT_EQ(promptOf(requests[3]), expectedPrompt("Some guide."));
  EXPECT_EQ(commentOf(requests[4]),
            "### \xF0\x9F\xA4\x96 Quillora\n\n"
            "#### Review for `README.md`\n\nreview 1"
            "\n\n---\n\n"
            "#### Review for `docs/guide.md`\n\nreview 2");
}

TEST(MainRoad, CommandLineArgumentsChangeNothing) {
  Script script;
  script.files = {jsonReply(fileList({"a.md"}))};
  // Each run has its own server, so the two records can be compared request by request.
  ScriptedServer plain(standIns(script));
  ScriptedServer withArgs(standIns(script));
  TempDir dir;
  dir.write("a.md", "text\n");

  const RunResult expected = testing_support::runQuillora(runEnv(plain), dir.path());
  // b.md is neither listed nor written, so treating it as a file to review would change the
  // output.
  const RunResult r = testing_support::runProgram(QUILLORA_BINARY, {"--help", "-v", "b.md"}, runEnv(withArgs),
                                                  dir.path());
  EXPECT_EQ(r.exitCode, expected.exitCode);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, expected.err);
  ASSERT_EQ(withArgs.requests().size(), plain.requests().size());
  EXPECT_EQ(commentOf(withArgs.requests().back()), commentOf(plain.requests().back()));
}

}  // namespace
}  // namespace run_test
