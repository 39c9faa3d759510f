// Changed-file paths that lead out of the checkout, end to end: a file
// outside it, reached by an absolute or a climbing name or through a
// symbolic link, is never read; each such entry is reported and the run goes
// on with the next one.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "SECRET-9b1d7e3f5a";

TEST(Paths, NothingOutsideTheCheckoutIsRead) {
  TempDir outside;  // a sibling of the checkout
  outside.write("secret.md", std::string(kSecret) + "\n");
  const std::string secretFile = outside.path() + "/secret.md";
  const std::string sibling = fs::path(outside.path()).filename().string();

  TempDir checkout;
  const std::string work = checkout.path();
  checkout.write("docs/guide.md", "guide\n");
  checkout.write("good.md", "good\n");
  fs::create_symlink(secretFile, work + "/absolute-link.md");
  fs::create_symlink("../" + sibling + "/secret.md", work + "/climbing-link.md");
  fs::create_symlink(work + "/good.md", work + "/absolute-inside-link.md");
  fs::create_symlink(outside.path(), work + "/outside-dir");
  fs::create_symlink("docs/step.md", work + "/two-steps.md");
  fs::create_symlink("../../" + sibling + "/secret.md", work + "/docs/step.md");
  fs::create_symlink("docs/guide.md", work + "/inside-link.md");

  const std::vector<std::string> escaping = {
      "absolute-link.md",
      "climbing-link.md",
      "absolute-inside-link.md",
      "outside-dir/secret.md",
      "two-steps.md",
      "../" + sibling + "/secret.md",
      "docs/../../" + sibling + "/secret.md",
      secretFile,
  };
  std::vector<std::string> listed;
  std::string expectedOut;
  for (const std::string& name : escaping) {
    listed.push_back(name);
    listed.push_back("inside-link.md");
    expectedOut += "Reviewing file: " + name + "\nError reading file " + name + ": open " + name +
                   ": path leads outside the working directory\nReviewing file: inside-link.md\n";
  }
  listed.push_back("good.md");
  expectedOut += "Reviewing file: good.md\nSuccessfully posted review comments.\n";

  Script script;
  script.files = {jsonReply(fileList(listed))};
  ScriptedServer server(standIns(script));
  const RunResult r = testing_support::runQuillora(runEnv(server), work);

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expectedOut);
  const auto modelRequests = requestsWhere(server, isModelRequest);
  ASSERT_EQ(modelRequests.size(), escaping.size() + 1);
  EXPECT_EQ(promptOf(modelRequests.front()), expectedPrompt("guide\n"));
  EXPECT_EQ(promptOf(modelRequests.back()), expectedPrompt("good\n"));
  for (const RecordedRequest& req : server.requests()) {
    EXPECT_EQ(req.raw.find(kSecret), std::string::npos) << req.raw;
  }
  EXPECT_EQ(r.out.find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace run_test
