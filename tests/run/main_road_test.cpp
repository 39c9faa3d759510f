// The whole run against loopback stand-ins of both services.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"

namespace {

using testing_support::jsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RunResult;
using testing_support::ScriptedServer;
using testing_support::TempDir;

// A Gitea stand-in: version 1.21.0, the given file list, and a 201 for the
// comment.
ScriptedServer::Handler giteaHandler(std::string fileList) {
  return [fileList](const RecordedRequest& req) -> Reply {
    if (req.target == "/api/v1/version") return {jsonReply(R"({"version":"1.21.0"})")};
    if (req.target.find("/files") != std::string::npos) return {jsonReply(fileList)};
    if (req.method == "POST") return {jsonReply(R"({"id":1,"body":"x"})", 201, "Created")};
    return {jsonReply(R"({"message":"Not Found"})", 404, "Not Found")};
  };
}

// A model stand-in that answers with one candidate whose text names the
// request's ordinal.
ScriptedServer::Handler modelHandler() {
  auto count = std::make_shared<int>(0);
  return [count](const RecordedRequest&) -> Reply {
    ++*count;
    const std::string text = "review " + std::to_string(*count);
    return {jsonReply(R"({"candidates":[{"content":{"parts":[{"text":")" + text +
                      R"("}],"role":"model"},"finishReason":1,"index":0}]})")};
  };
}

std::map<std::string, std::string> runEnv(const ScriptedServer& gitea, const ScriptedServer& model) {
  return {{"GEMINI_API_KEY", "test-api-key-123"},
          {"GITEA_TOKEN", "test-token-456"},
          {"GITEA_URL", gitea.url()},
          {"GITHUB_REPOSITORY", "org/repo"},
          {"PR_NUMBER", "7"},
          {"GEMINI_API_ENDPOINT", model.url()}};
}

TEST(MainRoad, EmptyEnvironmentIsFatal) {
  TempDir dir;
  const RunResult r = testing_support::runQuillora({}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with(
      " Missing required environment variables: GEMINI_API_KEY, GITEA_TOKEN, GITHUB_REPOSITORY, PR_NUMBER\n"))
      << r.err;
}

TEST(MainRoad, ReviewsMarkdownFilesAndPostsOneComment) {
  ScriptedServer gitea(giteaHandler(
      R"([{"filename":"README.md"},{"filename":"docs/guide.md"},{"filename":"src/main.go"},)"
      R"({"filename":"README.MD"},{"filename":"notes.md"}])"));
  ScriptedServer model(modelHandler());
  TempDir dir;
  dir.write("README.md", "# Hello\n");
  dir.write("docs/guide.md", "Some guide.\n");
  dir.write("src/main.go", "package main\n");
  dir.write("README.MD", "caps\n");

  const RunResult r = testing_support::runQuillora(runEnv(gitea, model), dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Reviewing file: README.md\n"
            "Reviewing file: docs/guide.md\n"
            "Reviewing file: notes.md\n"
            "Error reading file notes.md: open notes.md: no such file or directory\n"
            "Successfully posted review comments.\n");

  const auto requests = gitea.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].target, "/api/v1/repos/org/repo/pulls/7/files?limit=0&page=1");
  EXPECT_EQ(requests[2].target, "/api/v1/repos/org/repo/issues/7/comments");
  const auto body = nlohmann::json::parse(requests[2].body);
  EXPECT_EQ(body["body"].get<std::string>(),
            "### \xF0\x9F\xA4\x96 Quillora\n\n"
            "#### Review for `README.md`\n\nreview 1"
            "\n\n---\n\n"
            "#### Review for `docs/guide.md`\n\nreview 2");
  EXPECT_EQ(model.requests().size(), 2u);
}

}  // namespace
