// The model calls of a whole run against loopback stand-ins: the request
// bytes, one connection for all calls, and the per-file line that each
// kind of answer error prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_client/request_body.h"
#include "model_review.h"
#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

// A Gitea stand-in that lists `names` and takes a comment.
ScriptedServer::Handler giteaListing(const std::vector<std::string>& names) {
  return standIns({.files = {jsonReply(fileList(names))}});
}

// The environment of a run against `gitea`, with the model service at
// `modelUrl` and a key that starts "model-key".
std::map<std::string, std::string> environment(const ScriptedServer& gitea, const std::string& modelUrl) {
  return runEnv(gitea, {{"GEMINI_API_ENDPOINT", modelUrl.c_str()}, {"GEMINI_API_KEY", "model-key-0123456789"}});
}

TEST(ModelCall, EmptyFileSendsThe386ByteBody) {
  ScriptedServer gitea(giteaListing({"empty.md"}));
  ScriptedServer model(scriptedReplies({{jsonReply("{}")}}));
  TempDir dir;
  dir.write("empty.md", "");

  const auto run = testing_support::runQuillora(environment(gitea, model.url()), dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint"
            "&key=model-key-0123456789");
  EXPECT_EQ(requests[0].body.size(), 386u);
  EXPECT_EQ(requests[0].header("Content-Length"), "386");
  EXPECT_EQ(requests[0].body, model::encodeRequestBody("models/gemini-1.5-flash", fillReviewPrompt("")).value());
  EXPECT_FALSE(requests[0].hasHeader("Expect"));
  EXPECT_FALSE(requests[0].hasHeader("Accept"));
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
}

// One file of the run: the name Gitea lists, the model's answer to it, and the resulting line. An
// empty line means that the review succeeded.
struct FileCase {
  std::string name;
  std::string replyBody;  // empty: the file sends no request
  std::string line;       // what the run prints after "Reviewing file: NAME\n"
};

TEST(ModelCall, EachAnswerErrorPrintsItsLineAndTheRunGoesOn) {
  const std::vector<FileCase> cases = {
      {"safety.md", R"({"candidates":[{"content":{"parts":[{"text":"x"}]},"finishReason":3}]})",
       "Error getting review for safety.md: blocked: candidate: FinishReasonSafety\n"},
      {"recitation.md", R"({"candidates":[{"finishReason":1},{"finishReason":"RECITATION"}]})",
       "Error getting review for recitation.md: blocked: candidate: FinishReasonRecitation\n"},
      {"prompt.md", R"({"promptFeedback":{"blockReason":1},"candidates":[{"finishReason":4}]})",
       "Error getting review for prompt.md: blocked: prompt: BlockReasonSafety\n"},
      {"other.md", R"({"promptFeedback":{"blockReason":2}})",
       "Error getting review for other.md: blocked: prompt: BlockReasonOther\n"},
      {"unnamed.md", R"({"promptFeedback":{"blockReason":3}})",
       "Error getting review for unnamed.md: blocked: prompt: BlockReason(3)\n"},
      {"file-data.md", R"({"candidates":[{},{"content":{"parts":[{"fileData":{"fileUri":"u"}}]}}]})",
       "Error getting review for file-data.md: part data type not recognised: fileData\n"},
      {"no-data.md", R"({"candidates":[{"content":{"parts":[{}]}}]})",
       "Error getting review for no-data.md: part data type not recognised: a part without data\n"},
      {"function.md", R"({"candidates":[{"content":{"parts":[{"functionResponse":{"name":"f"}}]}}]})",
       "Error getting review for function.md: function response parts are not implemented\n"},
      {"repeated.md", R"({"candidates":[{"finishReason":1,"finish_reason":1}]})",
       "Error getting review for repeated.md: reading the model answer: key \"finishReason\" repeated in "
       "Candidate\n"},
      {"two-data.md", R"({"candidates":[{"content":{"parts":[{"text":"a","inlineData":{}}]}}]})",
       "Error getting review for two-data.md: reading the model answer: a Part holds both \"text\" and "
       "\"inlineData\"\n"},
      {"null-element.md", R"({"candidates":[null]})",
       "Error getting review for null-element.md: reading the model answer: an element of key \"candidates\" of "
       "GenerateContentResponse is null\n"},
      {"wrong-form.md", R"({"usageMetadata":{"totalTokenCount":"many"}})",
       "Error getting review for wrong-form.md: reading the model answer: key \"totalTokenCount\" of "
       "UsageMetadata holds a string that is not a 32-bit integer\n"},
      {"array.md", "[]",
       "Error getting review for array.md: reading the model answer: the body is not a JSON object\n"},
      {"reviewed.md", R"({"candidates":[{"content":{"parts":[{"text":"Looks good."}],"role":"model"},)"
                      R"("finishReason":1,"index":0,"avgLogprobs":-0.5}],"modelVersion":"m"})",
       ""},
      {"invalid-utf8.md", "", "Error getting review for invalid-utf8.md: the text of the part holds invalid UTF-8\n"},
      {"nothing.md", "{}", ""},
  };

  std::vector<std::string> names;
  std::vector<Reply> replies;
  TempDir dir;
  std::string expectedOut;
  for (const FileCase& c : cases) {
    names.push_back(c.name);
    dir.write(c.name, c.replyBody.empty() ? "caf\xE9\n" : "text of " + c.name + "\n");
    if (!c.replyBody.empty()) replies.push_back({jsonReply(c.replyBody)});
    expectedOut += "Reviewing file: " + c.name + "\n" + c.line;
  }
  expectedOut += "Successfully posted review comments.\n";

  ScriptedServer gitea(giteaListing(names));
  ScriptedServer model(scriptedReplies(replies));
  const auto run = testing_support::runQuillora(environment(gitea, model.url()), dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expectedOut);

  EXPECT_EQ(model.requests().size(), replies.size());
  EXPECT_EQ(model.connectionCount(), 1);

  const auto giteaRequests = gitea.requests();
  ASSERT_FALSE(giteaRequests.empty());
  EXPECT_EQ(commentOf(giteaRequests.back()),
            "### \xF0\x9F\xA4\x96 Quillora\n\n"
            "#### Review for `reviewed.md`\n\nLooks good."
            "\n\n---\n\n"
            "#### Review for `nothing.md`\n\nNo suggestions found.");
}

TEST(ModelCall, NothingListeningFailsEachFileWithTheKeylessUrl) {
  const testing_support::ClosedLoopbackPort closed;
  const std::string endpoint = closed.url();
  ScriptedServer gitea(giteaListing({"a.md"}));
  TempDir dir;
  dir.write("a.md", "a\n");

  const auto run = testing_support::runQuillora(environment(gitea, endpoint), dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string prefix = "Reviewing file: a.md\nError getting review for a.md: Post \"" + endpoint +
                             "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint\": ";
  EXPECT_TRUE(run.out.starts_with(prefix)) << run.out;
  EXPECT_TRUE(run.out.ends_with("connection refused\nNo Markdown files to review or no suggestions found.\n"))
      << run.out;
  EXPECT_EQ(run.out.find("model-key"), std::string::npos);
}

}  // namespace
}  // namespace run_test
