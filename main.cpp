// quillora: reviews the Markdown files that a Gitea pull request changes
// with a Gemini model and posts all reviews as one comment.
//
// It runs as one step of a CI workflow, configured by five environment
// variables, in a checkout of the pull request.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitea_client/gitea_client.h"
#include "model_client/model_client.h"
#include "model_review.h"
#include "platform/file_reader.h"
#include "platform/out_of_memory.h"
#include "platform/output.h"
#include "platform/parse_int.h"
#include "review_comment.h"

namespace {

constexpr std::string_view kDefaultBaseUrl = "https://gitea.com";
constexpr std::string_view kModelName = "gemini-1.5-flash";
constexpr std::string_view kPostFailed = "Failed to post PR comment: ";

// An unset variable reads as empty. getenv() gives the first occurrence of a
// name that the environment holds more than once, which is the one that counts.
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

// The run's configuration, read once from the environment and checked in
// this order: the required variables, PR_NUMBER, GITHUB_REPOSITORY.
struct Configuration {
  std::string apiKey;
  std::string token;
  std::string baseUrl;
  std::string owner;
  std::string repo;
  std::int64_t prNumber = 0;
};

Configuration readConfiguration() {
  Configuration config;
  config.apiKey = envValue("GEMINI_API_KEY");
  config.token = envValue("GITEA_TOKEN");
  config.baseUrl = envValue("GITEA_URL");
  const std::string repoFullName = envValue("GITHUB_REPOSITORY");
  const std::string prNumberStr = envValue("PR_NUMBER");

  if (config.apiKey.empty() || config.token.empty() || repoFullName.empty() || prNumberStr.empty()) {
    platform::fatal("Missing required environment variables: GEMINI_API_KEY, GITEA_TOKEN, GITHUB_REPOSITORY, PR_NUMBER");
  }
  const auto prNumber = platform::parseInt64(prNumberStr);
  if (!prNumber) platform::fatal("Invalid PR_NUMBER: " + prNumber.error().text);
  config.prNumber = *prNumber;

  const std::vector<std::string> repoParts = splitAtSlash(repoFullName);
  if (repoParts.size() != 2) platform::fatal("Invalid GITHUB_REPOSITORY format: " + repoFullName);
  config.owner = repoParts[0];
  config.repo = repoParts[1];

  // Only emptiness is tested: a value of blanks is used as it stands.
  if (config.baseUrl.empty()) config.baseUrl = kDefaultBaseUrl;
  return config;
}

// Adds the section of one file's review to `reviews`, unless memory cannot
// hold it.
std::expected<void, platform::Error> keepSection(std::vector<std::string>& reviews, const std::string& name,
                                                 const std::string& review) {
  return platform::unlessOutOfMemory([&]() -> std::expected<void, platform::Error> {
    reviews.push_back(reviewSection(name, review));
    return {};
  });
}

// The review comment, unless memory cannot hold it.
std::expected<std::string, platform::Error> commentOf(const std::vector<std::string>& reviews) {
  return platform::unlessOutOfMemory(
      [&]() -> std::expected<std::string, platform::Error> { return reviewComment(reviews); });
}

// Reviews each Markdown entry in the order of the list; a file that cannot
// be read or reviewed is reported and left out.
std::vector<std::string> reviewFiles(const std::vector<std::optional<gitea::ChangedFile>>& files,
                                     const model::CallContext& ctx, const model::ModelHandle& model) {
  std::vector<std::string> reviews;
  for (const auto& entry : files) {
    if (!entry || !isMarkdownFile(entry->filename)) continue;
    const std::string& name = entry->filename;
    platform::printOut("Reviewing file: " + name + "\n");

    auto content = platform::readFile(name);
    if (!content) {
      platform::printOut("Error reading file " + name + ": " + content.error().text + "\n");
      continue;
    }
    auto reviewFailed = [&name](const platform::Error& error) {
      platform::printOut("Error getting review for " + name + ": " + error.text + "\n");
    };
    auto review = getModelReview(ctx, model, *content);
    if (!review) {
      reviewFailed(review.error());
      continue;
    }
    if (auto kept = keepSection(reviews, name, *review); !kept) reviewFailed(kept.error());
  }
  return reviews;
}

}  // namespace

// Command-line arguments, if any, are not looked at.
int main() {
  const Configuration config = readConfiguration();

  auto client = gitea::openGiteaClient(config.baseUrl, config.token);
  if (!client) platform::fatal("Failed to create Gitea client: " + client.error().text);

  // The run's one call context: no deadline, never cancelled.
  const model::CallContext ctx;
  auto geminiClient = model::openModelClient(ctx, config.apiKey);
  if (!geminiClient) platform::fatal("Failed to create Gemini client: " + geminiClient.error().text);
  const model::ModelHandle model = model::modelByName(**geminiClient, kModelName);

  auto files = gitea::listChangedFiles(**client, config.owner, config.repo, config.prNumber);
  if (!files) platform::fatal("Failed to get PR files: " + files.error().text);

  const std::vector<std::string> reviews = reviewFiles(*files, ctx, model);

  if (!reviews.empty()) {
    const auto comment = commentOf(reviews);
    if (!comment) platform::fatal(std::string(kPostFailed) + comment.error().text);
    auto posted = gitea::createComment(**client, config.owner, config.repo, config.prNumber, *comment);
    if (!posted) platform::fatal(std::string(kPostFailed) + posted.error().text);
    platform::printOut("Successfully posted review comments.\n");
  } else {
    platform::printOut("No Markdown files to review or no suggestions found.\n");
  }

  // Released at the normal end only: a fatal end leaves it to the process's end.
  (void)model::releaseModelClient(**geminiClient);
  return 0;
}
