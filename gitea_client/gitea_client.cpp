/*
 * Sends requests to the Gitea API and turns the replies into records or errors. openGiteaClient()
 * builds a client, stores the token and passes the version gate before handing the client out.
 * listChangedFiles() and createComment() describe their request and leave it to
 * GiteaClient::request(), which adds base URL and token, sends it and checks the reply. Failures
 * come back as std::expected values, and each operation stops at its first one. lock_ guards the
 * base URL and the token, and is not held while a request is on its way.
 */
#include "gitea_client/gitea_client.h"

#include "gitea_client/decode.h"
#include "gitea_client/page_links.h"
#include "gitea_client/requests.h"
#include "platform/out_of_memory.h"
#include "platform/text.h"
#include "platform/url.h"

namespace gitea {
namespace {

const platform::HeaderFields kJsonHeaders = {{"content-type", "application/json"}};

// requestTimeout is not passed on here: it bounds a request as a whole, so request() makes a
// deadline of it for each call.
platform::HttpClientOptions httpOptions(const GiteaClientOptions& options) {
  return {
      .maxBodyBytes = options.maxBodyBytes,
      .connectTimeout = options.connectTimeout,
      .tlsHandshakeTimeout = options.tlsHandshakeTimeout,
      .network = platform::networkSettingsFromEnvironment(),
      .maxIdleConnections = 5,
  };
}

}  // namespace

GiteaClient::GiteaClient(std::string baseUrl, GiteaClientOptions options)
    : baseUrl_(std::move(baseUrl)), options_(options), http_(httpOptions(options)) {}

std::string GiteaClient::baseUrl() const {
  std::shared_lock guard(lock_);
  return baseUrl_;
}

void GiteaClient::setToken(std::string token) {
  std::unique_lock guard(lock_);
  token_ = std::move(token);
}

// Takes no lock, because its callers hold lock_ already and a thread must not lock a
// std::shared_mutex that it owns.
std::string GiteaClient::urlOf(const RequestDescription& description) const {
  return baseUrl_ + "/api/v1" + description.path;
}

platform::Error GiteaClient::transportFailure(const RequestDescription& description, std::string_view cause) const {
  std::shared_lock guard(lock_);
  return http_.transportFailure(description.method, urlOf(description), cause);
}

std::expected<std::string, platform::Error> GiteaClient::request(const RequestDescription& description) {
  platform::HttpRequest req;
  std::string base;
  {
    // The block ends the lock before the sending, so that setToken() need not wait for the
    // network. base is copied in the same hold as the URL is formed, so checkReply() gets the base
    // URL that the request really used.
    std::shared_lock guard(lock_);
    base = baseUrl_;
    req.method = description.method;
    req.url = urlOf(description);
    req.headers.push_back({"Authorization", "token " + token_});
    for (const platform::HeaderField& f : description.extraHeaders) req.headers.push_back(f);
    req.body = description.body;
  }
  // A point in time, not a span: all stages of the sending draw on the same allowance, 120 seconds
  // by default.
  const platform::Deadline deadline{std::chrono::steady_clock::now() + options_.requestTimeout,
                                    "request timed out after " + platform::durationText(options_.requestTimeout)};
  auto reply = http_.send(req, deadline);
  if (!reply) return std::unexpected(reply.error());
  // The paging data is read for its own sake; no request asks for a further page.
  if (const auto link = platform::findHeader(reply->headers, "Link")) (void)readPageLinks(*link);
  auto body = checkReply(*reply, base);
  if (!body) return std::unexpected(body.error());
  return body;
}

std::expected<void, platform::Error> GiteaClient::loadServerVersion() {
  // Threads that call at the same time wait for the one that runs the gate, then read its outcome.
  // A failure returned as a value is kept for good; only an exception leaves the flag unset, so
  // that the next call tries again.
  std::call_once(versionOnce_, [this] { versionOutcome_ = runVersionGate(); });
  return versionOutcome_;
}

std::expected<void, platform::Error> GiteaClient::runVersionGate() {
  auto body = request({"GET", "/version", {}, std::nullopt});
  if (!body) return std::unexpected(body.error());
  auto reply = decodeServerVersion(*body);
  if (!reply) return std::unexpected(reply.error());
  // Kept before the gate decides, so serverVersion() has a value even for a server that is refused
  // as too old. It stays empty when the text does not parse.
  if (auto parsed = parseVersion(reply->version)) serverVersion_ = *parsed;
  if (auto gate = checkServerVersion(reply->version, platform::displayUrl(baseUrl())); !gate) {
    return std::unexpected(gate.error());
  }
  return {};
}

std::expected<std::unique_ptr<GiteaClient>, platform::Error> openGiteaClient(std::string_view baseUrl,
                                                                             std::string_view token,
                                                                             GiteaClientOptions options) {
  return platform::unlessOutOfMemory([&]() -> std::expected<std::unique_ptr<GiteaClient>, platform::Error> {
    std::string base(baseUrl);
    // urlOf() adds "/api/v1" with its own slash: "HOST/gitea/" becomes "HOST/gitea", and the
    // version is asked for at "HOST/gitea/api/v1/version". Only one slash goes, so "HOST//" keeps
    // one.
    if (base.ends_with('/')) base.pop_back();
    auto client = std::make_unique<GiteaClient>(std::move(base), options);
    // Must come before loadServerVersion(), whose request already carries the token.
    client->setToken(std::string(token));
    if (auto gate = client->loadServerVersion(); !gate) return std::unexpected(gate.error());
    return client;
  });
}

std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> listChangedFiles(GiteaClient& client,
                                                                                         std::string_view owner,
                                                                                         std::string_view repo,
                                                                                         std::int64_t number) {
  return platform::unlessOutOfMemory([&]() -> std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> {
    auto path = repositoryPath(owner, repo);
    if (!path) return std::unexpected(path.error());
    // For demo, handbook and 1 the path is "/repos/demo/handbook/pulls/1/files?limit=0&page=1".
    auto body = client.request({"GET", *path + "/pulls/" + std::to_string(number) + "/files?limit=0&page=1", {},
                                std::nullopt});
    if (!body) return std::unexpected(body.error());
    auto files = decodeChangedFiles(*body);
    if (!files) return std::unexpected(files.error());
    return files;
  });
}

std::expected<void, platform::Error> createComment(GiteaClient& client, std::string_view owner, std::string_view repo,
                                                   std::int64_t number, std::string_view text) {
  return platform::unlessOutOfMemory([&]() -> std::expected<void, platform::Error> {
    auto path = repositoryPath(owner, repo);
    if (!path) return std::unexpected(path.error());
    // Refused before anything is sent. The path is checked earlier, so a bad repository name is
    // reported first when both are wrong.
    if (text.empty()) return std::unexpected(platform::Error("body is empty"));
    // Gitea keeps the general comments of a pull request under the issue of the same number, hence
    // "/issues/" here.
    RequestDescription request{"POST", *path + "/issues/" + std::to_string(number) + "/comments", kJsonHeaders,
                               std::nullopt};
    // A body that memory cannot hold is a request that cannot be built.
    using Body = std::expected<std::string, platform::Error>;
    const Body body = platform::unlessOutOfMemory(
        [&]() -> Body { return encodeCommentBody(text); },
        [&]() -> Body { return std::unexpected(client.transportFailure(request, platform::outOfMemoryText())); });
    if (!body) return std::unexpected(body.error());
    // request.body is only a view of the text in body, which has to live until client.request()
    // returns.
    request.body = *body;
    auto reply = client.request(request);
    if (!reply) return std::unexpected(reply.error());
    // The record is decoded only to check the reply and is then dropped. An error from here
    // follows a 2xx reply, so the comment may already be posted, and calling again could post it
    // twice.
    if (auto comment = decodeComment(*reply); !comment) return std::unexpected(comment.error());
    return {};
  });
}

}  // namespace gitea
