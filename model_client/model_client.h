// The Generative Language API client, as the review run uses it.
//
// openModelClient() records the API key and fixes the endpoint and the
// client identification; it sends no request, looks up no name and opens no
// connection. modelByName() gives a handle on a model. generateContent()
// sends one user turn of one text part to the model and gives the model's
// answer or an error. The key leaves the process only as the "key" query
// parameter of each request; no error text of the client's own shows it: a
// transport failure reads `Post "URL": CAUSE` with the URL shown without
// that parameter. A service text that echoes the key comes back as the
// service wrote it, and the run's output shows the key as "***". A reply
// body, an answer's or an error reply's, that passes 64 MiB after gzip
// decoding fails the call with "reply body exceeds the limit of 64 MiB".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The endpoint that the environment chooses, without a trailing "/".
std::string modelEndpoint();

class ModelClient {
 public:
  ModelClient(std::string apiKey, std::string endpoint);

  const std::string& apiKey() const { return apiKey_; }
  const std::string& endpoint() const { return endpoint_; }
  const std::string& identification() const { return identification_; }
  platform::HttpClient& http() { return *http_; }

  // Drops the HTTP client and with it the open connections.
  void release() { http_.reset(); }

 private:
  std::string apiKey_;
  std::string endpoint_;
  std::string identification_;
  std::unique_ptr<platform::HttpClient> http_;  // keeps its connections alive between calls
};

// A model of one client: "models/" is put in front of a name without "/".
struct ModelHandle {
  ModelClient* client = nullptr;
  std::string fullName;
};

// Opens on modelEndpoint(); an empty key is refused.
std::expected<std::unique_ptr<ModelClient>, platform::Error> openModelClient(const CallContext& ctx,
                                                                             std::string_view apiKey);
// Opens on the given endpoint.
std::expected<std::unique_ptr<ModelClient>, platform::Error> openModelClient(const CallContext& ctx,
                                                                             std::string_view apiKey,
                                                                             std::string_view endpoint);

ModelHandle modelByName(ModelClient& client, std::string_view name);

// Always succeeds.
std::expected<void, platform::Error> releaseModelClient(ModelClient& client);

// One generate-content call with one text part in the user's turn. A text
// that is not valid UTF-8 fails the call before anything is sent.
std::expected<ModelAnswer, platform::Error> generateContent(const CallContext& ctx, const ModelHandle& model,
                                                            std::string_view text);

// The same, with the part's text given as pieces that follow one another;
// they are encoded straight into the request body, so that a large text is
// not copied first to join them.
std::expected<ModelAnswer, platform::Error> generateContent(const CallContext& ctx, const ModelHandle& model,
                                                            std::span<const std::string_view> textPieces);

}  // namespace model
