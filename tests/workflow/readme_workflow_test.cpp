// README's workflow, played step by step in fresh workspaces against the
// loopback stand-ins: the first pull request builds the tool from a fresh
// clone and caches it; the next one restores it and builds nothing. The
// steps are the ones README shows, so README cannot drift from what works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/run/stand_ins.h"
#include "tests/workflow/job_runner.h"
#include "tests/workflow/workflow_file.h"

namespace workflow_test {
namespace {

namespace fs = std::filesystem;
using run_test::kApiKey;
using run_test::kToken;

constexpr char kHeading[] = "## Running it in a Gitea Actions workflow";

// README as committed: what a checkout of the tool's repository holds.
std::string committedReadme() {
  const auto shown = testing_support::runProgram("/usr/bin/env", {"git", "-C", QUILLORA_SOURCE_DIR, "show", "HEAD:README.md"},
                                                 {{"PATH", std::getenv("PATH")}}, QUILLORA_SOURCE_DIR, 60);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  return shown.out;
}

// The sample pull request's checkout: two Markdown files and a Go file.
void checkOutSamplePullRequest(const std::string& workspace) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"docs/guide.md", "# Guide\n\nTeh first step.\n"}, {"notes.md", "Some notes.\n"}, {"src/main.go", "package main\n"}};
  for (const auto& [path, content] : files) {
    fs::create_directories((fs::path(workspace) / path).parent_path());
    std::ofstream(fs::path(workspace) / path, std::ios::binary) << content;
  }
}

const StepRecord* buildStep(const JobRecord& job, const std::vector<WorkflowStep>& steps) {
  for (std::size_t i = 0; i < steps.size() && i < job.steps.size(); ++i) {
    if (steps[i].run.find("scripts/build") != std::string::npos) return &job.steps[i];
  }
  return nullptr;
}

// Whatever each step printed, for a failure message.
std::string transcript(const JobRecord& job) {
  std::string text;
  for (const std::string& problem : job.problems) text += "problem: " + problem + "\n";
  for (const StepRecord& step : job.steps) {
    text += "--- " + step.title + (step.ran ? " (exit " + std::to_string(step.result.exitCode) + ")\n" : " (skipped)\n");
    text += step.result.out + step.result.err;
  }
  return text;
}

bool anyConfiguredBuild(const fs::path& tree) {
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.path().filename() == "CMakeCache.txt" || entry.path().filename() == ".ninja_log") return true;
  }
  return false;
}

class ReadmeWorkflow : public ::testing::Test {
 protected:
  struct Run {
    JobRecord job;
    std::vector<testing_support::RecordedRequest> requests;
    bool configuredBuild = false;
  };

  // One pull request's job in a fresh workspace, with the cache store kept.
  Run runJob(const std::vector<WorkflowStep>& steps) {
    run_test::Script script;
    script.files = {testing_support::jsonReply(run_test::fileList({"docs/guide.md", "src/main.go", "notes.md"}))};
    testing_support::ScriptedServer server(run_test::standIns(script));
    testing_support::TempDir workspace;

    JobSetup setup;
    setup.workspace = workspace.path();
    setup.toolSources = QUILLORA_SOURCE_DIR;
    setup.cacheStore = cacheStore_.path();
    setup.checkOutPullRequest = checkOutSamplePullRequest;
    for (const std::string context : {"gitea", "github"}) {
      setup.contexts[context + ".server_url"] = server.url();
      setup.contexts[context + ".repository"] = "org/repo";
      setup.contexts[context + ".event.pull_request.number"] = "7";
    }
    setup.contexts["secrets.GEMINI_API_KEY"] = kApiKey;
    setup.contexts["secrets.QUILLORA_TOKEN"] = kToken;
    // What Gitea gives every step, and the model stand-in in place of
    // Google's service.
    setup.jobEnv = {{"GITHUB_REPOSITORY", "org/repo"},
                    {"GITHUB_SERVER_URL", server.url()},
                    {"GEMINI_API_ENDPOINT", server.url()}};

    Run run;
    run.job = playJob(steps, setup);
    run.requests = server.requests();
    const fs::path tool = fs::path(workspace.path()) / ".quillora";
    run.configuredBuild = fs::exists(tool) && anyConfiguredBuild(tool);
    return run;
  }

  testing_support::TempDir cacheStore_;
};

TEST_F(ReadmeWorkflow, FirstPullRequestBuildsAndCachesTheToolTheNextBuildsNothing) {
  const auto steps = readWorkflowSteps(committedReadme(), kHeading);
  ASSERT_TRUE(steps.has_value()) << steps.error();

  const std::string expectedOut =
      "Reviewing file: docs/guide.md\n"
      "Reviewing file: notes.md\n"
      "Successfully posted review comments.\n";
  const std::string expectedComment =
      "### \xF0\x9F\xA4\x96 Quillora\n\n"
      "#### Review for `docs/guide.md`\n\nreview 1"
      "\n\n---\n\n"
      "#### Review for `notes.md`\n\nreview 2";

  struct Expectation {
    const char* pullRequest;
    bool builds;
  };
  for (const Expectation& expected : {Expectation{"first (cold cache)", true}, Expectation{"second (warm cache)", false}}) {
    SCOPED_TRACE(expected.pullRequest);
    const Run run = runJob(*steps);
    ASSERT_TRUE(run.job.passed) << transcript(run.job);

    const StepRecord* build = buildStep(run.job, *steps);
    ASSERT_NE(build, nullptr) << "README's workflow has no step that runs scripts/build";
    EXPECT_EQ(build->ran, expected.builds) << transcript(run.job);
    EXPECT_EQ(run.configuredBuild, expected.builds) << "a build folder in the tool's clone";

    EXPECT_EQ(run.job.steps.back().result.out, expectedOut) << transcript(run.job);
    std::vector<testing_support::RecordedRequest> posted;
    for (const auto& request : run.requests) {
      if (run_test::isCommentRequest(request)) posted.push_back(request);
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(run_test::commentOf(posted[0]), expectedComment);
    for (const StepRecord& step : run.job.steps) run_test::expectNoSecrets(step.result);
  }
}

}  // namespace
}  // namespace workflow_test
