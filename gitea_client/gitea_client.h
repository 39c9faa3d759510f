// The Gitea REST API client, as the review run uses it.
//
// openGiteaClient() forms the base URL (one trailing "/" dropped), keeps the
// access token and asks the server for its version, refusing a server older
// than 1.11.0. listChangedFiles() makes one request for the first page of a
// pull request's changed files; createComment() posts one comment. Every
// request carries "Authorization: token TOKEN"; the token never enters an
// error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gitea_client/records.h"
#include "platform/error.h"
#include "platform/http_client.h"

namespace gitea {

struct GiteaClientOptions {
  // Each request is bounded as a whole; connecting has a shorter bound.
  std::chrono::milliseconds requestTimeout{120'000};
  std::chrono::milliseconds connectTimeout{30'000};
  std::size_t maxBodyBytes = 64 * 1024 * 1024;
};

class GiteaClient {
 public:
  GiteaClient(std::string baseUrl, GiteaClientOptions options);

  // The base URL as configured, one trailing "/" dropped.
  std::string baseUrl() const;
  void setToken(std::string token);

  // The request procedure and the reply check: the whole body of a 2xx
  // reply, or the error of the request.
  std::expected<std::string, platform::Error> request(const std::string& method, const std::string& path,
                                                      const platform::HeaderFields& extra,
                                                      std::optional<std::string_view> body);

 private:
  mutable std::shared_mutex lock_;  // guards baseUrl_ and token_
  std::string baseUrl_;
  std::string token_;
  GiteaClientOptions options_;
  platform::HttpClient http_;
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
