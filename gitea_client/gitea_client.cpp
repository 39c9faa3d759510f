#include "gitea_client/gitea_client.h"

#include <mutex>

#include "gitea_client/decode.h"
#include "gitea_client/requests.h"
#include "gitea_client/version.h"
#include "platform/url.h"

namespace gitea {

GiteaClient::GiteaClient(std::string baseUrl, GiteaClientOptions options)
    : baseUrl_(std::move(baseUrl)),
      options_(options),
      http_(platform::HttpClientOptions{.connectTimeout = options.connectTimeout,
                                        .maxBodyBytes = options.maxBodyBytes,
                                        .hiddenQueryParams = {},
                                        .secrets = {},
                                        .maxIdleConnections = 5,
                                        .http2Pings = false}) {}

std::string GiteaClient::baseUrl() const {
  std::shared_lock guard(lock_);
  return baseUrl_;
}

void GiteaClient::setToken(std::string token) {
  std::unique_lock guard(lock_);
  token_ = std::move(token);
}

std::expected<std::string, platform::Error> GiteaClient::request(const std::string& method, const std::string& path,
                                                                 const platform::HeaderFields& extra,
                                                                 std::optional<std::string_view> body) {
  platform::HttpRequest req;
  {
    std::shared_lock guard(lock_);
    req.method = method;
    req.url = baseUrl_ + "/api/v1" + path;
    req.headers.push_back({"Authorization", "token " + token_});
    for (const platform::HeaderField& f : extra) req.headers.push_back(f);
    req.body = body;
  }
  const platform::Deadline deadline{std::chrono::steady_clock::now() + options_.requestTimeout,
                                    "request timed out after " +
                                        std::to_string(options_.requestTimeout.count() / 1000) + "s"};
  auto reply = http_.send(req, deadline);
  if (!reply) return std::unexpected(reply.error());
  return checkReply(*reply, baseUrl());
}

std::expected<std::unique_ptr<GiteaClient>, platform::Error> openGiteaClient(std::string_view baseUrl,
                                                                             std::string_view token,
                                                                             GiteaClientOptions options) {
  std::string base(baseUrl);
  if (!base.empty() && base.back() == '/') base.pop_back();
  auto client = std::make_unique<GiteaClient>(base, options);
  client->setToken(std::string(token));

  auto body = client->request("GET", "/version", {}, std::nullopt);
  if (!body) return std::unexpected(body.error());
  auto version = decodeServerVersion(*body);
  if (!version) return std::unexpected(version.error());
  if (auto gate = checkServerVersion(version->version, platform::displayUrl(base)); !gate) {
    return std::unexpected(gate.error());
  }
  return client;
}

std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> listChangedFiles(GiteaClient& client,
                                                                                         std::string_view owner,
                                                                                         std::string_view repo,
                                                                                         std::int64_t number) {
  auto path = repositoryPath(owner, repo);
  if (!path) return std::unexpected(path.error());
  auto body = client.request("GET", *path + "/pulls/" + std::to_string(number) + "/files?limit=0&page=1", {},
                             std::nullopt);
  if (!body) return std::unexpected(body.error());
  return decodeChangedFiles(*body);
}

std::expected<void, platform::Error> createComment(GiteaClient& client, std::string_view owner, std::string_view repo,
                                                   std::int64_t number, std::string_view text) {
  auto path = repositoryPath(owner, repo);
  if (!path) return std::unexpected(path.error());
  if (text.empty()) return std::unexpected(platform::Error("body is empty"));
  const std::string body = encodeCommentBody(text);
  auto reply = client.request("POST", *path + "/issues/" + std::to_string(number) + "/comments",
                              {{"content-type", "application/json"}}, body);
  if (!reply) return std::unexpected(reply.error());
  auto comment = decodeComment(*reply);
  if (!comment) return std::unexpected(comment.error());
  return {};
}

}  // namespace gitea
