/*
 * Turns a model name and text pieces into one generate-content POST and its reply into a model
 * answer. Opening checks the key and builds a client that owns the HTTP connections; a handle then
 * pairs a full model name with a plain pointer to that client. A call builds the URL and the body,
 * hands both to the bounded call, which does the waiting and retrying, and parses the body that
 * comes back. Failures travel as error values from step to step, and the first one ends the call.
 */
#include "model_client/model_client.h"

#include <chrono>

#include "model_client/answer_reader.h"
#include "model_client/bounded_call.h"
#include "model_client/request_body.h"
#include "model_client/request_head.h"
#include "platform/environment.h"
#include "platform/out_of_memory.h"

namespace model {
namespace {

// Counted after gzip decoding, for answers and error replies alike.
constexpr std::size_t kMaxReplyBodyBytes = 64 * 1024 * 1024;
// Both limits cover one phase of a single exchange; the call's deadline spans all attempts and
// pauses.
constexpr std::chrono::milliseconds kConnectTimeout{30'000};
constexpr std::chrono::milliseconds kTlsHandshakeTimeout{10'000};

}  // namespace

std::string modelEndpoint() {
  std::string endpoint = platform::environmentValue("GEMINI_API_ENDPOINT");
  if (endpoint.empty()) return std::string(kDefaultEndpoint);
  if (endpoint.back() == '/') endpoint.pop_back();
  return endpoint;
}

ModelClient::ModelClient(std::string apiKey, std::string endpoint)
    : apiKey_(std::move(apiKey)), endpoint_(std::move(endpoint)), identification_(clientIdentification()) {
  // The request URL carries the key, so "key" is listed as hidden to keep it out of transport
  // error texts.
  http_ = std::make_unique<platform::HttpClient>(platform::HttpClientOptions{
      .maxBodyBytes = kMaxReplyBodyBytes,
      .connectTimeout = kConnectTimeout,
      .tlsHandshakeTimeout = kTlsHandshakeTimeout,
      .network = platform::networkSettingsFromEnvironment(),
      .hiddenQueryParams = {"key"},
      .maxIdleConnections = 100,
      .http2Pings = true,
  });
}

std::expected<std::unique_ptr<ModelClient>, platform::Error> openModelClient(const CallContext& ctx,
                                                                             std::string_view apiKey) {
  return openModelClient(ctx, apiKey, modelEndpoint());
}

std::expected<std::unique_ptr<ModelClient>, platform::Error> openModelClient(const CallContext& /*ctx*/,
                                                                             std::string_view apiKey,
                                                                             std::string_view endpoint) {
  if (apiKey.empty()) {
    return std::unexpected(platform::Error("an API key is required: set GEMINI_API_KEY"));
  }
  return std::make_unique<ModelClient>(std::string(apiKey), std::string(endpoint));
}

// The handle does not own the client, which must outlive it. A name "abc" becomes "models/abc",
// while "tuned/abc" stays as it is.
ModelHandle modelByName(ModelClient& client, std::string_view name) {
  std::string full = name.find('/') == std::string_view::npos ? "models/" + std::string(name) : std::string(name);
  return ModelHandle{&client, std::move(full)};
}

// Handles on this client must not be used for calls afterwards, since the HTTP client they reach
// through it is gone.
std::expected<void, platform::Error> releaseModelClient(ModelClient& client) {
  client.release();
  return {};
}

std::expected<ModelAnswer, platform::Error> generateContent(const CallContext& ctx, const ModelHandle& model,
                                                            std::string_view text) {
  // The span points at the parameter itself, which lives until the call returns.
  return generateContent(ctx, model, std::span<const std::string_view>(&text, 1));
}

std::expected<ModelAnswer, platform::Error> generateContent(const CallContext& ctx, const ModelHandle& model,
                                                            std::span<const std::string_view> textPieces) {
  using Answer = std::expected<ModelAnswer, platform::Error>;
  // Memory that runs out while the request is formed, an error reply or the
  // answer is read fails this call alone.
  return platform::unlessOutOfMemory(
      [&]() -> Answer {
        ModelClient& client = *model.client;
        const std::string url = generateContentUrl(client.endpoint(), model.fullName, client.apiKey());
        // A body that memory cannot hold is a request that cannot be built.
        using Body = std::expected<std::string, platform::Error>;
        // This inner guard gives lack of memory while encoding the form of a failed POST;
        // elsewhere in the call the outer guard handles it.
        const Body body = platform::unlessOutOfMemory(
            [&] { return encodeRequestBody(model.fullName, textPieces); },
            [&]() -> Body {
              return std::unexpected(client.http().transportFailure("POST", url, platform::outOfMemoryText()));
            });
        if (!body) return std::unexpected(body.error());
        // The request only views the body, so `body` must stay alive and unchanged through every
        // attempt.
        const platform::HttpRequest request{"POST", url,
                                            generateContentHeaders(client.identification(), model.fullName),
                                            std::string_view(*body)};
        const auto replyBody = runBoundedCall(ctx, client.http(), request);
        if (!replyBody) return std::unexpected(replyBody.error());
        return readModelAnswer(*replyBody);
      });
}

}  // namespace model
