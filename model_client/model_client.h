// The Generative Language API client, as the review run uses it.
//
// openModelClient() records the API key and fixes the endpoint; it sends
// nothing. modelByName() gives a handle on a model. generateContent() sends
// one user turn of one text part to the model and gives the model's answer
// or an error. The key leaves the process only as the "key" query parameter
// of each request; no error text shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model_client/model_answer.h"
#include "platform/error.h"
#include "platform/http_client.h"

namespace model {

// The call context: it may carry a deadline. The run's context never does.
struct CallContext {
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The public endpoint; GEMINI_API_ENDPOINT, when set and not empty, names
// another origin (scheme, host and an optional port).
inline constexpr std::string_view kDefaultEndpoint = "https://generativelanguage.googleapis.com";

class ModelClient {
 public:
  ModelClient(std::string apiKey, std::string endpoint);

  const std::string& apiKey() const { return apiKey_; }
  const std::string& endpoint() const { return endpoint_; }
  platform::HttpClient& http() { return *http_; }

  // Drops the HTTP client and with it the open connections.
  void release() { http_.reset(); }

 private:
  std::string apiKey_;
  std::string endpoint_;
  std::unique_ptr<platform::HttpClient> http_;
};

// A model of one client: "models/" is put in front of a name without "/".
struct ModelHandle {
  ModelClient* client = nullptr;
  std::string fullName;
};

std::expected<std::unique_ptr<ModelClient>, platform::Error> openModelClient(const CallContext& ctx,
                                                                             std::string_view apiKey);

ModelHandle modelByName(ModelClient& client, std::string_view name);

// Always succeeds.
std::expected<void, platform::Error> releaseModelClient(ModelClient& client);

// One generate-content call with one text part in the user's turn.
std::expected<ModelAnswer, platform::Error> generateContent(const CallContext& ctx, const ModelHandle& model,
                                                            std::string_view text);

}  // namespace model
