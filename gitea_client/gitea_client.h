// The Gitea REST API client, as the review run uses it.
//
// openGiteaClient() forms the base URL (one trailing "/" dropped), keeps the
// access token and asks the server for its version once, refusing a server
// older than 1.11.0 or one whose version text is not a version.
// listChangedFiles() makes one request for the first page of a pull
// request's changed files; createComment() posts one comment. Every request
// carries "Authorization: token TOKEN"; the client never puts the token into
// an error text. A server's message may echo it back: such texts come back
// as the server sent them, and the run's output shows the token as "***".
//
// Each request, its redirects included, is bounded as a whole by
// requestTimeout; a reply body beyond maxBodyBytes fails the request instead
// of being read on. Memory that runs out fails the operation with "cannot
// allocate memory"; for a comment body too large to form, as the cause of
// the request's transport failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gitea_client/records.h"
#include "gitea_client/version.h"
#include "platform/error.h"
#include "platform/http_client.h"

namespace gitea {

struct GiteaClientOptions {
  std::chrono::milliseconds requestTimeout{120'000};
  std::chrono::milliseconds connectTimeout{30'000};
  std::chrono::milliseconds tlsHandshakeTimeout{10'000};
  std::size_t maxBodyBytes = 64 * 1024 * 1024;
};

// What a request sends, apart from what every request carries.
struct RequestDescription {
  std::string method;                    // "GET" or "POST"
  std::string path;                      // after the base URL and "/api/v1", query included
  platform::HeaderFields extraHeaders;   // copied as written
  std::optional<std::string_view> body;
};

class GiteaClient {
 public:
  GiteaClient(std::string baseUrl, GiteaClientOptions options);

  // The base URL as configured, one trailing "/" dropped.
  std::string baseUrl() const;
  void setToken(std::string token);

  // The request procedure and the reply check: the whole body of a 2xx
  // reply, or the error of the request.
  std::expected<std::string, platform::Error> request(const RequestDescription& description);

  // Asks for the server's version the first time and runs the gate; later
  // calls give the first outcome again without a request.
  std::expected<void, platform::Error> loadServerVersion();
  const std::optional<Version>& serverVersion() const { return serverVersion_; }

  // The transport failure of a request that could not be made, in the
  // form of those that request() gives.
  platform::Error transportFailure(const RequestDescription& description, std::string_view cause) const;

 private:
  std::expected<void, platform::Error> runVersionGate();
  // The URL of `description`: the base URL, "/api/v1" and its path. The
  // caller holds lock_.
  std::string urlOf(const RequestDescription& description) const;

  mutable std::shared_mutex lock_;  // guards baseUrl_ and token_
  std::string baseUrl_;
  std::string token_;
  GiteaClientOptions options_;
  platform::HttpClient http_;
  std::once_flag versionOnce_;
  std::expected<void, platform::Error> versionOutcome_;
  std::optional<Version> serverVersion_;
};

std::expected<std::unique_ptr<GiteaClient>, platform::Error> openGiteaClient(std::string_view baseUrl,
                                                                             std::string_view token,
                                                                             GiteaClientOptions options = {});

// The entries in the server's order; an absent entry stands for a JSON null.
std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> listChangedFiles(GiteaClient& client,
                                                                                         std::string_view owner,
                                                                                         std::string_view repo,
                                                                                         std::int64_t number);

std::expected<void, platform::Error> createComment(GiteaClient& client, std::string_view owner, std::string_view repo,
                                                   std::int64_t number, std::string_view text);

}  // namespace gitea
