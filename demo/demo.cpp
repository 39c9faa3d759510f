// quillora-demo: runs the real quillora binary on a small sample pull
// request against local stand-ins of the Gitea API and of the model
// service, and shows what the tool printed and the comment it posted.
//
// Usage: quillora-demo PATH-TO-QUILLORA
//
// Both stand-ins listen on 127.0.0.1 only. The sample checkout lives in a
// temporary folder that is removed at the end; no account and no key are
// needed. Exit status 0 when the tool ended normally and posted a comment.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"

namespace {

using testing_support::jsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::ScriptedServer;

// The sample pull request: what its checkout holds, and what Gitea lists.
// notes.md is listed but missing from the checkout, as a removed file is.
struct SampleFile {
  std::string_view path;
  std::string_view content;
};

constexpr SampleFile kCheckout[] = {
    {"README.md",
     "# Handbook\n\nThis handbook explains how teh team works.\nRead it before you start.\n"},
    {"docs/guide.md",
     "# Guide\n\nWhen you recieve a review, answer every point.\nKeep your changes small.\n"},
    {"src/main.go", "package main\n\nfunc main() {}\n"},
};
constexpr std::string_view kListed[] = {"README.md", "docs/guide.md", "src/main.go", "notes.md"};

struct Misspelling {
  std::string_view wrong;
  std::string_view right;
};

constexpr Misspelling kMisspellings[] = {
    {"teh", "the"}, {"recieve", "receive"}, {"seperate", "separate"}, {"occured", "occurred"}, {"untill", "until"},
};

// What the model stand-in answers: a bullet point for each known
// misspelling in the content that follows "Content:" in the prompt.
std::string standInReview(std::string_view prompt) {
  constexpr std::string_view kMarker = "\nContent:\n";
  const std::size_t at = prompt.find(kMarker);
  const std::string_view content = at == std::string_view::npos ? prompt : prompt.substr(at + kMarker.size());
  std::string review;
  std::size_t lineStart = 0;
  while (lineStart < content.size()) {
    std::size_t lineEnd = content.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = content.size();
    const std::string_view line = content.substr(lineStart, lineEnd - lineStart);
    for (const Misspelling& m : kMisspellings) {
      if (line.find(m.wrong) == std::string_view::npos) continue;
      if (!review.empty()) review += "\n";
      review += "- Spelling: \"" + std::string(m.wrong) + "\" should be \"" + std::string(m.right) + "\".\n";
      review += "  Original: \"" + std::string(line) + "\"\n";
      review += "  Suggestion: use \"" + std::string(m.right) + "\".";
    }
    lineStart = lineEnd + 1;
  }
  return review.empty() ? "No issues found in this file." : review;
}

Reply modelStandIn(const RecordedRequest& req) {
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  std::string prompt;
  if (body.is_object()) prompt = body.value("/contents/0/parts/0/text"_json_pointer, "");
  const nlohmann::json answer = {
      {"candidates",
       {{{"content", {{"parts", {{{"text", standInReview(prompt)}}}}, {"role", "model"}}}, {"finishReason", 1}}}}};
  return {jsonReply(answer.dump())};
}

Reply giteaStandIn(const RecordedRequest& req) {
  if (req.target == "/api/v1/version") return {jsonReply(R"({"version":"1.21.0"})")};
  if (req.method == "GET" && req.target.starts_with("/api/v1/repos/demo/handbook/pulls/1/files")) {
    nlohmann::json list = nlohmann::json::array();
    for (std::string_view name : kListed) list.push_back({{"filename", name}, {"status", "modified"}});
    return {jsonReply(list.dump())};
  }
  if (req.method == "POST" && req.target == "/api/v1/repos/demo/handbook/issues/1/comments") {
    return {jsonReply(R"({"id":1,"html_url":"http://127.0.0.1/demo/handbook/pulls/1#issuecomment-1"})", 201,
                      "Created")};
  }
  return {jsonReply(R"({"message":"not found"})", 404, "Not Found")};
}

// The body of the comment the Gitea stand-in received, if any.
std::optional<std::string> postedComment(const ScriptedServer& gitea) {
  for (const RecordedRequest& req : gitea.requests()) {
    if (req.method != "POST") continue;
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_object() && body.contains("body") && body["body"].is_string()) return body["body"].get<std::string>();
  }
  return std::nullopt;
}

void heading(std::string_view title) { std::cout << "\n=== " << title << " ===\n"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quillora-demo PATH-TO-QUILLORA\n";
    return 2;
  }
  const std::string quillora = std::filesystem::absolute(argv[1]).string();

  ScriptedServer gitea(giteaStandIn);
  ScriptedServer model(modelStandIn);
  testing_support::TempDir checkout;
  for (const SampleFile& f : kCheckout) checkout.write(std::string(f.path), std::string(f.content));

  heading("Sample pull request demo/handbook#1");
  std::cout << "Gitea stand-in:  " << gitea.url() << "\n"
            << "Model stand-in:  " << model.url() << "\n"
            << "Checkout:        " << checkout.path() << "\n"
            << "Changed files:  ";
  for (std::string_view name : kListed) std::cout << " " << name;
  std::cout << "  (notes.md is not in the checkout)\n";

  std::map<std::string, std::string> env = {
      {"GEMINI_API_KEY", "demo-api-key"},  {"GITEA_TOKEN", "demo-token"},
      {"GITEA_URL", gitea.url()},          {"GITHUB_REPOSITORY", "demo/handbook"},
      {"PR_NUMBER", "1"},                  {"GEMINI_API_ENDPOINT", model.url()},
  };
  if (const char* tz = std::getenv("TZ")) env["TZ"] = tz;
  const testing_support::RunResult run = testing_support::runProgram(quillora, {}, env, checkout.path(), 120);

  heading("What quillora printed on standard output");
  std::cout << run.out;
  if (!run.err.empty()) {
    heading("What quillora printed on standard error");
    std::cout << run.err;
  }
  std::cout << "(exit status " << run.exitCode << ")\n";

  heading("The comment the Gitea stand-in received");
  const auto comment = postedComment(gitea);
  std::cout << (comment ? *comment + "\n" : "(no comment was posted)\n");
  return run.exitCode == 0 && comment ? 0 : 1;
}
