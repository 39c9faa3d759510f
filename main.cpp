// quillora: reviews the Markdown files that a Gitea pull request changes
// with a Gemini model and posts all reviews as one comment.
//
// It runs as one step of a CI workflow, configured by five environment
// variables, in a checkout of the pull request.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gitea_client/gitea_client.h"
#include "model_client/model_client.h"
#include "model_review.h"
#include "platform/file_reader.h"
#include "platform/output.h"
#include "platform/parse_int.h"
#include "review_comment.h"

namespace {

constexpr std::string_view kDefaultBaseUrl = "https://gitea.com";
constexpr std::string_view kModelName = "gemini-1.5-flash";

// An unset variable reads as empty; the first occurrence counts.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Splits at every "/": adjacent or outer slashes give empty parts.
std::vector<std::string> splitAtSlash(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    parts.emplace_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

int main() {
  const std::string apiKey = envValue("GEMINI_API_KEY");
  const std::string token = envValue("GITEA_TOKEN");
  std::string baseUrl = envValue("GITEA_URL");
  const std::string repoFullName = envValue("GITHUB_REPOSITORY");
  const std::string prNumberStr = envValue("PR_NUMBER");

  if (apiKey.empty() || token.empty() || repoFullName.empty() || prNumberStr.empty()) {
    platform::fatal("Missing required environment variables: GEMINI_API_KEY, GITEA_TOKEN, GITHUB_REPOSITORY, PR_NUMBER");
  }
  const auto prNumber = platform::parseInt64(prNumberStr);
  if (!prNumber) platform::fatal("Invalid PR_NUMBER: " + prNumber.error().text);

  const std::vector<std::string> repoParts = splitAtSlash(repoFullName);
  if (repoParts.size() != 2) platform::fatal("Invalid GITHUB_REPOSITORY format: " + repoFullName);
  const std::string& owner = repoParts[0];
  const std::string& repo = repoParts[1];

  if (baseUrl.empty()) baseUrl = kDefaultBaseUrl;

  auto client = gitea::openGiteaClient(baseUrl, token);
  if (!client) platform::fatal("Failed to create Gitea client: " + client.error().text);

  const model::CallContext ctx;
  auto geminiClient = model::openModelClient(ctx, apiKey);
  if (!geminiClient) platform::fatal("Failed to create Gemini client: " + geminiClient.error().text);
  const model::ModelHandle model = model::modelByName(**geminiClient, kModelName);

  auto files = gitea::listChangedFiles(**client, owner, repo, *prNumber);
  if (!files) platform::fatal("Failed to get PR files: " + files.error().text);

  std::vector<std::string> reviews;
  for (const auto& entry : *files) {
    if (!entry || !isMarkdownFile(entry->filename)) continue;
    const std::string& name = entry->filename;
    platform::printOut("Reviewing file: " + name + "\n");

    auto content = platform::readFile(name);
    if (!content) {
      platform::printOut("Error reading file " + name + ": " + content.error().text + "\n");
      continue;
    }
    auto review = getModelReview(ctx, model, *content);
    if (!review) {
      platform::printOut("Error getting review for " + name + ": " + review.error().text + "\n");
      continue;
    }
    reviews.push_back(reviewSection(name, *review));
  }

  if (!reviews.empty()) {
    auto posted = gitea::createComment(**client, owner, repo, *prNumber, reviewComment(reviews));
    if (!posted) platform::fatal("Failed to post PR comment: " + posted.error().text);
    platform::printOut("Successfully posted review comments.\n");
  } else {
    platform::printOut("No Markdown files to review or no suggestions found.\n");
  }

  (void)model::releaseModelClient(**geminiClient);
  return 0;
}
