// quillora: reviews the Markdown files that a Gitea pull request changes
// with a Gemini model and posts all reviews as one comment.
//
// It runs as one step of a CI workflow, configured by five environment
// variables, in a checkout of the pull request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitea_client/gitea_client.h"
#include "model_client/model_client.h"
#include "model_review.h"
#include "platform/environment.h"
#include "platform/file_reader.h"
#include "platform/out_of_memory.h"
#include "platform/output.h"
#include "platform/secret_mask.h"
#include "platform/text.h"
#include "platform/url.h"
#include "review_comment.h"

namespace {

constexpr std::string_view kDefaultBaseUrl = "https://gitea.com";
constexpr std::string_view kModelName = "gemini-1.5-flash";
constexpr std::string_view kPostFailed = "Failed to post PR comment: ";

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

// The five variables as the environment holds them, read once, in this order.
struct Environment {
  std::string apiKey;
  std::string token;
  std::string baseUrl;
  std::string repoFullName;
  std::string prNumberStr;
};

Environment readEnvironment() {
  using platform::environmentValue;
  return {environmentValue("GEMINI_API_KEY"), environmentValue("GITEA_TOKEN"), environmentValue("GITEA_URL"),
          environmentValue("GITHUB_REPOSITORY"), environmentValue("PR_NUMBER")};
}

// Every secret of the run: the key, the token, and the password of each URL
// that the environment gives (the proxies' included, which the HTTP library
// may quote in its error texts).
platform::SecretMask runSecretMask(const Environment& environment) {
  using platform::environmentValue;
  std::vector<std::string> secrets = {environment.apiKey, environment.token};
  const std::string urls[] = {environment.baseUrl,           environmentValue("GEMINI_API_ENDPOINT"),
                              environmentValue("http_proxy"),  environmentValue("HTTP_PROXY"),
                              environmentValue("https_proxy"), environmentValue("HTTPS_PROXY")};
  for (const std::string& url : urls) {
    for (std::string& password : platform::possiblePasswords(url)) secrets.push_back(std::move(password));
  }
  return platform::SecretMask(secrets);
}

// The run's configuration, checked in this order: the required variables,
// PR_NUMBER, GITHUB_REPOSITORY.
struct Configuration {
  std::string apiKey;
  std::string token;
  std::string baseUrl;
  std::string owner;
  std::string repo;
  std::int64_t prNumber = 0;
};

Configuration checkConfiguration(const Environment& environment, const platform::Output& output) {
  if (environment.apiKey.empty() || environment.token.empty() || environment.repoFullName.empty() ||
      environment.prNumberStr.empty()) {
    output.fatal({"Missing required environment variables: GEMINI_API_KEY, GITEA_TOKEN, GITHUB_REPOSITORY, PR_NUMBER"});
  }
  Configuration config;
  config.apiKey = environment.apiKey;
  config.token = environment.token;
  const auto prNumber = platform::parseInt64(environment.prNumberStr);
  if (!prNumber) output.fatal({"Invalid PR_NUMBER: ", prNumber.error().text});
  config.prNumber = *prNumber;

  const std::vector<std::string> repoParts = splitAtSlash(environment.repoFullName);
  if (repoParts.size() != 2) output.fatal({"Invalid GITHUB_REPOSITORY format: ", environment.repoFullName});
  config.owner = repoParts[0];
  config.repo = repoParts[1];

  // Only emptiness is tested: a value of blanks is used as it stands.
  config.baseUrl = environment.baseUrl.empty() ? std::string(kDefaultBaseUrl) : environment.baseUrl;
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
                                     const model::CallContext& ctx, const model::ModelHandle& model,
                                     const platform::Output& output) {
  std::vector<std::string> reviews;
  for (const auto& entry : files) {
    if (!entry || !isMarkdownFile(entry->filename)) continue;
    const std::string& name = entry->filename;
    output.print({"Reviewing file: ", name, "\n"});

    auto content = platform::readFile(name);
    if (!content) {
      output.print({"Error reading file ", name, ": ", content.error().text, "\n"});
      continue;
    }
    auto reviewFailed = [&name, &output](const platform::Error& error) {
      output.print({"Error getting review for ", name, ": ", error.text, "\n"});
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
  const Environment environment = readEnvironment();
  // Everything the run prints passes this one mask.
  const platform::Output output(runSecretMask(environment));
  const Configuration config = checkConfiguration(environment, output);

  auto client = gitea::openGiteaClient(config.baseUrl, config.token);
  if (!client) output.fatal({"Failed to create Gitea client: ", client.error().text});

  // The run's one call context: no deadline, never cancelled.
  const model::CallContext ctx;
  auto geminiClient = model::openModelClient(ctx, config.apiKey);
  if (!geminiClient) output.fatal({"Failed to create Gemini client: ", geminiClient.error().text});
  const model::ModelHandle model = model::modelByName(**geminiClient, kModelName);

  auto files = gitea::listChangedFiles(**client, config.owner, config.repo, config.prNumber);
  if (!files) output.fatal({"Failed to get PR files: ", files.error().text});

  const std::vector<std::string> reviews = reviewFiles(*files, ctx, model, output);

  if (!reviews.empty()) {
    const auto comment = commentOf(reviews);
    if (!comment) output.fatal({kPostFailed, comment.error().text});
    auto posted = gitea::createComment(**client, config.owner, config.repo, config.prNumber, *comment);
    if (!posted) output.fatal({kPostFailed, posted.error().text});
    output.print({"Successfully posted review comments.\n"});
  } else {
    output.print({"No Markdown files to review or no suggestions found.\n"});
  }

  // Released at the normal end only: a fatal end leaves it to the process's end.
  (void)model::releaseModelClient(**geminiClient);
  return 0;
}
